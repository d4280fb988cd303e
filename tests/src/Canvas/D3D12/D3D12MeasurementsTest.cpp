// The canvas's Direct3D 12 exposure and histogram passes on a window thread of each interface: the
// exposure readouts against the double-precision reference the Vulkan canvas is held to, the histogram's
// counts equal to the Vulkan pass's bin for bin, bad input dispatching nothing, read-backs that ask for a
// frame only when they change something, and the result buffer left in the state its readers need.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Canvas/D3D12/ComputeExposureD3D12.h"
#include "Canvas/D3D12/ComputeHistogramD3D12.h"
#include "Canvas/Vulkan/ComputeHistogramVulkan.h"
#include "Qel/Areas/View.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/Vulkan/VulkanFixture.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "src/Canvas/MeasurementCases.h"
#include "support/KeepDriverLoaded.h"
#include "support/PrivateXServer.h"
#include "support/WindowThreadHarness.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

class RedrawCounter : public qel::View {
 public:
  void Draw(qel::GraphicsEngine&, bool) override {}
  void RequestRedraw(qel::WindowThread*) override { ++redraws; }
  int redraws = 0;
};

class D3D12Measurements : public ::testing::Test {
 protected:
  // The private server ends with its last client: one connection keeps it for the windows opened in turn.
  void SetUp() override { keep_server_ = XOpenDisplay(nullptr); }
  // A window thread of the interface; the passes and textures live on it.
  void Open(int api) {
    Close();
    qel::test::WindowThreadHarness::Options options;
    options.title = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                    (api == qel::kGraphicsApiD3D12 ? " d3d12" : " vulkan");
    options.width = 64;
    options.height = 64;
    options.graphics_api = api;
    harness_ = std::make_unique<qel::test::WindowThreadHarness>(options);
    ASSERT_TRUE(harness_->ok());
    On([&] {
      view_ = new RedrawCounter;
      view_->AddReference();
    });
  }
  void Close() {
    if (!harness_) return;
    qel::test::KeepVulkanDriverLoaded();
    if (harness_->ok()) {
      On([&] {
        textures_.clear();
        exposure_.reset();
        histogram_.reset();
        histogram_vk_.reset();
        if (view_) view_->RemoveReference();
        view_ = nullptr;
      });
    }
    harness_.reset();
    qel::test::KeepVulkanDriverLoaded();
  }
  void TearDown() override {
    Close();
    if (keep_server_) XCloseDisplay(keep_server_);
    EXPECT_EQ(validation_.Messages(), "");
  }

  void On(const std::function<void()>& fn) { ASSERT_TRUE(harness_->Call(fn, 120000)); }

  // An RGBA16F texture of the image on the window thread's device (call there).
  qel::ObjectRef<qel::IOpenGLBaseTexture> Texture(int32_t width, int32_t height, float (*value)(int32_t, int32_t),
                                                  qel::PixelFormatId format = qel::RGBA16_FLOAT) {
    qel::GpuDevice* device = harness_->thread()->GetGraphicsDisplay()->GetGpuDevice();
    qel::ObjectRef<qel::IOpenGLTexture2D> texture = device->CreateTexture2D(
        width, height, 1, format, qel::kTextureRenderTarget | qel::kTextureStorageImage, "test", 0);
    if (!texture) return nullptr;
    if (format == qel::RGBA16_FLOAT) {
      const std::vector<uint16_t> texels = test::HalfTexels(width, height, value);
      qel::LockedRect locked;
      if (texture->LockRect(0, &locked, nullptr) != qel::kLockOk) return nullptr;
      for (int32_t y = 0; y < height; ++y) {
        std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch,
                    &texels[static_cast<size_t>(y) * width * 4], static_cast<size_t>(width) * 8);
      }
      texture->UnlockRect(0);
    }
    qel::ObjectRef<qel::IOpenGLBaseTexture> base(texture);
    textures_.push_back(base);
    return base;
  }

  // Waits until every read-back asked for has arrived.
  void WaitForReadBacks() {
    EXPECT_TRUE(qel::test::WaitFor(
        [&] {
          size_t pending = 1;
          harness_->Call([&] { pending = harness_->thread()->GetSyncObjectCount(); });
          return pending == 0;
        },
        60000));
  }

  Display* keep_server_ = nullptr;
  qel::test::ValidationLayer validation_;
  std::unique_ptr<qel::test::WindowThreadHarness> harness_;
  RedrawCounter* view_ = nullptr;
  std::vector<qel::ObjectRef<qel::IOpenGLBaseTexture>> textures_;
  std::unique_ptr<ComputeExposureD3D12> exposure_;
  std::unique_ptr<ComputeHistogramD3D12> histogram_;
  std::unique_ptr<ComputeHistogramVulkan> histogram_vk_;
};

