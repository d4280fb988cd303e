// The histogram on an OpenGL window: the texels it uploads for each choice of channels and value range,
// when its texture is made again, bins beyond the widest texture, the shaded pixels at the view's place,
// the empty look and the percentage marks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Qel/Controls/CurveFixtures.h"
#include "Qel/Controls/Histogram.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"

namespace qel {
namespace {

using test::RgbNear;
using test::Rgba;

constexpr Rgba kHistogramOutline{0x86 / 255.0f, 0x86 / 255.0f, 0x86 / 255.0f, 1.0f};
constexpr Rgba kHistogramBackground{0.12f, 0.12f, 0.12f, 1.0f};
// Under all three colour curves the renderer shows its light grey.
constexpr Rgba kHistogramUnder{0.78f, 0.78f, 0.78f, 1.0f};
constexpr float kHistogramTolerance = 0.01f;

class HistogramTest : public test::CurveWindowTest {
 protected:
  Histogram* PlaceHistogram(int32_t x, int32_t y, int32_t width, int32_t height) {
    return Place(new Histogram(__FILE__, __LINE__), x, y, width, height);
  }
};

TEST_F(HistogramTest, TexelsFollowTheChannelsAndTheRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  enum Channels { kAll, kLuminanceOnly, kRedOnly, kColoursOnly };
  struct Case {
    const char* name;
    Channels channels;
    int32_t minimum, maximum;
    HistogramBin bin;
    std::vector<uint8_t> texel;
  };
  const Case cases[] = {
      {"all channels", kAll, 0, 20, {10, 5, 2, 8}, {127, 63, 25, 102}},
      {"luminance only: a grey texel", kLuminanceOnly, 0, 20, {10, 5, 2, 8}, {102, 102, 102, 102}},
      {"red only", kRedOnly, 0, 20, {10, 5, 2, 8}, {127, 0, 0, 0}},
      {"colours without luminance", kColoursOnly, 0, 20, {10, 5, 2, 8}, {127, 63, 25, 0}},
      {"at and above the maximum, at and below the minimum", kAll, 4, 20, {20, 1e9f, 4, -3}, {255, 255, 0, 0}},
      {"NaN and infinities", kAll, 0, 20, {nan, inf, -inf, 10}, {0, 255, 0, 127}},
      {"equal bounds: flat", kAll, 5, 5, {10, 5, 2, 8}, {0, 0, 0, 0}},
      {"inverted bounds", kAll, 20, 0, {10, 0, 20, 30}, {127, 255, 0, 0}},
      {"bounds at the ends of the int range", kAll, INT32_MIN, INT32_MAX, {0, 1e10f, -1e10f, 0}, {127, 255, 0, 127}},
  };
  UseTarget(64, 32);
  for (const Case& c : cases) {
    Histogram* histogram = PlaceHistogram(0, 0, 64, 32);
    switch (c.channels) {
      case kAll: break;
      case kLuminanceOnly:
        histogram->HideAllChannels();
        histogram->SetLuminanceVisible(true);
        break;
      case kRedOnly:
        histogram->HideAllChannels();
        histogram->SetRedVisible(true);
        break;
      case kColoursOnly:
        histogram->ShowAllChannels();
        histogram->SetLuminanceVisible(false);
        break;
    }
    histogram->SetYRange(c.minimum, c.maximum);
    histogram->SetBins({c.bin, c.bin});
    DrawView(histogram);
    const std::vector<uint8_t> texels = test::ReadTexels(histogram->GetTexture());
    ASSERT_EQ(texels.size(), 8u) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(texels.begin(), texels.begin() + 4), c.texel) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(texels.begin() + 4, texels.end()), c.texel) << c.name;
    main_->RemoveChild(histogram);
  }
}

