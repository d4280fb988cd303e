// Where the canvas overlays go, without a display: the grid levels each frame draws and the spacing it
// keeps, the marks of one level (an image off the canvas's left edge, a large image at a small zoom), the
// profile's heights and segments, and the grid reaching a Vulkan or Direct3D 12 grid pass.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Canvas/CanvasOverlayLayout.h"
#include "Canvas/CanvasPassInterfaces.h"
#include "CanvasFixtures.h"
#include "Panels/CanvasTools.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/EngineFakes.h"

namespace dravolith {
namespace {

using test::CanvasItem;

std::string DescribePlan(const GridPlan& plan) {
  std::string text = "keep " + std::to_string(plan.spacing) + ":";
  for (int32_t i = 0; i < plan.level_count; ++i) {
    char level[48];
    std::snprintf(level, sizeof(level), " %d@%.4f", plan.levels[i].spacing, plan.levels[i].opacity);
    text += level;
  }
  return text;
}

TEST(OverlayGridPlan, LevelsAndKeptSpacingForEachCase) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    int32_t spacing;
    float zoom;
    const char* expected;
  } cases[] = {
      {1, 1.0f, "keep 10: 10@1.0000"},              // too close: ten times coarser at once
      {10, 1.0f, "keep 10: 10@0.2000 100@0.8000"},  // the second frame fades between 10 and 100
      {1, 16.0f, "keep 1: 1@0.4400 10@0.5600"},     // 16 pixels apart
      {1, 30.0f, "keep 1: 1@1.0000"},               // between the bands
      {1, 5.0f, "keep 1: 10@1.0000"},               // the fine level's opacity 0 is not drawn
      {1, 25.0f, "keep 1: 1@0.8000 10@0.2000"},     // top of the fade
      {10, 6.0f, "keep 10: 10@0.8571 1@0.1429"},    // 60 pixels: the finer level fades in
      {1, 60.0f, "keep 1: 1@1.0000"},               // nothing finer than 1
      {10, 7.5f, "keep 1: 1@0.1000 10@0.9000"},     // past 70: one step finer, then the fade
      {100, 8.0f, "keep 10: 10@1.0000"},            // one step finer is still past 25
      {1, 0.001f, "keep 10000: 10000@1.0000"},      // zoomed far out
      {1, 128.0f, "keep 1: 1@1.0000"},              // zoomed far in
      {1, 0.0f, "keep 1:"},                         // a canvas of no size: no grid
      {7, -2.0f, "keep 7:"},
      {1, nan, "keep 1:"},
      {1, inf, "keep 1:"},
      {0, 16.0f, "keep 0:"},
      {1, 1e-12f, "keep 1:"},  // no spacing is large enough
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DescribePlan(PlanPixelGrid(c.spacing, c.zoom)), c.expected) << c.spacing << " at " << c.zoom;
  }
}

TEST(OverlayGridPlan, TheSpacingOnlyMovesWhenMarksLeaveTheBand) {
  // Frames in a row, each starting from the spacing the one before kept.
  const struct {
    float zoom;
    int32_t kept;
  } frames[] = {{16.0f, 1}, {2.0f, 10}, {6.0f, 10}, {0.6f, 10}, {0.4f, 100}, {6.0f, 10}, {8.0f, 1}, {40.0f, 1}};
  int32_t spacing = 1;
  for (const auto& frame : frames) {
    spacing = PlanPixelGrid(spacing, frame.zoom).spacing;
    EXPECT_EQ(spacing, frame.kept) << frame.zoom;
  }
}

std::string DescribeLayout(const GridLevelLayout& l) {
  return "clip " + std::to_string(l.clip_x) + " " + std::to_string(l.clip_y) + " " + std::to_string(l.clip_width) +
         " " + std::to_string(l.clip_height) + " first " + std::to_string(l.first_x) + " " + std::to_string(l.first_y) +
         " marks " + std::to_string(l.columns) + " x " + std::to_string(l.rows);
}