TEST_F(D3D12Measurements, ExposureReadoutsMatchADoublePrecisionMeasurement) {
  ASSERT_NO_FATAL_FAILURE(Open(qel::kGraphicsApiD3D12));
  On([&] {
    exposure_ = std::make_unique<ComputeExposureD3D12>(nullptr, view_);
    ASSERT_TRUE(exposure_->IsReady()) << exposure_->GetError();
  });
  for (const test::ExposureCase& c : test::kExposureCases) {
    On([&] {
      qel::ObjectRef<qel::IOpenGLBaseTexture> texture = Texture(c.width, c.height, c.value);
      ASSERT_TRUE(texture) << c.name;
      exposure_->Compute(texture, c.width, c.height);
    });
    WaitForReadBacks();
    std::array<double, 2> shown{};
    On([&] { shown = {std::exp(static_cast<double>(exposure_->GetReadbackValue())), exposure_->GetMeanLuminance()}; });
    const std::array<double, 2> expected = test::ReferenceReadouts(c.width, c.height, c.value);
    EXPECT_NEAR(shown[0], expected[0], test::ReadoutTolerance(expected[0])) << c.name;
    EXPECT_NEAR(shown[1], expected[1], test::ReadoutTolerance(expected[1])) << c.name;
    On([&] { textures_.clear(); });
  }
  // Grown for the largest input, never beyond 16 MiB of buffers.
  On([&] { EXPECT_LE(exposure_->GetBufferBytes(), int64_t{16} << 20); });
}

// Each measurement leaves its result readable by the colour grade and takes its buffers back to unordered
// access itself; the reduction runs as often as the partial sums need.
TEST_F(D3D12Measurements, TheResultBufferIsLeftReadableAndTakenBackExplicitly) {
  ASSERT_NO_FATAL_FAILURE(Open(qel::kGraphicsApiD3D12));
  On([&] {
    exposure_ = std::make_unique<ComputeExposureD3D12>(nullptr, view_);
    ASSERT_TRUE(exposure_->IsReady()) << exposure_->GetError();
    EXPECT_EQ(exposure_->GetResultBuffer(), nullptr);
    const struct {
      int32_t width, height, reductions;
    } sizes[] = {{64, 64, 0}, {1040, 1040, 1}, {8, 8, 0}};
    for (const auto& size : sizes) {
      exposure_->Compute(Texture(size.width, size.height, test::Grey), size.width, size.height);
      EXPECT_NE(exposure_->GetResultBuffer(), nullptr);
      EXPECT_EQ(exposure_->GetResultState(), ComputeExposureD3D12::kResultState) << size.width;
      EXPECT_EQ(exposure_->GetReductionPassCount(), size.reductions) << size.width;
    }
  });
  WaitForReadBacks();
  On([&] { EXPECT_NEAR(exposure_->GetMeanLuminance(), test::ReferenceReadouts(8, 8, test::Grey)[1], 1e-5); });
}

// A measurement's dispatches, barriers and read-back copy go to the queue as one list, however many
// reductions it takes.
TEST_F(D3D12Measurements, EachMeasurementExecutesOneList) {
  ASSERT_NO_FATAL_FAILURE(Open(qel::kGraphicsApiD3D12));
  On([&] {
    exposure_ = std::make_unique<ComputeExposureD3D12>(nullptr, view_);
    histogram_ = std::make_unique<ComputeHistogramD3D12>(nullptr, view_);
    ASSERT_TRUE(exposure_->IsReady() && histogram_->IsReady());
    const struct {
      int32_t width, height;
      int64_t exposure_dispatches;
    } sizes[] = {{8, 8, 2}, {1040, 1040, 3}, {300, 7, 2}};
    for (const auto& size : sizes) {
      const qel::ObjectRef<qel::IOpenGLBaseTexture> texture = Texture(size.width, size.height, test::Grey);
      const uint64_t exposure_lists = exposure_->GetExecutionCount();
      const int64_t exposure_dispatches = exposure_->GetDispatchCount();
      exposure_->Compute(texture, size.width, size.height);
      EXPECT_EQ(exposure_->GetExecutionCount() - exposure_lists, 1u) << size.width;
      EXPECT_EQ(exposure_->GetDispatchCount() - exposure_dispatches, size.exposure_dispatches) << size.width;
      const uint64_t histogram_lists = histogram_->GetExecutionCount();
      histogram_->Compute(texture, size.width, size.height, 0.0f, 1.0f);
      EXPECT_EQ(histogram_->GetExecutionCount() - histogram_lists, 1u) << size.width;
    }
  });
  WaitForReadBacks();
  // The last measurement's values arrived whole: 300 x 7 grey texels.
  On([&] {
    EXPECT_NEAR(exposure_->GetMeanLuminance(), test::ReferenceReadouts(300, 7, test::Grey)[1], 1e-5);
    uint64_t counted = 0;
    for (size_t i = 0; i < histogram_->GetCounts().size(); i += 4) counted += histogram_->GetCounts()[i];
    EXPECT_EQ(counted, 300u * 7u);
  });
}

