// The canvas on Vulkan, on screen: every texture kind the image pass samples gives the window and the
// exposure readouts OpenGL gives (within one level per channel, to 4 decimals) under the validation layer,
// which reports nothing; what the Vulkan image
// pass cannot sample (integer formats) leaves the canvas's background with one log line instead of a
// picture or a crash.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Canvas/Vulkan/ComputeExposureVulkan.h"
#include "InterfaceCanvas.h"
#include "MeasurementCases.h"
#include "Panels/CanvasDisplaySettings.h"
#include "Panels/CanvasTools.h"
#include "Qel/Controls/Histogram.h"
#include "Qel/Text/StaticTextLine.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/Device/Vulkan/VulkanFixture.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/ImageIO/DdsReader.h"
#include "support/PrivateXServer.h"
#include "support/TextureFixtures.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::FromDds;
using test::HalfItem;
using test::WindowPicture;

// An ETC2 RGB item of blocks with bytes of their own.
std::shared_ptr<ImageItem> EtcItem(int32_t width, int32_t height) {
  auto bitmap = std::make_unique<qel::Image2D>(qel::RGB8_ETC2, width, height, 1);
  qel::ImageSurface& surface = bitmap->GetSurface(0);
  for (int32_t row = 0; row < (height + 3) / 4; ++row) {
    uint8_t* bytes = surface.GetData() + static_cast<size_t>(row) * surface.GetPitch();
    for (int32_t i = 0; i < (width + 3) / 4 * 8; ++i) bytes[i] = static_cast<uint8_t>((row * 131 + i * 53 + 17) & 0xff);
  }
  auto item = std::make_shared<ImageItem>(qel::CreateTextureFromBitmapData(std::move(bitmap), "<etc>", 0), nullptr,
                                          nullptr);
  item->srgb_sampling_ = false;
  item->gamma_correct_display_ = false;
  return item;
}

class VulkanCanvas : public test::InterfaceCanvas {};

TEST_F(VulkanCanvas, EveryKindShowsTheOpenGLPicture) {
  qel::test::ValidationLayer validation;
  auto pattern = [](ImageController&) { return test::PatternItem(64, 48); };
  const auto dds = test::DdsCase;
  std::vector<test::PictureCase> cases = test::TextureKindCases();
  cases.insert(cases.end(), {
      {"half-float HDR with negatives, NaN and infinities", [](ImageController&) { return HalfItem(96, 64, test::HdrValue); },
       nullptr},
      {"3D cube", dds(qel::test::MakeCubeDds(32)), [](ImageItem& item) { item.SetViewMode(kViewModeCube3D); }},
      {"BC7 blocks", dds(qel::test::MakeBc7Dds(64)), nullptr},
      {"ETC2 blocks, decoded on the CPU", [](ImageController&) { return EtcItem(32, 32); }, nullptr},
      {"graded: exposure, expansion, lift, gamma, gain, saturation, contrast",
       [](ImageController&) { return HalfItem(96, 64, test::HdrValue); }, [](ImageItem& item) {
         HDRTransformParams& p = item.view_settings_[item.view_settings_index_[0]].transform_;
         p.exposureScale = -1.5f;
         p.expansion = 1.2f;
         p.rgbLift[0] = 0.05f;
         p.rgbGamma[1] = 1.3f;
         p.rgbGain[2] = 1.4f;
         p.rgbSaturation[0] = p.rgbSaturation[1] = p.rgbSaturation[2] = 0.6f;
         p.rgbContrast[1] = 1.2f;
       }},
      {"automatic exposure", [](ImageController&) { return HalfItem(96, 64, test::HdrValue); },
       [](ImageItem& item) { item.view_settings_[item.view_settings_index_[0]].transform_.applyAutoExposure = 1; }},
      // Last: the grid stays on for the window's later pictures.
      {"texel grid at zoom 12", pattern, [this](ImageItem& item) {
         item.SetZoom(12.0f);
         canvas_->ShowPixelGrid();
       }},
      {"texel grid at zoom 9.5", pattern, [](ImageItem& item) { item.SetZoom(9.5f); }},
      {"texel grid at zoom 1.5", pattern, [](ImageItem& item) { item.SetZoom(1.5f); }},
  });
  const std::vector<test::ShownCase> opengl = Pictures(qel::kGraphicsApiOpenGL, cases, {.measured = true, .before_close = nullptr});
  const std::vector<test::ShownCase> vulkan = Pictures(qel::kGraphicsApiVulkan, cases, {.measured = true, .before_close = nullptr});
  ASSERT_EQ(opengl.size(), cases.size());
  ASSERT_EQ(vulkan.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_GT(PictureCoverage(opengl[i].picture), 500) << cases[i].name << ": OpenGL showed no picture";
    EXPECT_EQ(DescribeDifference(opengl[i].picture, vulkan[i].picture, 1), "") << cases[i].name;
    for (int r = 0; r < 2; ++r) {
      EXPECT_NEAR(vulkan[i].readouts[r], opengl[i].readouts[r], 5e-5) << cases[i].name << ", readout " << r;
    }
  }
  EXPECT_EQ(validation.Messages(), "");
}

}  // namespace
}  // namespace dravolith

