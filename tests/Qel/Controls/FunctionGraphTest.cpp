// The function graph on an OpenGL window (its shading also on Direct3D 12): the sampled x of each texture column on both axes, the texel
// bytes of values beyond the y range or not finite, the log2 grid's stops for ordinary, open and inverted
// x ranges, the shaded pixels, the two markers, and which setters queue a redraw.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "Qel/Controls/CurveFixtures.h"
#include "Qel/Controls/FunctionGraph.h"

namespace qel {
namespace {

using test::RgbNear;
using test::Rgba;

// The shader's two greys: what lies under the curve is lighter than what lies over it. The pixel
// tests tell the two sides apart by these values, 0.2 apart, which is far beyond the tolerance of
// 0.01.
constexpr Rgba kGraphBelow{0.3f, 0.3f, 0.3f, 1.0f};
constexpr Rgba kGraphAbove{0.1f, 0.1f, 0.1f, 1.0f};
constexpr float kGraphTolerance = 0.01f;

class FunctionGraphTest : public test::CurveWindowTest {
 protected:
  // The default size leaves a plot of exactly 200 x 100 inside the one-pixel frame, so probe
  // positions can be worked out in whole pixels.
  FunctionGraph* PlaceGraph(int32_t x, int32_t y, int32_t width = 202, int32_t height = 102) {
    return Place(new FunctionGraph(__FILE__, __LINE__), x, y, width, height);
  }
  // The tone-curve set-up: log2 axis, x from 0.01 to 10 around the reference 0.18.
  static void UseToneCurveAxis(FunctionGraph* graph) {
    // In stops from the reference this range runs from log2(0.01 / 0.18) = -4.17 to log2(10 /
    // 0.18) = 5.80; the grid and marker tests build on those two numbers.
    graph->EnableLogScale();
    graph->SetLogReference(0.18f);
    graph->SetXRange(0.01f, 10.0f);
  }
  // A graph of 0.5 at (10, 15) in a 230 x 130 target: the plot is 200 x 100 from (11, 16), the curve at
  // half its height, the frame around it, nothing outside.
  FunctionGraph* ExpectAFlatCurveShadedAtTheViewsPlace() {
    // The view covers x 10 to 211 and y 15 to 116. With the plot starting at y 16, half height
    // falls at y 66, so the probes at y 110 and 70 are under the curve and those at 60 and 17 over
    // it. Two columns are probed on each side, so a picture stretched or shifted sideways fails as
    // well.
    UseTarget(230, 130);
    FunctionGraph* graph = PlaceGraph(10, 15);
    graph->SetFunction([](float) { return 0.5f; });
    DrawView(graph);
    EXPECT_TRUE(RgbNear(Pixel(60, 110), kGraphBelow, kGraphTolerance));
    EXPECT_TRUE(RgbNear(Pixel(200, 70), kGraphBelow, kGraphTolerance));
    EXPECT_TRUE(RgbNear(Pixel(60, 60), kGraphAbove, kGraphTolerance));
    EXPECT_TRUE(RgbNear(Pixel(200, 17), kGraphAbove, kGraphTolerance));
    EXPECT_TRUE(RgbNear(Pixel(10, 15), {0x86 / 255.0f, 0x86 / 255.0f, 0x86 / 255.0f, 1}, kGraphTolerance));
    // Zero tolerance: the pixel must still hold the cleared value exactly. Alpha is not compared.
    EXPECT_TRUE(RgbNear(Pixel(5, 5), {0, 0, 0, 0}, 0.0f));
    return graph;
  }
};

TEST_F(FunctionGraphTest, BuildsWithItsSizeAndTheViewTypeRecord) {
  auto* graph = new FunctionGraph(__FILE__, __LINE__);
  main_->AddChild(static_cast<size_t>(-1), graph, 0, 0, 0, 100.0f);
  EXPECT_STREQ(graph->GetTypeInfo().name, "View");
  EXPECT_EQ(graph->GetWidth(), 200);
  EXPECT_EQ(graph->GetHeight(), 100);
  // A geometry below the smallest size is raised to it, so 50 x 20 leaves the view at 200 x 100.
  // Tests that need a known plot size must ask for more than that.
  graph->SetGeometry(0, 0, 50, 20);
  EXPECT_EQ(graph->GetWidth(), 200);
  EXPECT_EQ(graph->GetHeight(), 100);
  EXPECT_EQ(graph->GetAxisMode(), FunctionGraph::kAxisLinear);
  // These are the bounds before any draw or range has been set; the grid test reads the computed
  // ones after a draw.
  EXPECT_FLOAT_EQ(graph->GetLogLow(), -4.0f);
  EXPECT_FLOAT_EQ(graph->GetLogHigh(), 6.0f);
  ASSERT_TRUE(graph->GetFunctionTexture());
  EXPECT_EQ(graph->GetFunctionTexture()->GetWidth(), 256);
  EXPECT_EQ(graph->GetFunctionTexture()->GetHeight(), 2);
}

TEST_F(FunctionGraphTest, ColumnsSampleTheRangeGeometricallyOnTheLogAxisAndEvenlyOtherwise) {
  struct Case {
    const char* name;
    bool log_axis, linear_sampling;
    float minimum, maximum;
    int32_t column;
    float x;
  };
  // Column c stands at the fraction c / 256 of the range, so the last column stops one step short
  // of the maximum: 2 + 2 * 255 / 256 = 3.992, not 4. On the log axis the fraction applies to the
  // exponent: column 128 of 0.01 to 10 gives 0.01 * sqrt(1000) = 0.316. Linear sampling overrides
  // that and gives 0.01 + 9.99 / 2 = 5.005.
  const Case cases[] = {
      {"log axis, first column", true, false, 0.01f, 10.0f, 0, 0.01f},
      {"log axis, middle column: the geometric mean", true, false, 0.01f, 10.0f, 128, std::sqrt(0.1f)},
      {"log axis, zero minimum is taken as 2^-20", true, false, 0.0f, 1.0f, 0, 1.0f / 1048576.0f},
      {"linear axis, middle column", false, false, 2.0f, 4.0f, 128, 3.0f},
      {"linear axis, last column", false, false, 2.0f, 4.0f, 255, 2.0f + 2.0f * 255.0f / 256.0f},
      {"linear sampling on the log axis", true, true, 0.01f, 10.0f, 128, 5.005f},
  };
  for (const Case& c : cases) {
    FunctionGraph* graph = PlaceGraph(0, 0);
    if (c.log_axis) graph->EnableLogScale();
    graph->SetLinearSampling(c.linear_sampling);
    graph->SetXRange(c.minimum, c.maximum);
    // The tolerance is relative, because the expected values run from about 1e-6 to 5. A case
    // expecting x = 0 would therefore demand an exact match.
    EXPECT_NEAR(graph->SampleX(c.column), c.x, 1e-4f * std::fabs(c.x)) << c.name;
    main_->RemoveChild(graph);
  }
}

TEST_F(FunctionGraphTest, TexelsHoldTheClampedValueInEveryChannelOfBothRows) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  UseTarget(210, 110);
  // x runs 0..255 on the linear axis: each quarter of the columns answers one kind of value.
  struct Case {
    const char* name;
    std::function<float(float)> function;
    float y_minimum, y_maximum;
    uint8_t quarters[4];
  };
  // A byte is the value's place between the y bounds times 255, cut rather than rounded: 0.5 gives
  // 127.5 and so 127. Inverted bounds still divide correctly: (0.25 - 1) / (0 - 1) = 0.75 gives
  // 191. NaN and equal bounds end at 0.
  const Case cases[] = {
      {"above, below, inside", [](float x) { return x < 64 ? 2.0f : x < 128 ? -1.0f : 0.5f; }, 0, 1, {255, 0, 127, 127}},
      {"NaN and infinities", [&](float x) { return x < 64 ? nan : x < 128 ? inf : -inf; }, 0, 1, {0, 255, 0, 0}},
      {"no function: the byte of 0", nullptr, -1, 1, {127, 127, 127, 127}},
      {"equal bounds: flat", [](float x) { return x; }, 3, 3, {0, 0, 0, 0}},
      {"inverted bounds", [](float) { return 0.25f; }, 1, 0, {191, 191, 191, 191}},
  };
  for (const Case& c : cases) {
    FunctionGraph* graph = PlaceGraph(0, 0);
    // With 256 columns over 0 to 256, a column's x equals its index, so the thresholds 64 and 128
    // in the functions are column numbers.
    graph->SetXRange(0.0f, 256.0f);
    graph->SetYRange(c.y_minimum, c.y_maximum);
    if (c.function) graph->SetFunction(c.function);
    DrawView(graph);
    const std::vector<uint8_t> texels = test::ReadTexels(graph->GetFunctionTexture());
    // ReadTexels answers an empty vector on failure, so this must stop the test before the
    // indexing below.
    ASSERT_EQ(texels.size(), 256u * 2 * 4) << c.name;
    for (int32_t quarter = 0; quarter < 4; ++quarter) {
      // The middle of each quarter (32, 96, 160, 224), well away from the columns where the
      // function changes.
      const size_t column = static_cast<size_t>(quarter * 64 + 32);
      for (size_t row = 0; row < 2; ++row) {
        for (size_t channel = 0; channel < 4; ++channel) {
          EXPECT_EQ(texels[(row * 256 + column) * 4 + channel], c.quarters[quarter])
              << c.name << ", column " << column << ", row " << row << ", channel " << channel;
        }
      }
    }
    main_->RemoveChild(graph);
  }
}

TEST_F(FunctionGraphTest, TheLogGridHasALabelledLineAndAHalfLinePerStop) {
  UseTarget(210, 110);
  FunctionGraph* graph = PlaceGraph(0, 0);
  UseToneCurveAxis(graph);
  DrawView(graph);
  EXPECT_NEAR(graph->GetLogLow(), -4.17f, 0.01f);
  EXPECT_NEAR(graph->GetLogHigh(), 5.80f, 0.01f);
  const std::vector<FunctionGraphVertex>& grid = graph->GetGridVertices();
  ASSERT_EQ(grid.size(), 40u);  // stops -4 to 5, a stop line and a half-stop line each
  // The x positions are spread over the full view width of 202, frame included. Stop 0 lies at 202
  // * 4.17 / 9.97 = 84.5 and its half stop at 94.7.
  const double span = std::log2(10.0) - std::log2(0.01);
  for (int32_t stop = -4; stop <= 5; ++stop) {
    // Four vertices per stop, from stop -4 on: top and bottom of the stop line, then top and
    // bottom of the fainter half-stop line.
    const size_t first = static_cast<size_t>(stop + 4) * 4;
    const double x = 202.0 * (std::log2(0.18) + stop - std::log2(0.01)) / span;
    const double half_x = 202.0 * (std::log2(0.18) + stop + 0.5 - std::log2(0.01)) / span;
    EXPECT_NEAR(grid[first].x, x, 1e-3) << stop;
    EXPECT_NEAR(grid[first + 2].x, half_x, 1e-3) << stop;
    EXPECT_FLOAT_EQ(grid[first].alpha, 0x22 / 255.0f) << stop;
    EXPECT_FLOAT_EQ(grid[first + 2].alpha, 0x11 / 255.0f) << stop;
    // Each line from the top to the bottom of the view.
    EXPECT_EQ(grid[first].y, 0.0f);
    EXPECT_EQ(grid[first + 1].y, 102.0f);
    EXPECT_EQ(grid[first + 1].x, grid[first].x);
  }
}

TEST_F(FunctionGraphTest, OpenInvertedAndHugeRangesFinishWithStopsWithinTwenty) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float minimum, maximum, reference;
    size_t stops;
  };
  // Minima and references that are zero, negative or NaN count as 2^-20, as does the tiny 1e-30,
  // and stops end at 20. The bounds are cut toward zero: a minimum of 0 gives -20 + 2.47 = -17.5,
  // hence first stop -17, and 23 stops up to 5. Reference 0 gives -6.64 + 20 = 13.36, hence 13.
  // The inverted range starts at 5 and ends at -4, so no stop is made.
  const Case cases[] = {
      {"x minimum 0", 0.0f, 10.0f, 0.18f, 23},     // stops -17 .. 5
      {"x minimum -1", -1.0f, 10.0f, 0.18f, 23},
      {"x minimum NaN", nan, 10.0f, 0.18f, 23},
      {"x maximum infinite", 0.01f, inf, 0.18f, 25},  // stops -4 .. 20
      {"huge range", 1e-30f, 1e30f, 0.18f, 38},       // stops -17 .. 20
      {"inverted", 10.0f, 0.01f, 0.18f, 0},
      {"reference 0", 0.01f, 10.0f, 0.0f, 8},         // stops 13 .. 20
  };
  UseTarget(210, 110);
  for (const Case& c : cases) {
    FunctionGraph* graph = PlaceGraph(0, 0);
    graph->EnableLogScale();
    graph->SetLogReference(c.reference);
    graph->SetXRange(c.minimum, c.maximum);
    graph->SetFunction([](float x) { return std::log2(x); });
    DrawView(graph);
    EXPECT_EQ(graph->GetGridVertices().size(), c.stops * 4) << c.name;
    for (const FunctionGraphVertex& v : graph->GetGridVertices()) ASSERT_TRUE(std::isfinite(v.x)) << c.name;
    main_->RemoveChild(graph);
  }
}

