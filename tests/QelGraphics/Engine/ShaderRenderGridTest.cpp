// The canvas's pixel-grid markers on a real display: one cross per instance at its grid point, blended
// as premultiplied colour, blending off afterwards, and grids that cannot be drawn refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "GlEngineFixture.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Engine/OpenGL/ShaderPrimitives.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::Near;
using test::Rgba;

class ShaderRenderGridTest : public test::GlEngineTest {};

TEST_F(ShaderRenderGridTest, CrossesAtEachInstancesPointAndBlendingOffAfter) {
  constexpr int32_t kWidth = 32, kHeight = 24;
  UseTarget(kWidth, kHeight);
  const Color a(1, 1, 1, 0.9f), b(1, 1, 1, 0.1f);
  engine_->GetShaderRenderGrid().Render(3, 2, 4, 5, 8, 1.0f, 0.5f, 6, a, b, 1);
  int32_t blend = 1, source = 0, destination = 0;
  device_->GetRenderStates()->GetTavalBlendFactor(&blend, &source, &destination);
  EXPECT_EQ(blend, 0);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));

  // Instances 0 to 5 of a grid 3 points wide, 8 texels apart, from (4, 5); each arm reaches 2 pixels.
  std::vector<int32_t> hits(kWidth * kHeight, 0);
  for (int32_t k = 0; k < 6; ++k) {
    const int32_t cx = 4 + 8 * (k % 3), cy = 5 + 8 * (k / 3);
    for (int32_t d = -2; d <= 2; ++d) {
      ++hits[cy * kWidth + cx + d];
      ++hits[(cy + d) * kWidth + cx];
    }
  }
  // Half-alpha white premultiplied, over black: 0.5 where one arm lies, 0.75 where both cross.
  const std::vector<Rgba> pixels = Pixels();
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const int32_t n = hits[y * kWidth + x];
      const float v = n == 0 ? 0.0f : n == 1 ? 0.5f : 0.75f;
      const float alpha = n == 0 ? 0.0f : n == 1 ? 0.5f : 0.75f;
      EXPECT_TRUE(Near(pixels[y * kWidth + x], {v, v, v, alpha}, 2e-3f)) << x << ", " << y;
    }
  }
}

TEST_F(ShaderRenderGridTest, GridsThatCannotBeDrawnAreRefused) {
  UseTarget(8, 8);
  test::EngineGlCalls gl;
  const Color white(1, 1, 1, 1);
  const int32_t cases[][3] = {{0, 2, 4}, {-1, 2, 4}, {2, 0, 4}, {2, 2, 0}, {2, 2, -3}};
  for (const auto& c : cases) {
    engine_->GetShaderRenderGrid().Render(c[0], c[1], 3, 3, 2, 1.0f, 1.0f, c[2], white, white, 0);
  }
  EXPECT_TRUE(Near(Pixel(3, 3), {0, 0, 0, 0}, 0));
  EXPECT_TRUE(gl.Take().empty());
}

}  // namespace
}  // namespace qel