namespace dravolith {
namespace {

// The measurement against a double-precision reference, through the whole canvas.
TEST_F(VulkanCanvas, ExposureReadoutsMatchADoublePrecisionMeasurement) {
  qel::test::ValidationLayer validation;
  ASSERT_NO_FATAL_FAILURE(Open("vulkan exposure", 240, 180, nullptr, qel::kGraphicsApiVulkan));
  for (const test::ExposureCase& c : test::kExposureCases) {
    std::shared_ptr<ImageItem> item = HalfItem(c.width, c.height, c.value);
    On([&] { canvas_->SetImageItem(item, false); });
    Settle();
    const std::array<double, 2> shown = Readouts();
    const std::array<double, 2> expected = test::ReferenceReadouts(c.width, c.height, c.value);
    EXPECT_NEAR(shown[0], expected[0], test::ReadoutTolerance(expected[0])) << c.name;
    EXPECT_NEAR(shown[1], expected[1], test::ReadoutTolerance(expected[1])) << c.name;
  }
  // An empty region dispatches nothing.
  On([&] {
    ImageCanvasImpl& impl = *canvas_->GetImpl();
    auto* exposure = dynamic_cast<ComputeExposureVulkan*>(impl.exposure_vk_.get());
    ASSERT_NE(exposure, nullptr);
    const int64_t dispatches = exposure->GetDispatchCount();
    for (const auto& size : {std::array<int32_t, 2>{0, 0}, {0, 16}, {16, 0}}) {
      exposure->Compute(impl.flatten_target_, size[0], size[1]);
    }
    EXPECT_EQ(exposure->GetDispatchCount(), dispatches);
  });
  // Nothing changes from here: the read-backs ask for no further frames.
  const uint64_t frames = Counts().frames;
  EXPECT_TRUE(harness_->WaitForIdle(1000));
  EXPECT_EQ(Counts().frames, frames);
  Close();
  EXPECT_EQ(validation.Messages(), "");
}

// The histogram of the shown picture reaches the panel with the counts OpenGL gives, bin for bin in every
// channel, every texel counted once per channel.
TEST_F(VulkanCanvas, HistogramBinsEqualOpenGLs) {
  qel::test::ValidationLayer validation;
  const struct {
    const char* name;
    std::function<std::shared_ptr<ImageItem>()> make;
    int32_t texels;
  } cases[] = {
      {"pattern", [] { return test::PatternItem(64, 48); }, 64 * 48},
      {"HDR", [] { return HalfItem(96, 64, test::HdrValue); }, 96 * 64},
  };
  std::vector<std::vector<qel::HistogramBin>> shown[2];
  for (int api : {qel::kGraphicsApiOpenGL, qel::kGraphicsApiVulkan}) {
    ASSERT_NO_FATAL_FAILURE(Open("histogram", 400, 300, nullptr, api));
    // The shown state is a setting: the window of the other interface may have left it on.
    ShowToolsWindow();
    for (const auto& c : cases) {
      std::shared_ptr<ImageItem> item = c.make();
      Show(item);
      Readouts();
      shown[api == qel::kGraphicsApiVulkan ? 1 : 0].push_back(HistogramBins());
    }
    Close();
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_EQ(shown[0][i].size(), 256u) << cases[i].name;
    ASSERT_EQ(shown[1][i].size(), 256u) << cases[i].name;
    double totals[4] = {};
    double moved[4] = {};
    for (size_t b = 0; b < 256; ++b) {
      const qel::HistogramBin& gl = shown[0][i][b];
      const qel::HistogramBin& vk = shown[1][i][b];
      const float pairs[4][2] = {{gl.red, vk.red}, {gl.green, vk.green}, {gl.blue, vk.blue}, {gl.luminance, vk.luminance}};
      for (int c = 0; c < 4; ++c) {
        moved[c] += std::fabs(pairs[c][0] - pairs[c][1]);
        totals[c] += pairs[c][1];
      }
    }
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(totals[c], cases[i].texels) << cases[i].name << " channel " << c;
      EXPECT_EQ(moved[c], 0.0) << cases[i].name << " channel " << c;
    }
  }
  EXPECT_EQ(validation.Messages(), "");
}

// What the Vulkan image pass cannot sample is refused with a log line: the canvas keeps its background.
TEST_F(VulkanCanvas, IntegerTexturesLeaveTheBackground) {
  qel::test::ValidationLayer validation;
  ASSERT_NO_FATAL_FAILURE(Open("vulkan integer", 240, 180, nullptr, qel::kGraphicsApiVulkan));
  Show(test::CanvasItem(32, 32, 1, qel::RGBA8_UINT));
  const WindowPicture picture = Grab();
  EXPECT_EQ(PictureCoverage(picture), 0);
  Close();
  EXPECT_EQ(validation.Messages(), "");
}

}  // namespace
}  // namespace dravolith

