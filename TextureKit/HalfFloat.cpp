/*
 * Converts between 32-bit floats and 16-bit halves on their bit patterns. FloatToHalf picks a case
 * by magnitude, while HalfToFloat adds two entries of kHalfTables, which is built at compile time.
 */
#include "TextureKit/HalfFloat.h"

#include <array>
#include <bit>

namespace texkit {
namespace {

// The three-table method: float bits = mantissa[offset[h >> 10] + (h & 0x3FF)] + exponent[h >> 10].
struct HalfTables {
  std::array<uint32_t, 2048> mantissa{};
  std::array<uint32_t, 64> exponent{};
  std::array<uint16_t, 64> offset{};
};

constexpr uint32_t NormaliseSubnormalMantissa(uint32_t i) {
  uint32_t m = i << 13;
  uint32_t e = 0;
  // Needs a nonzero i, since zero would never bring up bit 23; BuildHalfTables fills entry 0
  // itself. For i = 1, ten shifts give 0x33800000, which is 2^-24.
  while (!(m & 0x00800000u)) {
    e -= 0x00800000u;
    m <<= 1;
  }
  m &= ~0x00800000u;
  e += 0x38800000u;
  return m | e;
}

constexpr HalfTables BuildHalfTables() {
  HalfTables t;
  t.mantissa[0] = 0;
  for (uint32_t i = 1; i < 1024; ++i) t.mantissa[i] = NormaliseSubnormalMantissa(i);
  for (uint32_t i = 1024; i < 2048; ++i) t.mantissa[i] = 0x38000000u + ((i - 1024) << 13);
  t.exponent[0] = 0;
  for (uint32_t i = 1; i < 31; ++i) t.exponent[i] = i << 23;
  // Added to the mantissa base 0x38000000 this gives 0x7F800000, the exponent of infinity and NaN;
  // 31 << 23 would give a finite 65536.
  t.exponent[31] = 0x47800000u;
  t.exponent[32] = 0x80000000u;
  for (uint32_t i = 33; i < 63; ++i) t.exponent[i] = 0x80000000u + ((i - 32) << 23);
  t.exponent[63] = 0xC7800000u;
  for (uint32_t i = 0; i < 64; ++i) t.offset[i] = (i == 0 || i == 32) ? 0 : 1024;
  return t;
}

constexpr HalfTables kHalfTables = BuildHalfTables();

}  // namespace

uint16_t FloatToHalf(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const uint16_t s = static_cast<uint16_t>((bits >> 16) & 0x8000u);
  const uint32_t a = bits & 0x7FFFFFFFu;
  if (a >= 0x7F800000u) {
    uint16_t r = s | 0x7C00u;
    if (a > 0x7F800000u) r |= static_cast<uint16_t>(0x200u | ((a >> 13) & 0x1FFu));
    return r;
  }
  if (a >= 0x47800000u) return s | 0x7C00u;
  if (a >= 0x38800000u) return static_cast<uint16_t>(s | (((a >> 23) - 112) << 10) | ((a >> 13) & 0x3FFu));
  // Subnormal result: the implicit bit is restored, then shifted right by 14 to 24. 2^-24 has
  // exponent 103, so 0x800000 >> 23 gives 1.
  if (a >= 0x33000000u)
    return static_cast<uint16_t>(s | (((a & 0x7FFFFFu) | 0x800000u) >> (126 - (a >> 23))));
  return s;
}

float HalfToFloat(uint16_t h) {
  const uint32_t e = h >> 10;
  return std::bit_cast<float>(kHalfTables.mantissa[kHalfTables.offset[e] + (h & 0x3FFu)] + kHalfTables.exponent[e]);
}

}  // namespace texkit