TEST(OverlayGridLayout, MarksStartOnTexelBoundariesAndStopPastTheVisibleImage) {
  const struct {
    int32_t x0, y0;
    float zoom;
    int32_t spacing, width, height, canvas_width, canvas_height;
    const char* expected;
  } cases[] = {
      // Inside the canvas: from the image's corner, as many marks as reach its far edges.
      {10, 20, 4.0f, 10, 100, 50, 800, 600, "clip 10 20 400 200 first 10 20 marks 12 x 7"},
      // Off the left edge: the last texel boundary at or before the canvas's edge, 37 = 2 x 16 + 5.
      {-37, 5, 16.0f, 1, 100, 6, 800, 600, "clip -37 5 1600 96 first -5 5 marks 52 x 6"},
      {-37, -3, 2.5f, 2, 400, 400, 160, 120, "clip -37 -3 1000 1000 first -2 -3 marks 34 x 27"},
      // A large image at zoom 1: only the marks over the canvas, not one per texel.
      {-1000, -1000, 1.0f, 10, 16384, 16384, 1600, 1200, "clip -1000 -1000 16384 16384 first 0 0 marks 162 x 122"},
      {0, 0, 1.0f, 10, 16384, 16384, 1600, 1200, "clip 0 0 16384 16384 first 0 0 marks 162 x 122"},
      // A single texel at 12800 %.
      {-6000, -6000, 12800.0f, 1, 1, 1, 800, 600, "clip -6000 -6000 12800 12800 first -6000 -6000 marks 2 x 2"},
  };
  for (const auto& c : cases) {
    GridLevelLayout layout;
    ASSERT_TRUE(
        LayOutGridLevel(c.x0, c.y0, c.zoom, c.spacing, c.width, c.height, c.canvas_width, c.canvas_height, &layout))
        << c.expected;
    EXPECT_EQ(DescribeLayout(layout), c.expected);
    EXPECT_EQ(layout.count, layout.columns * layout.rows);
    // The first mark lies on a texel boundary whose cross still reaches the canvas.
    const double texels = (layout.first_x - c.x0) / (c.zoom * c.spacing);
    EXPECT_NEAR(texels, std::round(texels), 1e-6) << c.expected;
    if (c.x0 < 0) {
      EXPECT_LE(layout.first_x, 0) << c.expected;
      EXPECT_GT(layout.first_x + c.zoom * c.spacing, 0.0f) << c.expected;
    } else {
      EXPECT_EQ(layout.first_x, c.x0);
    }
  }
}

TEST(OverlayGridLayout, NothingToMarkIsRefused) {
  const struct {
    int32_t x0, y0;
    float zoom;
    int32_t spacing, width, height, canvas_width, canvas_height;
  } cases[] = {
      {0, 0, 0.0f, 1, 10, 10, 100, 100},
      {0, 0, -1.0f, 1, 10, 10, 100, 100},
      {0, 0, 1.0f, 0, 10, 10, 100, 100},
      {0, 0, 1.0f, 1, 0, 10, 100, 100},
      {0, 0, 1.0f, 1, 10, 10, 0, 0},
      {100, 0, 1.0f, 1, 10, 10, 100, 100},  // right of the canvas
      {-20, 0, 1.0f, 1, 20, 10, 100, 100},
      {0, -2000000000, 1.0f, 1, 10, 10, 100, 100},
      {0, 0, std::numeric_limits<float>::quiet_NaN(), 1, 10, 10, 100, 100},
  };
  for (const auto& c : cases) {
    GridLevelLayout layout;
    layout.count = 99;
    EXPECT_FALSE(
        LayOutGridLevel(c.x0, c.y0, c.zoom, c.spacing, c.width, c.height, c.canvas_width, c.canvas_height, &layout))
        << c.x0 << " " << c.zoom << " " << c.spacing << " " << c.width << " " << c.canvas_width;
    EXPECT_EQ(layout.count, 0);
  }
}

TEST(OverlayProfile, HeightsRunFromZeroAtTheBottomToThreeAtTheTop) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float luminance;
    int32_t plot_height;
    int32_t y;
  } cases[] = {
      {1.0f, 598, 398},  // two thirds down: int(2/3 x 598)
      {1.0f, 597, 398}, {0.0f, 598, 598}, {3.0f, 598, 0}, {1.5f, 100, 50}, {6.0f, 598, -598}, {-3.0f, 90, 180},
  };
  for (const auto& c : cases) {
    int32_t y = -1;
    ASSERT_TRUE(ProfileHeight(c.luminance, c.plot_height, &y));
    EXPECT_EQ(y, c.y) << c.luminance << " over " << c.plot_height;
  }
  int32_t y = 0;
  ASSERT_TRUE(ProfileHeight(inf, 598, &y));
  EXPECT_LT(y, -1000000);
  ASSERT_TRUE(ProfileHeight(-inf, 598, &y));
  EXPECT_GT(y, 1000000);
  EXPECT_FALSE(ProfileHeight(std::numeric_limits<float>::quiet_NaN(), 598, &y));
  EXPECT_NEAR(ProfileLuminance({1.0f, 1.0f, 1.0f, 0.0f}), 1.0f, 1e-6f);
  EXPECT_NEAR(ProfileLuminance({0.0f, 1.0f, 0.0f, 1.0f}), 0.7151522f, 1e-7f);
}