// A read-back asks for a frame only when it brings other values: the same picture measured again is
// taken without one, so a canvas that measures on every frame comes to rest.
TEST_F(D3D12Measurements, OnlyAChangedReadBackAsksForAFrame) {
  ASSERT_NO_FATAL_FAILURE(Open(qel::kGraphicsApiD3D12));
  qel::ObjectRef<qel::IOpenGLBaseTexture> grey, gradient;
  On([&] {
    exposure_ = std::make_unique<ComputeExposureD3D12>(nullptr, view_);
    histogram_ = std::make_unique<ComputeHistogramD3D12>(nullptr, view_);
    ASSERT_TRUE(exposure_->IsReady() && histogram_->IsReady());
    grey = Texture(32, 32, test::Grey);
    gradient = Texture(32, 32, test::Gradient);
  });
  const struct {
    const char* step;
    bool gradient;
    int redraws;
  } steps[] = {{"first", false, 2}, {"same again", false, 2}, {"other picture", true, 4}, {"other again", true, 4}};
  for (const auto& step : steps) {
    On([&] {
      const auto& texture = step.gradient ? gradient : grey;
      exposure_->Compute(texture, 32, 32);
      histogram_->Compute(texture, 32, 32, 0.0f, 1.0f);
    });
    WaitForReadBacks();
    On([&] { EXPECT_EQ(view_->redraws, step.redraws) << step.step; });
  }
  On([&] {
    EXPECT_EQ(exposure_->GetReadBackCount(), 4);
    EXPECT_EQ(histogram_->GetReadBackCount(), 4);
    EXPECT_EQ(exposure_->GetPendingCount() + histogram_->GetPendingCount(), 0);
  });
}

// What cannot be measured dispatches nothing and changes nothing shown, without a crash.
TEST_F(D3D12Measurements, BadInputDispatchesNothing) {
  ASSERT_NO_FATAL_FAILURE(Open(qel::kGraphicsApiD3D12));
  On([&] {
    exposure_ = std::make_unique<ComputeExposureD3D12>(nullptr, view_);
    histogram_ = std::make_unique<ComputeHistogramD3D12>(nullptr, view_);
    ASSERT_TRUE(exposure_->IsReady() && histogram_->IsReady());
    const qel::ObjectRef<qel::IOpenGLBaseTexture> image = Texture(16, 16, test::Grey);
    const qel::ObjectRef<qel::IOpenGLBaseTexture> bytes = Texture(16, 16, nullptr, qel::RGBA8_UNORM);
    // RGBA16F and large enough, but not the 2D texture the passes read.
    const qel::ObjectRef<qel::IOpenGLBaseTexture> layers(
        harness_->thread()->GetGraphicsDisplay()->GetGpuDevice()->CreateTexture2DArray(
            16, 16, 2, 1, qel::RGBA16_FLOAT, qel::kTextureRenderTarget, "test", 0));
    ASSERT_TRUE(layers);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
      const char* name;
      qel::ObjectRef<qel::IOpenGLBaseTexture> texture;
      int32_t width, height;
      float low, high;
    } cases[] = {
        {"0 x 0", image, 0, 0, 0.0f, 1.0f},          {"0 wide", image, 0, 16, 0.0f, 1.0f},
        {"negative", image, -4, 16, 0.0f, 1.0f},     {"larger than the texture", image, 17, 16, 0.0f, 1.0f},
        {"16385 wide", image, 16385, 1, 0.0f, 1.0f}, {"no texture", nullptr, 16, 16, 0.0f, 1.0f},
        {"RGBA8", bytes, 16, 16, 0.0f, 1.0f},        {"2D array", layers, 16, 16, 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
      exposure_->Compute(c.texture, c.width, c.height);
      histogram_->Compute(c.texture, c.width, c.height, c.low, c.high);
      EXPECT_EQ(exposure_->GetDispatchCount(), 0) << c.name;
      EXPECT_EQ(histogram_->GetDispatchCount(), 0) << c.name;
    }
    for (const auto& range : {std::array<float, 2>{nan, 1.0f}, {0.0f, inf}, {-inf, 0.0f}, {-3e38f, 3e38f}}) {
      histogram_->Compute(image, 16, 16, range[0], range[1]);
      EXPECT_EQ(histogram_->GetDispatchCount(), 0) << range[0] << " to " << range[1];
    }
  });
  WaitForReadBacks();
  On([&] {
    EXPECT_EQ(view_->redraws, 0);
    EXPECT_EQ(exposure_->GetReadbackValue(), 0.0f);
  });
}

