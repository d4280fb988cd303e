#pragma once
// The controls' built-in pictures: raw RGBA dump blocks drawn at build time (tools/control-pictures), white
// shapes with anti-aliased alpha that are tinted when drawn, the 64 x 64 button faces and the item list's icons.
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
// The item list's row icons: a 16 x 13 grip of three bars and a 16 x 16 edit square (white shapes), and a
// 24 x 16 opaque black and white drag-out checkerboard.
extern const RawPicture kItemGripPicture;
extern const RawPicture kItemDragOutPicture;
extern const RawPicture kItemEditPicture;
// The colour wheel: the 131 x 131 hue disc, its 16 x 16 marker ring and the 20 x 20 reset arrow.
extern const RawPicture kColorWheelPicture;
extern const RawPicture kColorWheelMarkerPicture;
extern const RawPicture kColorWheelResetPicture;
// The 7 x 7 knot dot of the curve editor.
extern const RawPicture kCurveKnotPicture;

}  // namespace qel
