/*
 * Checks that ComputePixelProbe returns the colour of one texel and the whole row through it, for
 * two independent slots. Compute takes y counted from the top while the images are stored from the
 * bottom, so expectations go through the row height - 1 - y. Results arrive as in the histogram
 * tests: dispatch on the window thread, WaitForReadBacks on the test thread, then read on the
 * window thread. Until a slot's first result arrives it shows opaque black.
 */
#include "Canvas/OpenGL/ComputePixelProbe.h"

#include <GL/glew.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/Canvas/OpenGL/ComputePassFixture.h"
#include "support/LogRecorder.h"

namespace dravolith::test {
namespace {

using ComputePixelProbeTest = ComputePassTest;

// Every texel different and exact in half precision: red the column below 2048, green the column's
// multiple of 2048, blue the row stored by OpenGL (counted from the bottom).
HalfImage ProbeImage(int32_t width, int32_t height) {
  // Column 5000 gives red 904 and green 2, since 5000 = 2 x 2048 + 904; storing 5000 itself would
  // be rounded, as half floats hold every integer only up to 2048. Alpha 0.25 differs from the
  // initial 1, so a slot that was not filled cannot pass for a result.
  HalfImage image(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) image.Set(x, y, static_cast<float>(x % 2048), static_cast<float>(x / 2048), y, 0.25f);
  }
  return image;
}

// Takes the row as OpenGL stores it, from the bottom; callers convert a probe's y first.
ProbeTexel TexelOf(const HalfImage& image, int32_t x, int32_t gl_row) {
  return {image.Get(x, gl_row, 0), image.Get(x, gl_row, 1), image.Get(x, gl_row, 2), image.Get(x, gl_row, 3)};
}

// One probe goes through rows of several widths, wide and narrow, so each result must be cut to
// its own width whatever the buffers can hold.
TEST_F(ComputePixelProbeTest, ColourAndRowAreTheTexelsOfTheRowCountedFromTheTop) {
  struct Case {
    int32_t width, height, x, y;
  };
  // Rows wider than 4096 texels overflowed a fixed buffer of that size.
  const Case cases[] = {{4096, 3, 4000, 0}, {8192, 5, 8191, 3}, {16384, 2, 5000, 1}, {1, 1, 0, 0}};
  ComputePixelProbe* probe = nullptr;
  ASSERT_TRUE(OnWindow([&] {
    probe = Keep(std::make_unique<ComputePixelProbe>(display_, view_));
    ASSERT_TRUE(probe->HasProgram());
    EXPECT_EQ(probe->GetPixelColor(0), (ProbeTexel{0, 0, 0, 1}));
    const std::vector<ProbeTexel> initial = probe->GetTexelLine(1);
    // An unfilled slot still gives a full line of 4096 texels, not an empty one.
    ASSERT_EQ(initial.size(), 4096u);
    EXPECT_EQ(initial.front(), (ProbeTexel{0, 0, 0, 1}));
    EXPECT_EQ(initial.back(), (ProbeTexel{0, 0, 0, 1}));
  }));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " wide at (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
    const HalfImage image = ProbeImage(c.width, c.height);
    ASSERT_TRUE(OnWindow([&] {
      ASSERT_TRUE(probe->Compute(MakeTexture(image), c.width, c.height, c.x, c.y, 0));
      // At least, not equal: the final 1 x 1 case runs on buffers already grown for 16384 texels.
      EXPECT_GE(probe->GetLineCapacity(), c.width);
    }));
    ASSERT_TRUE(WaitForReadBacks());
    OnWindow([&] {
      // For height 5 and y = 3 this is row 1. Blue holds the stored row, so a missing flip shows
      // in that channel, except in a middle row, which maps to itself.
      const int32_t gl_row = c.height - 1 - c.y;
      EXPECT_EQ(probe->GetPixelColor(0), TexelOf(image, c.x, gl_row));
      const std::vector<ProbeTexel> line = probe->GetTexelLine(0);
      ASSERT_EQ(line.size(), static_cast<size_t>(c.width));
      for (int32_t x = 0; x < c.width; ++x) {
        // ASSERT leaves the lambda at the first wrong texel; EXPECT could print up to 16384
        // failures for one bad row.
        ASSERT_EQ(line[x], TexelOf(image, x, gl_row)) << x;
      }
      // The other slot is untouched.
      EXPECT_EQ(probe->GetPixelColor(1), (ProbeTexel{0, 0, 0, 1}));
      EXPECT_EQ(probe->GetTexelLine(1).size(), 4096u);
    });
  }
}

