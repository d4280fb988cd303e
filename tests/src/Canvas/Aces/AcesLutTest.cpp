// The ACES look-up table: half truncation, shapers, entry order, rebuilds and refused sizes, and the table
// against the transform it samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Canvas/Aces/AcesLut.h"
#include "QelGraphics/Bitmap/HalfFloat.h"

namespace dravolith::aces {
namespace {

// Each expected half comes from dropping the low mantissa bits, never from rounding up. Values of
// 65536 and above become infinity, and NaN becomes infinity with its sign kept. Magnitudes below
// 2^-14, the smallest normal half, become signed zero instead of a subnormal: 6.2e-5 still gives
// 0x0410, while 6.0e-5 gives 0.
TEST(AcesLut, HalfTruncation) {
  struct Case {
    float x;
    uint16_t half;
  };
  const Case cases[] = {
      {1.0f, 0x3C00},
      {0.875f, kAcesLutAlpha},
      {1.0009765f, 0x3C00},  // just below the next half: dropped, not rounded
      {65504.0f, 0x7BFF},
      {65535.9f, 0x7BFF},
      {65536.0f, 0x7C00},
      {1e30f, 0x7C00},
      {-70000.0f, 0xFC00},
      {std::numeric_limits<float>::infinity(), 0x7C00},
      {std::numeric_limits<float>::quiet_NaN(), 0x7C00},
      {-std::numeric_limits<float>::quiet_NaN(), 0xFC00},
      {0x1p-14f, 0x0400},
      {6.2e-5f, 0x0410},
      {6.0e-5f, 0x0000},
      {1e-7f, 0x0000},
      {-6.0e-5f, 0x8000},
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
  };
  for (const Case& c : cases) EXPECT_EQ(TruncateFloatToHalf(c.x), c.half) << c.x;
}

TEST(AcesLut, ShapersSpanTheLuminanceRangeAndInvert) {
  const float low = MidGreyTimesStops(-12), high = MidGreyTimesStops(10);
  for (int mode : {0, 1, 2, -1}) {
    SCOPED_TRACE(mode);
    const AcesLutConstants shaper = MakeAcesLutConstants(mode, kAcesOutputScRGB, low, high);
    // The mode is stored unclamped, so -1 arrives as 0xFFFFFFFF and must still fall through to the
    // identity shaper below.
    EXPECT_EQ(shaper.shaper_mode, static_cast<uint32_t>(mode));
    for (float x : {0.01f, 0.25f, 0.5f, 0.9f, 0.99f}) {
      // The round trip starts from the encoded side, so x is a table coordinate and one tolerance
      // suits both curves.
      EXPECT_NEAR(AcesShaperEncode(shaper, AcesShaperDecode(shaper, x)), x, 1e-4f) << x;
    }
    if (mode == kAcesShaperLog2 || mode == kAcesShaperPQ) {
      EXPECT_NEAR(AcesShaperEncode(shaper, low), 0, 1e-5f);
      EXPECT_NEAR(AcesShaperEncode(shaper, high), 1, 1e-5f);
    } else {
      // Modes other than log2 and PQ pass values through untouched, hence the exact comparison.
      EXPECT_EQ(AcesShaperEncode(shaper, 0.3f), 0.3f);
      EXPECT_EQ(AcesShaperDecode(shaper, 0.3f), 0.3f);
    }
  }
  // Log2 stops at 1e-7.
  const AcesLutConstants floored = MakeAcesLutConstants(kAcesShaperLog2, kAcesOutputScRGB, 0, 1);
  // A low end of 0 has no logarithm, so coordinate 0 decodes to the floor instead.
  EXPECT_NEAR(AcesShaperDecode(floored, 0), 1e-7f, 1e-12f);
  EXPECT_EQ(MakeAcesLutConstants(kAcesShaperLog2, kAcesOutputScRGB, low, high).scRGB_output, 1u);
  EXPECT_EQ(MakeAcesLutConstants(kAcesShaperLog2, kAcesOutputPQ, low, high).scRGB_output, 0u);
}

// Requests small enough to build often.
AcesLutRequest SmallRequest(int width, int height, int depth) {
  AcesLutRequest request;
  request.width = width;
  request.height = height;
  request.depth = depth;
  return request;
}

// The three sides differ so that swapped axes or a wrong stride cannot go unnoticed. Equality is
// exact, so the build has to evaluate the same centres and truncate the same way as this loop.
TEST(AcesLut, EntriesHoldTheTransformAtTheirCentresRedFastest) {
  AcesLut lut;
  lut.Request() = SmallRequest(5, 4, 3);
  lut.Request().shaper_mode = 7;  // identity: entry centres are the colours
  lut.Request().output_mode = kAcesOutputPQ;
  ASSERT_TRUE(lut.BuildLut(2));
  ASSERT_EQ(lut.Entries().size(), 5u * 4 * 3 * 4);
  const OdtEvaluationRecord record = MakeOdtEvaluationRecord(lut.Request());
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 5; ++k) {
        const Float3 expected = EvaluateParameterizedOdt({(k + 0.5f) / 5, (j + 0.5f) / 4, (i + 0.5f) / 3}, record);
        // Four halves per entry, with red varying fastest, then green, then blue. For k=1, j=2,
        // i=1 the offset is ((1*4+2)*5+1)*4 = 124, and the colour is (0.3, 0.625, 0.5).
        const uint16_t* entry = &lut.Entries()[static_cast<size_t>(((i * 4 + j) * 5 + k) * 4)];
        for (int c = 0; c < 3; ++c) EXPECT_EQ(entry[c], TruncateFloatToHalf(expected[c])) << k << j << i << c;
        EXPECT_EQ(entry[3], kAcesLutAlpha);
      }
    }
  }
}