TEST_F(HistogramTest, TheTextureIsMadeAgainOnlyWhenTheBinCountChanges) {
  UseTarget(64, 32);
  Histogram* histogram = PlaceHistogram(0, 0, 64, 32);
  histogram->SetBins(std::vector<HistogramBin>(256, HistogramBin{1, 1, 1, 1}));
  DrawView(histogram);
  const DeviceTextureRef first = histogram->GetTexture();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetWidth(), 256);
  EXPECT_EQ(first->GetHeight(), 1);

  // New values, same count: the same texture, refilled.
  histogram->SetBins(std::vector<HistogramBin>(256, HistogramBin{20, 20, 20, 20}));
  DrawView(histogram);
  EXPECT_EQ(histogram->GetTexture().Get(), first.Get());
  EXPECT_EQ(test::ReadTexels(first)[0], 255);

  // An empty vector changes nothing.
  histogram->SetBins({});
  EXPECT_EQ(histogram->GetBins().size(), 256u);
  EXPECT_EQ(histogram->GetBinsShown(), 256);

  histogram->SetBins(std::vector<HistogramBin>(128, HistogramBin{10, 10, 10, 10}));
  EXPECT_EQ(histogram->GetBinsShown(), 128);
  EXPECT_EQ(histogram->GetFirstBinShown(), 0);
  DrawView(histogram);
  ASSERT_TRUE(histogram->GetTexture());
  EXPECT_NE(histogram->GetTexture().Get(), first.Get());
  EXPECT_EQ(histogram->GetTexture()->GetWidth(), 128);
  EXPECT_EQ(test::ReadTexels(histogram->GetTexture())[0], 127);

  // One bin is a texture of one texel.
  histogram->SetBins({HistogramBin{0, 0, 0, 20}});
  DrawView(histogram);
  ASSERT_TRUE(histogram->GetTexture());
  EXPECT_EQ(histogram->GetTexture()->GetWidth(), 1);
}

TEST_F(HistogramTest, BinsBeyondTheWidestTextureAreSampledDownToIt) {
  UseTarget(64, 32);
  const int32_t widest = static_cast<GpuDeviceOpenGL&>(device()).GetGpuInfo()->max_texture_size;
  ASSERT_GT(widest, 0);
  // Full even bins and empty odd ones: twice the widest texture takes every second bin.
  std::vector<HistogramBin> bins(static_cast<size_t>(widest) * 2);
  for (size_t i = 0; i < bins.size(); i += 2) bins[i] = {20, 20, 20, 20};
  Histogram* histogram = PlaceHistogram(0, 0, 64, 32);
  histogram->SetBins(bins);
  DrawView(histogram);
  ASSERT_TRUE(histogram->GetTexture());
  EXPECT_EQ(histogram->GetTexture()->GetWidth(), widest);
  const std::vector<uint8_t> texels = test::ReadTexels(histogram->GetTexture());
  int32_t empty = 0;
  for (size_t i = 0; i < texels.size(); ++i) empty += texels[i] != 255;
  EXPECT_EQ(empty, 0);
}

TEST_F(HistogramTest, BinsAreShadedUnderTheirValuesAtTheViewsPlace) {
  UseTarget(80, 60);
  // The frame at (10, 20), 42 x 22: the plot is 40 x 20 from (11, 21), one column of 10 pixels per bin.
  Histogram* histogram = PlaceHistogram(10, 20, 42, 22);
  histogram->HideAllChannels();
  histogram->SetLuminanceVisible(true);
  histogram->SetBins({{0, 0, 0, 20}, {0, 0, 0, 10}, {0, 0, 0, 0}, {0, 0, 0, 20}});
  DrawView(histogram);
  struct Probe {
    int32_t x, y;
    Rgba colour;
  };
  const Probe probes[] = {
      {10, 20, kHistogramOutline}, {51, 41, kHistogramOutline},     {15, 22, kHistogramUnder},
      {15, 40, kHistogramUnder},   {25, 24, kHistogramBackground},  {25, 38, kHistogramUnder},
      {35, 38, kHistogramBackground}, {45, 22, kHistogramUnder},    {5, 5, Rgba{0, 0, 0, 0}},
      {60, 30, Rgba{0, 0, 0, 0}},
  };
  for (const Probe& p : probes) EXPECT_TRUE(RgbNear(Pixel(p.x, p.y), p.colour, kHistogramTolerance)) << p.x << ", " << p.y;
}

