// The canvas overlays on a real OpenGL display, read back from the target they draw into: the grid darkens
// exactly the texel boundaries of the image's area, also when the image starts left of the canvas, and the
// luminance profile lies at its heights, white around the marked column, with its cross-hair.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CanvasFixtures.h"
#include "Panels/CanvasTools.h"
#include "QelGraphics/Engine/GlEngineFixture.h"

namespace dravolith {
namespace {

using qel::test::Near;
using qel::test::Rgba;
using test::CanvasItem;

class OverlayPixels : public qel::test::GlEngineTest {
 protected:
  void SetUp() override {
    GlEngineTest::SetUp();
    if (HasFatalFailure()) return;
    canvas_ = qel::ObjectRef<ImageCanvas>::Adopt(new ImageCanvas(&controller_, __FILE__, __LINE__));
    test::AttachHiddenCanvasTools(canvas_.Get());
    canvas_->SetMinimumSize(0, 0);
  }
  void TearDown() override {
    canvas_.Release();
    GlEngineTest::TearDown();
  }
  // A canvas of this size drawing into a target of the same size, cleared to the colour.
  void UseCanvas(int32_t width, int32_t height, const qel::Color& clear) {
    canvas_->SetGeometry(0, 0, width, height);
    UseTarget(width, height);
    device_->Clear(clear, 1.0f, 0, true, false, false);
    // The overlays clip as the window's drawing does.
    engine_->EnableScissoring(true);
  }
  ImageCanvasImpl& impl() { return *canvas_->GetImpl(); }

