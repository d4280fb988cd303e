/*
 * Declares a record of driver capabilities and the abstract device through which code creates
 * resources, switches the render target and reaches the render-state block. Factories hand back
 * ObjectRef references, and a null one means the resource was not made. Clear is the one pure
 * virtual call, so a concrete device must supply it and may leave the others at their base
 * behaviour. The concrete device must also set the render-state pointer before anyone asks for it,
 * and release the block itself.
 */
#pragma once
// The toolkit's graphics device: one per display, created with the display's window on the window's own
// thread. It creates every device resource, remembers the current frame-buffer object, owns the
// render-state block, makes its context current and clears the current target. Each graphics interface
// implements it (GpuDeviceOpenGL here; the Direct3D 12 and Vulkan devices with their back ends); the
// base answers null for every resource it cannot make.
#include <cstdint>
#include <string>

#include "QelCore/Color.h"
#include "QelCore/Object.h"
#include "QelGraphics/Bitmap/PixelFormat.h"

namespace qel {

// Forward declarations are enough here, because the device only names these types in pointers,
// references and ObjectRef signatures. Code that uses a returned object has to include that
// resource's own header.
class GpuRS;
class IOpenGLBaseTexture;
class IOpenGLTexture1D;
class IOpenGLTexture2D;
class IOpenGLTexture2DArray;
class IOpenGLTexture2DSparse;
class IOpenGLRectangleTexture;
class IOpenGLCubeTexture;
class IOpenGLTextureCubeArray;
class IOpenGLVolumeTexture;
class IOpenGLAnimatedTexture;
class IOpenGLTexture2DMS;
class IOpenGLVertexArray;
class IOpenGLVertexBuffer;
class IOpenGLPersistentlyMappedPrimitiveBuffer;
class IOpenGLPersistentlyMappedIndexBuffer;
class IOpenGLIndexBuffer;
class IOpenGLPixelBufferObject;
class IOpenGLQuery;
class IOpenGLVertexDeclaration;
class IOpenGLFrameBufferObject;
class IOpenGLShaderProgram;
class IOpenGLVertexShader;
class IOpenGLPixelShader;
class IOpenGLComputeShader;
class IOpenGLSampler;
// Passed by reference or pointer only, so the full definitions are not needed to declare the
// factories.
struct SamplerDescription;
struct VertexElement;

// What the driver can do, filled once when the OpenGL device is created and read by the factories, the
// frame-buffer objects, the device resources and the engine.
struct GpuInfo {
  // Flags start false and limits start at 0, so a record that has not been filled claims no
  // support at all. Fill it before anything chooses a code path from it.
  bool gl_version_1_1 = false;
  bool gl_version_1_2 = false;
  bool gl_version_1_3 = false;
  bool gl_version_1_4 = false;
  bool gl_version_1_5 = false;
  // The OpenGL render-state block tests this first to decide whether colour and alpha may have
  // separate blend equations.
  bool gl_version_2_0 = false;
  bool gl_version_2_1 = false;
  bool gl_version_3_0 = false;
  bool gl_version_3_1 = false;
  bool gl_version_3_2 = false;

  // Texture limits are in texels per side, except the layer counts.
  int32_t max_texture_size = 0;
  int32_t max_3d_texture_size = 0;
  int32_t max_array_texture_layers = 0;
  int32_t max_cube_map_texture_size = 0;
  // Queried only when sparse textures are supported.
  int32_t max_sparse_texture_size = 0;
  // The sparse limits stay at 0 when sparse textures are not supported, so test the support flag
  // before reading a limit as a real bound.
  int32_t max_sparse_3d_texture_size = 0;
  int32_t max_sparse_array_texture_layers = 0;
  int32_t max_texture_image_units = 0;
  int32_t max_texture_coords = 0;  // not a core query; stays 0
  int32_t max_fragment_texture_image_units = 0;
  // Attachments and draw buffers are separate OpenGL limits: the first bounds how many colour
  // textures a frame-buffer object can hold, the second how many a draw can write at once. A
  // multi-target pass has to fit both.
  int32_t max_color_attachments = 0;
  int32_t max_draw_buffers = 0;
  int32_t max_vertex_attributes = 0;
  int32_t max_uniform_buffer_bindings = 0;
  // Block sizes are in bytes, while the block counts that follow are per shader stage.
  int32_t max_uniform_block_size = 0;
  int32_t max_shader_storage_block_size = 0;
  int32_t max_vertex_uniform_blocks = 0;
  int32_t max_fragment_uniform_blocks = 0;
  int32_t max_geometry_uniform_blocks = 0;
  int32_t max_compute_uniform_blocks = 0;
  int32_t max_tess_control_uniform_blocks = 0;
  int32_t max_tess_evaluation_uniform_blocks = 0;
  // Covers all shader stages together, so a program can stay within each stage's own limit and
  // still exceed this one.
  int32_t max_combined_texture_image_units = 0;
  int32_t max_compute_shared_memory_size = 0;
  // Compute limits have one entry per dimension, in the order x, y, z; a dispatch must fit each
  // entry separately.
  int32_t max_compute_work_group_count[3] = {0, 0, 0};
  int32_t max_compute_work_group_size[3] = {0, 0, 0};

