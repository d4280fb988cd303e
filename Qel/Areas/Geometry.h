#pragma once
// Integer rectangles, sizes and points of the area tree, in pixels.
#include <cstdint>

namespace qel {

struct Geometry {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;

  bool operator==(const Geometry&) const = default;
};

struct Size {
  int32_t width = 0;
  int32_t height = 0;

  bool operator==(const Size&) const = default;
};

struct Point {
  int32_t x = 0;
  int32_t y = 0;

  bool operator==(const Point&) const = default;
};

}  // namespace qel