namespace dravolith {
namespace {

// Frames and measurements go on while the GPU works: the window thread polls the read-backs and never
// waits for an unfinished fence or for the queue. Counted from the first picture on, once the texture is
// uploaded.
TEST_F(VulkanCanvas, TheWindowThreadNeverWaitsForTheGPU) {
  // The canvas's own waits: a window shown from memory waits for each finished frame as it is shown, as
  // the driver's swap chain does inside its present, where no hook sees it.
  struct SwapChainWindow {
    using Presentation = qel::GpuDeviceVulkan::WindowPresentation;
    SwapChainWindow() { qel::GpuDeviceVulkan::SetAllowedWindowPresentation(Presentation::kSwapChain); }
    ~SwapChainWindow() { qel::GpuDeviceVulkan::SetAllowedWindowPresentation(Presentation::kFromMemory); }
  } swap_chain;
  qel::test::ValidationLayer validation;
  ASSERT_NO_FATAL_FAILURE(Open("vulkan no waits", 320, 240, nullptr, qel::kGraphicsApiVulkan));
  On([&] {
    if (!canvas_->IsToolsWindowShown()) canvas_->ToggleToolsWindow();
  });
  std::shared_ptr<ImageItem> item;
  On([&] {
    item = FromDds(controller_, qel::test::MakeArrayDds(64, 6));
    if (item) canvas_->SetImageItem(item, false);
  });
  ASSERT_TRUE(item);
  Readouts();
  std::thread::id window_thread;
  VkDevice device = VK_NULL_HANDLE;
  On([&] {
    window_thread = std::this_thread::get_id();
    qel::GraphicsDisplay* display = qel::GetThreadGraphicsDisplay();
    auto* vulkan = display ? dynamic_cast<qel::GpuDeviceVulkan*>(display->GetGpuDevice()) : nullptr;
    if (vulkan) device = vulkan->GetDevice();
  });
  ASSERT_NE(device, VK_NULL_HANDLE);
  // Shared with the hook, which outlives this scope if an assertion ends the test early.
  auto waits = std::make_shared<std::atomic<int64_t>>(0);
  const int64_t measured = [&] {
    int64_t count = 0;
    On([&] { count = canvas_->GetImpl()->exposure_dispatches_; });
    return count;
  }();
  // Set and taken away on the window thread, the one thread that calls the driver here.
  On([&] {
    qel::SetVulkanCallHook([waits, window_thread, device](qel::VulkanCall call, const qel::VulkanCallInfo& info) {
      // A wait that finds its fence signalled returns at once: only an unfinished one holds the thread.
      const bool waits_on_fence = call == qel::VulkanCall::kWaitForFences && info.size != 0 &&
                                  info.fence != VK_NULL_HANDLE && vkGetFenceStatus(device, info.fence) == VK_NOT_READY;
      if ((waits_on_fence || call == qel::VulkanCall::kQueueWaitIdle) && std::this_thread::get_id() == window_thread) {
        ++*waits;
      }
      return qel::VulkanHookAnswer{};
    });
  });
  {
    // Each layer is flattened and measured again; the exposure change runs the chains alone.
    for (int i = 0; i < 5; ++i) {
      On([&] {
        if (auto* array = dynamic_cast<Texture2DArrayItem*>(item.get())) array->NextLayer();
        canvas_->RequestRedraw();
      });
      Readouts();
      On([&] {
        item->view_settings_[item->view_settings_index_[0]].transform_.exposureScale = 0.5f * static_cast<float>(i);
        item->display_settings_changed_ = true;
        canvas_->RequestRedraw();
      });
      Settle();
    }
  }
  On([&] { qel::SetVulkanCallHook(nullptr); });
  int64_t measured_now = 0;
  On([&] { measured_now = canvas_->GetImpl()->exposure_dispatches_; });
  EXPECT_GE(measured_now - measured, 5);
  EXPECT_EQ(waits->load(), 0);
  Close();
  EXPECT_EQ(validation.Messages(), "");
}

}  // namespace
}  // namespace dravolith
