// The display-settings panel follows the picture the canvas draws: the histogram of the tone-mapped view and
// the exposure pass's two values reach the panel, and handing them over ends in a quiet window.
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "DrawPathFixtures.h"
#include "Canvas/OpenGL/ComputeExposureGL.h"
#include "Panels/CanvasDisplaySettings.h"
#include "Qel/Controls/Histogram.h"
#include "Qel/Text/StaticTextLine.h"
#include "QelCore/StringUtilities.h"
#include "support/PrivateXServer.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::PatternItem;

class DrawPathReadouts : public test::CanvasWindow {};

TEST_F(DrawPathReadouts, TheHistogramAndExposureOfTheShownPictureReachThePanel) {
  ASSERT_NO_FATAL_FAILURE(Open("draw path readouts", 400, 300));
  // Grey 128 everywhere, shown as stored: linear 0.50196 in every channel.
  std::shared_ptr<ImageItem> item = PatternItem(64, 64, [](int32_t, int32_t) { return 0xff808080u; });
  Show(item);
  std::vector<qel::HistogramBin> bins;
  std::string log_average_text, average_text;
  double log_average = 0.0, average = 0.0;
  auto read = [&] {
    On([&] {
      ImageCanvasImpl* impl = canvas_->GetImpl();
      ASSERT_NE(impl->display_settings_, nullptr);
      bins = impl->display_settings_->histogram_->GetBins();
      log_average_text = impl->display_settings_->luminance_log_avg_label_->GetText();
      average_text = impl->display_settings_->luminance_avg_label_->GetText();
      log_average = impl->exposure_pass_gl_->GetLogAverageLuminance();
      average = impl->exposure_pass_gl_->GetMeanLuminance();
    });
  };
  // The read-backs land a frame or more after their passes.
  EXPECT_TRUE(qel::test::WaitFor([&] {
    Settle();
    read();
    const float red = std::accumulate(bins.begin(), bins.end(), 0.0f,
                                      [](float sum, const qel::HistogramBin& bin) { return sum + bin.red; });
    return red > 0.0f && average > 0.0;
  }, 30000));
  ASSERT_TRUE(qel::test::WaitForQuiet(*harness_->thread(), 300)) << "handing the values over must end";
  read();

  EXPECT_NEAR(average, 128.0 / 255.0, 0.01);
  EXPECT_NEAR(log_average, 128.0 / 255.0 + 0.0001, 0.01);
  EXPECT_EQ(average_text, qel::DoubleToString(average, 5));
  EXPECT_EQ(log_average_text, qel::DoubleToString(log_average, 5));
  // Every texel counts in one bin, that of 0.502 among 256.
  ASSERT_EQ(bins.size(), 256u);
  const auto fullest = std::max_element(bins.begin(), bins.end(), [](const auto& a, const auto& b) { return a.red < b.red; });
  const int32_t index = static_cast<int32_t>(fullest - bins.begin());
  EXPECT_TRUE(index == 127 || index == 128) << index;
  EXPECT_EQ(fullest->red, 64.0f * 64.0f);
  EXPECT_EQ(fullest->green, 64.0f * 64.0f);
}

}  // namespace
}  // namespace dravolith
