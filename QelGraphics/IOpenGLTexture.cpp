/*
 * Turns the parameters of each texture kind into the common description kept by
 * IOpenGLBaseTexture: a resource type, three sizes, a level count, format, flags and interface
 * value. A size or level count that a kind does not have goes to the base as 1, and the third size
 * carries depth, layers or frames depending on the kind. The constructor bodies make no GL calls
 * and reject nothing, so out-of-range sizes reach the base unchanged.
 */
#include "QelGraphics/IOpenGLTexture.h"

#include "QelCore/OutputDevice.h"

namespace qel {
namespace {

// Used only to decide whether to log. The base is already built when a constructor body asks, so
// an unknown value still yields a constructed object.
bool IsKnownApi(int32_t api) {
  return api == GRAPHICS_API_D3D12 || api == GRAPHICS_API_OPENGL || api == GRAPHICS_API_VULKAN;
}

}  // namespace

// Height and depth are recorded as 1, which leaves width as the only real extent.
IOpenGLTexture1D::IOpenGLTexture1D(int32_t width, int32_t levels, PixelFormatId format, int32_t flags, int32_t api,
                                   const char* file, int line)
    : IOpenGLBaseTexture(GPU_RESOURCE_TEXTURE_1D, width, 1, 1, levels, format, flags, api, file, line) {
  if (!IsKnownApi(api)) LogPrintf(1, "[IOpenGLTexture1D::IOpenGLTexture1D] Unknown backend API.");
}

IOpenGLTexture2D::IOpenGLTexture2D(int32_t width, int32_t height, int32_t levels, PixelFormatId format,
                                   int32_t flags, int32_t api, const char* file, int line)
    : IOpenGLBaseTexture(GPU_RESOURCE_TEXTURE_2D, width, height, 1, levels, format, flags, api, file, line) {
  if (!IsKnownApi(api)) LogPrintf(1, "[IOpenGLTexture2D::IOpenGLTexture2D] Unknown backend API.");
}

// Shares its resource type with the plain 2D texture, so the type alone does not tell the two
// apart; the sample count is kept in samples_ and is not passed to the base. The level count is
// fixed at 1.
IOpenGLTexture2DMS::IOpenGLTexture2DMS(int32_t width, int32_t height, int32_t samples, PixelFormatId format,
                                       int32_t flags, int32_t api, const char* file, int line)
    : IOpenGLBaseTexture(GPU_RESOURCE_TEXTURE_2D, width, height, 1, 1, format, flags, api, file, line),
      samples_(samples) {}

IOpenGLRectangleTexture::IOpenGLRectangleTexture(int32_t width, int32_t height, int32_t levels, PixelFormatId format,
                                                 int32_t flags, int32_t api, const char* file, int line)
    : IOpenGLBaseTexture(GPU_RESOURCE_TEXTURE_RECTANGLE, width, height, 1, levels, format, flags, api, file, line) {}

IOpenGLTexture2DSparse::IOpenGLTexture2DSparse(int32_t width, int32_t height, int32_t levels, PixelFormatId format,
                                               int32_t flags, int32_t api, const char* file, int line)
    : IOpenGLBaseTexture(GPU_RESOURCE_TEXTURE_2D_SPARSE, width, height, 1, levels, format, flags, api, file, line) {}

// One edge length fills both width and height, so faces are square. The third size stays 1 and
// does not count the six faces.
IOpenGLCubeTexture::IOpenGLCubeTexture(int32_t size, int32_t levels, PixelFormatId format, int32_t flags)
    : IOpenGLBaseTexture(GPU_RESOURCE_TEXTURE_CUBE, size, size, 1, levels, format, flags, GRAPHICS_API_OPENGL,
                         nullptr, 0) {}

IOpenGLVolumeTexture::IOpenGLVolumeTexture(int32_t width, int32_t height, int32_t depth, int32_t levels,
                                           PixelFormatId format, int32_t flags, int32_t api, const char* file,
                                           int line)
    : IOpenGLBaseTexture(GPU_RESOURCE_TEXTURE_VOLUME, width, height, depth, levels, format, flags, api, file, line) {}

// Frames take the third size, so 10 frames of 64 by 32 are recorded as 64, 32, 10 with a single
// level.
IOpenGLAnimatedTexture::IOpenGLAnimatedTexture(int32_t width, int32_t height, int32_t frames, PixelFormatId format,
                                               int32_t flags)
    : IOpenGLBaseTexture(GPU_RESOURCE_ANIMATED_TEXTURE, width, height, frames, 1, format, flags,
                         GRAPHICS_API_OPENGL, nullptr, 0) {}

// The derived class supplies the resource type; layers travel in the place where a volume passes
// its depth.
IOpenGLTextureArray::IOpenGLTextureArray(GpuResourceType type, int32_t width, int32_t height, int32_t layers,
                                         int32_t levels, PixelFormatId format, int32_t flags, int32_t api,
                                         const char* file, int line)
    : IOpenGLBaseTexture(type, width, height, layers, levels, format, flags, api, file, line) {}

IOpenGLTexture2DArray::IOpenGLTexture2DArray(int32_t width, int32_t height, int32_t layers, int32_t levels,
                                             PixelFormatId format, int32_t flags, int32_t api, const char* file,
                                             int line)
    : IOpenGLTextureArray(GPU_RESOURCE_TEXTURE_2D_ARRAY, width, height, layers, levels, format, flags, api, file,
                          line) {
  if (!IsKnownApi(api)) LogPrintf(1, "[IOpenGLTexture2DArray::IOpenGLTexture2DArray] Unknown backend API.");
}

// The cube count goes in the layer position as given: 4 cubes are recorded here as 4.
IOpenGLTextureCubeArray::IOpenGLTextureCubeArray(int32_t size, int32_t cubes, int32_t levels, PixelFormatId format,
                                                 int32_t flags, int32_t api, const char* file, int line)
    : IOpenGLTextureArray(GPU_RESOURCE_TEXTURE_CUBE_ARRAY, size, size, cubes, levels, format, flags, api, file,
                          line) {}

}  // namespace qel