TEST(OverlayProfile, OneSegmentPerColumnWhiteAroundTheMarkedTexel) {
  constexpr int32_t kCanvasWidth = 200, kCanvasHeight = 100, kTexels = 64;
  const std::vector<std::array<float, 4>> grey(kTexels, {1.0f, 1.0f, 1.0f, 1.0f});
  const float u = 32.2f;  // column 99.6
  const std::vector<ProfileSegment> segments = LayOutLuminanceProfile(grey, u, kTexels, kCanvasWidth, kCanvasHeight);
  ASSERT_EQ(segments.size(), static_cast<size_t>(kCanvasWidth - 1));
  int32_t first_marked = -1, last_marked = -1;
  for (int32_t i = 0; i < static_cast<int32_t>(segments.size()); ++i) {
    const ProfileSegment& s = segments[i];
    EXPECT_EQ(s.x0, i);
    EXPECT_EQ(s.x1, i + 1);
    EXPECT_EQ(s.y0, 65);  // int(2/3 x 98)
    EXPECT_EQ(s.y1, 65);
    if (s.marked) {
      if (first_marked < 0) first_marked = i;
      EXPECT_EQ(last_marked < 0 || last_marked == i - 1, true) << "the marked stretch has a gap at " << i;
      last_marked = i;
    }
  }
  // Four columns either side of the marked texel's.
  EXPECT_EQ(first_marked, 95);
  EXPECT_EQ(last_marked, 103);
}

TEST(OverlayProfile, OnlyTheSamplesReadAreIndexed) {
  // The level is 4096 texels wide, but the probe read only 10: the rest of the curve repeats the last one
  // read (heap reads past them would stop the sanitizer).
  std::vector<std::array<float, 4>> row(10, {0.0f, 0.0f, 0.0f, 1.0f});
  row.back() = {3.0f, 3.0f, 3.0f, 1.0f};
  const std::vector<ProfileSegment> segments = LayOutLuminanceProfile(row, 100000.0f, 4096, 100, 50);
  ASSERT_EQ(segments.size(), 99u);
  EXPECT_EQ(segments.front().y0, 48);  // luminance 0 on the bottom line
  EXPECT_EQ(segments.back().y1, 0);    // the last sample read, luminance 3, on the top line
  for (const ProfileSegment& s : segments) EXPECT_FALSE(s.marked);

  // A sample that is not a number breaks the curve on both its sides; nothing to draw from no samples
  // or on a canvas too small to hold a plot.
  std::vector<std::array<float, 4>> holed(98, {1.0f, 1.0f, 1.0f, 1.0f});
  holed[50][1] = std::numeric_limits<float>::quiet_NaN();
  const std::vector<ProfileSegment> broken = LayOutLuminanceProfile(holed, 0.0f, 98, 100, 50);
  EXPECT_EQ(broken.size(), 97u);
  for (const ProfileSegment& s : broken) EXPECT_TRUE(s.x1 != 50 && s.x0 != 50) << s.x0;
  EXPECT_TRUE(LayOutLuminanceProfile({}, 0.0f, 98, 100, 50).empty());
  EXPECT_TRUE(LayOutLuminanceProfile(holed, 0.0f, 98, 2, 50).empty());
  EXPECT_TRUE(LayOutLuminanceProfile(holed, 0.0f, 98, 100, 1).empty());
  EXPECT_TRUE(LayOutLuminanceProfile(holed, 0.0f, 0, 100, 50).empty());
}

// What the canvas hands a Vulkan or Direct3D 12 grid pass: one line per level.
template <class Pass>
class RecordingGridPass : public Pass {
 public:
  using Pass::constants;
  explicit RecordingGridPass(qel::GraphicsEngine& engine) : engine_(engine) {}
  void Render(const void* vertices, int32_t bytes, int32_t segments, int32_t instances, int32_t first) override {
    const float* v = static_cast<const float*>(vertices);
    const qel::GpuRect clip = engine_.GetClippingRectangle();
    char text[256];
    std::snprintf(
        text, sizeof(text), "%dx%d at %d,%d every %d zoom %.1f alpha %.2f arms %.1f..%.1f n %d clip %d %d %d %d",
        constants.grid_width, constants.grid_height, constants.grid_x, constants.grid_y, constants.grid_texel_size,
        constants.texel_scale, v[7], v[1], v[9], instances, clip.x, clip.y, clip.width, clip.height);
    calls.push_back(text);
    EXPECT_EQ(bytes, 128);
    EXPECT_EQ(segments, 2);
    EXPECT_EQ(first, 0);
    // Black, premultiplied by the opacity, at all four vertices.
    for (int32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(v[8 * i + 4] + v[8 * i + 5] + v[8 * i + 6], 0.0f);
      EXPECT_EQ(v[8 * i + 7], v[7]);
    }
  }
  std::vector<std::string> calls;

