/*
 * Unpacks the small unsigned floats of packed texels by splitting off exponent and mantissa bits
 * and rebuilding the value from a power of two.
 */
#include "QelGraphics/Bitmap/HalfFloat.h"

#include <bit>
#include <cmath>

namespace qel {
namespace {

float FromBits(uint32_t bits) { return std::bit_cast<float>(bits); }

float SmallFloatToFloat(uint32_t m, uint32_t e, int mantissa_bits) {
  const float scale = static_cast<float>(1u << mantissa_bits);
  // Exponent 0 holds zero and the denormals, which have no implied leading 1 and share the scale
  // 2^-14.
  if (e == 0) return m == 0 ? 0.0f : std::ldexp(1.0f, -14) * (static_cast<float>(m) / scale);
  if (e == 31) return m == 0 ? INFINITY : FromBits(0x7FC00000u);
  return std::ldexp(1.0f, static_cast<int>(e) - 15) * (1.0f + static_cast<float>(m) / scale);
}

}  // namespace

float Float10ToFloat(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  return SmallFloatToFloat(u & 0x1Fu, (u >> 5) & 0x1Fu, 5);
}

float Float11ToFloat(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  return SmallFloatToFloat(u & 0x3Fu, (u >> 6) & 0x1Fu, 6);
}

void RGB9E5ToFloat(uint32_t v, float* red, float* green, float* blue) {
  // Takes off the bias 15 and the 9 mantissa bits, since these mantissas have no implied 1:
  // exponent 16 gives 2^-8, so a mantissa of 256 decodes to 1.0.
  const float scale = std::ldexp(1.0f, static_cast<int>(v >> 27) - 24);
  *red = static_cast<float>(v & 0x1FFu) * scale;
  *green = static_cast<float>((v >> 9) & 0x1FFu) * scale;
  *blue = static_cast<float>((v >> 18) & 0x1FFu) * scale;
}

double Log2(double x) { return std::log(x) / std::log(2.0); }

}  // namespace qel
