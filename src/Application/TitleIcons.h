#pragma once
// The pictures of the title row, drawn by the program: raw RGBA dumps, white on transparent, for the
// title-bar buttons (20 x 20) and the icons beside the file name (25 x 20).
#include <cstdint>
#include <vector>

namespace dravolith {

enum class TitleIcon {
  kClose,
  kMinimize,
  kMaximize,
  kImage2D,   // a square outline
  kCubeMap,   // an unfolded cross
  kVolume,    // a box seen from a corner
  kMipChain,  // a square with smaller ones behind it
  kStatus,    // a filled square
};

inline constexpr int32_t kButtonIconSize = 20;
inline constexpr int32_t kTitleIconWidth = 25;
inline constexpr int32_t kTitleIconHeight = 20;

// The dump: "WWAR", a zero word, width and height, then the texels.
std::vector<uint8_t> DrawTitleIcon(TitleIcon icon);

}  // namespace dravolith
