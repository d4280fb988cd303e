#pragma once
// The OpenGL device: the rendering context of one window, the driver's version, vendor and capabilities,
// the OpenGL columns of the pixel-format table, a default frame-buffer object and a default vertex array.
// It lives on the window's thread, where its context is current.
#include <cstdint>
#include <memory>
#include <string>

#include "QelGraphics/Device/GpuDevice.h"
#include "QelPlatform/GlContext.h"
#include "QelPlatform/WindowTypes.h"

namespace qel {

class GpuRSOpenGL;

// Vendor codes.
inline constexpr int32_t kGpuVendorOther = 0;
inline constexpr int32_t kGpuVendorATI = 1;
inline constexpr int32_t kGpuVendorNVIDIA = 2;
inline constexpr int32_t kGpuVendorIntel = 3;

class GpuDeviceOpenGL : public GpuDevice {
 public:
  // Creates the context on the window and makes it current. width, height and format are not used;
  // -1 for either version number asks for the version the driver reports. A context that cannot be made
  // leaves a device without one (version 0.0), which start-up refuses.
  GpuDeviceOpenGL(platform::HWND window, int32_t width, int32_t height, PixelFormatId format, int32_t major,
                  int32_t minor, bool flag);
  ~GpuDeviceOpenGL() override;

  ObjectRef<IOpenGLTexture1D> CreateTexture1D(int32_t width, int32_t levels, PixelFormatId format, int32_t flags,
                                              const char* file, int line) override;
  ObjectRef<IOpenGLTexture2D> CreateTexture2D(int32_t width, int32_t height, int32_t levels, PixelFormatId format,
                                              int32_t flags, const char* file, int line) override;
  ObjectRef<IOpenGLTexture2DArray> CreateTexture2DArray(int32_t width, int32_t height, int32_t layers, int32_t levels,
                                                        PixelFormatId format, int32_t flags, const char* file,
                                                        int line) override;
  ObjectRef<IOpenGLTexture2DSparse> CreateTexture2DSparse(int32_t width, int32_t height, int32_t levels,
                                                          PixelFormatId format, int32_t flags, const char* file,
                                                          int line) override;
  ObjectRef<IOpenGLTexture2D> CreateTexture2DEx(int32_t option, int32_t width, int32_t height, int32_t levels,
                                                PixelFormatId format, int32_t flags, const char* file,
                                                int line) override;
  ObjectRef<IOpenGLRectangleTexture> CreateRectangleTexture(int32_t width, int32_t height, int32_t levels,
                                                            PixelFormatId format, int32_t flags, const char* file,
                                                            int line) override;
  ObjectRef<IOpenGLCubeTexture> CreateCubeTexture(int32_t size, int32_t levels, PixelFormatId format,
                                                  int32_t flags) override;
  ObjectRef<IOpenGLTextureCubeArray> CreateTextureCubeArray(int32_t size, int32_t cubes, int32_t levels,
                                                            PixelFormatId format, int32_t flags, const char* file,
                                                            int line) override;
  ObjectRef<IOpenGLVolumeTexture> CreateVolumeTexture(int32_t width, int32_t height, int32_t depth, int32_t levels,
                                                      PixelFormatId format, int32_t flags) override;
  ObjectRef<IOpenGLAnimatedTexture> CreateAnimatedTexture(int32_t width, int32_t height, int32_t frames,
                                                          PixelFormatId format, int32_t flags) override;
  ObjectRef<IOpenGLTexture2DMS> CreateTexture2DMS(int32_t width, int32_t height, int32_t samples, PixelFormatId format,
                                                  int32_t flags, const char* file, int line) override;
  ObjectRef<IOpenGLVertexArray> CreateVertexArray() override;
  ObjectRef<IOpenGLVertexBuffer> CreateVertexBuffer(int32_t size, int32_t usage) override;
  ObjectRef<IOpenGLPersistentlyMappedPrimitiveBuffer> CreatePersistentlyMappedPrimitiveBuffer(
      int32_t element_size, int32_t capacity, int32_t primitive_type) override;
  ObjectRef<IOpenGLPersistentlyMappedIndexBuffer> CreatePersistentlyMappedIndexBuffer(
      int32_t element_size, int32_t capacity, int32_t primitive_type) override;
  ObjectRef<IOpenGLIndexBuffer> CreateIndexBuffer(int32_t size, int32_t usage, int32_t index_format) override;
  ObjectRef<IOpenGLPixelBufferObject> CreatePixelBufferObject(int32_t size, int32_t usage) override;
  ObjectRef<IOpenGLQuery> CreateQuery(int32_t query_type) override;
  ObjectRef<IOpenGLVertexDeclaration> CreateVertexDeclaration(const VertexElement* elements) override;
  ObjectRef<IOpenGLFrameBufferObject> CreateFrameBufferObject() override;
  ObjectRef<IOpenGLShaderProgram> CreateShaderProgram(std::string name) override;
  ObjectRef<IOpenGLVertexShader> CreateVertexShader(std::string name) override;
  ObjectRef<IOpenGLPixelShader> CreatePixelShader(std::string name) override;
  ObjectRef<IOpenGLComputeShader> CreateComputeShader(std::string name) override;
  ObjectRef<IOpenGLSampler> CreateSampler(const SamplerDescription& description, const char* file, int line) override;