// The same plot on Direct3D 12, through that interface's function-graph renderer.
class FunctionGraphD3D12Test : public FunctionGraphTest {
 protected:
  // SetUp asks for this when it makes the window, so overriding it moves the whole fixture to the
  // other interface.
  int32_t Api() const override { return kGraphicsApiD3D12; }
};

TEST_F(FunctionGraphD3D12Test, BelowTheCurveIsLighterThanAboveAtTheViewsPlace) {
  // Without this check, a window that came up on another interface could pass the pixel comparison
  // unnoticed.
  ASSERT_EQ(engine().GetGraphicsAPI(), kGraphicsApiD3D12);
  ExpectAFlatCurveShadedAtTheViewsPlace();
}

TEST_F(FunctionGraphTest, BelowTheCurveIsLighterThanAboveAtTheViewsPlace) {
  FunctionGraph* graph = ExpectAFlatCurveShadedAtTheViewsPlace();
  // The linear axis has neither grid nor markers.
  EXPECT_TRUE(graph->GetGridVertices().empty());
}

TEST_F(FunctionGraphTest, MarkersSitOnTheCurveAtTheReferenceAndAtOne) {
  UseTarget(202, 102);
  FunctionGraph* graph = PlaceGraph(0, 0);
  UseToneCurveAxis(graph);
  // The step at 0.5 gives the two markers different heights, 0.5 at x = 0.18 and 0.25 at x = 1, so
  // a marker at a fixed height would fail.
  graph->SetFunction([](float x) { return x < 0.5f ? 0.5f : 0.25f; });
  DrawView(graph);
  // The reference at 0.419 of the inner width, x = 1 at 0.667; the curve at 0.5 and 0.25 of its height.
  // The probes beside the markers keep clear of the stop and half-stop lines.
  struct Probe {
    const char* name;
    int32_t x, y;
    Rgba colour;
  };
  // Stop 0 has its line at x 84.5 and stop 2.5 at 135.2, so columns 86 and 134 miss both. Rows 46
  // and 71 are a few pixels over the curve, which runs near y 51 and 76 there.
  const Probe probes[] = {
      {"reference marker", 85, 52, {0.502f, 0.502f, 0.502f, 1}},
      {"unit marker", 135, 77, {1, 1, 1, 1}},
      {"beside the reference marker", 86, 46, kGraphAbove},
      {"beside the unit marker", 134, 71, kGraphAbove},
  };
  for (const Probe& p : probes) EXPECT_TRUE(RgbNear(Pixel(p.x, p.y), p.colour, kGraphTolerance)) << p.name;
}

