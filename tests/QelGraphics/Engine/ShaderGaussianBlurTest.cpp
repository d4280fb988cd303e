// The two passes of the separable Gaussian blur on a real display: the tap count and weights each sigma
// gets (out-of-range and NaN sigmas included), an impulse spread by exactly the weights along each
// direction, a uniform texture that blurs to itself, opaque, and textures that are not 2D refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "GlEngineFixture.h"
#include "QelGraphics/Engine/OpenGL/ShaderGaussianBlur.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

// Renders each pass of the blur into a small target and checks both what the shader is given and
// what it draws. BlockRecorder catches the uniform block as it is bound, so the tap count and
// weights can be compared with ComputeGaussianWeights. The later tests read pixels instead: the
// impulse makes the weights visible one by one, and the uniform texture shows that they sum to
// one. UseTarget has to precede Render, since Pixel reads the target it sets.
DRAV_USE_PRIVATE_X_SERVER();

using test::Near;
using test::Rgba;
using Block = ShaderQuadGaussianBlur::PixelBlock;

// Keeps the last blur pixel block bound from the uniform ring, read back from the range bound.
class BlockRecorder : public test::EngineGlCalls {
 public:
  void BindBufferRange(uint32_t target, uint32_t index, uint32_t buffer, int64_t offset, int64_t size) override {
    // The call is passed on first, so the real binding still takes place. The copy below holds
    // what the buffer contains at the moment of the bind.
    EngineGlCalls::BindBufferRange(target, index, buffer, offset, size);
    if (target == GL_UNIFORM_BUFFER && index == 1 && size >= static_cast<int64_t>(sizeof(Block))) {
      block.emplace();
      glGetNamedBufferSubData(buffer, offset, sizeof(Block), &*block);
    }
  }
  // Empty until a matching range is bound; each later match replaces it.
  std::optional<Block> block;
};

class ShaderGaussianBlurTest : public test::GlEngineTest {
 protected:
  // An RGBA16F texture holding the float texels.
  DeviceTextureRef FloatTexture(int32_t width, int32_t height, const std::vector<float>& rgba) {
    auto texture = device_->CreateTexture2D(width, height, 1, RGBA16_FLOAT, 0, "", 0);
    // GL reads width * height * 4 floats from the pointer without knowing the vector's size, so
    // rgba must hold that many.
    glTextureSubImage2D(texture->GetOpenGLID(), 0, 0, 0, width, height, GL_RGBA, GL_FLOAT, rgba.data());
    return texture;
  }
  ShaderQuadGaussianBlur& Pass(bool vertical) {
    if (vertical) return engine_->GetShaderQuadGaussianBlurVertical();
    return engine_->GetShaderQuadGaussianBlurHorizontal();
  }
};

TEST_F(ShaderGaussianBlurTest, EachSigmaGetsItsTapsAndWeights) {
  UseTarget(4, 4);
  const DeviceTextureRef texture = FloatTexture(1, 1, {0.5f, 0.5f, 0.5f, 1});
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    float sigma;
    int32_t taps;
    // The sigma the weights are expected to use, after limiting.
    float weights_sigma;
  };
  // Sigmas above 100 act as 100, while NaN and negative ones act as 0.1. The tap counts fit six
  // times the whole part of that sigma plus one, and at least 7: 2.7 gives 6 * 2 + 1 = 13, and 100
  // gives 601.
  const Case cases[] = {
      {0.5f, 7, 0.5f}, {2.7f, 13, 2.7f}, {150, 601, 100}, {nan, 7, 0.1f}, {inf, 601, 100}, {-3, 7, 0.1f}, {1, 7, 1},
  };
  for (const Case& c : cases) {
    // A new recorder for each case starts without a block, so one left by the case before cannot
    // satisfy the assertion.
    BlockRecorder gl;
    engine_->GetShaderQuadGaussianBlurHorizontal().Render(0, 0, 4, 4, texture, TexCoordTransform(), c.sigma);
    ASSERT_TRUE(gl.block) << c.sigma;
    EXPECT_EQ(gl.block->num_samples, static_cast<uint32_t>(c.taps)) << c.sigma;
    // The size is that of the quad drawn, 4, not of the texture, which is 1 x 1.
    EXPECT_EQ(gl.block->tex_size[0], 4.0f);
    const std::vector<float> weights = GraphicsEngine::ComputeGaussianWeights(c.weights_sigma, c.taps);
    // Compares bit for bit, and only the first c.taps weights; the rest of the array is not looked
    // at.
    EXPECT_EQ(std::memcmp(gl.block->weights, weights.data(), weights.size() * sizeof(float)), 0) << c.sigma;
    EXPECT_TRUE(Near(Pixel(2, 2), {0.5f, 0.5f, 0.5f, 1}, 2e-3f)) << c.sigma;
  }
}

