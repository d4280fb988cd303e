// The value rules of the formats, each written once: normalised and integer channels, half and the
// small unsigned floats, the shared-exponent and XR-bias encodings, sRGB and the YUV matrices.
#pragma once

#include <cmath>
#include <cstdint>

namespace texkit::detail {

// UNORM: n bits, round to nearest; NaN and negatives store 0.
inline uint32_t FloatToUnorm(float f, uint32_t max) {
  if (!(f > 0.0f)) return 0;
  if (f >= 1.0f) return max;
  return static_cast<uint32_t>(f * static_cast<float>(max) + 0.5f);
}
inline float UnormToFloat(uint32_t v, uint32_t max) { return static_cast<float>(v) / static_cast<float>(max); }

// SNORM: round to nearest (halves away from zero); both -MAX and -MAX-1 read as -1; NaN stores 0.
inline int32_t FloatToSnorm(float f, int32_t max) {
  if (!(f == f)) return 0;
  if (f >= 1.0f) return max;
  if (f <= -1.0f) return -max;
  const float scaled = f * static_cast<float>(max);
  return static_cast<int32_t>(scaled >= 0.0f ? scaled + 0.5f : scaled - 0.5f);
}
inline float SnormToFloat(int32_t v, int32_t max) {
  const float f = static_cast<float>(v) / static_cast<float>(max);
  return f < -1.0f ? -1.0f : f;
}

// Integer channels hold their values: round to nearest and clamp; NaN stores 0.
inline uint32_t FloatToUint(float f, uint32_t max) {
  if (!(f > 0.0f)) return 0;
  const double d = static_cast<double>(f) + 0.5;
  return d >= static_cast<double>(max) ? max : static_cast<uint32_t>(d);
}
inline int32_t FloatToSint(float f, int32_t min, int32_t max) {
  if (!(f == f)) return 0;
  const double d = std::floor(static_cast<double>(f) + 0.5);
  if (d <= static_cast<double>(min)) return min;
  if (d >= static_cast<double>(max)) return max;
  return static_cast<int32_t>(d);
}

// Floats with a 5-bit exponent (bias 15) and `mantissa_bits` of mantissa, rounded to nearest even:
// half (signed, 10 bits) and the unsigned 11- and 10-bit floats (6 and 5 bits).
uint32_t PackSmallFloat(float f, uint32_t mantissa_bits, bool is_signed);
float UnpackSmallFloat(uint32_t v, uint32_t mantissa_bits, bool is_signed);
inline uint16_t FloatToHalfNearest(float f) { return static_cast<uint16_t>(PackSmallFloat(f, 10, true)); }
inline float HalfBitsToFloat(uint16_t h) { return UnpackSmallFloat(h, 10, true); }

uint32_t PackRgb9e5(float r, float g, float b);
void UnpackRgb9e5(uint32_t v, float* rgb);

// R10G10B10_XR_BIAS_A2: colour (v - 384) / 510, so 0..1023 spans about -0.753 to 1.253.
inline uint32_t FloatToXrBias(float f) {
  if (!(f == f)) return 384;
  const float v = f * 510.0f + 384.0f;
  if (v <= 0.0f) return 0;
  if (v >= 1023.0f) return 1023;
  return static_cast<uint32_t>(v + 0.5f);
}
inline float XrBiasToFloat(uint32_t v) { return (static_cast<float>(v) - 384.0f) / 510.0f; }

float SrgbToLinear(float v);
float LinearToSrgb(float v);

// Studio-range YUV of one bit depth (8: BT.601; 10 and 16: BT.2020). Codes are integers of that depth.
struct YuvMatrix {
  double kr, kb;
  double y_low, y_high;  // codes of black and white
  double c_mid, c_range;  // chroma code of zero and its span for -0.5 .. 0.5
  uint32_t max_code;
};
const YuvMatrix& YuvMatrixForBits(uint32_t bits);
void RgbToYuv(const YuvMatrix& m, float r, float g, float b, uint32_t* y, uint32_t* u, uint32_t* v);
// Chroma only, from a pair's average colour.
void RgbToChroma(const YuvMatrix& m, float r, float g, float b, uint32_t* u, uint32_t* v);
void YuvToRgb(const YuvMatrix& m, uint32_t y, uint32_t u, uint32_t v, float* rgb);

}  // namespace texkit::detail