TEST_F(HistogramTest, WithoutBinsTheFrameAndTheBackgroundShow) {
  UseTarget(40, 30);
  Histogram* histogram = PlaceHistogram(5, 5, 30, 20);
  histogram->ShowLabels();
  DrawView(histogram);
  EXPECT_FALSE(histogram->GetTexture());
  EXPECT_TRUE(RgbNear(Pixel(5, 5), kHistogramOutline, kHistogramTolerance));
  EXPECT_TRUE(RgbNear(Pixel(34, 24), kHistogramOutline, kHistogramTolerance));
  // No marks without bins: the whole inside is the background.
  for (int32_t x = 6; x < 34; ++x) {
    EXPECT_TRUE(RgbNear(Pixel(x, 8), kHistogramBackground, kHistogramTolerance)) << x;
  }
  // Bins that are cleared again leave the same look.
  histogram->SetBins({{20, 20, 20, 20}});
  histogram->ClearBins();
  DrawView(histogram);
  EXPECT_TRUE(RgbNear(Pixel(20, 15), kHistogramBackground, kHistogramTolerance));
}

TEST_F(HistogramTest, LabelsShowFourGreyMarksWithTheirTexts) {
  UseTarget(220, 60);
  // Inner width 200: marks at 36, 50, 100 and 150 from the view's left edge, over empty bins.
  Histogram* histogram = PlaceHistogram(0, 0, 202, 60);
  histogram->SetBins(std::vector<HistogramBin>(100));
  for (int32_t i = 0; i < 4; ++i) ASSERT_TRUE(histogram->GetLabelTexture(i)) << i;
  ASSERT_TRUE(histogram->GetLabelTexture(4));  // "100%" is made, though never drawn

  auto column_is_mark = [&](int32_t x) { return RgbNear(Pixel(x, 10), {0.502f, 0.502f, 0.502f, 1}, kHistogramTolerance); };
  // A line on a pixel edge lights the column on one side of it.
  auto mark_at = [&](int32_t x) { return column_is_mark(x - 1) || column_is_mark(x); };
  DrawView(histogram);
  for (int32_t x : {36, 50, 100, 150}) EXPECT_FALSE(mark_at(x)) << "labels off, " << x;

  histogram->ShowLabels();
  DrawView(histogram);
  int32_t marks = 0;
  for (int32_t x = 1; x < 201; ++x) marks += column_is_mark(x) ? 1 : 0;
  EXPECT_EQ(marks, 4);
  for (int32_t x : {36, 50, 100, 150}) {
    EXPECT_TRUE(mark_at(x)) << x;
    // The label sits right of its mark with its bottom on the inner bottom edge: some of its pixels are
    // lighter than the background, none above it.
    const int32_t height = histogram->GetLabelTexture(0)->GetHeight();
    int32_t lit = 0;
    for (int32_t y = 59 - height; y < 59; ++y) {
      for (int32_t dx = 3; dx < 14; ++dx) lit += Pixel(x + dx, y)[0] > 0.2f ? 1 : 0;
    }
    EXPECT_GT(lit, 0) << x;
    EXPECT_TRUE(RgbNear(Pixel(x + 6, 59 - height - 3), kHistogramBackground, kHistogramTolerance)) << x;
  }

  histogram->HideLabels();
  DrawView(histogram);
  for (int32_t x : {36, 50, 100, 150}) EXPECT_FALSE(mark_at(x)) << "labels off again, " << x;
}

TEST_F(HistogramTest, OnlyBinsAndTheRangeQueueARedraw) {
  UseTarget(40, 30);
  Histogram* histogram = PlaceHistogram(0, 0, 40, 30);
  DrawView(histogram);
  struct Step {
    const char* name;
    std::function<void()> change;
    bool queues;
  };
  const Step steps[] = {
      {"SetBins", [&] { histogram->SetBins({{1, 1, 1, 1}}); }, true},
      {"empty SetBins", [&] { histogram->SetBins({}); }, false},
      {"SetYRange", [&] { histogram->SetYRange(0, 5); }, true},
      {"ShowAllChannels", [&] { histogram->ShowAllChannels(); }, false},
      {"HideAllChannels", [&] { histogram->HideAllChannels(); }, false},
      {"SetRedVisible", [&] { histogram->SetRedVisible(true); }, false},
      {"ShowLabels", [&] { histogram->ShowLabels(); }, false},
      {"ClearBins", [&] { histogram->ClearBins(); }, false},
  };
  for (const Step& step : steps) {
    DrawView(histogram);
    ASSERT_FALSE(histogram->IsDrawQueued());
    step.change();
    EXPECT_EQ(histogram->IsDrawQueued(), step.queues) << step.name;
  }
}

}  // namespace
}  // namespace qel