  ImageController controller_;
  qel::ObjectRef<ImageCanvas> canvas_;
};

// The grey a white canvas keeps under grid levels of (spacing, opacity): a mark on every texel boundary
// m x spacing, m below the image's texel count, is a cross of arms two pixels long, each arm a black layer
// of the level's opacity (the centre is covered twice), clipped to the image's area.
std::vector<float> ExpectedGridGreys(int32_t width, int32_t height, int32_t x0, int32_t y0, int32_t zoom,
                                     int32_t texels_x, int32_t texels_y,
                                     const std::vector<std::pair<int32_t, float>>& levels) {
  std::vector<float> greys(static_cast<size_t>(width) * height, 1.0f);
  auto darken = [&](int32_t x, int32_t y, float opacity) {
    if (x < std::max(x0, 0) || x >= std::min(x0 + zoom * texels_x, width)) return;
    if (y < std::max(y0, 0) || y >= std::min(y0 + zoom * texels_y, height)) return;
    greys[static_cast<size_t>(y) * width + x] *= 1.0f - opacity;
  };
  for (const auto& [spacing, opacity] : levels) {
    for (int32_t mx = 0; mx < texels_x; ++mx) {
      for (int32_t my = 0; my < texels_y; ++my) {
        const int32_t px = x0 + zoom * mx * spacing, py = y0 + zoom * my * spacing;
        for (int32_t d = -2; d <= 2; ++d) {
          darken(px + d, py, opacity);
          darken(px, py + d, opacity);
        }
      }
    }
  }
  return greys;
}

TEST_F(OverlayPixels, TheGridDarkensExactlyTheTexelBoundaries) {
  const struct {
    const char* name;
    int32_t zoom, texels_x, texels_y, x0, y0;
    int32_t frames;  // the last one is read
    std::vector<std::pair<int32_t, float>> levels;
  } cases[] = {
      {"zoom 16", 16, 8, 6, 10, 12, 1, {{1, 0.44f}, {10, 0.56f}}},
      {"left edge off the canvas", 16, 20, 6, -37, 5, 1, {{1, 0.44f}, {10, 0.56f}}},
      {"top and left off the canvas", 16, 20, 20, -41, -70, 1, {{1, 0.44f}, {10, 0.56f}}},
      {"zoom 1, second frame", 1, 150, 100, 5, 10, 2, {{10, 0.2f}, {100, 0.8f}}},
  };
  constexpr int32_t kWidth = 160, kHeight = 120;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<ImageItem> item = CanvasItem(c.texels_x, c.texels_y);
    item->SetZoom(static_cast<float>(c.zoom));
    impl().pixel_grid_shown_ = true;
    impl().grid_spacing_ = 1;
    for (int32_t frame = 0; frame < c.frames; ++frame) {
      UseCanvas(kWidth, kHeight, qel::Color(1, 1, 1, 1));
      impl().DrawPixelGrid(*engine_, item.get(), c.x0, c.y0);
    }
    const std::vector<float> greys =
        ExpectedGridGreys(kWidth, kHeight, c.x0, c.y0, c.zoom, c.texels_x, c.texels_y, c.levels);
    const std::vector<Rgba> pixels = Pixels();
    int32_t wrong = 0, darkened = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const float g = greys[static_cast<size_t>(y) * kWidth + x];
        darkened += g < 1.0f;
        if (!Near(pixels[static_cast<size_t>(y) * kWidth + x], {g, g, g, 1.0f}, 3e-3f) && ++wrong <= 5) {
          ADD_FAILURE() << "at " << x << ", " << y << ": "
                        << Near(pixels[static_cast<size_t>(y) * kWidth + x], {g, g, g, 1.0f}, 3e-3f).message();
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(darkened, 100);
    EXPECT_EQ(engine_->GetClippingStackDepth(), 0u);
  }
}

TEST_F(OverlayPixels, TheProfileLiesAtItsHeightWhiteAroundTheMarkWithItsCrossHair) {
  constexpr int32_t kWidth = 160, kHeight = 120, kTexels = 64;
  const qel::Color red(1, 0, 0, 1);
  const Rgba kRed = {1, 0, 0, 1}, kWhite = {1, 1, 1, 1}, kNone = {0, 0, 0, 0};
  // Luminance 0 lies on the bottom line of the plot (row 118), 1 two thirds down it.
  const struct {
    float grey;
    int32_t row;
  } heights[] = {{1.0f, 78}, {0.0f, 118}, {2.0f, 39}};
  for (const auto& h : heights) {
    SCOPED_TRACE(h.grey);
    UseCanvas(kWidth, kHeight, qel::Color(0, 0, 0, 0));
    const std::vector<std::array<float, 4>> row(kTexels, {h.grey, h.grey, h.grey, 1.0f});
    // Texel 32.2 falls in column 79.5: columns 75 to 83 are white.
    impl().DrawLuminanceProfile(*engine_, row, {40.0f, 30.0f}, {32.2f, 3.0f}, kTexels, 8, red);
    EXPECT_EQ(engine_->GetClippingStackDepth(), 0u);
    int32_t blend = 1, source = 0, destination = 0;
    device_->GetRenderStates()->GetTavalBlendFactor(&blend, &source, &destination);
    EXPECT_EQ(blend, 0);
    const std::vector<Rgba> pixels = Pixels();
    int32_t wrong = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const Rgba& p = pixels[static_cast<size_t>(y) * kWidth + x];
        const bool inside = x >= 1 && x <= kWidth - 2 && y >= 1 && y <= kHeight - 2;
        Rgba expected = kNone;
        bool either = false;  // the pixel a line ends on, lit or not
        if (!inside) {
        } else if (x == 40 && y <= 117) {
          expected = kRed;  // the vertical hair, drawn last
        } else if (y == h.row) {
          expected = x >= 75 && x <= 83 ? kWhite : kRed;
        } else if (x == 40 && y == 118) {
          expected = kRed;
          either = true;
        } else if (y == 30) {
          expected = kRed;
          either = x == 158;
        }
        const bool good = Near(p, expected, 2e-3f) || (either && Near(p, kNone, 0.0f));
        if (!good && ++wrong <= 5)
          ADD_FAILURE() << "at " << x << ", " << y << ": " << Near(p, expected, 2e-3f).message();
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(OverlayPixels, ProfilesOfWildSamplesAndTinyCanvasesDrawWithoutErrors) {
  // Infinities, a NaN and a row narrower than the level; a canvas too small for a plot. The debug
  // callback fails the test on any OpenGL error.
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<std::array<float, 4>> row = {{inf, 0, 0, 1}, {-inf, 0, 0, 1}, {std::nanf(""), 1, 1, 1}, {1, 1, 1, 1}};
  for (const auto& size : {std::array<int32_t, 2>{64, 48}, {2, 2}, {1, 40}}) {
    UseCanvas(size[0], size[1], qel::Color(0, 0, 0, 0));
    impl().DrawLuminanceProfile(*engine_, row, {10.0f, 10.0f}, {1.0f, 0.0f}, 4096, 4096, qel::Color(0, 1, 0, 1));
    impl().DrawLuminanceProfile(*engine_, {}, {std::nanf(""), 1e30f}, {1.0f, 0.0f}, 0, 0, qel::Color(0, 1, 0, 1));
    EXPECT_EQ(engine_->GetClippingStackDepth(), 0u);
  }
  // Green wherever it drew, on a 64 x 48 plot: the infinite luminances leave it, the NaN breaks it.
  UseCanvas(64, 48, qel::Color(0, 0, 0, 0));
  impl().DrawLuminanceProfile(*engine_, row, {-5.0f, -5.0f}, {1e6f, 0.0f}, 4, 4, qel::Color(0, 1, 0, 1));
  for (const Rgba& p : Pixels()) EXPECT_TRUE(Near(p, {0, 0, 0, 0}, 0.0f) || Near(p, {0, 1, 0, 1}, 2e-3f));
}

}  // namespace
}  // namespace dravolith
