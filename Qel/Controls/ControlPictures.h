#pragma once
// The controls' built-in pictures: raw RGBA dump blocks drawn at build time (tools/control-pictures), white
// shapes with anti-aliased alpha that are tinted when drawn, and the 64 x 64 button faces.
#include <cstddef>
#include <cstdint>

namespace qel {

struct RawPicture {
  const uint8_t* block;
  size_t size;
};

// Button faces, 64 x 64, with a 6-pixel nine-slice border: normal, prelight, pressed, disabled.
extern const RawPicture kButtonNormalPicture;
extern const RawPicture kButtonPrelightPicture;
extern const RawPicture kButtonPressedPicture;
extern const RawPicture kButtonDisabledPicture;
// 16 x 16 white shapes.
extern const RawPicture kTickPicture;
extern const RawPicture kRadioDiscPicture;
extern const RawPicture kRadioDotPicture;

}  // namespace qel
