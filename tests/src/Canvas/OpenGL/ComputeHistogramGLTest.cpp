/*
 * Runs ComputeHistogramGL on tiny, awkward and very large textures and compares its 256 bins and
 * its statistics with values worked out by hand or recomputed on the CPU. A test that dispatches
 * calls Compute on the window thread, leaves that thread so its poller can deliver the results,
 * waits with WaitForReadBacks, then enters the window thread again to read GetHistogram and
 * GetStatistics. Reading before the wait gives the earlier counts. The statistics are two records:
 * element 0 holds the largest count of each channel, element 1 the bin where it stands. Passes
 * given to Keep live until tear-down, so the raw pointers stay valid throughout a test.
 */
#include "Canvas/OpenGL/ComputeHistogramGL.h"

#include <GL/glew.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "src/Canvas/OpenGL/ComputePassFixture.h"
#include "support/LogRecorder.h"

namespace dravolith::test {
namespace {

using ComputeHistogramGLTest = ComputePassTest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The bins of the channels red, green and blue as the pass counts them over [low, high].
uint32_t ReferenceChannelBin(float value, float low, float high) {
  // NaN must go before the clamp: std::clamp would hand it through, and converting NaN to an
  // integer is undefined. Infinity needs no such step, as it clamps to 1 and lands in bin 255.
  if (std::isnan(value)) value = 0.0f;
  // The cast truncates, so 0.5 over [0, 1] gives 127.5 and bin 127, and only values at or above
  // high reach bin 255. The caller must pass high above low.
  return static_cast<uint32_t>(255.0f * std::clamp((value - low) / (high - low), 0.0f, 1.0f));
}

// Sums of each channel's counts.
HistogramCounts Totals(const std::vector<HistogramCounts>& bins) {
  // Checked beside single bins, the totals show that no texel was lost, counted twice or put in
  // some other bin. The largest sum here is 8192 x 4096 = 33554432, far below the limit of
  // uint32_t.
  HistogramCounts totals;
  for (const HistogramCounts& bin : bins) {
    totals.red += bin.red;
    totals.green += bin.green;
    totals.blue += bin.blue;
    totals.log_luminance += bin.log_luminance;
  }
  return totals;
}

// With one texel, each channel must have a single bin holding 1 and zeros elsewhere, which pins
// the mapping from value to bin without any reference code.
TEST_F(ComputeHistogramGLTest, OneTexelLandsInTheBinsOfItsValues) {
  struct Case {
    const char* what;
    float r, g, b;
    HistogramCounts expected_bin;  // the bin of each channel
  };
  // The log-luminance bins fit 255 x (log2 + 4) / 4, truncated: log2 0.25 = -2 gives 127, and
  // -0.81 gives 203. Luminance 1 or more ends in 255. Infinite channels clamp to 255 while their
  // luminance counts as 0, hence the last row's mix.
  const Case cases[] = {
      {"(1, 0.5, 0)", 1.0f, 0.5f, 0.0f, {255, 127, 0, 203}},  // log2 of luminance 0.57 is -0.81
      {"luminance 0.25", 0.25f, 0.25f, 0.25f, {63, 63, 63, 127}},
      {"black", 0.0f, 0.0f, 0.0f, {0, 0, 0, 0}},
      {"below and above the range", -0.5f, 2.0f, -3.0f, {0, 255, 0, 255}},
      {"white", 1.0f, 1.0f, 1.0f, {255, 255, 255, 255}},
      {"NaN", kNaN, kNaN, kNaN, {0, 0, 0, 0}},
      {"+Inf", kInf, kInf, kInf, {255, 255, 255, 0}},
  };
  ComputeHistogramGL* pass = nullptr;
  // One pass serves all cases, so each Compute has to start from cleared counts; leftovers of the
  // case before would break the totals below.
  ASSERT_TRUE(OnWindow([&] { pass = Keep(std::make_unique<ComputeHistogramGL>(display_, view_)); }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(OnWindow([&] {
      HalfImage image(1, 1);
      image.Set(0, 0, c.r, c.g, c.b);
      // A failed ASSERT in here returns from the lambda only, not from the test, so the steps
      // after the call still run.
      ASSERT_TRUE(pass->Compute(MakeTexture(image), 1, 1, 0.0f, 1.0f));
    }));
    // Must be called from the test thread with the window thread free, because the poller that
    // delivers the counts runs there.
    ASSERT_TRUE(WaitForReadBacks());
    OnWindow([&] {
      const std::vector<HistogramCounts> bins = pass->GetHistogram();
      ASSERT_EQ(bins.size(), 256u);
      EXPECT_EQ(bins[c.expected_bin.red].red, 1u);
      EXPECT_EQ(bins[c.expected_bin.green].green, 1u);
      EXPECT_EQ(bins[c.expected_bin.blue].blue, 1u);
      EXPECT_EQ(bins[c.expected_bin.log_luminance].log_luminance, 1u);
      EXPECT_EQ(Totals(bins), (HistogramCounts{1, 1, 1, 1}));
      // The statistics name the one bin of each channel.
      EXPECT_EQ(pass->GetStatistics()[0], (HistogramCounts{1, 1, 1, 1}));
      EXPECT_EQ(pass->GetStatistics()[1], c.expected_bin);
    });
  }
}

// The pass orders the two ends itself and widens an empty range by 1, so the division by the range
// never has a zero divisor. GetMinValue and GetMaxValue report the range in use, not the
// arguments.
TEST_F(ComputeHistogramGLTest, RangesReversedOrEmptyGiveFiniteBins) {
  struct Case {
    const char* what;
    float a, b;
    float min_value, max_value;
    uint32_t bin_of_half, bin_of_one;
  };
  // For [0.5, 4.5] the value 1 gives 255 x 0.5 / 4 = 31.875, bin 31; for the widened [0.5, 1.5] it
  // gives 127.5, bin 127. The value 0.5 is the low end of both, so bin 0.
  const Case cases[] = {
      {"[0, 1]", 0.0f, 1.0f, 0.0f, 1.0f, 127, 255},
      {"reversed", 1.0f, 0.0f, 0.0f, 1.0f, 127, 255},
      {"empty at 0.5: taken as [0.5, 1.5]", 0.5f, 0.5f, 0.5f, 1.5f, 0, 127},
      {"[0.5, 4.5]", 4.5f, 0.5f, 0.5f, 4.5f, 0, 31},
  };
  ComputeHistogramGL* pass = nullptr;
  ASSERT_TRUE(OnWindow([&] { pass = Keep(std::make_unique<ComputeHistogramGL>(display_, view_)); }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(OnWindow([&] {
      HalfImage image(2, 1);
      image.Set(0, 0, 0.5f, 0.5f, 0.5f);
      image.Set(1, 0, 1.0f, 1.0f, 1.0f);
      ASSERT_TRUE(pass->Compute(MakeTexture(image), 2, 1, c.a, c.b));
      // Known as soon as Compute returns, unlike the counts, which need the wait.
      EXPECT_EQ(pass->GetMinValue(), c.min_value);
      EXPECT_EQ(pass->GetMaxValue(), c.max_value);
    }));
    ASSERT_TRUE(WaitForReadBacks());
    OnWindow([&] {
      const std::vector<HistogramCounts> bins = pass->GetHistogram();
      EXPECT_EQ(Totals(bins).red, 2u);
      if (c.bin_of_half == c.bin_of_one) {
        EXPECT_EQ(bins[c.bin_of_half].red, 2u);
      } else {
        EXPECT_EQ(bins[c.bin_of_half].red, 1u);
        EXPECT_EQ(bins[c.bin_of_one].red, 1u);
        // A tie: the first of the largest bins is named.
        EXPECT_EQ(pass->GetStatistics()[0].red, 1u);
        EXPECT_EQ(pass->GetStatistics()[1].red, c.bin_of_half);
      }
    });
  }
}

// Compares whole images bin by bin with a CPU count. Luminance has no reference here, so only its
// total and its lowest bin are checked.
TEST_F(ComputeHistogramGLTest, ImageWithNaNAndInfinityCountsEveryTexelAsTheReferenceDoes) {
  // Tiles of 128 x 128 texels: 240 x 256 has partial ones on the right, 250 x 70 on both sides.
  for (auto [width, height] : {std::pair{240, 256}, std::pair{250, 70}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    HalfImage image(width, height);
    // Multiples of 1/256 sit clear of every bin edge of [0, 1].
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        // A value i / 256 gives i - i / 256, so i = 128 falls in bin 127 at 127.5. Such values are
        // also exact in half precision, so the upload does not move them. The three formulas
        // differ, so swapped channels would show.
        image.Set(x, y, ((x * 7 + y) % 256) / 256.0f, ((x + y * 3) % 256) / 256.0f, ((x * y) % 256) / 256.0f);
      }
    }
    image.Set(3, 4, kNaN, kNaN, kNaN);
    // The last texel lies in a partial tile at both sizes, so a pass that skipped the remainder
    // would miss it. No finite value here reaches bin 255, as 255 / 256 gives 254, so that bin
    // holds this texel alone.
    image.Set(width - 1, height - 1, kInf, kInf, kInf);
    std::vector<HistogramCounts> expected(256);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        // Reads the value back from the stored halves, so the reference sees what the texture
        // holds.
        ++expected[ReferenceChannelBin(image.Get(x, y, 0), 0.0f, 1.0f)].red;
        ++expected[ReferenceChannelBin(image.Get(x, y, 1), 0.0f, 1.0f)].green;
        ++expected[ReferenceChannelBin(image.Get(x, y, 2), 0.0f, 1.0f)].blue;
      }
    }
    HistogramStatistics expected_statistics{};
    for (uint32_t bin = 0; bin < 256; ++bin) {
      const uint32_t counts[3] = {expected[bin].red, expected[bin].green, expected[bin].blue};
      uint32_t* largest[3] = {&expected_statistics[0].red, &expected_statistics[0].green, &expected_statistics[0].blue};
      uint32_t* where[3] = {&expected_statistics[1].red, &expected_statistics[1].green, &expected_statistics[1].blue};
      for (int channel = 0; channel < 3; ++channel) {
        // Strictly greater keeps the lowest bin among equal counts, the same tie rule as the pass.
        // With >= the last one would win and the comparison of element 1 could fail.
        if (counts[channel] > *largest[channel]) {
          *largest[channel] = counts[channel];
          *where[channel] = bin;
        }
      }
    }
    ComputeHistogramGL* pass = nullptr;
    ASSERT_TRUE(OnWindow([&] {
      pass = Keep(std::make_unique<ComputeHistogramGL>(display_, view_));
      ASSERT_TRUE(pass->Compute(MakeTexture(image), width, height, 0.0f, 1.0f));
    }));
    ASSERT_TRUE(WaitForReadBacks());
    OnWindow([&] {
      const std::vector<HistogramCounts> bins = pass->GetHistogram();
      const auto total = static_cast<uint32_t>(width * height);
      EXPECT_EQ(Totals(bins), (HistogramCounts{total, total, total, total}));
      for (uint32_t bin = 0; bin < 256; ++bin) {
        EXPECT_EQ(bins[bin].red, expected[bin].red) << bin;
        EXPECT_EQ(bins[bin].green, expected[bin].green) << bin;
        EXPECT_EQ(bins[bin].blue, expected[bin].blue) << bin;
      }
      // Both non-finite texels have luminance 0: the lowest luminance bin.
      EXPECT_GE(bins[0].log_luminance, 2u);
      const HistogramStatistics statistics = pass->GetStatistics();
      EXPECT_EQ(statistics[0].red, expected_statistics[0].red);
      EXPECT_EQ(statistics[1].red, expected_statistics[1].red);
      EXPECT_EQ(statistics[0].green, expected_statistics[0].green);
      EXPECT_EQ(statistics[1].green, expected_statistics[1].green);
      EXPECT_EQ(statistics[0].blue, expected_statistics[0].blue);
      EXPECT_EQ(statistics[1].blue, expected_statistics[1].blue);
    });
  }
}

// One colour puts the full texel count into a single bin per channel, the hardest case for a
// counter's range. The sizes also cover a very wide, flat image and one a single texel past
// multiples of 128 and 32: 4097 = 32 x 128 + 1.
TEST_F(ComputeHistogramGLTest, UniformImagesOfAnySizeCountEveryTexelOnce) {
  // 8192 x 4096 is the largest: its texture alone takes 256 MiB of the software rasteriser's memory.
  for (auto [width, height] : {std::pair{8192, 4096}, std::pair{16384, 2}, std::pair{4097, 33}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    ComputeHistogramGL* pass = nullptr;
    ASSERT_TRUE(OnWindow([&] {
      pass = Keep(std::make_unique<ComputeHistogramGL>(display_, view_));
      ASSERT_TRUE(pass->Compute(MakeUniformTexture(width, height, 0.5f, 0.25f, 1.0f), width, height, 0.0f, 1.0f));
    }));
    ASSERT_TRUE(WaitForReadBacks());
    OnWindow([&] {
      const std::vector<HistogramCounts> bins = pass->GetHistogram();
      const auto total = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
      EXPECT_EQ(bins[127].red, total);
      EXPECT_EQ(bins[63].green, total);
      EXPECT_EQ(bins[255].blue, total);
      EXPECT_EQ(Totals(bins), (HistogramCounts{total, total, total, total}));
      EXPECT_EQ(pass->GetStatistics()[1].red, 127u);
      // Two rings of three regions: the bins and the statistics.
      EXPECT_LE(pass->GetBufferBytes(), 3 * (4096 + 4096));
    });
  }
}

// Everything happens inside one window call, so the textures held by the cases are also released
// on the window thread.
TEST_F(ComputeHistogramGLTest, BadInputIsRefusedWithALogLineAndNothingDispatched) {
  qel::test::LogRecorder log;
  OnWindow([&] {
    ComputeHistogramGL* pass = Keep(std::make_unique<ComputeHistogramGL>(display_, view_));
    ComputeHistogramGL* without_display = Keep(std::make_unique<ComputeHistogramGL>(nullptr, view_));
    auto texture = MakeUniformTexture(8, 8, 1.0f, 1.0f, 1.0f);
    struct Case {
      const char* what;
      ComputeHistogramGL* pass;
      qel::ObjectRef<qel::IOpenGLBaseTexture> texture;
      int32_t width, height;
      float a, b;
      const char* message;
    };
    // In the case from -3e38 to 3e38 both ends are finite, but their distance, 6e38, exceeds the
    // largest float of about 3.4e38 and becomes infinite. Testing the ends alone would let it
    // through.
    const Case cases[] = {
        {"0 x 0", pass, texture, 0, 0, 0.0f, 1.0f,
         "[ComputeHistogramGL::Compute] Nothing to read in a region of 0 x 0 texels."},
        {"RGBA8", pass, MakeTexture(8, 8, qel::RGBA8_UNORM), 8, 8, 0.0f, 1.0f,
         "[ComputeHistogramGL::Compute] Only a 2D RGBA16F texture can be read; this one has format 28."},
        {"NaN end", pass, texture, 8, 8, kNaN, 1.0f,
         "[ComputeHistogramGL::Compute] The range from nan to 1 cannot be divided into bins."},
        {"infinite end", pass, texture, 8, 8, 0.0f, kInf,
         "[ComputeHistogramGL::Compute] The range from 0 to inf cannot be divided into bins."},
        {"range wider than a float", pass, texture, 8, 8, -3e38f, 3e38f,
         "[ComputeHistogramGL::Compute] The range from -3e+38 to 3e+38 cannot be divided into bins."},
        {"no program", without_display, texture, 8, 8, 0.0f, 1.0f,
         "[ComputeHistogramGL::Compute] There is no OpenGL program to count with."},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // Without this, messages of earlier cases would stay in the count below.
      log.Clear();
      EXPECT_FALSE(c.pass->Compute(c.texture, c.width, c.height, c.a, c.b));
      EXPECT_EQ(log.Count(c.message), 1);
      // An accepted Compute leaves fences waiting at the poller, so a count of 0 shows that this
      // one dispatched nothing.
      EXPECT_EQ(harness_->thread()->GetSyncObjectCount(), 0u);
    }
  });
}

// Follows one pass through three dispatches: new counts, the same counts, then fewer. A redraw is
// due for each result that differs from the one held, not for each read-back.
TEST_F(ComputeHistogramGLTest, ReadBacksRedrawOnlyWhenTheCountsChange) {
  ComputeHistogramGL* pass = nullptr;
  BlockingWaitCounter* waits = nullptr;
  qel::ObjectRef<qel::IOpenGLBaseTexture> texture;
  ASSERT_TRUE(OnWindow([&] {
    waits = Keep(std::make_unique<BlockingWaitCounter>());
    pass = Keep(std::make_unique<ComputeHistogramGL>(display_, view_));
    texture = MakeUniformTexture(100, 100, 0.5f, 0.5f, 0.5f);
    ASSERT_TRUE(pass->Compute(texture, 100, 100, 0.0f, 1.0f));
    glFinish();
    // Even with the GPU finished the counts are still zero: GetHistogram neither waits nor
    // fetches, and the poller cannot run while this lambda holds the window thread.
    EXPECT_EQ(Totals(pass->GetHistogram()), (HistogramCounts{}));
    EXPECT_EQ(harness_->thread()->GetSyncObjectCount(), 2u);
  }));
  ASSERT_TRUE(WaitForReadBacks());
  OnWindow([&] {
    EXPECT_EQ(pass->GetHistogram()[127].red, 10000u);
    EXPECT_EQ(view_->redraws, 2);  // bins and statistics
    ASSERT_TRUE(pass->Compute(texture, 100, 100, 0.0f, 1.0f));
  });
  ASSERT_TRUE(WaitForReadBacks());
  OnWindow([&] {
    EXPECT_EQ(view_->redraws, 2);
    // Half the texels: the bins change, the bin of the largest count does not, its count does.
    ASSERT_TRUE(pass->Compute(texture, 50, 100, 0.0f, 1.0f));
  });
  ASSERT_TRUE(WaitForReadBacks());
  OnWindow([&] {
    EXPECT_EQ(pass->GetHistogram()[127].red, 5000u);
    EXPECT_EQ(view_->redraws, 4);
    EXPECT_EQ(waits->blocking_waits, 0);
    // Released here because the reference lives in the test body, whose end runs on the test
    // thread, while textures belong to the window thread.
    texture.Release();
  });
}

}  // namespace
}  // namespace dravolith::test
