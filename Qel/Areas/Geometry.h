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

inline bool IsEmptyRect(const Geometry& g) { return g.width <= 0 || g.height <= 0; }

// The overlap, computed in 64 bits; empty (0 x 0 at the origin) when the rectangles do not meet.
inline Geometry Intersection(const Geometry& a, const Geometry& b) {
  const int64_t left = a.x > b.x ? a.x : b.x;
  const int64_t top = a.y > b.y ? a.y : b.y;
  const int64_t a_right = int64_t{a.x} + a.width, b_right = int64_t{b.x} + b.width;
  const int64_t a_bottom = int64_t{a.y} + a.height, b_bottom = int64_t{b.y} + b.height;
  const int64_t right = a_right < b_right ? a_right : b_right;
  const int64_t bottom = a_bottom < b_bottom ? a_bottom : b_bottom;
  if (right <= left || bottom <= top || IsEmptyRect(a) || IsEmptyRect(b)) return {};
  return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
          static_cast<int32_t>(bottom - top)};
}

inline bool Overlaps(const Geometry& a, const Geometry& b) { return !IsEmptyRect(Intersection(a, b)); }

// The smallest rectangle holding both; an empty rectangle adds nothing. Sizes beyond the int range are
// cut at its end.
inline Geometry BoundingUnion(const Geometry& a, const Geometry& b) {
  if (IsEmptyRect(a)) return IsEmptyRect(b) ? Geometry{} : b;
  if (IsEmptyRect(b)) return a;
  const int64_t left = a.x < b.x ? a.x : b.x;
  const int64_t top = a.y < b.y ? a.y : b.y;
  const int64_t a_right = int64_t{a.x} + a.width, b_right = int64_t{b.x} + b.width;
  const int64_t a_bottom = int64_t{a.y} + a.height, b_bottom = int64_t{b.y} + b.height;
  const int64_t width = (a_right > b_right ? a_right : b_right) - left;
  const int64_t height = (a_bottom > b_bottom ? a_bottom : b_bottom) - top;
  constexpr int64_t kMax = INT32_MAX;
  return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(width < kMax ? width : kMax),
          static_cast<int32_t>(height < kMax ? height : kMax)};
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
