#include "Canvas/OpenGL/ComputeExposureGL.h"

#include <GL/glew.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "src/Canvas/OpenGL/ComputePassFixture.h"
#include "support/LogRecorder.h"
#include "support/ResidentMemory.h"

namespace dravolith::test {
namespace {

using ComputeExposureGLTest = ComputePassTest;

// What the pass computes, in double precision: non-finite luminance counts as 0, negative as 0.
struct ExposureReference {
  double mean_log = 0.0;
  double mean = 0.0;
};
ExposureReference ReferenceExposure(const HalfImage& image) {
  ExposureReference sums;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      double l = 0.2126729 * image.Get(x, y, 0) + 0.7151522 * image.Get(x, y, 1) + 0.0721750 * image.Get(x, y, 2);
      if (!std::isfinite(l) || l < 0.0) l = 0.0;
      sums.mean_log += std::log(l + 0.0001);
      sums.mean += l;
    }
  }
  const double count = static_cast<double>(image.width) * image.height;
  return {sums.mean_log / count, sums.mean / count};
}

// The result the GPU keeps for the passes of the frame: the two floats behind the buffer texture.
std::vector<float> ReadResultTexture(uint32_t texture) {
  int32_t buffer = 0;
  glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_BUFFER_DATA_STORE_BINDING, &buffer);
  std::vector<float> values(2, -1.0f);
  if (buffer) glGetNamedBufferSubData(static_cast<uint32_t>(buffer), 0, 8, values.data());
  return values;
}

TEST_F(ComputeExposureGLTest, UniformImagesOfAnySizeGiveTheSameMeans) {
  struct Case {
    int32_t width;
    int32_t height;
    int32_t reduction_passes;
  };
  // 8192 x 4096 is the largest: its texture alone takes 256 MiB of the software rasteriser's memory.
  // Groups of 64 x 64 texels; a reduction pass adds up 256 partial sums per group.
  const Case cases[] = {{512, 512, 0}, {240, 256, 0}, {4096, 4096, 1}, {8192, 4096, 1}, {16384, 2, 1}, {1, 1, 0}};
  const double stored = AsHalf(0.18f) * (0.2126729 + 0.7151522 + 0.0721750);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    ComputeExposureGL* pass = nullptr;
    ASSERT_TRUE(OnWindow([&] {
      pass = Keep(std::make_unique<ComputeExposureGL>(display_, view_));
      ASSERT_TRUE(pass->HasProgram());
      ASSERT_TRUE(pass->Compute(MakeUniformTexture(c.width, c.height, 0.18f, 0.18f, 0.18f), c.width, c.height));
      glFinish();
      // Done on the GPU, but the values come only through the poll.
      EXPECT_EQ(pass->GetLogAverageLuminance(), 1.0f);
      EXPECT_EQ(pass->GetMeanLuminance(), 0.0f);
      EXPECT_EQ(pass->GetReductionPassCount(), c.reduction_passes);
      const std::vector<float> gpu = ReadResultTexture(pass->GetResultTexture());
      EXPECT_NEAR(gpu[0], std::log(stored + 0.0001), 1e-4);
      EXPECT_NEAR(gpu[1], stored, 1e-4);
    }));
    ASSERT_TRUE(WaitOnWindow([&] { return pass->GetMeanLuminance() != 0.0f; }));
    OnWindow([&] {
      EXPECT_NEAR(pass->GetMeanLogLuminance(), std::log(stored + 0.0001), 1e-4);
      // 0.18 is stored as 0.179932 in half precision, which puts ln 0.1801 4e-4 away.
      EXPECT_NEAR(pass->GetMeanLogLuminance(), std::log(0.1801), 4e-4);
      EXPECT_NEAR(pass->GetLogAverageLuminance(), stored + 0.0001, 1e-4);
      EXPECT_NEAR(pass->GetMeanLuminance(), 0.18, 1e-4);
    });
    ASSERT_TRUE(WaitForReadBacks());
  }
}

// A driver may take image bindings only at the next dispatch: an input still bound at the last one would
// keep a released image's storage until some later measurement.
TEST_F(ComputeExposureGLTest, AMeasuredImageIsFreedWhenItIsReleased) {
  constexpr int32_t kSide = 2048;  // 32 MiB of RGBA16F
  ComputeExposureGL* pass = nullptr;
  auto measure = [&](int32_t side) {
    ASSERT_TRUE(OnWindow([&] {
      qel::ObjectRef<qel::IOpenGLBaseTexture> image = MakeUniformTexture(side, side, 0.5f, 0.25f, 0.125f);
      ASSERT_TRUE(pass->Compute(image, side, side));
      image.Release();
      glFinish();
    }));
  };
  ASSERT_TRUE(OnWindow([&] { pass = Keep(std::make_unique<ComputeExposureGL>(display_, view_)); }));
  // The large size's buffers and code paths first, then a small image measured last.
  measure(kSide);
  measure(64);
  const int64_t before = qel::test::SettledResidentBytes();
  measure(kSide);
  const int64_t after = qel::test::SettledResidentBytes();
  EXPECT_LT(after - before, int64_t{8} << 20);
}

