// The OpenGL device's resource factories. Each checks its arguments against the capability record and
// the mip-chain rule, then builds the resource for OpenGL; a refused request makes nothing.
#include "QelCore/SourceSites.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/OpenGL/IOpenGLBuffer.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"

namespace qel {
namespace {

// A level request held against the full mip chain of the size: it fits when 0 <= levels <= chain (a
// negative count would pass "no more than the chain" and size the texture's level lists), and 0 asks
// for the whole chain. A negative size has no chain.
struct LevelRequest {
  // Holds a level request against the chain. With a chain of 9, a request of 0 fits and gives a
  // count of 9, 4 fits and gives 4, and 10 or -1 does not fit.
  LevelRequest(int32_t levels, int32_t width, int32_t height, int32_t depth) {
    // The signs are tested before the casts because -1 cast to unsigned becomes 4294967295 and
    // would get a chain of its own. With a negative size the chain stays 0, so a request of 0
    // levels still fits; the factories therefore test the size as well.
    if (width >= 0 && height >= 0 && depth >= 0) {
      chain =
          GetNumMipLevels(static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(depth));
    }
    fits = levels >= 0 && levels <= chain;
    count = levels == 0 ? chain : levels;
  }
  int32_t chain = 0;
  bool fits = false;
  // Meaningful only when fits is true: a refused request leaves its raw level number here, which
  // may be negative or longer than the chain.
  int32_t count = 0;
};

// The looser size test: it lets zero through and sets no upper limit, where SizeFits demands at
// least 1 and respects the driver's maximum.
bool NotNegative(int32_t width, int32_t height) { return width >= 0 && height >= 0; }

// Makes the object once the request's checks hold; a refused request makes nothing.
template <class T, class... Args>
ObjectRef<T> CreateChecked(bool accepted, Args&&... args) {
  // The arguments are evaluated at the call even for a refused request, but the constructor, and
  // with it any driver work it does, is not reached. Callers have to be ready for a null
  // reference.
  if (!accepted) return nullptr;
  return ObjectRef<T>::Adopt(new T(std::forward<Args>(args)...));
}

// For the factories that have no request to check. T is deduced from the pointer, so the resource
// type is written once, at the new expression.
template <class T>
ObjectRef<T> Adopt(T* object) {
  return ObjectRef<T>::Adopt(object);
}

// At least one texel on each side and no side beyond the driver's maximum.
bool SizeFits(const GpuInfo* info, int32_t width, int32_t height) {
  // The lower bound also turns away the negative sizes that a LevelRequest of 0 levels lets
  // through. With a maximum of 16384, 16384 by 1 passes, while 16385 by 1 and 0 by 1 are refused.
  // The record is read without a null test, since GetGpuInfo never gives null.
  return width >= 1 && height >= 1 && width <= info->max_texture_size && height <= info->max_texture_size;
}

}  // namespace

// Height and depth go in as 1, so the chain follows from the width alone and the height test in
// SizeFits is met whenever the driver's maximum is at least 1.
ObjectRef<IOpenGLTexture1D> GpuDeviceOpenGL::CreateTexture1D(int32_t width, int32_t levels, PixelFormatId format,
                                                             int32_t flags, const char* file, int line) {
  LevelRequest request(levels, width, 1, 1);
  return CreateChecked<IOpenGLTexture1D>(request.fits && SizeFits(GetGpuInfo(), width, 1), width, request.count, format,
                                         flags, GRAPHICS_API_OPENGL, file, line);
}

// The texture gets request.count, not levels, so a request of 0 reaches the constructor as the
// length of the whole chain. The caller's file and line travel on as the creation site.
ObjectRef<IOpenGLTexture2D> GpuDeviceOpenGL::CreateTexture2D(int32_t width, int32_t height, int32_t levels,
                                                             PixelFormatId format, int32_t flags, const char* file,
                                                             int line) {
  LevelRequest request(levels, width, height, 1);
  return CreateChecked<IOpenGLTexture2D>(request.fits && SizeFits(GetGpuInfo(), width, height), width, height,
                                         request.count, format, flags, GRAPHICS_API_OPENGL, file, line);
}

// The caller's file and line are unnamed and dropped; the fixed site kTexture2DArray is recorded
// in their place. Layers are not part of the level chain, because array layers keep their number
// from level to level. They are tested for sign only: 0 is let through, and no upper limit is
// applied here.
ObjectRef<IOpenGLTexture2DArray> GpuDeviceOpenGL::CreateTexture2DArray(int32_t width, int32_t height, int32_t layers,
                                                                       int32_t levels, PixelFormatId format,
                                                                       int32_t flags, const char*, int) {
  LevelRequest request(levels, width, height, 1);
  return CreateChecked<IOpenGLTexture2DArray>(layers >= 0 && request.fits && SizeFits(GetGpuInfo(), width, height),
                                              width, height, layers, request.count, format, flags, GRAPHICS_API_OPENGL,
                                              sites::kTexture2DArray.file, sites::kTexture2DArray.line);
}

// Sizes are tested for sign only, so a side may be larger than max_texture_size, unlike in
// CreateTexture2D. The sign test is still needed because a negative size with 0 levels would count
// as fitting.
ObjectRef<IOpenGLTexture2DSparse> GpuDeviceOpenGL::CreateTexture2DSparse(int32_t width, int32_t height, int32_t levels,
                                                                         PixelFormatId format, int32_t flags,
                                                                         const char* file, int line) {
  LevelRequest request(levels, width, height, 1);
  return CreateChecked<IOpenGLTexture2DSparse>(NotNegative(width, height) && request.fits, width, height, request.count,
                                               format, flags, GRAPHICS_API_OPENGL, file, line);
}

// The first parameter is unnamed and has no effect on the result. The LevelRequest serves only to
// refuse a count outside the chain; its own count is not used.
ObjectRef<IOpenGLTexture2D> GpuDeviceOpenGL::CreateTexture2DEx(int32_t, int32_t width, int32_t height, int32_t levels,
                                                               PixelFormatId format, int32_t flags, const char* file,
                                                               int line) {
  LevelRequest request(levels, width, height, 1);
  // The count goes through as given: 0 is not widened to the chain here.
  return CreateChecked<IOpenGLTexture2D>(request.fits && SizeFits(GetGpuInfo(), width, height), width, height, levels,
                                         format, flags, GRAPHICS_API_OPENGL, file, line);
}

// OpenGL's rectangle textures have no mipmaps, so the constructor is given 1 level whatever was
// asked. The request is still checked: if the size has a chain of 9, asking for 3 makes a texture
// with 1 level, while asking for 10 is refused.
ObjectRef<IOpenGLRectangleTexture> GpuDeviceOpenGL::CreateRectangleTexture(int32_t width, int32_t height,
                                                                           int32_t levels, PixelFormatId format,
                                                                           int32_t flags, const char* file, int line) {
  LevelRequest request(levels, width, height, 1);
  return CreateChecked<IOpenGLRectangleTexture>(request.fits && SizeFits(GetGpuInfo(), width, height), width, height, 1,
                                                format, flags, GRAPHICS_API_OPENGL, file, line);
}

// One edge length stands for both sides, as cube faces are square. It is tested for sign but not
// against max_texture_size, and the constructor is not told the API or a creation site.
ObjectRef<IOpenGLCubeTexture> GpuDeviceOpenGL::CreateCubeTexture(int32_t size, int32_t levels, PixelFormatId format,
                                                                 int32_t flags) {
  LevelRequest request(levels, size, size, 1);
  return CreateChecked<IOpenGLCubeTexture>(size >= 0 && request.fits, size, request.count, format, flags);
}

// The number of cubes is handed on as given, not multiplied by the six faces. Like the size it is
// tested for sign only, and it plays no part in the level chain.
ObjectRef<IOpenGLTextureCubeArray> GpuDeviceOpenGL::CreateTextureCubeArray(int32_t size, int32_t cubes, int32_t levels,
                                                                           PixelFormatId format, int32_t flags,
                                                                           const char* file, int line) {
  LevelRequest request(levels, size, size, 1);
  return CreateChecked<IOpenGLTextureCubeArray>(size >= 0 && cubes >= 0 && request.fits, size, cubes, request.count,
                                                format, flags, GRAPHICS_API_OPENGL, file, line);
}

// Unlike array layers, the depth takes part in the chain, because a volume halves in all three
// directions from level to level. Its own sign test is needed since a negative depth with 0 levels
// would fit. The signature carries no file and line, so kVolumeTexture is recorded as the site.
ObjectRef<IOpenGLVolumeTexture> GpuDeviceOpenGL::CreateVolumeTexture(int32_t width, int32_t height, int32_t depth,
                                                                     int32_t levels, PixelFormatId format,
                                                                     int32_t flags) {
  LevelRequest request(levels, width, height, depth);
  // The depth is not held against the maximum texture size.
  return CreateChecked<IOpenGLVolumeTexture>(depth >= 0 && request.fits && SizeFits(GetGpuInfo(), width, height), width,
                                             height, depth, request.count, format, flags, GRAPHICS_API_OPENGL,
                                             sites::kVolumeTexture.file, sites::kVolumeTexture.line);
}

// Takes no level count, so no chain is worked out; only the frame size is held against the
// driver's maximum. A count of 0 frames is accepted.
ObjectRef<IOpenGLAnimatedTexture> GpuDeviceOpenGL::CreateAnimatedTexture(int32_t width, int32_t height, int32_t frames,
                                                                         PixelFormatId format, int32_t flags) {
  return CreateChecked<IOpenGLAnimatedTexture>(frames >= 0 && SizeFits(GetGpuInfo(), width, height), width, height,
                                               frames, format, flags);
}

// There is no level count to check, since OpenGL's multisampled textures have a single level.
// Compressed formats are refused because OpenGL cannot store multisampled images in them. The
// sample count is tested for sign only, not against a driver limit.
ObjectRef<IOpenGLTexture2DMS> GpuDeviceOpenGL::CreateTexture2DMS(int32_t width, int32_t height, int32_t samples,
                                                                 PixelFormatId format, int32_t flags, const char* file,
                                                                 int line) {
  const int32_t max_size = GetGpuInfo()->max_texture_size;
  // Zero sizes pass here: a multisampled texture is sized again when it is attached.
  const bool accepted = !IsCompressedFormat(format) && samples >= 0 && NotNegative(width, height) &&
                        width <= max_size && height <= max_size;
  return CreateChecked<IOpenGLTexture2DMS>(accepted, width, height, samples, format, flags, GRAPHICS_API_OPENGL, file,
                                           line);
}

// The object is returned even when the context has no vertex arrays; its constructor then sets no
// OpenGL name. A non-null result is therefore no proof that the driver made anything.
ObjectRef<IOpenGLVertexArray> GpuDeviceOpenGL::CreateVertexArray() {
  return Adopt(new IOpenGLVertexArray(GRAPHICS_API_OPENGL, sites::kUndefined.file, sites::kUndefined.line));
}

// The size is not checked here: CreatePlainBuffer turns a negative one into an empty buffer. The
// site is kUndefined because the signature brings no file and line.
ObjectRef<IOpenGLVertexBuffer> GpuDeviceOpenGL::CreateVertexBuffer(int32_t size, int32_t usage) {
  return Adopt(
      new IOpenGLVertexBuffer(this, size, usage, GRAPHICS_API_OPENGL, sites::kUndefined.file, sites::kUndefined.line));
}

// Capacity counts primitives, not vertices: 1000 triangles need room for 3000 vertices. Arguments
// the ring cannot use do not give null here; the object comes back without buffers and its
// Allocate returns null.
ObjectRef<IOpenGLPersistentlyMappedPrimitiveBuffer> GpuDeviceOpenGL::CreatePersistentlyMappedPrimitiveBuffer(
    int32_t element_size, int32_t capacity, int32_t primitive_type) {
  return Adopt(new IOpenGLPersistentlyMappedPrimitiveBuffer(element_size, capacity, primitive_type, GRAPHICS_API_OPENGL,
                                                            sites::kUndefined.file, sites::kUndefined.line));
}

// Follows the same rules as the primitive buffer, with element_size being the bytes of one index
// and the ring bound as an index buffer.
ObjectRef<IOpenGLPersistentlyMappedIndexBuffer> GpuDeviceOpenGL::CreatePersistentlyMappedIndexBuffer(
    int32_t element_size, int32_t capacity, int32_t primitive_type) {
  return Adopt(new IOpenGLPersistentlyMappedIndexBuffer(element_size, capacity, primitive_type, GRAPHICS_API_OPENGL,
                                                        sites::kUndefined.file, sites::kUndefined.line));
}

// The index format is only recorded; size is in bytes and is not compared with the format's index
// width.
ObjectRef<IOpenGLIndexBuffer> GpuDeviceOpenGL::CreateIndexBuffer(int32_t size, int32_t usage, int32_t index_format) {
  return Adopt(new IOpenGLIndexBuffer(size, usage, index_format, GRAPHICS_API_OPENGL, sites::kUndefined.file,
                                      sites::kUndefined.line));
}

ObjectRef<IOpenGLPixelBufferObject> GpuDeviceOpenGL::CreatePixelBufferObject(int32_t size, int32_t usage) {
  return Adopt(
      new IOpenGLPixelBufferObject(size, usage, GRAPHICS_API_OPENGL, sites::kUndefined.file, sites::kUndefined.line));
}

// The query type is used as the OpenGL query target, without translation, so callers pass the
// driver's own value.
ObjectRef<IOpenGLQuery> GpuDeviceOpenGL::CreateQuery(int32_t query_type) {
  return Adopt(new IOpenGLQuery(query_type, GRAPHICS_API_OPENGL));
}

// The array must end with an element whose stream is kVertexElementEndStream, as the constructor
// reads until it finds one. Null is accepted and gives a declaration without elements.
ObjectRef<IOpenGLVertexDeclaration> GpuDeviceOpenGL::CreateVertexDeclaration(const VertexElement* elements) {
  return Adopt(new IOpenGLVertexDeclaration(elements, GRAPHICS_API_OPENGL));
}

// The attachment and draw-buffer limits come from this device's capability record, so the object
// is built to what its own driver allows.
ObjectRef<IOpenGLFrameBufferObject> GpuDeviceOpenGL::CreateFrameBufferObject() {
  const GpuInfo* info = GetGpuInfo();
  return Adopt(new IOpenGLFrameBufferObject(info->max_color_attachments, info->max_draw_buffers, GRAPHICS_API_OPENGL,
                                            sites::kUndefined.file, sites::kUndefined.line));
}

// The name is taken by value and moved on, so a caller passing a temporary pays for no copy. The
// program is told the API, while the three shader kinds below take only their name.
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

// The description is passed on without a check of its values, together with the caller's creation
// site.
ObjectRef<IOpenGLSampler> GpuDeviceOpenGL::CreateSampler(const SamplerDescription& description, const char* file,
                                                         int line) {
  const int32_t api = GRAPHICS_API_OPENGL;
  return Adopt(new IOpenGLSampler(description, api, file, line));
}

}  // namespace qel