TEST(AcesLut, ThreadCountDoesNotChangeTheTable) {
  AcesLut one, several;
  // The 315 entries do not divide evenly among six threads, and there are more threads than blue
  // slices.
  one.Request() = several.Request() = SmallRequest(9, 7, 5);
  ASSERT_TRUE(one.BuildLut(1));
  ASSERT_TRUE(several.BuildLut(6));
  EXPECT_EQ(one.Entries(), several.Entries());
}

TEST(AcesLut, RebuildsOnlyOnChangeAndRefusesBadSizes) {
  AcesLut lut;
  lut.Request() = SmallRequest(4, 4, 4);
  EXPECT_TRUE(lut.NeedsBuild());
  ASSERT_TRUE(lut.BuildLut());
  EXPECT_FALSE(lut.NeedsBuild());
  EXPECT_TRUE(SameAcesLutRequest(lut.BuiltRequest(), lut.Request()));

  // Every byte counts, the unused gamma and the last flag too; a NaN setting stays equal to itself.
  lut.Request().gamma = 2.4f;
  EXPECT_TRUE(lut.NeedsBuild());
  // Putting gamma back leaves luminance_only as the sole difference for the next check.
  lut.Request().gamma = lut.BuiltRequest().gamma;
  lut.Request().luminance_only = 1;
  EXPECT_TRUE(lut.NeedsBuild());
  // With an ordinary float comparison NaN would differ from itself, and the table would be rebuilt
  // at every check.
  lut.Request().max_luminance = std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(lut.BuildLut());
  EXPECT_FALSE(lut.NeedsBuild());

  // These are copies, taken so that a refused build can be shown to leave the last good table, its
  // request and its constants in place.
  const std::vector<uint16_t> table = lut.Entries();
  const AcesLutRequest built = lut.BuiltRequest();
  const AcesLutConstants constants = lut.Constants();
  // 129 is one past the largest accepted side; 128 is built at the end of this test.
  for (int bad : {0, -1, 129, 1 << 30}) {
    for (int axis = 0; axis < 3; ++axis) {
      SCOPED_TRACE(testing::Message() << "size " << bad << " on axis " << axis);
      AcesLutRequest request = built;
      (axis == 0 ? request.width : axis == 1 ? request.height : request.depth) = bad;
      lut.Request() = request;
      EXPECT_FALSE(lut.BuildLut());
      EXPECT_FALSE(lut.NeedsBuild()) << "refused settings are not tried again";
      EXPECT_EQ(lut.Entries(), table);
      EXPECT_TRUE(SameAcesLutRequest(lut.BuiltRequest(), built));
      EXPECT_EQ(lut.Constants().scale, constants.scale);
    }
  }
  // After a refusal, a valid request must still trigger a build. This one takes both extremes, 128
  // and 1.
  lut.Request() = SmallRequest(128, 1, 1);
  EXPECT_TRUE(lut.NeedsBuild());
  ASSERT_TRUE(lut.BuildLut());
  EXPECT_EQ(lut.Entries().size(), 128u * 4);
}