TEST_F(FunctionGraphTest, OnlyTheFunctionAndTheRangesQueueARedraw) {
  UseTarget(210, 110);
  FunctionGraph* graph = PlaceGraph(0, 0);
  struct Step {
    const char* name;
    std::function<void()> change;
    bool queues;
  };
  // All steps act on the same graph in turn. The last three take effect without queueing anything,
  // so a caller who wants them on the screen at once has to queue the redraw itself.
  const Step steps[] = {
      {"SetFunction", [&] { graph->SetFunction([](float x) { return x; }); }, true},
      {"SetXRange", [&] { graph->SetXRange(1, 2); }, true},
      {"SetYRange", [&] { graph->SetYRange(1, 2); }, true},
      {"SetLogReference", [&] { graph->SetLogReference(0.5f); }, false},
      {"SetLinearSampling", [&] { graph->SetLinearSampling(true); }, false},
      {"EnableLogScale", [&] { graph->EnableLogScale(); }, false},
  };
  for (const Step& step : steps) {
    // Drawing clears the queued state left by placing the view or by the step before; otherwise a
    // setter that queues nothing would seem to.
    DrawView(graph);
    ASSERT_FALSE(graph->IsDrawQueued());
    step.change();
    EXPECT_EQ(graph->IsDrawQueued(), step.queues) << step.name;
  }
}

}  // namespace
}  // namespace qel
