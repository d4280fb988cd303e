/*
 * Converts single values between floats and packed bit patterns, keeping no state between calls.
 * Small floats and the shared-exponent format are built from exponent and mantissa by hand, and
 * rounding on the way in may raise the exponent. The YUV functions take a matrix that the caller
 * picks by bit depth; codes going out are rounded and clamped by one helper, while colours coming
 * back are left unclamped.
 */
#include "TextureKit/Processing/PixelValues.h"

#include <algorithm>
#include <bit>

namespace texkit::detail {
namespace {

// Shifts right and rounds to nearest, ties to even: 6 by 2 bits is a tie between 1 and 2 and gives
// 2, and 10 ties between 2 and 3 and also gives 2. A shift of 32 or more is undefined in C++, so
// it is answered apart; the caller's 24-bit significand would round to 0 there anyway.
uint32_t RoundShift(uint32_t v, uint32_t shift) {
  if (shift == 0) return v;
  if (shift >= 32) return 0;
  const uint32_t q = v >> shift;
  const uint32_t rem = v & ((1u << shift) - 1);
  const uint32_t half = 1u << (shift - 1);
  return (rem > half || (rem == half && (q & 1))) ? q + 1 : q;
}

}  // namespace

uint32_t PackSmallFloat(float f, uint32_t mantissa_bits, bool is_signed) {
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  const uint32_t sign = is_signed ? (bits >> 31) << (mantissa_bits + 5) : 0;
  const uint32_t a = bits & 0x7FFFFFFFu;
  const uint32_t infinity = 0x1Fu << mantissa_bits;
  // The top mantissa bit is forced on because the payload bits that are kept may all be 0, which
  // would read back as infinity.
  if (a > 0x7F800000u) return sign | infinity | (1u << (mantissa_bits - 1)) | ((a >> (23 - mantissa_bits)) & ((1u << mantissa_bits) - 1));
  if (!is_signed && (bits >> 31)) return 0;  // negatives, -0 and -inf
  if (a == 0x7F800000u) return sign | infinity;
  const int32_t e = static_cast<int32_t>(a >> 23) - 127 + 15;
  uint32_t q;
  if (e > 0) {
    // The exponent sits above the mantissa, so a rounding carry moves into it by itself.
    q = e >= 32 ? infinity : RoundShift((static_cast<uint32_t>(e) << 23) | (a & 0x7FFFFFu), 23 - mantissa_bits);
  } else {
    // Below 2^-14 the leading 1 becomes explicit and moves down one more place for each exponent
    // step lost. For half, 2^-15 has e = 0 and shift 14, giving 0x800000 >> 14 = 512, which stands
    // for 512 x 2^-24.
    const uint32_t shift = 24 - mantissa_bits - static_cast<uint32_t>(e);
    q = RoundShift((a & 0x7FFFFFu) | 0x800000u, shift);
  }
  if (q >= infinity) q = is_signed ? infinity : infinity - 1;  // half overflows to infinity, the others saturate
  return sign | q;
}

float UnpackSmallFloat(uint32_t v, uint32_t mantissa_bits, bool is_signed) {
  const uint32_t e = (v >> mantissa_bits) & 0x1F;
  const uint32_t m = v & ((1u << mantissa_bits) - 1);
  const bool negative = is_signed && ((v >> (mantissa_bits + 5)) & 1);
  uint32_t bits;
  if (e == 31) {
    bits = 0x7F800000u | (m << (23 - mantissa_bits));
  } else if (e == 0) {
    const float f = std::ldexp(static_cast<float>(m), -14 - static_cast<int>(mantissa_bits));
    return negative ? -f : f;
  } else {
    bits = ((e - 15 + 127) << 23) | (m << (23 - mantissa_bits));
  }
  return std::bit_cast<float>(bits | (negative ? 0x80000000u : 0));
}

uint32_t PackRgb9e5(float r, float g, float b) {
  static constexpr float kMax = 511.0f / 512.0f * 65536.0f;
  auto clamp = [](float v) { return v > 0.0f ? std::min(v, kMax) : 0.0f; };  // NaN and negatives: 0
  const float c[3] = {clamp(r), clamp(g), clamp(b)};
  const float largest = std::max({c[0], c[1], c[2]});
  int exponent = 0;
  if (largest > 0.0f) {
    int e2;
    std::frexp(largest, &e2);  // largest = f * 2^e2 with f in [0.5, 1): floor(log2) = e2 - 1
    exponent = std::max(-16, e2 - 1) + 1 + 15;
  }
  double unit = std::ldexp(1.0, exponent - 15 - 9);
  // A code of 512 would not fit 9 bits: 1.999 in units of 1/256 rounds to 512, so the unit becomes
  // 1/128 and the code 256. The clamp to kMax, which is 511 x 128, keeps the exponent from passing
  // 31.
  if (std::floor(largest / unit + 0.5) >= 512.0) {
    unit *= 2.0;
    ++exponent;
  }
  uint32_t out = static_cast<uint32_t>(exponent) << 27;
  for (int i = 0; i < 3; ++i)
    out |= std::min<uint32_t>(511, static_cast<uint32_t>(std::floor(c[i] / unit + 0.5))) << (9 * i);
  return out;
}

void UnpackRgb9e5(uint32_t v, float* rgb) {
  const int exponent = static_cast<int>(v >> 27);
  for (int i = 0; i < 3; ++i) rgb[i] = std::ldexp(static_cast<float>((v >> (9 * i)) & 0x1FF), exponent - 24);
}

float SrgbToLinear(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float LinearToSrgb(float v) {
  return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

const YuvMatrix& YuvMatrixForBits(uint32_t bits) {
  // Studio range: black 16, white 235, chroma 16..240 around 128, at 8 bits, scaled by 2^(bits - 8).
  static const YuvMatrix kBt601x8{0.299, 0.114, 16, 235, 128, 224, 255};
  static const YuvMatrix kBt2020x10{0.2627, 0.0593, 64, 940, 512, 896, 1023};
  static const YuvMatrix kBt2020x16{0.2627, 0.0593, 4096, 60160, 32768, 57344, 65535};
  return bits <= 8 ? kBt601x8 : bits <= 10 ? kBt2020x10 : kBt2020x16;
}

namespace {
uint32_t ToCode(const YuvMatrix& m, double code) {
  // The negated comparison also sends NaN to 0, since converting NaN to an integer would be
  // undefined.
  if (!(code > 0.0)) return 0;
  return code >= m.max_code ? m.max_code : static_cast<uint32_t>(code + 0.5);
}
}  // namespace

// The divisors bring both differences into -0.5 .. 0.5 for colours in 0 .. 1. Pure blue at 8 bits
// has y = 0.114, so (1 - 0.114) / 1.772 = 0.5 and u = 128 + 112 = 240.
void RgbToChroma(const YuvMatrix& m, float r, float g, float b, uint32_t* u, uint32_t* v) {
  const double y = m.kr * r + (1.0 - m.kr - m.kb) * g + m.kb * b;
  *u = ToCode(m, m.c_mid + m.c_range * (b - y) / (2.0 * (1.0 - m.kb)));
  *v = ToCode(m, m.c_mid + m.c_range * (r - y) / (2.0 * (1.0 - m.kr)));
}

void RgbToYuv(const YuvMatrix& m, float r, float g, float b, uint32_t* y, uint32_t* u, uint32_t* v) {
  const double luma = m.kr * r + (1.0 - m.kr - m.kb) * g + m.kb * b;
  *y = ToCode(m, m.y_low + (m.y_high - m.y_low) * luma);
  RgbToChroma(m, r, g, b, u, v);
}

void YuvToRgb(const YuvMatrix& m, uint32_t y, uint32_t u, uint32_t v, float* rgb) {
  const double luma = (y - m.y_low) / (m.y_high - m.y_low);
  const double cb = (u - m.c_mid) / m.c_range;
  const double cr = (v - m.c_mid) / m.c_range;
  const double r = luma + 2.0 * (1.0 - m.kr) * cr;
  const double b = luma + 2.0 * (1.0 - m.kb) * cb;
  // Green has no code of its own, so it is solved from the luma equation once red and blue are
  // known.
  const double g = (luma - m.kr * r - m.kb * b) / (1.0 - m.kr - m.kb);
  rgb[0] = static_cast<float>(r);
  rgb[1] = static_cast<float>(g);
  rgb[2] = static_cast<float>(b);
}

}  // namespace texkit::detail