// The look-up pass's filtering on the CPU: trilinear between entry centres, clamped at the edges.
Float3 SampleTrilinear(const AcesLut& lut, const Float3& rgb) {
  // The sizes come from the built request, because the entries belong to it even when the pending
  // request has changed.
  const AcesLutRequest& size = lut.BuiltRequest();
  const int sides[3] = {size.width, size.height, size.depth};
  int lo[3], hi[3];
  float t[3];
  for (int a = 0; a < 3; ++a) {
    // Entry i sits at (i + 0.5) / side, so subtracting half a cell turns a coordinate into an
    // index. With 64 entries, 0.5 gives 31.5: entries 31 and 32, half each. Coordinate 0 gives
    // -0.5 and is clamped to entry 0.
    const float at = std::clamp(AcesShaperEncode(lut.Constants(), rgb[a]) * sides[a] - 0.5f, 0.0f,
                                static_cast<float>(sides[a] - 1));
    lo[a] = static_cast<int>(at);
    // At the last entry both neighbours coincide, which keeps the read in bounds and also makes a
    // side of 1 work.
    hi[a] = std::min(lo[a] + 1, sides[a] - 1);
    t[a] = at - static_cast<float>(lo[a]);
  }
  Float3 out = {0, 0, 0};
  // Bit a of corner picks the upper neighbour on axis a. Corner 5 (binary 101) takes the upper red
  // and blue and the lower green, with weight t[0] * (1 - t[1]) * t[2]. The eight weights add up
  // to 1.
  for (int corner = 0; corner < 8; ++corner) {
    float weight = 1;
    int index[3];
    for (int a = 0; a < 3; ++a) {
      const bool upper = (corner >> a) & 1;
      index[a] = upper ? hi[a] : lo[a];
      weight *= upper ? t[a] : 1 - t[a];
    }
    const size_t entry = ((static_cast<size_t>(index[2]) * sides[1] + index[1]) * sides[0] + index[0]) * 4;
    for (int c = 0; c < 3; ++c) out[c] += weight * qel::HalfToFloat(lut.Entries()[entry + c]);
  }
  return out;
}

// Trilinear steps of linear-light output over log2 cells: a 32-entry side (0.69 stops a cell) is off by up
// to 5 % between entries, a 64-entry side stays within 2 %.
TEST(AcesLut, TableFollowsTheTransform) {
  AcesLut lut;
  lut.Request().width = lut.Request().height = lut.Request().depth = 64;
  ASSERT_TRUE(lut.BuildLut());
  const OdtEvaluationRecord record = MakeOdtEvaluationRecord(lut.Request());
  // Colours across the table's range of stops, greys and saturated ones.
  float worst = 0;
  for (int n = 0; n < 64; ++n) {
    // 7, 3 and 11 share no factor with 20, so each channel runs through all twenty steps in a
    // different order. The extra 0.37 moves blue off the whole stops used by red and green.
    const Float3 rgb = {MidGreyTimesStops(-11 + (n * 7 % 20)), MidGreyTimesStops(-11 + (n * 3 % 20)),
                        MidGreyTimesStops(-11 + (n * 11 % 20) + 0.37)};
    const Float3 expected = EvaluateParameterizedOdt(rgb, record);
    const Float3 looked_up = SampleTrilinear(lut, rgb);
    for (int c = 0; c < 3; ++c) {
      // The error is relative above 1 and absolute below it, so tiny dark outputs do not dominate.
      // An error of 0.04 on an expected 4 counts as 0.01; an error of 0.001 on 0.01 stays 0.001.
      worst = std::max(worst, std::fabs(looked_up[c] - expected[c]) / std::max(1.0f, std::fabs(expected[c])));
    }
  }
  EXPECT_LT(worst, 2e-2f);
}

}  // namespace
}  // namespace dravolith::aces