// The histogram's counts under Direct3D 12 equal the Vulkan pass's bin for bin in every channel, every
// texel counted once per channel; a reversed range counts as the forward one, an empty one as one unit wide.
TEST_F(D3D12Measurements, HistogramCountsEqualVulkans) {
  const struct {
    const char* name;
    int32_t width, height;
    float (*value)(int32_t, int32_t);
    float low, high;
  } cases[] = {
      {"gradient", 200, 130, test::Gradient, 0.0f, 1.0f},   {"HDR", 96, 64, test::HdrValue, -1.0f, 4.0f},
      {"reversed", 96, 64, test::HdrValue, 4.0f, -1.0f},    {"empty range", 96, 64, test::HdrValue, 0.5f, 0.5f},
      {"1 x 1", 1, 1, test::Grey, 0.0f, 1.0f},              {"16384 x 2", 16384, 2, test::Gradient, 0.0f, 2.0f},
  };
  std::vector<std::vector<uint32_t>> counts[2];
  std::vector<std::array<uint32_t, 8>> statistics[2];
  for (int api : {qel::kGraphicsApiD3D12, qel::kGraphicsApiVulkan}) {
    const int side = api == qel::kGraphicsApiD3D12 ? 0 : 1;
    ASSERT_NO_FATAL_FAILURE(Open(api));
    On([&] {
      if (api == qel::kGraphicsApiD3D12) {
        histogram_ = std::make_unique<ComputeHistogramD3D12>(nullptr, view_);
        ASSERT_TRUE(histogram_->IsReady()) << histogram_->GetError();
      } else {
        histogram_vk_ = std::make_unique<ComputeHistogramVulkan>(nullptr, view_);
        ASSERT_TRUE(histogram_vk_->IsReady());
      }
    });
    for (const auto& c : cases) {
      On([&] {
        const qel::ObjectRef<qel::IOpenGLBaseTexture> texture = Texture(c.width, c.height, c.value);
        ASSERT_TRUE(texture) << c.name;
        if (histogram_) histogram_->Compute(texture, c.width, c.height, c.low, c.high);
        if (histogram_vk_) histogram_vk_->Compute(texture, c.width, c.height, c.low, c.high);
      });
      WaitForReadBacks();
      On([&] {
        counts[side].push_back(histogram_ ? histogram_->GetCounts() : histogram_vk_->GetCounts());
        statistics[side].push_back(histogram_ ? histogram_->GetStatistics() : histogram_vk_->GetStatistics());
        textures_.clear();
      });
    }
    Close();
  }
  ASSERT_EQ(counts[0].size(), std::size(cases));
  ASSERT_EQ(counts[1].size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    uint64_t totals[4] = {};
    for (size_t b = 0; b < counts[0][i].size(); ++b) totals[b % 4] += counts[0][i][b];
    for (int channel = 0; channel < 4; ++channel) {
      EXPECT_EQ(totals[channel], static_cast<uint64_t>(c.width) * c.height) << c.name << " channel " << channel;
    }
    EXPECT_EQ(counts[0][i], counts[1][i]) << c.name;
    EXPECT_EQ(statistics[0][i], statistics[1][i]) << c.name;
  }
  // The reversed range counts as the forward one; the empty range differs from both.
  EXPECT_EQ(counts[0][2], counts[0][1]);
  EXPECT_NE(counts[0][3], counts[0][1]);
}

}  // namespace
}  // namespace dravolith