TEST_F(ShaderGaussianBlurTest, AnImpulseSpreadsByTheWeightsAlongItsDirection) {
  // 13 taps reach six pixels either side of 16, so the spread covers pixels 10 to 22 and stays
  // clear of both ends.
  constexpr int32_t kSize = 33, kCentre = 16;
  constexpr float kSigma = 2.7f;
  const std::vector<float> weights = GraphicsEngine::ComputeGaussianWeights(kSigma, 13);
  for (bool vertical : {false, true}) {
    const int32_t width = vertical ? 1 : kSize, height = vertical ? kSize : 1;
    UseTarget(width, height);
    std::vector<float> texels(4 * kSize, 0.0f);
    // Alpha is 1 in every texel, so only the colour channels carry the impulse.
    for (int32_t i = 0; i < kSize; ++i) texels[4 * i + 3] = 1.0f;
    texels[4 * kCentre] = 1.0f;
    texels[4 * kCentre + 2] = 0.5f;
    Pass(vertical).Render(0, 0, width, height, FloatTexture(width, height, texels), TexCoordTransform(), kSigma);
    for (int32_t i = 0; i < kSize; ++i) {
      // Pixel 16 maps to the middle tap, 6, and pixel 10 to tap 0. Pixel 9 would be tap -1,
      // outside the kernel, so it must stay black.
      const int32_t tap = i - kCentre + 6;
      const float w = tap >= 0 && tap < 13 ? weights[tap] : 0.0f;
      const Rgba pixel = vertical ? Pixel(0, i) : Pixel(i, 0);
      EXPECT_TRUE(Near(pixel, {w, 0, 0.5f * w, 1}, 1e-3f)) << (vertical ? "vertical " : "horizontal ") << i;
    }
  }
}

TEST_F(ShaderGaussianBlurTest, AUniformTextureBlursToItselfOpaque) {
  UseTarget(8, 8);
  std::vector<float> texels;
  // The texels have an alpha of 0.5, yet the blur is expected to write 1.
  for (int32_t i = 0; i < 64; ++i) texels.insert(texels.end(), {0.2f, 0.4f, 0.6f, 0.5f});
  const DeviceTextureRef texture = FloatTexture(8, 8, texels);
  for (bool vertical : {false, true}) {
    // A sigma of 10 spreads well past the 8 texels, so the colour holds only if taps beyond the
    // edge also return it.
    Pass(vertical).Render(0, 0, 8, 8, texture, TexCoordTransform(), 10);
    for (int32_t i = 0; i < 8; ++i) {
      // The diagonal visits each row and each column once.
      EXPECT_TRUE(Near(Pixel(i, 7 - i), {0.2f, 0.4f, 0.6f, 1}, 2e-3f)) << vertical << " " << i;
    }
  }
  // Moved by the model-view, as inside a view: only the moved square is drawn.
  UseTarget(8, 8);
  // Moves the 4 x 4 quad to columns 4 to 7 and rows 2 to 5. The checks take two opposite corners
  // of it, then pixels just outside its left, low and high sides.
  engine_->PushModelViewTranslation(4, 2, 0);
  Pass(false).Render(0, 0, 4, 4, texture, TexCoordTransform(), 10);
  engine_->PopModelViewMatrix();
  EXPECT_TRUE(Near(Pixel(4, 2), {0.2f, 0.4f, 0.6f, 1}, 2e-3f));
  EXPECT_TRUE(Near(Pixel(7, 5), {0.2f, 0.4f, 0.6f, 1}, 2e-3f));
  for (const auto& [x, y] : {std::pair{3, 2}, {4, 1}, {4, 6}}) EXPECT_TRUE(Near(Pixel(x, y), {0, 0, 0, 0}, 0)) << x << y;
}

TEST_F(ShaderGaussianBlurTest, TexturesThatAreNot2DDrawNothingAndKeepTheirCount) {
  UseTarget(4, 4);
  test::EngineGlCalls gl;
  // No texture at all, then one of each kind that is not 2D; the rectangle texture counts as such
  // although it is flat.
  const DeviceTextureRef textures[] = {
      nullptr,
      device_->CreateCubeTexture(4, 1, RGBA8_UNORM, 0),
      device_->CreateVolumeTexture(4, 4, 2, 1, RGBA8_UNORM, 0),
      device_->CreateRectangleTexture(4, 4, 1, RGBA8_UNORM, 0, "", 0),
  };
  for (const DeviceTextureRef& texture : textures) {
    const int32_t before = texture ? texture->GetReferenceCount() : 0;
    engine_->GetShaderQuadGaussianBlurVertical().Render(0, 0, 4, 4, texture, TexCoordTransform(), 2);
    if (texture) {
      EXPECT_EQ(texture->GetReferenceCount(), before) << texture->GetTypeInfo().GetName();
    }
  }
  // Checked once after the loop, so a draw from any of the four would show.
  EXPECT_TRUE(gl.firsts.empty());
}

}  // namespace
}  // namespace qel
