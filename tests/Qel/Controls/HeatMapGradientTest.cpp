// The heat-map legend: its grey ramp, made once, the heat-map colours it draws across its width, its
// type records and smallest size; and the curve controls on a window whose interface has no
// function-graph renderer, where they draw without the curve and make no OpenGL call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Qel/Controls/CurveFixtures.h"
#include "Qel/Controls/FunctionGraph.h"
#include "Qel/Controls/HeatMapGradient.h"
#include "Qel/Controls/Histogram.h"

namespace qel {
namespace {

using test::RgbNear;

// Adds nothing to the fixture; it gives the legend's tests a suite name of their own.
class HeatMapGradientTest : public test::CurveWindowTest {};

TEST_F(HeatMapGradientTest, TheRampHoldsEveryGreyLevelAndIsMadeOnce) {
  UseTarget(64, 32);
  HeatMapGradient* legend = Place(new HeatMapGradient(__FILE__, __LINE__), 0, 0, 64, 32);
  // The ramp is made by the first draw, not by the constructor.
  EXPECT_FALSE(legend->GetRampTexture());
  DrawView(legend);
  // Kept for the comparison after the second draw, which must find the same texture object.
  const DeviceTextureRef ramp = legend->GetRampTexture();
  ASSERT_TRUE(ramp);
  EXPECT_EQ(ramp->GetWidth(), 256);
  EXPECT_EQ(ramp->GetHeight(), 1);
  const std::vector<uint8_t> texels = test::ReadTexels(ramp);
  ASSERT_EQ(texels.size(), 1024u);
  // Mismatches are counted so that a bad ramp gives one failure instead of up to 1024. Texel i
  // holds i in all four channels: bytes 800 to 803 are 200.
  int32_t wrong = 0;
  for (int32_t i = 0; i < 256; ++i) {
    for (int32_t channel = 0; channel < 4; ++channel) wrong += texels[static_cast<size_t>(4 * i + channel)] != i;
  }
  EXPECT_EQ(wrong, 0);
  DrawView(legend);
  EXPECT_EQ(legend->GetRampTexture().Get(), ramp.Get());
}

TEST_F(HeatMapGradientTest, DrawsTheHeatMapScaleAcrossItsWidth) {
  UseTarget(120, 40);
  // The legend covers x 10 to 109 and y 5 to 34, so the probes at 10 and 109 are its outermost
  // columns.
  DrawView(Place(new HeatMapGradient(__FILE__, __LINE__), 10, 5, 100, 30));
  struct Probe {
    int32_t x;
    test::Rgba colour;
  };
  // Black at the left end, yellow in the middle (the scale's fourth step), white at the right end.
  const Probe probes[] = {{10, {0, 0, 0, 1}}, {60, {1, 1, 0, 1}}, {109, {1, 1, 1, 1}}};
  // Pixel centres lie half a pixel off the exact scale positions, column 60 at 0.505 rather than
  // 0.5, hence the wider tolerance.
  for (const Probe& p : probes) EXPECT_TRUE(RgbNear(Pixel(p.x, 20), p.colour, 0.06f)) << p.x;
  // Nothing outside the legend.
  EXPECT_TRUE(RgbNear(Pixel(5, 20), {0, 0, 0, 0}, 0.0f));
  EXPECT_TRUE(RgbNear(Pixel(60, 2), {0, 0, 0, 0}, 0.0f));
}

TEST_F(HeatMapGradientTest, TypeRecordsAndSmallestSize) {
  HeatMapGradient* legend = Place(new HeatMapGradient(__FILE__, __LINE__), 0, 0, 64, 32);
  EXPECT_STREQ(legend->GetTypeInfo().name, "HeatMapGradient");
  EXPECT_STREQ(legend->GetTypeInfo().parent->name, "ProgressBar");
  EXPECT_STREQ(legend->GetTypeInfo().parent->parent->name, "View");
  EXPECT_FLOAT_EQ(legend->GetFraction(), 0.5f);
  EXPECT_EQ(legend->GetMinimumWidth(), 32);
  EXPECT_EQ(legend->GetMinimumHeight(), 18);
  // Both sides are below the minimum, and each is raised to it.
  legend->SetGeometry(0, 0, 10, 5);
  EXPECT_EQ(legend->GetWidth(), 32);
  EXPECT_EQ(legend->GetHeight(), 18);
}

class CurvesWithoutRendererTest : public test::NoCurveRendererWindowTest {};

TEST_F(CurvesWithoutRendererTest, FrameBackgroundAndMarksWithoutCurveOrOpenGLCall) {
  // Set up before the controls are built, so that OpenGL calls from their constructors are
  // recorded too.
  test::RecordingGlDispatch gl(false);
  auto* histogram = new Histogram(__FILE__, __LINE__);
  auto* legend = new HeatMapGradient(__FILE__, __LINE__);
  auto* graph = new FunctionGraph(__FILE__, __LINE__);
  for (View* view : std::vector<View*>{histogram, legend, graph}) {
    main_->AddChild(static_cast<size_t>(-1), view, 0, 0, 0, 100.0f);
  }
  histogram->SetGeometry(0, 0, 102, 40);
  legend->SetGeometry(0, 50, 64, 32);
  graph->SetGeometry(0, 0, 200, 100);
  EXPECT_FALSE(histogram->HasRenderer());
  EXPECT_FALSE(graph->HasRenderer());
  // On a window with a renderer this texture exists from construction on.
  EXPECT_FALSE(graph->GetFunctionTexture());

  histogram->SetBins(std::vector<HistogramBin>(64, HistogramBin{10, 10, 10, 10}));
  histogram->ShowLabels();
  // Empties the log, so the next Take holds the histogram's draws alone.
  engine().log().Take();
  histogram->Draw(engine(), true);
  const std::vector<std::string> histogram_draws = engine().log().Take();
  EXPECT_FALSE(histogram->GetTexture());
  // Frame, background and four percentage marks; neither the bins nor the label texts add a draw.
  ASSERT_EQ(histogram_draws.size(), 6u);
  // rfind with position 0 tests for a prefix, which leaves the rest of the entry, such as further
  // colours, open.
  EXPECT_EQ(histogram_draws[0].rfind("colour.DrawQuadOutline 0.00 0.00 102.00 40.00", 0), 0u) << histogram_draws[0];
  EXPECT_EQ(histogram_draws[1].rfind("colour.DrawQuad 1 1 100 38 c0.12", 0), 0u) << histogram_draws[1];
  for (size_t i = 2; i < 6; ++i) {
    EXPECT_EQ(histogram_draws[i].rfind("colour.DrawLine", 0), 0u) << histogram_draws[i];
  }

  legend->Draw(engine(), true);
  // The legend consists only of its ramp, so without a renderer it draws nothing and makes no
  // texture.
  EXPECT_TRUE(engine().log().Take().empty());
  EXPECT_FALSE(legend->GetRampTexture());

  graph->EnableLogScale();
  graph->SetXRange(0.01f, 10.0f);
  graph->SetFunction([](float x) { return x; });
  graph->Draw(engine(), true);
  const std::vector<std::string> graph_draws = engine().log().Take();
  ASSERT_FALSE(graph_draws.empty());
  // Only the frame, drawn first, is pinned down; what follows it in the log is left open.
  EXPECT_EQ(graph_draws[0].rfind("colour.DrawQuadOutline 0.00 0.00 200.00 100.00", 0), 0u) << graph_draws[0];

  // Covers everything since the recorder was set up: construction, setters and all three draws.
  EXPECT_EQ(gl.Take(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qel