// Both slots are dispatched in one window call, so their read-backs are in flight together and
// must each find their own slot.
TEST_F(ComputePixelProbeTest, TheTwoSlotsKeepTheirOwnResults) {
  const HalfImage first = ProbeImage(300, 4);
  HalfImage second(20, 2);
  // The bottom row gets another colour than the top one, so reading the wrong row for y = 0 would
  // give 0.5 instead of (2, 4, 8).
  for (int32_t x = 0; x < 20; ++x) second.Set(x, 0, 0.5f, 0.5f, 0.5f, 1.0f);
  for (int32_t x = 0; x < 20; ++x) second.Set(x, 1, 2.0f, 4.0f, 8.0f, 1.0f);
  ComputePixelProbe* probe = nullptr;
  ASSERT_TRUE(OnWindow([&] {
    probe = Keep(std::make_unique<ComputePixelProbe>(display_, view_));
    ASSERT_TRUE(probe->Compute(MakeTexture(first), 300, 4, 299, 3, 0));
    ASSERT_TRUE(probe->Compute(MakeTexture(second), 20, 2, 7, 0, 1));
  }));
  ASSERT_TRUE(WaitForReadBacks());
  OnWindow([&] {
    EXPECT_EQ(probe->GetPixelColor(0), TexelOf(first, 299, 0));
    EXPECT_EQ(probe->GetTexelLine(0).size(), 300u);
    EXPECT_EQ(probe->GetPixelColor(1), (ProbeTexel{2, 4, 8, 1}));
    EXPECT_EQ(probe->GetTexelLine(1), std::vector<ProbeTexel>(20, ProbeTexel{2, 4, 8, 1}));
  });
}

// A redraw leads to another dispatch while a texel is marked, so asking for one after every
// read-back would keep the canvas drawing without end. Only a changed row or colour may ask.
TEST_F(ComputePixelProbeTest, AMarkedTexelStopsAskingForFramesOnceItsValuesStayTheSame) {
  ComputePixelProbe* probe = nullptr;
  BlockingWaitCounter* waits = nullptr;
  qel::ObjectRef<qel::IOpenGLBaseTexture> texture;
  const HalfImage image = ProbeImage(64, 8);
  ASSERT_TRUE(OnWindow([&] {
    waits = Keep(std::make_unique<BlockingWaitCounter>());
    probe = Keep(std::make_unique<ComputePixelProbe>(display_, view_));
    texture = MakeTexture(image);
  }));
  // As the canvas does while a texel is marked: a dispatch each frame, frames only when asked for.
  for (int frame = 0; frame < 5; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(OnWindow([&] {
      ASSERT_TRUE(probe->Compute(texture, 64, 8, 10, 2, 0));
      // Finishing the GPU work is not enough to change the result: the first frame still reads the
      // initial colour, since delivery waits for the poller.
      glFinish();
      if (frame == 0) {
        EXPECT_EQ(probe->GetPixelColor(0), (ProbeTexel{0, 0, 0, 1}));
      }
    }));
    // Waiting in every frame makes sure each result was delivered and compared before the redraws
    // are counted.
    ASSERT_TRUE(WaitForReadBacks());
  }
  OnWindow([&] {
    // y = 2 of 8 rows is stored row 5.
    EXPECT_EQ(probe->GetPixelColor(0), TexelOf(image, 10, 5));
    EXPECT_EQ(view_->redraws, 2);  // the first row and colour
    EXPECT_EQ(waits->blocking_waits, 0);
    // Another texel of the same row: only the colour changed.
    ASSERT_TRUE(probe->Compute(texture, 64, 8, 11, 2, 0));
  });
  ASSERT_TRUE(WaitForReadBacks());
  OnWindow([&] {
    EXPECT_EQ(view_->redraws, 3);
    // Drops the test body's reference on the window thread rather than at the end of the test on
    // the test thread.
    texture.Release();
  });
}

