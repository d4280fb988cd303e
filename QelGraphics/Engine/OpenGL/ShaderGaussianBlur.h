#pragma once
// The two passes of a separable Gaussian blur of a 2D texture, each drawn as a quad: 6n + 1 taps one
// quad pixel apart (n the integer part of sigma, at least 1 and at most 100), weighted by a normalised
// Gaussian. The output is opaque. The engine builds both; the canvas passes chain them through a target.
#include <cstdint>

#include "QelGraphics/Engine/EngineRenderers.h"
#include "QelGraphics/Engine/OpenGL/ShaderQuad.h"

namespace qel {

class ShaderQuadGaussianBlur : public ShaderQuad {
 public:
  static constexpr float kMinSigma = 0.1f;
  static constexpr float kMaxSigma = 100.0f;
  static constexpr int32_t kKernelSizeFactor = 6;
  // The shader's weight array: ARRAY_MAX vec4s.
  static constexpr int32_t kWeightCapacity = 604;

  // The pixel block, std140.
  struct PixelBlock {
    float tex_size[2];
    uint32_t num_samples;
    uint32_t b_ui_disabled;
    uint32_t dummy[4];
    float weights[kWeightCapacity];
  };
  static_assert(sizeof(PixelBlock) == 2448);

  ~ShaderQuadGaussianBlur() override;

  // Draws one pass of the texture's blur over the quad. A texture that is not 2D (or none) draws
  // nothing; the reference is released either way.
  void Render(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
              TexCoordTransform transform, float sigma);

  // The sigma the weights are made for: below 0.1 (and NaN) counts as 0.1, above 100 (and infinity) as 100.
  static float ClampSigma(float sigma);
  // 6n + 1 for the sigma, n = 1 below 1 and the integer part of the clamped sigma otherwise.
  static int32_t GetTapCount(float sigma);

 protected:
  ShaderQuadGaussianBlur(GraphicsEngineOpenGL& engine, std::string name, bool vertical);

 private:
  void BuildProgram();

  bool vertical_;
  QuadProgram program_;
  QuadVertexArray vertex_array_;
  ObjectRef<IOpenGLPersistentlyMappedPrimitiveBuffer> ring_;
  PixelBlock block_{};
  // The weights in the block are those of this sigma and tap count.
  float weights_sigma_ = -1.0f;
};

class ShaderQuadGaussianBlurHorizontal : public ShaderQuadGaussianBlur {
 public:
  explicit ShaderQuadGaussianBlurHorizontal(GraphicsEngineOpenGL& engine);
};

class ShaderQuadGaussianBlurVertical : public ShaderQuadGaussianBlur {
 public:
  explicit ShaderQuadGaussianBlurVertical(GraphicsEngineOpenGL& engine);
};

}  // namespace qel