TEST_F(ComputeExposureGLTest, MeansOfAnImageWithNonFiniteAndNegativeTexelsMatchTheReference) {
  // 1100 x 1000: 18 x 16 groups of 64 x 64 texels, one reduction pass, partial groups on the right and
  // at the top.
  HalfImage image(1100, 1000);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      image.Set(x, y, (x % 97) / 16.0f, (y % 53) / 40.0f, ((x + y) % 31) / 8.0f);
    }
  }
  image.Set(5, 7, std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f);
  image.Set(1099, 999, std::numeric_limits<float>::infinity(), 1.0f, 1.0f);
  image.Set(300, 0, 0.0f, -std::numeric_limits<float>::infinity(), 0.0f);
  image.Set(1, 1, -2.0f, -1.0f, 0.0f);
  const ExposureReference reference = ReferenceExposure(image);
  ComputeExposureGL* pass = nullptr;
  ASSERT_TRUE(OnWindow([&] {
    pass = Keep(std::make_unique<ComputeExposureGL>(display_, view_));
    ASSERT_TRUE(pass->Compute(MakeTexture(image), image.width, image.height));
    EXPECT_EQ(pass->GetReductionPassCount(), 1);
  }));
  ASSERT_TRUE(WaitOnWindow([&] { return pass->GetMeanLuminance() != 0.0f; }));
  OnWindow([&] {
    EXPECT_TRUE(std::isfinite(pass->GetMeanLogLuminance()));
    EXPECT_NEAR(pass->GetMeanLogLuminance(), reference.mean_log, 1e-4);
    EXPECT_NEAR(pass->GetMeanLuminance(), reference.mean, 1e-4 * reference.mean);
  });
}

// A picture measured a band at a time, each band drawn into one small texture, gives the very bits the
// whole picture measured at once gives: each group adds the same texels and writes its sum in the same
// place, whatever band it was in.
TEST_F(ComputeExposureGLTest, APictureMeasuredInBandsGivesTheWholeMeasurementBitForBit) {
  struct Case {
    int32_t width, height, band_rows;
    int32_t bands, reduction_passes;
  };
  const Case cases[] = {
      {1100, 1000, 64, 16, 1},   // the last band 40 rows, the right column of groups partial
      {1100, 1000, 192, 6, 1},   // bands of three group rows
      {70, 130, 64, 3, 0},       // a last band of 2 rows
      {300, 200, 512, 1, 0},     // one band taller than the picture
      {4096, 512, 256, 2, 1},    // a full-width band of a wide picture
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " in bands of " +
                 std::to_string(c.band_rows));
    HalfImage image(c.width, c.height);
    for (int32_t y = 0; y < image.height; ++y) {
      for (int32_t x = 0; x < image.width; ++x) {
        image.Set(x, y, (x % 97) / 16.0f, (y % 53) / 40.0f + (y > c.height / 2 ? 8.0f : 0.0f), ((x + y) % 31) / 8.0f);
      }
    }
    image.Set(c.width - 1, c.height - 1, std::numeric_limits<float>::infinity(), 1.0f, 1.0f);
    const ExposureReference reference = ReferenceExposure(image);
    std::vector<float> whole, banded;
    ComputeExposureGL* pass = nullptr;
    ASSERT_TRUE(OnWindow([&] {
      pass = Keep(std::make_unique<ComputeExposureGL>(display_, view_));
      qel::ObjectRef<qel::IOpenGLBaseTexture> picture = MakeTexture(image);
      ASSERT_TRUE(pass->Compute(picture, c.width, c.height));
      EXPECT_EQ(pass->GetBandCount(), 1);
      whole = ReadResultTexture(pass->GetResultTexture());
      qel::ObjectRef<qel::IOpenGLBaseTexture> band = MakeTexture(c.width, c.band_rows);
      std::vector<std::array<int32_t, 2>> drawn;
      ASSERT_TRUE(pass->ComputeInBands(band, c.width, c.height, [&](int32_t first, int32_t rows) {
        drawn.push_back({first, rows});
        glCopyImageSubData(picture->GetOpenGLID(), GL_TEXTURE_2D, 0, 0, first, 0, band->GetOpenGLID(),
                           GL_TEXTURE_2D, 0, 0, 0, 0, c.width, rows, 1);
        return true;
      }));
      EXPECT_EQ(pass->GetBandCount(), c.bands);
      EXPECT_EQ(pass->GetReductionPassCount(), c.reduction_passes);
      banded = ReadResultTexture(pass->GetResultTexture());
      // Every row once, from the bottom up.
      int32_t next = 0;
      for (const auto& [first, rows] : drawn) {
        EXPECT_EQ(first, next);
        next = first + rows;
      }
      EXPECT_EQ(next, c.height);
    }));
    ASSERT_EQ(whole.size(), 2u);
    ASSERT_EQ(banded.size(), 2u);
    EXPECT_EQ(std::memcmp(whole.data(), banded.data(), 2 * sizeof(float)), 0)
        << whole[0] << " " << whole[1] << " against " << banded[0] << " " << banded[1];
    EXPECT_NEAR(banded[0], reference.mean_log, 1e-4);
    EXPECT_NEAR(banded[1], reference.mean, 1e-4 * reference.mean);
    ASSERT_TRUE(WaitForReadBacks());
  }
}