// The line capacity grows to the widest row met and does not shrink again: 100, then 5000, and
// still 5000 after the narrow input.
TEST_F(ComputePixelProbeTest, RowsOfAWiderInputReplaceTheNarrowerRing) {
  // Read-backs of the narrower ring still in flight when it is replaced are dropped, never read.
  const HalfImage narrow = ProbeImage(100, 2);
  const HalfImage wide = ProbeImage(5000, 2);
  ComputePixelProbe* probe = nullptr;
  ASSERT_TRUE(OnWindow([&] {
    probe = Keep(std::make_unique<ComputePixelProbe>(display_, view_));
    ASSERT_TRUE(probe->Compute(MakeTexture(narrow), 100, 2, 1, 1, 0));
    EXPECT_EQ(probe->GetLineCapacity(), 100);
    // Follows in the same window call, so the poller has had no chance to take the first read-back
    // before the ring is replaced.
    ASSERT_TRUE(probe->Compute(MakeTexture(wide), 5000, 2, 4999, 1, 0));
    EXPECT_EQ(probe->GetLineCapacity(), 5000);
    ASSERT_TRUE(probe->Compute(MakeTexture(narrow), 100, 2, 2, 0, 1));
  }));
  ASSERT_TRUE(WaitForReadBacks());
  OnWindow([&] {
    EXPECT_EQ(probe->GetLineCapacity(), 5000);
    // Slot 0 must show the later, wide input: column 4999 gives red 903 and green 2, where the
    // narrow one would give red 1 and green 0.
    EXPECT_EQ(probe->GetPixelColor(0), TexelOf(wide, 4999, 0));
    const std::vector<ProbeTexel> line = probe->GetTexelLine(0);
    ASSERT_EQ(line.size(), 5000u);
    EXPECT_EQ(line[4999], TexelOf(wide, 4999, 0));
    // The line has the width of its own input although the ring now holds 5000 texels a row.
    EXPECT_EQ(probe->GetTexelLine(1).size(), 100u);
    EXPECT_EQ(probe->GetPixelColor(1), TexelOf(narrow, 2, 1));
  });
}

// Buffers are made by the first accepted Compute, so after refusals alone both the capacity and
// the byte count must still be 0.
TEST_F(ComputePixelProbeTest, BadInputIsRefusedWithALogLineAndMakesNoBuffers) {
  qel::test::LogRecorder log;
  OnWindow([&] {
    ComputePixelProbe* probe = Keep(std::make_unique<ComputePixelProbe>(display_, view_));
    ComputePixelProbe* without_display = Keep(std::make_unique<ComputePixelProbe>(nullptr, view_));
    EXPECT_FALSE(without_display->HasProgram());
    auto texture = MakeUniformTexture(8, 4, 1.0f, 1.0f, 1.0f);
    struct Case {
      const char* what;
      ComputePixelProbe* probe;
      qel::ObjectRef<qel::IOpenGLBaseTexture> texture;
      int32_t width, height, x, y, slot;
      const char* message;
    };
    // Valid texels run from 0 to width - 1 and height - 1, and slots are 0 and 1, so x = 8 of 8
    // and slot 2 are the first values past the end.
    const Case cases[] = {
        {"0 x 0", probe, texture, 0, 0, 0, 0, 0,
         "[ComputePixelProbe::Compute] Nothing to read in a region of 0 x 0 texels."},
        {"x outside", probe, texture, 8, 4, 8, 0, 0,
         "[ComputePixelProbe::Compute] Texel (8, 0) of 8 x 4, slot 0, cannot be probed."},
        {"y outside", probe, texture, 8, 4, 0, 4, 0,
         "[ComputePixelProbe::Compute] Texel (0, 4) of 8 x 4, slot 0, cannot be probed."},
        {"negative x", probe, texture, 8, 4, -1, 0, 0,
         "[ComputePixelProbe::Compute] Texel (-1, 0) of 8 x 4, slot 0, cannot be probed."},
        {"slot 2", probe, texture, 8, 4, 0, 0, 2,
         "[ComputePixelProbe::Compute] Texel (0, 0) of 8 x 4, slot 2, cannot be probed."},
        {"RGBA8", probe, MakeTexture(8, 4, qel::RGBA8_UNORM), 8, 4, 0, 0, 0,
         "[ComputePixelProbe::Compute] Only a 2D RGBA16F texture can be read; this one has format 28."},
        {"no program", without_display, texture, 8, 4, 0, 0, 0,
         "[ComputePixelProbe::Compute] There is no OpenGL program to probe with."},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      log.Clear();
      EXPECT_FALSE(c.probe->Compute(c.texture, c.width, c.height, c.x, c.y, c.slot));
      EXPECT_EQ(log.Count(c.message), 1);
      EXPECT_EQ(harness_->thread()->GetSyncObjectCount(), 0u);
      EXPECT_EQ(c.probe->GetLineCapacity(), 0);
      EXPECT_EQ(c.probe->GetBufferBytes(), 0);
    }
    // The getters accept a slot out of range without failing: the line comes back empty and the
    // colour opaque black.
    EXPECT_TRUE(probe->GetTexelLine(2).empty());
    EXPECT_EQ(probe->GetPixelColor(-1), (ProbeTexel{0, 0, 0, 1}));
  });
}

}  // namespace
}  // namespace dravolith::test
