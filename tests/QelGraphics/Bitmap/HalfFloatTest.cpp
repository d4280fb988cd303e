/*
 * Checks conversions between 32-bit floats and the half, 11-bit, 10-bit and shared-exponent
 * formats, along with byte swapping and a base-2 logarithm. Decoding of halves is compared with
 * Imath over all 65536 patterns, and encoding is then checked by a table and by a round trip
 * through the decoder. NaN results are compared as bit patterns, since a NaN never equals itself.
 */
#include "QelGraphics/Bitmap/HalfFloat.h"

#include <gtest/gtest.h>

#include <Imath/half.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qel {
namespace {

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
float FromBits(uint32_t b) { return std::bit_cast<float>(b); }

TEST(HalfFloat, HalfToFloatMatchesImathForEveryHalf) {
  // Every mismatch is counted, but only the first nine are printed, so a broken conversion does
  // not flood the log.
  int mismatches = 0;
  for (uint32_t h = 0; h < 65536; ++h) {
    Imath::half reference;
    reference.setBits(static_cast<uint16_t>(h));
    const float expected = static_cast<float>(reference);
    const float actual = HalfToFloat(static_cast<uint16_t>(h));
    // NaNs compare by their bits too: the payload must move into the top mantissa bits.
    if (Bits(actual) != Bits(expected) && ++mismatches < 10)
      ADD_FAILURE() << std::hex << "half 0x" << h << ": 0x" << Bits(actual) << " vs 0x" << Bits(expected);
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(HalfFloat, FloatToHalfTruncatesAndSaturates) {
  struct Case { float in; uint16_t out; };
  // Extra mantissa bits are cut off, not rounded: 65535 becomes 7BFF (65504), and only 65536
  // reaches infinity. A NaN gets the top mantissa bit set, because FF800001 would otherwise lose
  // its only payload bit in the shift and turn into infinity.
  const Case cases[] = {
      {1.0f, 0x3C00}, {-2.0f, 0xC000}, {65504.0f, 0x7BFF}, {65535.0f, 0x7BFF}, {65536.0f, 0x7C00},
      {1.0f + std::ldexp(1.0f, -11), 0x3C00}, {std::ldexp(1.0f, -24), 0x0001}, {std::ldexp(1.0f, -25), 0x0000},
      {-0.0f, 0x8000}, {0.0f, 0x0000}, {std::ldexp(1.0f, -14), 0x0400}, {-1e30f, 0xFC00},
      {std::numeric_limits<float>::infinity(), 0x7C00}, {-std::numeric_limits<float>::infinity(), 0xFC00},
      {FromBits(0x7FC00000), 0x7E00}, {FromBits(0xFF800001), 0xFE00}, {FromBits(0x7F802000), 0x7E01},
      {std::ldexp(1.0f, -15) * 1.5f, 0x0300},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToHalf(c.in), c.out) << std::hex << Bits(c.in);
}

TEST(HalfFloat, EveryFiniteHalfRoundTrips) {
  for (uint32_t h = 0; h < 65536; ++h) {
    // Infinities and NaNs are skipped since a signalling NaN does not survive: 7C01 decodes to
    // 7F802000, which encodes to 7E01.
    if ((h & 0x7C00) == 0x7C00) continue;
    EXPECT_EQ(FloatToHalf(HalfToFloat(static_cast<uint16_t>(h))), h) << std::hex << h;
  }
}

TEST(HalfFloat, NamedHalves) {
  EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f, -24));
  EXPECT_EQ(HalfToFloat(0x7C00), std::numeric_limits<float>::infinity());
  EXPECT_EQ(HalfToFloat(0xFC00), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(Bits(HalfToFloat(0x7E01)), 0x7FC02000u);
  EXPECT_EQ(Bits(HalfToFloat(0x7C01)), 0x7F802000u);  // signalling stays signalling
}

TEST(HalfFloat, PackedSmallFloats) {
  struct Case { bool eleven; int32_t v; float out; };
  const float inf = std::numeric_limits<float>::infinity();
  // These formats have no sign, five exponent bits with bias 15, and six or five mantissa bits.
  // 0x3E0 has exponent 15 and mantissa 32, so it is 1 + 32/64 = 1.5.
  const Case cases[] = {
      {true, 0x3C0, 1.0f}, {true, 0x7C0, inf}, {true, 0, 0.0f}, {true, 0x001, std::ldexp(1.0f, -20)},
      {true, 0x3E0, 1.5f}, {true, 0x7BF, std::ldexp(1.0f, 15) * (1.0f + 63.0f / 64.0f)},
      {true, static_cast<int32_t>(0xFFFFF3C0u), 1.0f},  // bits above the 11 are ignored
      {false, 0x1E0, 1.0f}, {false, 0x3E0, inf}, {false, 0x001, std::ldexp(1.0f, -19)},
      {false, 0x1F0, 1.5f}, {false, 0x3DF, std::ldexp(1.0f, 15) * (1.0f + 31.0f / 32.0f)},
  };
  for (const Case& c : cases) {
    const float got = c.eleven ? Float11ToFloat(c.v) : Float10ToFloat(c.v);
    EXPECT_EQ(got, c.out) << (c.eleven ? "11:" : "10:") << std::hex << c.v;
  }
  // A NaN comes out as one fixed pattern here; its payload is not carried over as it is for
  // halves.
  EXPECT_EQ(Bits(Float11ToFloat(0x7C1)), 0x7FC00000u);
  EXPECT_EQ(Bits(Float10ToFloat(0x3E1)), 0x7FC00000u);
}

TEST(HalfFloat, SharedExponent) {
  struct Case { uint32_t e, r, g, b; float fr, fg, fb; };
  // Each channel is its mantissa times 2^(e - 24), with no implied leading one: 256 * 2^-9 = 0.5.
  const Case cases[] = {
      {15, 256, 0, 511, 0.5f, 0.0f, 0.998046875f},
      {0, 1, 2, 3, std::ldexp(1.0f, -24), std::ldexp(1.0f, -23), 3 * std::ldexp(1.0f, -24)},
      {31, 511, 511, 511, 511.0f * 128.0f, 511.0f * 128.0f, 511.0f * 128.0f},
  };
  for (const Case& c : cases) {
    float r, g, b;
    RGB9E5ToFloat((c.e << 27) | (c.b << 18) | (c.g << 9) | c.r, &r, &g, &b);
    EXPECT_EQ(r, c.fr);
    EXPECT_EQ(g, c.fg);
    EXPECT_EQ(b, c.fb);
  }
}

TEST(HalfFloat, ByteSwaps) {
  uint32_t words[] = {0x11223344, 0xAABBCCDD, 0x01020304};
  // The count is less than the array length, so the third word shows that nothing past it is
  // touched.
  SwapBytes32(words, 2);
  EXPECT_EQ(words[0], 0x44332211u);
  EXPECT_EQ(words[1], 0xDDCCBBAAu);
  EXPECT_EQ(words[2], 0x01020304u);
  // Zero and negative counts must leave the data as it is.
  SwapBytes32(words, 0);
  SwapBytes32(words, -3);
  EXPECT_EQ(words[0], 0x44332211u);
  uint16_t halves[] = {0x1122, 0x3344};
  SwapBytes16(halves, 2);
  EXPECT_EQ(halves[0], 0x2211);
  EXPECT_EQ(halves[1], 0x4433);
}

TEST(HalfFloat, Log2FloorIsTheHighestSetBit) {
  for (int k = 0; k < 32; ++k) {
    const uint32_t p = 1u << k;
    EXPECT_EQ(std::floor(Log2(p)), k) << p;
    // For k = 0 this would take the logarithm of zero.
    if (k > 0) {
      // For k = 31 the exact logarithm is less than a billionth below 31; a result rounded to
      // float would become 31 and fail.
      EXPECT_EQ(std::floor(Log2(p - 1)), k - 1) << p - 1;
    }
    if (k > 1) {
      EXPECT_EQ(std::floor(Log2(p + 1)), k) << p + 1;
    }
  }
}

}  // namespace
}  // namespace qel
