#pragma once
// The colour-grading section's built-in pictures, drawn by the program as raw RGBA dumps in white so that
// the tint they are drawn with gives their colour: the thumbnails' view marker, the reset buttons' arrow
// and the link toggles' chain.
#include <cstdint>
#include <vector>

namespace dravolith {

inline constexpr int32_t kGradeMarkerSize = 16;
inline constexpr int32_t kGradeResetSize = 20;
inline constexpr int32_t kGradeLinkSize = 24;

// A triangle filling the top-left half of the picture, opaque white, the rest clear.
std::vector<uint8_t> DrawGradeMarkerPicture();
// A ring three quarters round with an arrow head.
std::vector<uint8_t> DrawGradeResetPicture();
// Two interlocked links on the diagonal.
std::vector<uint8_t> DrawGradeLinkPicture();

}  // namespace dravolith
