#pragma once
// The tool bar's pictures, drawn by the program as raw RGBA dumps: coloured discs for the channel buttons,
// squares for filtering, fit and actual size, the grid and checkerboard, arc arrows for the quarter turns,
// and the sRGB and gamma buttons' words, laid out once with the toolkit's text engine.
#include <cstdint>
#include <vector>

namespace dravolith {

enum class ToolBarPicture {
  kAllChannels,      // 30 x 31
  kRedChannel,       // 31 x 31
  kGreenChannel,     // 31 x 31
  kBlueChannel,      // 31 x 31
  kAlphaChannel,     // 31 x 30
  kFilterNearest,    // 30 x 30
  kFilterLinear,     // 30 x 30
  kFitToCanvas,      // 30 x 30
  kActualSize,       // 30 x 30
  kGridHidden,       // 30 x 30
  kGridShown,        // 30 x 30
  kBackground,       // 30 x 30
  kSrgbToggleable,   // 49 x 30, "srgb input" in dark grey
  kSrgbForcedOn,     // 49 x 30, the same in near-black
  kRawData,          // 49 x 30, "raw data" in dark grey
  kGammaForcedOn,    // 48 x 30, "display gamma" in near-black
  kGammaToggleable,  // 48 x 30, the same in dark grey
  kGammaNoImage,     // 49 x 31, "gamma" in dark grey
  kRotateCounterClockwise,  // 32 x 32
  kRotateClockwise,         // 32 x 32
  kCount,
};

inline constexpr uint8_t kPictureDarkGrey = 78;
inline constexpr uint8_t kPictureNearBlack = 10;

// A dump block; an empty block for kCount.
std::vector<uint8_t> DrawToolBarPicture(ToolBarPicture picture);

}  // namespace dravolith