TEST_F(ComputeExposureGLTest, BandsThatCannotBeMeasuredAreRefusedWithALogLine) {
  qel::test::LogRecorder log;
  ComputeExposureGL* pass = nullptr;
  std::vector<float> before;
  // A first measurement whose result a refused one must leave as it is.
  ASSERT_TRUE(OnWindow([&] {
    pass = Keep(std::make_unique<ComputeExposureGL>(display_, view_));
    ASSERT_TRUE(pass->Compute(MakeUniformTexture(64, 64, 0.5f, 0.5f, 0.5f), 64, 64));
    before = ReadResultTexture(pass->GetResultTexture());
  }));
  ASSERT_TRUE(WaitForReadBacks());
  OnWindow([&] {
    struct Case {
      const char* what;
      int32_t band_width, band_rows, height;
      int32_t fails_at;  // the band whose drawing fails, -1 for none
      const char* message;
      bool result_kept;
    };
    const Case cases[] = {
        {"rows that split a group", 100, 100, 300, -1,
         "[ComputeExposureGL::Compute] A band of 100 rows does not hold whole groups of 64.", true},
        {"narrower than the picture", 50, 64, 300, -1,
         "[ComputeExposureGL::Compute] A region of 100 x 64 texels does not fit in a texture of 50 x 64.", true},
        {"the first band not drawn", 100, 64, 300, 0,
         "[ComputeExposureGL::Compute] The first band of 100 x 64 texels was not drawn.", true},
        {"a later band not drawn", 100, 64, 300, 2,
         "[ComputeExposureGL::Compute] The band from row 128 was not drawn; nothing is read back.", false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      log.Clear();
      const qel::ObjectRef<qel::IOpenGLBaseTexture> band = MakeTexture(c.band_width, c.band_rows);
      int32_t bands = 0;
      const int64_t bytes = pass->GetBufferBytes();
      EXPECT_FALSE(pass->ComputeInBands(band, 100, c.height, [&](int32_t, int32_t) { return bands++ != c.fails_at; }));
      EXPECT_EQ(log.Count(c.message), 1);
      EXPECT_EQ(harness_->thread()->GetSyncObjectCount(), 0u) << "nothing read back";
      if (c.result_kept) {
        EXPECT_EQ(ReadResultTexture(pass->GetResultTexture()), before);
        EXPECT_EQ(pass->GetBufferBytes(), bytes);
      }
    }
  });
}

TEST_F(ComputeExposureGLTest, MeasuresOnlyTheRegionGiven) {
  // A bright right half outside the region must not count.
  HalfImage image(64, 32);
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t x = 0; x < 64; ++x) image.Set(x, y, x < 40 ? 0.5f : 100.0f, x < 40 ? 0.5f : 100.0f, 0.5f);
  }
  ComputeExposureGL* pass = nullptr;
  ASSERT_TRUE(OnWindow([&] {
    pass = Keep(std::make_unique<ComputeExposureGL>(display_, view_));
    ASSERT_TRUE(pass->Compute(MakeTexture(image), 40, 20));
  }));
  ASSERT_TRUE(WaitOnWindow([&] { return pass->GetMeanLuminance() != 0.0f; }));
  OnWindow([&] { EXPECT_NEAR(pass->GetMeanLuminance(), 0.5, 1e-4); });
}

