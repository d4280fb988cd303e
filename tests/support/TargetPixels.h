#pragma once
// Reading back the colour attachment 0 of the bound frame buffer as floats, rows from the top, and
// comparing pixels with a tolerance.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qel::test {

using Rgba = std::array<float, 4>;

inline std::string ToString(const Rgba& c) {
  char text[96];
  std::snprintf(text, sizeof(text), "(%.4f, %.4f, %.4f, %.4f)", c[0], c[1], c[2], c[3]);
  return text;
}

inline ::testing::AssertionResult Near(const Rgba& actual, const Rgba& expected, float tolerance = 0.01f) {
  for (int i = 0; i < 4; ++i) {
    if (!(std::fabs(actual[i] - expected[i]) <= tolerance)) {
      return ::testing::AssertionFailure() << "got " << ToString(actual) << ", expected " << ToString(expected);
    }
  }
  return ::testing::AssertionSuccess();
}

// The pixel at (x, y) from the top left of a target of that height.
inline Rgba ReadTargetPixel(int32_t x, int32_t y, int32_t height) {
  Rgba rgba{};
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_FLOAT, rgba.data());
  return rgba;
}

// The whole target, rows from the top.
inline std::vector<Rgba> ReadTargetPixels(int32_t width, int32_t height) {
  std::vector<Rgba> rows(static_cast<size_t>(width) * height);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, rows.data());
  std::vector<Rgba> top_down(rows.size());
  for (int32_t y = 0; y < height; ++y) {
    std::copy_n(rows.begin() + static_cast<ptrdiff_t>(height - 1 - y) * width, width,
                top_down.begin() + static_cast<ptrdiff_t>(y) * width);
  }
  return top_down;
}

}  // namespace qel::test
