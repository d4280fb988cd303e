#pragma once
// The measurement cases every interface's exposure and histogram tests share: images whose texel (x, y)
// holds value(x, y) in red, half of it in green and a quarter in blue (alpha 1), stored as half floats,
// and what a double-precision measurement of those half floats gives.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "QelGraphics/Bitmap/HalfFloat.h"

namespace dravolith::test {

inline float Grey(int32_t, int32_t) { return 0.18f; }
inline float Black(int32_t, int32_t) { return 0.0f; }
inline float Gradient(int32_t x, int32_t y) { return 0.001f * static_cast<float>((x * 7 + y * 3) % 2000); }

// HDR values from -2 to 6 with a NaN, an infinity and a negative infinity in every 37 texels.
inline float HdrValue(int32_t x, int32_t y) {
  const int32_t k = (x + 7 * y) % 37;
  if (k == 0) return std::numeric_limits<float>::quiet_NaN();
  if (k == 1) return std::numeric_limits<float>::infinity();
  if (k == 2) return -std::numeric_limits<float>::infinity();
  return -2.0f + 8.0f * static_cast<float>((x * 13 + y * 29) % 101) / 100.0f;
}

// The RGBA16F texels of the image, rows from the top.
inline std::vector<uint16_t> HalfTexels(int32_t width, int32_t height, float (*value)(int32_t, int32_t)) {
  std::vector<uint16_t> texels(static_cast<size_t>(width) * height * 4);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const float v = value(x, y);
      const float texel[4] = {v, 0.5f * v, 0.25f * v, 1.0f};
      for (int c = 0; c < 4; ++c) texels[(static_cast<size_t>(y) * width + x) * 4 + c] = qel::FloatToHalf(texel[c]);
    }
  }
  return texels;
}

// The readouts a double-precision measurement of the image's half-float texels gives: exp(mean ln(Y +
// 0.0001)) and the mean of Y, NaN, infinite and negative Y counting as 0.
inline std::array<double, 2> ReferenceReadouts(int32_t width, int32_t height, float (*value)(int32_t, int32_t)) {
  double log_sum = 0.0, sum = 0.0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double v = qel::HalfToFloat(qel::FloatToHalf(value(x, y)));
      const double c[3] = {v, qel::HalfToFloat(qel::FloatToHalf(0.5f * value(x, y))),
                           qel::HalfToFloat(qel::FloatToHalf(0.25f * value(x, y)))};
      double l = 0.2126729 * c[0] + 0.7151522 * c[1] + 0.0721750 * c[2];
      if (!std::isfinite(l) || l < 0.0) l = 0.0;
      log_sum += std::log(l + 0.0001);
      sum += l;
    }
  }
  const double n = static_cast<double>(width) * height;
  return {std::exp(log_sum / n), sum / n};
}

// The exposure cases: one texel, the edges of the first pass's 64-texel blocks (4080 and 4096 wide),
// enough groups for a reduction pass (17 x 17 of them), HDR values with negatives and non-finite texels,
// all black (ln 0.0001), and the longest side (a row of 256 groups).
struct ExposureCase {
  const char* name;
  int32_t width, height;
  float (*value)(int32_t, int32_t);
};
inline constexpr ExposureCase kExposureCases[] = {
    {"1 x 1 grey", 1, 1, Grey},           {"4080 x 16", 4080, 16, Gradient}, {"4096 x 16", 4096, 16, Gradient},
    {"1040 x 1040", 1040, 1040, Gradient}, {"HDR", 300, 200, HdrValue},       {"black", 64, 64, Black},
    {"16384 x 2", 16384, 2, Gradient},
};

// Readouts are shown with 5 decimals: a relative 1e-4, or half their last digit.
inline double ReadoutTolerance(double expected) { return std::max(1e-4 * expected, 5e-6); }

}  // namespace dravolith::test
