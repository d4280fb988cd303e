/*
 * Draws each title-row icon with a few lines, outlines or fills on a fresh PixelPicture and
 * returns its dump; nothing is kept between calls.
 */
#include "Application/TitleIcons.h"

#include "Common/PixelPicture.h"

namespace dravolith {

std::vector<uint8_t> DrawTitleIcon(TitleIcon icon) {
  // The three window buttons get the square 20 x 20 picture, the other icons the wider 25 x 20
  // one.
  const bool button = icon == TitleIcon::kClose || icon == TitleIcon::kMinimize || icon == TitleIcon::kMaximize;
  PixelPicture p(button ? kButtonIconSize : kTitleIconWidth, button ? kButtonIconSize : kTitleIconHeight);
  switch (icon) {
    case TitleIcon::kClose:
      p.Line(5, 5, 14, 14);
      p.Line(5, 14, 14, 5);
      break;
    case TitleIcon::kMinimize: p.Line(5, 14, 14, 14); break;
    case TitleIcon::kMaximize: p.Outline(5, 5, 10, 10); break;
    case TitleIcon::kImage2D: p.Outline(6, 3, 14, 14); break;
    case TitleIcon::kCubeMap:
      p.Outline(9, 2, 6, 6);
      p.Outline(3, 7, 18, 6);
      p.Outline(9, 12, 6, 6);
      break;
    case TitleIcon::kVolume:
      p.Outline(5, 7, 11, 11);
      p.Line(5, 7, 9, 3);
      p.Line(15, 7, 19, 3);
      p.Line(15, 17, 19, 13);
      p.Line(9, 3, 19, 3);
      p.Line(19, 3, 19, 13);
      break;
    case TitleIcon::kMipChain:
      // Each square starts where the last one ends: 4 + 11 = 15, 15 + 6 = 21, and 21 + 3 = 24
      // still fits the width of 25.
      p.Outline(4, 6, 11, 11);
      p.Outline(15, 10, 6, 6);
      p.Outline(21, 13, 3, 3);
      break;
    case TitleIcon::kStatus: p.Fill(8, 5, 10, 10); break;
  }
  return p.Dump();
}

}  // namespace dravolith
