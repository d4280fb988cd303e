// The display-settings panel follows the picture the canvas draws: the histogram of the tone-mapped view and
// the exposure pass's two values reach the panel, and handing them over ends in a quiet window; a mid-grey
// OpenEXR file on screen follows the panel's exposure.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "DrawPathFixtures.h"
#include "Canvas/OpenGL/ComputeExposureGL.h"
#include "Canvas/ShaderMath.h"
#include "Panels/CanvasDisplaySettings.h"
#include "Panels/CanvasTools.h"
#include "Qel/Controls/Histogram.h"
#include "Qel/Controls/RangeValue.h"
#include "Qel/Text/StaticTextLine.h"
#include "QelCore/StringUtilities.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/ImageIO/ImageLoader.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "support/ScratchDir.h"

// After the canvas's headers: OpenEXR's half.h defines HALF_MAX, a name the tone-map code declares.
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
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
  // The histogram is counted while the Tools window shows it.
  On([&] { canvas_->ToggleToolsWindow(); });
  Show(item);
  std::vector<qel::HistogramBin> bins;
  std::string log_average_text, average_text;
  double log_average = 0.0, average = 0.0;
  auto read = [&] {
    On([&] {
      ImageCanvasImpl* impl = canvas_->GetImpl();
      auto* tools = dynamic_cast<CanvasTools*>(canvas_->GetTools());
      ASSERT_TRUE(tools && tools->DisplaySettings());
      bins = tools->DisplaySettings()->histogram_->GetBins();
      log_average_text = tools->DisplaySettings()->luminance_log_avg_label_->GetText();
      average_text = tools->DisplaySettings()->luminance_avg_label_->GetText();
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
  ASSERT_TRUE(harness_->WaitForIdle(300)) << "handing the values over must end";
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

TEST_F(DrawPathReadouts, AMidGreyExrOnScreenFollowsThePanelsExposure) {
  qel::test::ScratchDir files;
  const std::string path = files.Path("grey.exr");
  {
    constexpr int32_t kSide = 64;
    Imf::Header header(kSide, kSide);
    Imf::FrameBuffer frame;
    static std::vector<uint16_t> grey(kSide * kSide, qel::FloatToHalf(0.18f));
    static std::vector<uint16_t> one(kSide * kSide, qel::FloatToHalf(1.0f));
    for (const char* name : {"R", "G", "B", "A"}) {
      header.channels().insert(name, Imf::Channel(Imf::HALF));
      std::vector<uint16_t>& plane = name[0] == 'A' ? one : grey;
      frame.insert(name, Imf::Slice(Imf::HALF, reinterpret_cast<char*>(plane.data()), 2, 2 * kSide));
    }
    Imf::OutputFile out(path.c_str(), header);
    out.setFrameBuffer(frame);
    out.writePixels(kSide);
  }
  std::unique_ptr<qel::ImageInterface> bitmap = qel::LoadBitmapFromFile(path, 0);
  ASSERT_TRUE(bitmap);
  auto item = std::make_shared<ImageItem>(qel::CreateTextureFromBitmapData(std::move(bitmap), __FILE__, __LINE__), nullptr,
                                          nullptr);
  ASSERT_NO_FATAL_FAILURE(Open("draw path grey exr", 400, 300));
  Show(item);
  // The SDR map of the view, encoded for the screen when the item asks for display gamma.
  auto expected = [&](float exposure) {
    const float linear = 0.18f * std::exp2(exposure);
    const Float3 shown = ToneMapSDRColor({linear, linear, linear}, item->gamma_correct_display_);
    return static_cast<int>(std::lround(shown[0] * 255.0f));
  };
  const auto red = [](uint32_t pixel) { return static_cast<int>(pixel >> 16 & 0xff); };
  EXPECT_NEAR(red(Grab().At(200, 150)), expected(0.0f), 1);

  int64_t histograms = 0;
  On([&] {
    ImageCanvasImpl* impl = canvas_->GetImpl();
    histograms = impl->histogram_dispatches_;
    // What a drag of "Exposure" to +1 hands the panel.
    CanvasDisplaySettings& panel = *static_cast<CanvasTools*>(canvas_->GetTools())->DisplaySettings();
    panel.exposure_slider_->SetValue(1.0f);
    panel.exposure_slider_->value_changed.emit(1.0f);
  });
  const uint32_t brighter = Grab().At(200, 150);
  EXPECT_EQ(item->view_settings_[0].transform_.exposureScale, 1.0f);
  EXPECT_NEAR(red(brighter), expected(1.0f), 1);
  EXPECT_EQ(brighter & 0xff, brighter >> 16 & 0xff) << "grey stays grey";
  // The Tools window is hidden: the histogram is owed, and counted once the window shows it.
  On([&] {
    EXPECT_EQ(canvas_->GetImpl()->histogram_dispatches_ - histograms, 0);
    EXPECT_TRUE(canvas_->GetImpl()->histogram_owed_);
    canvas_->ToggleToolsWindow();
  });
  Grab();
  On([&] {
    EXPECT_EQ(canvas_->GetImpl()->histogram_dispatches_ - histograms, 1);
    EXPECT_FALSE(canvas_->GetImpl()->histogram_owed_);
  });
}

}  // namespace
}  // namespace dravolith
