#pragma once
// What every device texture shares (size, level count, pixel format, creation flags, row alignment), and
// the stand-alone sampler object with the description it is built from.
// The texture classes record their description; their interface objects are not made here.
#include <cstdint>

#include "QelGraphics/IOpenGLResource.h"
#include "QelGraphics/PixelFormat.h"

namespace qel {

// Texture creation flags.
enum : int32_t {
  kTextureSampleSRGB = 0x1,
  kTextureRenderTarget = 0x2,
  kTextureUnorderedAccess = 0x4,
  kTextureDepthTarget = 0x8,
  kTextureStorageImage = 0x10,
};

class IOpenGLBaseTexture : public IOpenGLResource {
  QEL_OBJECT_TYPE(IOpenGLBaseTexture, IOpenGLResource)

 public:
  // depth: 1 for 1D and 2D textures, the depth of a volume, the layers of an array, the frames of an
  // animation.
  IOpenGLBaseTexture(GpuResourceType type, int32_t width, int32_t height, int32_t depth, int32_t levels,
                     PixelFormatId format, int32_t flags, int32_t api, const char* file, int line);

  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  int32_t GetDepth() const { return depth_; }
  int32_t GetNumMipLevel() const { return levels_; }
  PixelFormatId GetPixelFormat() const { return format_; }
  int32_t GetFlags() const { return flags_; }
  int32_t GetRowAlignment() const { return row_alignment_; }

 private:
  PixelFormatId format_;
  int32_t levels_;
  int32_t flags_;
  int32_t width_;
  int32_t height_;
  int32_t depth_;
  int32_t row_alignment_;
};

// What a sampler object is built from. Filters are toolkit filters (0 nearest ... 5 linear mipmap
// linear), wraps toolkit wrap modes, the comparison values OpenGL enums.
struct SamplerDescription {
  int32_t min_filter = 0;
  int32_t mag_filter = 0;
  int32_t third_filter = 0;  // read by no interface
  int32_t wrap_s = 0;
  int32_t wrap_t = 0;
  int32_t wrap_r = 0;
  int32_t comparison_mode = 0;
  int32_t comparison_function = 0;
  float border_colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float min_lod = -1000.0f;
  float max_lod = 1000.0f;
  float lod_bias = 0.0f;
  int32_t max_anisotropy = 1;
};

class IOpenGLSampler : public IOpenGLResource {
  QEL_OBJECT_TYPE(IOpenGLSampler, IOpenGLResource)

 public:
  IOpenGLSampler(const SamplerDescription& description, const int32_t& api, const char* file, int line);

  const SamplerDescription& GetDescription() const { return description_; }

 private:
  SamplerDescription description_;
};

}  // namespace qel
