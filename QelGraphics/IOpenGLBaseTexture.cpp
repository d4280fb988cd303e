/*
 * Stores the creation parameters of textures and samplers, passing resource type, API and source
 * position on to the base resource.
 */
#include "QelGraphics/IOpenGLBaseTexture.h"

#include "QelGraphics/ImageSurface.h"

namespace qel {

// The row alignment is derived from the format once, so it stays consistent only while the format
// never changes.
IOpenGLBaseTexture::IOpenGLBaseTexture(GpuResourceType type, int32_t width, int32_t height, int32_t depth,
                                       int32_t levels, PixelFormatId format, int32_t flags, int32_t api,
                                       const char* file, int line)
    : IOpenGLResource(type, api, file, line),
      format_(format),
      levels_(levels),
      flags_(flags),
      width_(width),
      height_(height),
      depth_(depth),
      row_alignment_(GetFormatRowAlignment(format)) {}

IOpenGLSampler::IOpenGLSampler(const SamplerDescription& description, const int32_t& api, const char* file, int line)
    : IOpenGLResource(GPU_RESOURCE_SAMPLER, api, file, line), description_(description) {}

}  // namespace qel