  ObjectRef<IOpenGLFrameBufferObject> GetCurrentFrameBufferObject() override;
  // Called by the frame-buffer objects as they activate and deactivate; binds nothing itself.
  void SetCurrentFrameBufferObject(ObjectRef<IOpenGLFrameBufferObject> frame_buffer) override;
  ObjectRef<IOpenGLBaseTexture> GetCurrentColorAttachment(int index) override;
  ObjectRef<IOpenGLBaseTexture> GetCurrentDepthAttachment() override;
  void ActivateDefaultFrameBuffer() override;
  void DeactivateFrameBuffer() override;
  void MakeCurrent() override;
  void Clear(const Color& colour, float depth, int stencil, bool clear_colour, bool clear_depth,
             bool clear_stencil) override;

  // Never null.
  const GpuInfo* GetGpuInfo() const { return gpu_info_.get(); }
  GpuRSOpenGL* GetRenderStatesOpenGL() const;
  int32_t GetOpenGLMajorVersion() const { return major_version_; }
  int32_t GetOpenGLMinorVersion() const { return minor_version_; }
  const std::string& GetVendor() const { return vendor_; }  // upper-cased
  const std::string& GetRenderer() const { return renderer_; }
  const std::string& GetVersionText() const { return version_text_; }
  int32_t GetVendorCode() const { return vendor_code_; }
  bool HasSwapControl() const { return swap_control_; }
  bool HasContext() const { return context_ != nullptr; }
  platform::HWND GetWindow() const { return window_; }
  // The pack and unpack alignment the device sets and uploads restore.
  int32_t GetPixelStoreAlignment() const { return pack_alignment_; }

  void BindDefaultVertexArray();
  // unit: GL_TEXTURE0 plus the unit number. Unbinds every texture kind from the unit.
  void InvalidateTextureUnit(uint32_t unit);
  // Draws the index buffer's indices with the declaration's vertex streams; 1 (and nothing drawn) when
  // the declaration is null, else 0.
  int DrawIndexedPrimitive(ObjectRef<IOpenGLPersistentlyMappedIndexBuffer> index_buffer,
                           ObjectRef<IOpenGLVertexDeclaration> declaration, uint32_t primitive_mode,
                           int index_count, const void* index_offset);
  // Releases the context and forgets it.
  void DeleteContext();

  // Writes the OpenGL columns of the pixel-format table.
  static void InitializeOpenGLFormats();
  // The major and minor at the start of a version text ("4.6.0 ..." gives 4 and 6); 0 and 0 for a
  // missing or unparsable text.
  static void ParseOpenGLVersion(const char* text, int32_t* major, int32_t* minor);
  // The vendor code of a vendor text, compared upper-cased.
  static int32_t ClassifyVendor(const std::string& vendor);
  // Whether a (major, minor) is one the device asks the driver for.
  static bool IsSupportedVersion(int32_t major, int32_t minor);

 private:
  // Reads the version of the current context: the text's numbers, confirmed by the driver's integer
  // queries from 3.0 on.
  void GetOpenGLVersion();
  void QueryGpuInfo();

  platform::HWND window_;
  platform::HGLRC context_ = nullptr;
  int32_t major_version_ = 0;
  int32_t minor_version_ = 0;
  std::string vendor_;
  std::string renderer_;
  std::string version_text_;
  int32_t vendor_code_ = kGpuVendorOther;
  bool swap_control_ = false;
  int32_t pack_alignment_ = 4;
  std::unique_ptr<GpuInfo> gpu_info_;
  ObjectRef<IOpenGLFrameBufferObject> default_frame_buffer_;
  ObjectRef<IOpenGLFrameBufferObject> current_frame_buffer_;
  ObjectRef<IOpenGLVertexArray> default_vertex_array_;
};

// The OpenGL device whose context is current on the calling thread, or null. Resources reach their
// device's render states through it.
GpuDeviceOpenGL* GetCurrentOpenGLDevice();

}  // namespace qel