  bool swap_control = false;
  bool arb_vertex_program = false;
  bool arb_fragment_program = false;
  bool arb_shader_objects = false;
  bool arb_vertex_shader = false;
  bool arb_fragment_shader = false;
  bool arb_vertex_buffer_object = false;
  bool arb_texture_non_power_of_two = false;
  bool ext_framebuffer_object = false;  // frame-buffer objects are used only when set
  bool ext_draw_range_elements = false;
  bool ext_stencil_two_side = false;
  // Rectangle textures have three extension names, each recorded on its own, so a false value in
  // one does not rule out the feature.
  bool ext_texture_rectangle = false;
  bool arb_texture_rectangle = false;
  bool nv_texture_rectangle = false;
  bool arb_pixel_buffer_object = false;
  // The fallback for separate blend equations when gl_version_2_0 is false. With both false, the
  // render-state block issues one equation for colour and alpha together.
  bool ext_blend_equation_separate = false;
  bool packed_depth_stencil = false;  // always true on OpenGL
  // Storing sRGB textures, switching their decoding off and writing sRGB to a frame buffer are
  // separate abilities; one flag does not imply another.
  bool ext_texture_srgb = false;
  bool ext_texture_srgb_decode = false;
  bool ext_framebuffer_srgb = false;
  bool arb_framebuffer_srgb = false;
  bool arb_texture_swizzle = false;
  // The HDR and LDR profiles of ASTC are recorded separately, so check the one that matches the
  // format in use.
  bool khr_texture_compression_astc_hdr = false;
  bool khr_texture_compression_astc_ldr = false;
  bool angle_texture_compression_dxt1 = false;
  bool angle_texture_compression_dxt3 = false;
  bool angle_texture_compression_dxt5 = false;
  bool arb_texture_compression_bptc = false;
  bool arb_sparse_texture = false;
  bool arb_sparse_texture2 = false;
  bool arb_sparse_texture_clamp = false;
  bool ext_shader_image_load_store = false;
  bool ext_texture_array = false;
  bool arb_es2_compatibility = false;
  bool arb_es3_compatibility = false;
  bool arb_es3_1_compatibility = false;
  bool arb_es3_2_compatibility = false;
};

// Used through a base pointer or reference, so that callers need not know which graphics interface
// is behind it.
class GpuDevice {
 public:
  GpuDevice() = default;
  // Copying is barred because a copy would share the raw render-state pointer, and two devices
  // would then each expect to own the same block.
  GpuDevice(const GpuDevice&) = delete;
  GpuDevice& operator=(const GpuDevice&) = delete;
  // Virtual so that deleting through a GpuDevice pointer runs the concrete device's destructor,
  // which is where the render-state block is released.
  virtual ~GpuDevice();

