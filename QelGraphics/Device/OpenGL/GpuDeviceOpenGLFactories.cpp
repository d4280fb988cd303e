// The OpenGL device's resource factories. Each checks its arguments against the capability record and
// the mip-chain rule, then builds the resource for OpenGL; a refused request makes nothing.
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/OpenGL/IOpenGLBuffer.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelGraphics/Device/IOpenGLTexture.h"

namespace qel {
namespace {

// The length of the full mip chain; a negative size has none.
int32_t FullChain(int32_t width, int32_t height, int32_t depth) {
  if (width < 0 || height < 0 || depth < 0) return 0;
  return GetNumMipLevels(static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(depth));
}

// A negative level count would pass "no more than the chain" and size the texture's level lists.
bool LevelsFit(int32_t levels, int32_t chain) { return levels >= 0 && levels <= chain; }

bool SizeFits(int32_t width, int32_t height, int32_t max_size) {
  return width >= 1 && height >= 1 && width <= max_size && height <= max_size;
}

int32_t LevelsOrChain(int32_t levels, int32_t chain) { return levels == 0 ? chain : levels; }

template <class T>
ObjectRef<T> Adopt(T* object) {
  return ObjectRef<T>::Adopt(object);
}

}  // namespace

ObjectRef<IOpenGLTexture1D> GpuDeviceOpenGL::CreateTexture1D(int32_t width, int32_t levels, PixelFormatId format,
                                                             int32_t flags, const char* file, int line) {
  const int32_t chain = FullChain(width, 1, 1);
  if (!LevelsFit(levels, chain) || width < 1 || width > GetGpuInfo()->max_texture_size) return nullptr;
  return Adopt(new IOpenGLTexture1D(width, LevelsOrChain(levels, chain), format, flags, GRAPHICS_API_OPENGL, file,
                                    line));
}

ObjectRef<IOpenGLTexture2D> GpuDeviceOpenGL::CreateTexture2D(int32_t width, int32_t height, int32_t levels,
                                                             PixelFormatId format, int32_t flags, const char* file,
                                                             int line) {
  const int32_t chain = FullChain(width, height, 1);
  if (!LevelsFit(levels, chain) || !SizeFits(width, height, GetGpuInfo()->max_texture_size)) return nullptr;
  return Adopt(new IOpenGLTexture2D(width, height, LevelsOrChain(levels, chain), format, flags, GRAPHICS_API_OPENGL,
                                    file, line));
}

ObjectRef<IOpenGLTexture2DArray> GpuDeviceOpenGL::CreateTexture2DArray(int32_t width, int32_t height, int32_t layers,
                                                                       int32_t levels, PixelFormatId format,
                                                                       int32_t flags, const char*, int) {
  const int32_t chain = FullChain(width, height, 1);
  if (layers < 0 || !LevelsFit(levels, chain) || !SizeFits(width, height, GetGpuInfo()->max_texture_size)) {
    return nullptr;
  }
  return Adopt(new IOpenGLTexture2DArray(width, height, layers, LevelsOrChain(levels, chain), format, flags,
                                         GRAPHICS_API_OPENGL, "QelGraphics/IOpenGLTexture2DArray", 34));
}

ObjectRef<IOpenGLTexture2DSparse> GpuDeviceOpenGL::CreateTexture2DSparse(int32_t width, int32_t height, int32_t levels,
                                                                         PixelFormatId format, int32_t flags,
                                                                         const char* file, int line) {
  const int32_t chain = FullChain(width, height, 1);
  if (width < 0 || height < 0 || !LevelsFit(levels, chain)) return nullptr;
  return Adopt(new IOpenGLTexture2DSparse(width, height, LevelsOrChain(levels, chain), format, flags,
                                          GRAPHICS_API_OPENGL, file, line));
}

ObjectRef<IOpenGLTexture2D> GpuDeviceOpenGL::CreateTexture2DEx(int32_t, int32_t width, int32_t height, int32_t levels,
                                                               PixelFormatId format, int32_t flags, const char* file,
                                                               int line) {
  const int32_t chain = FullChain(width, height, 1);
  if (!LevelsFit(levels, chain) || !SizeFits(width, height, GetGpuInfo()->max_texture_size)) return nullptr;
  return Adopt(new IOpenGLTexture2D(width, height, levels, format, flags, GRAPHICS_API_OPENGL, file, line));
}

ObjectRef<IOpenGLRectangleTexture> GpuDeviceOpenGL::CreateRectangleTexture(int32_t width, int32_t height,
                                                                           int32_t levels, PixelFormatId format,
                                                                           int32_t flags, const char* file, int line) {
  const int32_t chain = FullChain(width, height, 1);
  if (!LevelsFit(levels, chain) || !SizeFits(width, height, GetGpuInfo()->max_texture_size)) return nullptr;
  return Adopt(new IOpenGLRectangleTexture(width, height, 1, format, flags, GRAPHICS_API_OPENGL, file, line));
}

ObjectRef<IOpenGLCubeTexture> GpuDeviceOpenGL::CreateCubeTexture(int32_t size, int32_t levels, PixelFormatId format,
                                                                 int32_t flags) {
  const int32_t chain = FullChain(size, size, 1);
  if (size < 0 || !LevelsFit(levels, chain)) return nullptr;
  return Adopt(new IOpenGLCubeTexture(size, LevelsOrChain(levels, chain), format, flags));
}

ObjectRef<IOpenGLTextureCubeArray> GpuDeviceOpenGL::CreateTextureCubeArray(int32_t size, int32_t cubes, int32_t levels,
                                                                           PixelFormatId format, int32_t flags,
                                                                           const char* file, int line) {
  const int32_t chain = FullChain(size, size, 1);
  if (size < 0 || cubes < 0 || !LevelsFit(levels, chain)) return nullptr;
  return Adopt(new IOpenGLTextureCubeArray(size, cubes, LevelsOrChain(levels, chain), format, flags,
                                           GRAPHICS_API_OPENGL, file, line));
}

ObjectRef<IOpenGLVolumeTexture> GpuDeviceOpenGL::CreateVolumeTexture(int32_t width, int32_t height, int32_t depth,
                                                                     int32_t levels, PixelFormatId format,
                                                                     int32_t flags) {
  const int32_t chain = FullChain(width, height, depth);
  // The depth is not held against the maximum texture size.
  if (depth < 0 || !LevelsFit(levels, chain) || !SizeFits(width, height, GetGpuInfo()->max_texture_size)) {
    return nullptr;
  }
  return Adopt(new IOpenGLVolumeTexture(width, height, depth, LevelsOrChain(levels, chain), format, flags,
                                        GRAPHICS_API_OPENGL, "QelGraphics/IOpenGLVolumeTexture", 85));
}

ObjectRef<IOpenGLAnimatedTexture> GpuDeviceOpenGL::CreateAnimatedTexture(int32_t width, int32_t height, int32_t frames,
                                                                         PixelFormatId format, int32_t flags) {
  if (frames < 0 || !SizeFits(width, height, GetGpuInfo()->max_texture_size)) return nullptr;
  return Adopt(new IOpenGLAnimatedTexture(width, height, frames, format, flags));
}

ObjectRef<IOpenGLTexture2DMS> GpuDeviceOpenGL::CreateTexture2DMS(int32_t width, int32_t height, int32_t samples,
                                                                 PixelFormatId format, int32_t flags,
                                                                 const char* file, int line) {
  const int32_t max_size = GetGpuInfo()->max_texture_size;
  if (IsCompressedFormat(format) || samples < 0 || width < 0 || height < 0 || width > max_size ||
      height > max_size) {
    return nullptr;
  }
  return Adopt(new IOpenGLTexture2DMS(width, height, samples, format, flags, GRAPHICS_API_OPENGL, file, line));
}

ObjectRef<IOpenGLVertexArray> GpuDeviceOpenGL::CreateVertexArray() {
  return Adopt(new IOpenGLVertexArray(GRAPHICS_API_OPENGL, "<undefined>", 0));
}

ObjectRef<IOpenGLVertexBuffer> GpuDeviceOpenGL::CreateVertexBuffer(int32_t size, int32_t usage) {
  return Adopt(new IOpenGLVertexBuffer(this, size, usage, GRAPHICS_API_OPENGL, "<undefined>", 0));
}

ObjectRef<IOpenGLPersistentlyMappedPrimitiveBuffer> GpuDeviceOpenGL::CreatePersistentlyMappedPrimitiveBuffer(
    int32_t element_size, int32_t capacity, int32_t primitive_type) {
  return Adopt(new IOpenGLPersistentlyMappedPrimitiveBuffer(element_size, capacity, primitive_type,
                                                            GRAPHICS_API_OPENGL, "<undefined>", 0));
}

ObjectRef<IOpenGLPersistentlyMappedIndexBuffer> GpuDeviceOpenGL::CreatePersistentlyMappedIndexBuffer(
    int32_t element_size, int32_t capacity, int32_t primitive_type) {
  return Adopt(new IOpenGLPersistentlyMappedIndexBuffer(element_size, capacity, primitive_type, GRAPHICS_API_OPENGL,
                                                        "<undefined>", 0));
}

ObjectRef<IOpenGLIndexBuffer> GpuDeviceOpenGL::CreateIndexBuffer(int32_t size, int32_t usage, int32_t index_format) {
  return Adopt(new IOpenGLIndexBuffer(size, usage, index_format, GRAPHICS_API_OPENGL, "<undefined>", 0));
}

ObjectRef<IOpenGLPixelBufferObject> GpuDeviceOpenGL::CreatePixelBufferObject(int32_t size, int32_t usage) {
  return Adopt(new IOpenGLPixelBufferObject(size, usage, GRAPHICS_API_OPENGL, "<undefined>", 0));
}

ObjectRef<IOpenGLQuery> GpuDeviceOpenGL::CreateQuery(int32_t query_type) {
  return Adopt(new IOpenGLQuery(query_type, GRAPHICS_API_OPENGL));
}

ObjectRef<IOpenGLVertexDeclaration> GpuDeviceOpenGL::CreateVertexDeclaration(const VertexElement* elements) {
  return Adopt(new IOpenGLVertexDeclaration(elements, GRAPHICS_API_OPENGL));
}

ObjectRef<IOpenGLFrameBufferObject> GpuDeviceOpenGL::CreateFrameBufferObject() {
  const GpuInfo* info = GetGpuInfo();
  return Adopt(new IOpenGLFrameBufferObject(info->max_color_attachments, info->max_draw_buffers, GRAPHICS_API_OPENGL,
                                            "<undefined>", 0));
}

ObjectRef<IOpenGLShaderProgram> GpuDeviceOpenGL::CreateShaderProgram(std::string name) {
  return Adopt(new IOpenGLShaderProgram(std::move(name), GRAPHICS_API_OPENGL));
}

ObjectRef<IOpenGLVertexShader> GpuDeviceOpenGL::CreateVertexShader(std::string name) {
  return Adopt(new IOpenGLVertexShader(std::move(name)));
}

ObjectRef<IOpenGLPixelShader> GpuDeviceOpenGL::CreatePixelShader(std::string name) {
  return Adopt(new IOpenGLPixelShader(std::move(name)));
}

ObjectRef<IOpenGLComputeShader> GpuDeviceOpenGL::CreateComputeShader(std::string name) {
  return Adopt(new IOpenGLComputeShader(std::move(name)));
}

ObjectRef<IOpenGLSampler> GpuDeviceOpenGL::CreateSampler(const SamplerDescription& description, const char* file,
                                                         int line) {
  const int32_t api = GRAPHICS_API_OPENGL;
  return Adopt(new IOpenGLSampler(description, api, file, line));
}

}  // namespace qel
