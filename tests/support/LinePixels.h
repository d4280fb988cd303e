#pragma once
// Which pixels a one-pixel line of the engine lights on an 8 x 8 target (end points in pixels, origin at
// the top left), the same table for every interface: lines on pixel edges (a list's row separators, a
// menu's rules) must land on the same row or column everywhere, or the window differs there.
#include <cstdint>
#include <functional>
#include <string>

namespace qel::test {

struct LinePixelCase {
  const char* what;
  float x0, y0, x1, y1;
  // Row by row, '#' for a lit pixel.
  const char* rows[8];
};

inline constexpr LinePixelCase kLinePixelCases[] = {
    {"horizontal, on a pixel edge", 1, 3, 6, 3,
     {"........", "........", "........", ".#####..", "........", "........", "........", "........"}},
    {"horizontal, drawn right to left", 6, 3, 1, 3,
     {"........", "........", "........", ".#####..", "........", "........", "........", "........"}},
    {"horizontal, through pixel centres", 1, 5.5f, 6, 5.5f,
     {"........", "........", "........", "........", "........", ".#####..", "........", "........"}},
    {"vertical, on a pixel edge", 2, 1, 2, 6,
     {"........", ".#......", ".#......", ".#......", ".#......", ".#......", "........", "........"}},
    {"vertical, through pixel centres", 4.5f, 1, 4.5f, 6,
     {"........", "....#...", "....#...", "....#...", "....#...", "....#...", "........", "........"}},
};

// The lit pixels as rows like the table's, from a test of whether pixel (x, y) is lit.
inline std::string LitRows(const std::function<bool(int32_t, int32_t)>& lit) {
  std::string rows;
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) rows += lit(x, y) ? '#' : '.';
    rows += '\n';
  }
  return rows;
}

inline std::string ExpectedRows(const LinePixelCase& c) {
  std::string rows;
  for (const char* row : c.rows) rows += std::string(row) + '\n';
  return rows;
}

}  // namespace qel::test