  // Textures. Levels 0 asks for the full mip chain where the device supports it.
  virtual ObjectRef<IOpenGLTexture1D> CreateTexture1D(int32_t width, int32_t levels, PixelFormatId format,
                                                      int32_t flags, const char* file, int line);
  // The file and line arguments have no default values, so each caller passes them explicitly.
  virtual ObjectRef<IOpenGLTexture2D> CreateTexture2D(int32_t width, int32_t height, int32_t levels,
                                                      PixelFormatId format, int32_t flags, const char* file, int line);
  virtual ObjectRef<IOpenGLTexture2DArray> CreateTexture2DArray(int32_t width, int32_t height, int32_t layers,
                                                                int32_t levels, PixelFormatId format, int32_t flags,
                                                                const char* file, int line);
  virtual ObjectRef<IOpenGLTexture2DSparse> CreateTexture2DSparse(int32_t width, int32_t height, int32_t levels,
                                                                  PixelFormatId format, int32_t flags,
                                                                  const char* file, int line);
  // Takes an option ahead of the usual arguments. Since the option and the sizes are all int32_t,
  // a call with its arguments shifted by one place can still compile.
  virtual ObjectRef<IOpenGLTexture2D> CreateTexture2DEx(int32_t option, int32_t width, int32_t height, int32_t levels,
                                                        PixelFormatId format, int32_t flags, const char* file,
                                                        int line);
  virtual ObjectRef<IOpenGLRectangleTexture> CreateRectangleTexture(int32_t width, int32_t height, int32_t levels,
                                                                    PixelFormatId format, int32_t flags,
                                                                    const char* file, int line);
  // Takes one size because cube faces are square. This factory, like the volume and animated ones,
  // has no file and line arguments.
  virtual ObjectRef<IOpenGLCubeTexture> CreateCubeTexture(int32_t size, int32_t levels, PixelFormatId format,
                                                          int32_t flags);
  virtual ObjectRef<IOpenGLTextureCubeArray> CreateTextureCubeArray(int32_t size, int32_t cubes, int32_t levels,
                                                                    PixelFormatId format, int32_t flags,
                                                                    const char* file, int line);
  virtual ObjectRef<IOpenGLVolumeTexture> CreateVolumeTexture(int32_t width, int32_t height, int32_t depth,
                                                              int32_t levels, PixelFormatId format, int32_t flags);
  virtual ObjectRef<IOpenGLAnimatedTexture> CreateAnimatedTexture(int32_t width, int32_t height, int32_t frames,
                                                                  PixelFormatId format, int32_t flags);
  virtual ObjectRef<IOpenGLTexture2DMS> CreateTexture2DMS(int32_t width, int32_t height, int32_t samples,
                                                          PixelFormatId format, int32_t flags, const char* file,
                                                          int line);
  // Buffers, arrays, queries and declarations.
  virtual ObjectRef<IOpenGLVertexArray> CreateVertexArray();
  virtual ObjectRef<IOpenGLVertexBuffer> CreateVertexBuffer(int32_t size, int32_t usage);
  // All three arguments are int32_t, so the compiler will not catch a swapped element size and
  // capacity.
  virtual ObjectRef<IOpenGLPersistentlyMappedPrimitiveBuffer> CreatePersistentlyMappedPrimitiveBuffer(
      int32_t element_size, int32_t capacity, int32_t primitive_type);
  virtual ObjectRef<IOpenGLPersistentlyMappedIndexBuffer> CreatePersistentlyMappedIndexBuffer(
      int32_t element_size, int32_t capacity, int32_t primitive_type);
  virtual ObjectRef<IOpenGLIndexBuffer> CreateIndexBuffer(int32_t size, int32_t usage, int32_t index_format);
  virtual ObjectRef<IOpenGLPixelBufferObject> CreatePixelBufferObject(int32_t size, int32_t usage);
  virtual ObjectRef<IOpenGLQuery> CreateQuery(int32_t query_type);
  // The list ends with an element of stream 255.
  virtual ObjectRef<IOpenGLVertexDeclaration> CreateVertexDeclaration(const VertexElement* elements);
  virtual ObjectRef<IOpenGLFrameBufferObject> CreateFrameBufferObject();
  // Shaders and programs.
  virtual ObjectRef<IOpenGLShaderProgram> CreateShaderProgram(std::string name);
  // Names are passed by value, so an implementation can move the string into the object it makes.
  virtual ObjectRef<IOpenGLVertexShader> CreateVertexShader(std::string name);
  virtual ObjectRef<IOpenGLPixelShader> CreatePixelShader(std::string name);
  virtual ObjectRef<IOpenGLComputeShader> CreateComputeShader(std::string name);
  virtual ObjectRef<IOpenGLSampler> CreateSampler(const SamplerDescription& description, const char* file, int line);

  // The render target: a frame-buffer object, or the window's own buffer when there is none.
  virtual ObjectRef<IOpenGLFrameBufferObject> GetCurrentFrameBufferObject();
  // Takes the reference by value, so an override can keep it and hold the object alive while it is
  // current. A null reference selects the window's own buffer.
  virtual void SetCurrentFrameBufferObject(ObjectRef<IOpenGLFrameBufferObject> frame_buffer);
  virtual ObjectRef<IOpenGLBaseTexture> GetCurrentColorAttachment(int index);
  virtual ObjectRef<IOpenGLBaseTexture> GetCurrentDepthAttachment();
  virtual void ActivateDefaultFrameBuffer();
  virtual void DeactivateFrameBuffer();

  // Lends the block: callers must not delete it or keep the pointer after the device is gone. It
  // is null until the concrete device has set it.
  GpuRS* GetRenderStates() const { return render_states_; }
  virtual void MakeCurrent();
  // The three flags follow the same order as the three values: colour, depth, stencil. Several
  // buffers can therefore be cleared in one call, each with its own value.
  virtual void Clear(const Color& colour, float depth, int stencil, bool clear_colour, bool clear_depth,
                     bool clear_stencil) = 0;
  virtual void EnableVSync();
  virtual void DisableVSync();

 protected:
  // Owned by the concrete device, which creates and deletes it.
  GpuRS* render_states_ = nullptr;
};

}  // namespace qel