TEST_F(ComputeExposureGLTest, BadInputIsRefusedWithALogLineAndNothingDispatched) {
  qel::test::LogRecorder log;
  OnWindow([&] {
    ComputeExposureGL* pass = Keep(std::make_unique<ComputeExposureGL>(display_, view_));
    ComputeExposureGL* without_display = Keep(std::make_unique<ComputeExposureGL>(nullptr, view_));
    EXPECT_FALSE(without_display->HasProgram());
    EXPECT_EQ(without_display->GetResultTexture(), 0u);
    auto half = MakeUniformTexture(16, 16, 1.0f, 1.0f, 1.0f);
    const int64_t bytes = pass->GetBufferBytes();
    struct Case {
      const char* what;
      ComputeExposureGL* pass;
      qel::ObjectRef<qel::IOpenGLBaseTexture> texture;
      int32_t width;
      int32_t height;
      const char* message;
    };
    const Case cases[] = {
        {"0 x 0", pass, half, 0, 0, "[ComputeExposureGL::Compute] Nothing to read in a region of 0 x 0 texels."},
        {"negative", pass, half, -4, 8, "[ComputeExposureGL::Compute] Nothing to read in a region of -4 x 8 texels."},
        {"no texture", pass, nullptr, 8, 8, "[ComputeExposureGL::Compute] There is no texture to read."},
        {"RGBA8", pass, MakeTexture(16, 16, qel::RGBA8_UNORM), 16, 16,
         "[ComputeExposureGL::Compute] Only a 2D RGBA16F texture can be read; this one has format 28."},
        {"larger than the texture", pass, half, 17, 16,
         "[ComputeExposureGL::Compute] A region of 17 x 16 texels does not fit in a texture of 16 x 16."},
        {"no program", without_display, half, 16, 16,
         "[ComputeExposureGL::Compute] There is no OpenGL program to measure with."},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      log.Clear();
      EXPECT_FALSE(c.pass->Compute(c.texture, c.width, c.height));
      EXPECT_EQ(log.Count(c.message), 1);
      EXPECT_EQ(harness_->thread()->GetSyncObjectCount(), 0u);
    }
    // No partial-sum buffer was made.
    EXPECT_EQ(pass->GetBufferBytes(), bytes);
  });
}

TEST_F(ComputeExposureGLTest, ValuesArriveOnlyThroughThePollAndRedrawOnlyWhenTheyChange) {
  ComputeExposureGL* pass = nullptr;
  BlockingWaitCounter* waits = nullptr;
  qel::ObjectRef<qel::IOpenGLBaseTexture> grey, white;
  ASSERT_TRUE(OnWindow([&] {
    waits = Keep(std::make_unique<BlockingWaitCounter>());
    pass = Keep(std::make_unique<ComputeExposureGL>(display_, view_));
    grey = MakeUniformTexture(300, 200, 0.25f, 0.25f, 0.25f);
    white = MakeUniformTexture(300, 200, 1.0f, 1.0f, 1.0f);
    ASSERT_TRUE(pass->Compute(grey, 300, 200));
    EXPECT_EQ(harness_->thread()->GetSyncObjectCount(), 1u);
  }));
  ASSERT_TRUE(WaitForReadBacks());
  OnWindow([&] {
    EXPECT_NEAR(pass->GetMeanLuminance(), 0.25, 1e-4);
    EXPECT_EQ(view_->redraws, 1);
    // The same values again: the read-back arrives but asks for no frame.
    ASSERT_TRUE(pass->Compute(grey, 300, 200));
  });
  ASSERT_TRUE(WaitForReadBacks());
  OnWindow([&] {
    EXPECT_EQ(view_->redraws, 1);
    ASSERT_TRUE(pass->Compute(white, 300, 200));
  });
  ASSERT_TRUE(WaitForReadBacks());
  OnWindow([&] {
    EXPECT_NEAR(pass->GetMeanLuminance(), 1.0, 1e-4);
    EXPECT_EQ(view_->redraws, 2);
    EXPECT_EQ(waits->blocking_waits, 0);
    grey.Release();
    white.Release();
  });
}

TEST_F(ComputeExposureGLTest, ReadBacksOverwrittenByLaterOnesAreDropped) {
  // Six measurements before the poller runs once: the ring's three regions are each reused, so the oldest
  // read-backs would copy a later measurement's values. The values shown only ever move forward.
  const float levels[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  ComputeExposureGL* pass = nullptr;
  std::vector<float> shown;
  ASSERT_TRUE(OnWindow([&] {
    pass = Keep(std::make_unique<ComputeExposureGL>(display_, view_));
    view_->on_redraw = [&] { shown.push_back(pass->GetMeanLuminance()); };
    for (float level : levels) {
      ASSERT_TRUE(pass->Compute(MakeUniformTexture(64, 64, level, level, level), 64, 64));
      glFinish();
    }
  }));
  ASSERT_TRUE(WaitForReadBacks());
  OnWindow([&] {
    view_->on_redraw = nullptr;
    ASSERT_FALSE(shown.empty());
    EXPECT_NEAR(shown.back(), AsHalf(0.6f), 1e-4);
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i], shown[i - 1]) << i;
    EXPECT_LE(shown.size(), 3u);
  });
}

}  // namespace
}  // namespace dravolith::test
