#pragma once
// One direction of a separable Gaussian blur on Vulkan: the source texture drawn as a quad (a triangle
// fan) into the current target, each pixel the weighted sum of 6n + 1 texels one quad pixel apart along
// the pass's axis (n the integer part of sigma, at least 1 and at most 100). The output is opaque. The
// passes sample with their own sampler (clamp to edge, linear magnification) and stand on the quad
// base's rings, so a render queues its work like every other quad draw instead of waiting for it.
#include <cstdint>

#include "QelGraphics/Engine/EngineRenderers.h"
#include "QelGraphics/Engine/Vulkan/ShaderQuadVk.h"

namespace qel {

class ShaderQuadGaussianBlurVk : public ShaderQuadVk, public QuadBlurRenderer {
 public:
  static constexpr int32_t kWeightCapacity = 604;
  // The pixel block, std140: weight i is component i % 4 of vector i / 4.
  struct PixelBlock {
    float tex_size[2];
    uint32_t num_samples;
    uint32_t dummy;
    float weights[kWeightCapacity];
  };
  static_assert(sizeof(PixelBlock) == 2432);
  static_assert(sizeof(PixelBlock) <= kMaxPixelBlock);
  struct BlurVertex {
    float x, y, z, w;
    float u, v, s, t;
  };
  static_assert(sizeof(BlurVertex) == 32);

  ShaderQuadGaussianBlurVk(GraphicsEngine* engine, bool vertical);
  ~ShaderQuadGaussianBlurVk() override;

  void ComputeUniformBufferSizes() override;
  bool CreateDescriptorSets() override;
  bool LoadShaders() override;
  void SetupVertexInput() override;

  // A texture the textured quad cannot sample (or none) draws nothing, with one log line.
  void Render(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
              TexCoordTransform transform, float sigma) override;

  bool IsVertical() const { return vertical_; }
  const PixelBlock& GetPixelBlock() const { return pixel_; }

 private:
  bool vertical_;
  PixelBlock pixel_{};
  // The weights in the block are those of this sigma.
  float weights_sigma_ = -1.0f;
};

class ShaderQuadGaussianBlurHorizontalVk : public ShaderQuadGaussianBlurVk {
 public:
  explicit ShaderQuadGaussianBlurHorizontalVk(GraphicsEngine* engine) : ShaderQuadGaussianBlurVk(engine, false) {}
};

class ShaderQuadGaussianBlurVerticalVk : public ShaderQuadGaussianBlurVk {
 public:
  explicit ShaderQuadGaussianBlurVerticalVk(GraphicsEngine* engine) : ShaderQuadGaussianBlurVk(engine, true) {}
};

}  // namespace qel
