#pragma once
// The viewer's window icon, drawn by the program itself: a dark tile holding a colour ramp under a
// magnifier ring, the picture of icon resource 101.
#include <cstdint>
#include <vector>

namespace dravolith {

inline constexpr uint32_t kApplicationIconId = 101;
inline constexpr int32_t kApplicationIconSize = 32;

// size x size 32-bit ARGB pixels, rows from the top.
std::vector<uint32_t> DrawApplicationIcon(int32_t size);

}  // namespace dravolith