 private:
  qel::GraphicsEngine& engine_;
};

class OverlayGridPasses : public ::testing::Test {
 protected:
  void SetUp() override {
    canvas_ = qel::ObjectRef<ImageCanvas>::Adopt(new ImageCanvas(&controller_, __FILE__, __LINE__));
    test::AttachHiddenCanvasTools(canvas_.Get());
    canvas_->SetMinimumSize(0, 0);
    canvas_->SetGeometry(0, 0, 800, 600);
  }
  // The pass the interface's grid draws through, owned by the canvas.
  template <class Pass>
  RecordingGridPass<Pass>* UsePass(qel::GraphicsEngine& engine, std::unique_ptr<Pass>& slot) {
    auto pass = std::make_unique<RecordingGridPass<Pass>>(engine);
    RecordingGridPass<Pass>* raw = pass.get();
    slot = std::move(pass);
    return raw;
  }
  ImageCanvasImpl& impl() { return *canvas_->GetImpl(); }
  // An engine of the interface whose viewport is the canvas.
  static std::unique_ptr<qel::test::RecordingEngine> EngineFor(int api) {
    auto engine = std::make_unique<qel::test::RecordingEngine>(nullptr, api);
    engine->SetViewport(0, 0, 800, 600);
    return engine;
  }
  // An item at the zoom, with the grid shown.
  std::shared_ptr<ImageItem> GridItem(int32_t width, int32_t height, float zoom) {
    std::shared_ptr<ImageItem> item = CanvasItem(width, height);
    item->SetZoom(zoom);
    impl().pixel_grid_shown_ = true;
    return item;
  }

  ImageController controller_;
  qel::ObjectRef<ImageCanvas> canvas_;
};

TEST_F(OverlayGridPasses, FramesAtZoomOneGoFromTenTexelMarksToTwoFadedLevels) {
  auto owned_engine = EngineFor(qel::kGraphicsApiVulkan);
  qel::test::RecordingEngine& engine = *owned_engine;
  auto* pass = UsePass(engine, impl().grid_pass_vk_);
  std::shared_ptr<ImageItem> item = GridItem(300, 200, 1.0f);

  impl().DrawPixelGrid(engine, item.get(), 250, 200);
  EXPECT_EQ(pass->calls,
            (std::vector<std::string>{
                "32x22 at 250,200 every 10 zoom 1.0 alpha 1.00 arms -2.0..3.0 n 704 clip 250 200 300 200"}));
  EXPECT_EQ(impl().grid_spacing_, 10);
  pass->calls.clear();
  impl().DrawPixelGrid(engine, item.get(), 250, 200);
  EXPECT_EQ(pass->calls, (std::vector<std::string>{
                             "32x22 at 250,200 every 10 zoom 1.0 alpha 0.20 arms -2.0..3.0 n 704 clip 250 200 300 200",
                             "5x4 at 250,200 every 100 zoom 1.0 alpha 0.80 arms -2.0..3.0 n 20 clip 250 200 300 200"}));
  EXPECT_EQ(engine.GetClippingStackDepth(), 0u);

  // Hidden, or at zoom 0, there is nothing to draw and the spacing stays.
  pass->calls.clear();
  impl().pixel_grid_shown_ = false;
  impl().DrawPixelGrid(engine, item.get(), 250, 200);
  impl().pixel_grid_shown_ = true;
  item->SetZoom(0.0f);
  impl().DrawPixelGrid(engine, item.get(), 250, 200);
  impl().DrawPixelGrid(engine, nullptr, 250, 200);
  EXPECT_TRUE(pass->calls.empty());
  EXPECT_EQ(impl().grid_spacing_, 10);
}

TEST_F(OverlayGridPasses, Direct3DArmsAreShiftedByHalfAPixel) {
  auto engine = EngineFor(qel::kGraphicsApiD3D12);
  auto* pass = UsePass(*engine, impl().grid_pass_dx_);
  // The clip is the image's area within the canvas.
  impl().DrawPixelGrid(*engine, GridItem(10, 10, 30.0f).get(), -45, 0);
  EXPECT_EQ(
      pass->calls,
      (std::vector<std::string>{"11x10 at -15,0 every 1 zoom 30.0 alpha 1.00 arms -1.5..3.5 n 110 clip 0 0 255 300"}));
}

}  // namespace
}  // namespace dravolith
