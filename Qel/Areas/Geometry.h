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

// Left and top edges inside, right and bottom edges outside; the sums in 64 bits, so a rectangle reaching
// past the end of the range holds the points up to it.
inline bool Contains(const Geometry& g, int32_t x, int32_t y) {
  return x >= g.x && y >= g.y && int64_t{x} < int64_t{g.x} + g.width && int64_t{y} < int64_t{g.y} + g.height;
}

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
