#pragma once
// The colour-grade transform's cases every interface's pass is held to: each step on one texel against the
// CPU reference of the transform, clamped to [0, 1] with alpha 1. Drawn one after the other through the
// same pass, a value left from one case shows in the next. No measurement has been made: the automatic
// exposure divides by e^0.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "Canvas/ShaderMath.h"

namespace dravolith::test {

struct ColorGradeCase {
  const char* name;
  std::function<void(HDRTransformParams&)> change;
  // Flag bytes 1 and 2 as the canvas writes them: byte 1 for every view but those of input colour space
  // 1, which get byte 2 instead and no grade.
  uint8_t flag_bytes[4];
  std::array<float, 4> in;
  // Held to the half float nearest the reference exactly (the target's own precision), not within 2e-3.
  bool nearest_half = false;
};

// The half float nearest x (a normal one, or 0), ties to even.
inline float NearestHalfOf(float x) {
  if (x == 0.0f) return x;
  int exponent = 0;
  std::frexp(x, &exponent);
  const double step = std::ldexp(1.0, exponent - 11);
  return static_cast<float>(std::nearbyint(static_cast<double>(x) / step) * step);
}

inline void FullGrade(HDRTransformParams& p) {
  p.rgbLift[0] = 0.05f;
  p.rgbGamma[1] = 1.3f;
  p.rgbGain[2] = 1.4f;
  p.rgbSaturation[0] = p.rgbSaturation[1] = p.rgbSaturation[2] = 0.6f;
  p.rgbContrast[1] = 1.2f;
}

inline std::vector<ColorGradeCase> ColorGradeCases() {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  return {
      {"nothing to do", nullptr, {0, 0, 0, 0}, {0.3f, 0.2f, 0.1f, 0.5f}},
      {"a neutral grade", nullptr, {0, 1, 0, 0}, {0.3f, 0.2f, 0.1f, 1.0f}},
      {"exposure +1 doubles", [](HDRTransformParams& p) { p.exposureScale = 1.0f; }, {0, 0, 0, 0}, {0.2f, 0.1f, 0.05f, 1.0f}},
      {"exposure -1 halves", [](HDRTransformParams& p) { p.exposureScale = -1.0f; }, {0, 0, 0, 0}, {0.2f, 0.1f, 0.05f, 1.0f}},
      {"exposure 0 after -1 leaves the colour", nullptr, {0, 0, 0, 0}, {0.2f, 0.1f, 0.05f, 1.0f}},
      {"automatic exposure", [](HDRTransformParams& p) { p.applyAutoExposure = 1; }, {0, 0, 0, 0}, {0.5f, 1.0f, 2.0f, 1.0f}},
      // The negative one ends below 0 with its sign kept and is clamped there; without it, it would be 0.72.
      {"expansion about the key", [](HDRTransformParams& p) { p.expansion = 2.0f; }, {0, 0, 0, 0}, {0.36f, -0.36f, 0.09f, 1.0f}},
      {"NaN, -70000 and infinity", nullptr, {0, 0, 0, 0}, {nan, -70000.0f, inf, 1.0f}},
      {"clamped to [0, 1], alpha 1", nullptr, {0, 0, 0, 0}, {2.5f, -0.5f, 0.25f, 0.1f}},
      {"a full grade", FullGrade, {0, 1, 0, 0}, {0.4f, 0.2f, 0.1f, 1.0f}},
      {"input colour space 1 is not graded", FullGrade, {0, 0, 1, 0}, {0.4f, 0.2f, 0.1f, 1.0f}},
      // Half floats scaled a hair down keep their halves, not the ones below; scaled by up to six tenths of a
      // step up, they take the next.
      {"a hair below each half", [](HDRTransformParams& p) { p.exposureScale = -1.5e-6f; }, {0, 0, 0, 0},
       {0.537109375f, 0.13720703125f, 0.505859375f, 1.0f}, true},
      {"past half a step up", [](HDRTransformParams& p) { p.exposureScale = 0.6f * 1.4427f / 2048.0f; }, {0, 0, 0, 0},
       {0.99951171875f, 0.75f, 0.5f, 1.0f}, true},
  };
}

// The record of the case and what its texel should become.
inline HDRTransformParams ColorGradeRecord(const ColorGradeCase& c) {
  HDRTransformParams record;
  if (c.change) c.change(record);
  return record;
}
inline std::array<float, 4> ColorGradeExpected(const ColorGradeCase& c) {
  const Float3 reference = HDRTransformColor(ColorGradeRecord(c), MakeGradingFlags(c.flag_bytes),
                                             {c.in[0], c.in[1], c.in[2]}, 0.5f, 0.0f);
  std::array<float, 4> expected{};
  // NaN fails the test and becomes 0.
  for (int k = 0; k < 3; ++k) expected[k] = reference[k] > 0.0f ? std::min(reference[k], 1.0f) : 0.0f;
  if (c.nearest_half) {
    for (int k = 0; k < 3; ++k) expected[k] = NearestHalfOf(expected[k]);
  }
  expected[3] = 1.0f;
  return expected;
}
inline float ColorGradeTolerance(const ColorGradeCase& c) { return c.nearest_half ? 0.0f : 2e-3f; }

}  // namespace dravolith::test
