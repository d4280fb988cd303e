/*
 * Draws each tool bar picture from simple shapes or rendered words and returns it as a dump block.
 * DrawToolBarPicture picks the case, builds a PixelPicture of that button's size and dumps it.
 * Helpers cover the designs that several buttons share, so related buttons differ just in colour,
 * blur or direction. No state is kept between calls.
 */
#include "Panels/ToolBarPictures.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Common/PixelPicture.h"
#include "Qel/Text/TextEditor.h"
#include "QelCore/Color.h"

namespace dravolith {
namespace {

constexpr float kHalfPi = 1.5707963f;
constexpr PictureColor kRed{220, 40, 40, 255}, kGreen{40, 190, 60, 255}, kBlue{50, 90, 230, 255};
constexpr PictureColor kGrey{110, 110, 110, 255}, kBlack{0, 0, 0, 255}, kWhite{255, 255, 255, 255};
constexpr PictureColor kDarkGrey{kPictureDarkGrey, kPictureDarkGrey, kPictureDarkGrey, 255};
constexpr PictureColor kNearBlack{kPictureNearBlack, kPictureNearBlack, kPictureNearBlack, 255};
// Two lines of the words fill the 30 rows of the picture: a line is ceil(11 x 1.33) = 15 rows high.
constexpr float kWordPixels = 11.0f;

// Three discs in a row, overlapping, centred in the picture.
PixelPicture ThreeDiscs(int32_t width, int32_t height, PictureColor left, PictureColor middle, PictureColor right) {
  PixelPicture p(width, height);
  const float cy = height * 0.5f, cx = width * 0.5f, radius = 7.0f;
  // Centres 8 apart with radius 7 make neighbours overlap by 6 pixels. In a picture 30 wide the
  // discs reach from 0 to 30, so a larger radius or spacing would be cut off at the sides.
  p.Disc(cx - 8.0f, cy, radius, left);
  p.Disc(cx, cy, radius, middle);
  p.Disc(cx + 8.0f, cy, radius, right);
  return p;
}

// Red, black, blue and green quarters.
PixelPicture FourSquares() {
  PixelPicture p(30, 30);
  // Four 10 by 10 squares meet at (15, 15) and leave a border of 5 pixels on each side, which
  // gives the blurred variant room to spread.
  p.Fill(5, 5, 10, 10, kRed);
  p.Fill(15, 5, 10, 10, kBlack);
  p.Fill(5, 15, 10, 10, kBlue);
  p.Fill(15, 15, 10, 10, kGreen);
  return p;
}

PixelPicture ArcArrow(bool clockwise) {
  PixelPicture p(32, 32);
  const float cx = 16.0f, cy = 16.0f, radius = 9.0f;
  // Three quarters of a ring with the gap at the top right, the head at the end it turns towards.
  p.Arc(cx, cy, radius, 3.0f, kHalfPi * 0.5f, kHalfPi * 3.5f);
  // An eighth of a turn or seven eighths, the same two angles the arc was drawn between. The
  // head's centre thus lies at about (22.4, 9.6) for clockwise and (22.4, 22.4) for
  // counterclockwise.
  const float end = clockwise ? kHalfPi * 0.5f : kHalfPi * 3.5f;
  const float ex = cx + radius * std::cos(end), ey = cy - radius * std::sin(end);
  // The tangent in the direction of travel, in picture coordinates (y down).
  const float sign = clockwise ? 1.0f : -1.0f;
  // For clockwise at an eighth of a turn this gives about (0.71, 0.71), right and down; for
  // counterclockwise at seven eighths it gives (0.71, -0.71), right and up.
  const float tx = sign * std::sin(end), ty = sign * std::cos(end);
  // The tangent turned by a quarter, so the head's tip lies 5 pixels ahead of the arc's end and
  // its base is 10 pixels wide across the stroke.
  const float nx = -ty, ny = tx;
  p.Triangle(ex + tx * 5.0f, ey + ty * 5.0f, ex + nx * 5.0f, ey + ny * 5.0f, ex - nx * 5.0f, ey - ny * 5.0f, kWhite);
  return p;
}

// The words in one colour, centred, each line of `text` on a line of its own.
PixelPicture Words(int32_t width, int32_t height, const std::string& text, PictureColor colour) {
  PixelPicture p(width, height);
  qel::TextEditor editor;
  editor.SetBackgroundEnabled(false);
  editor.SetTextColor(qel::Color(0xffffffffu));
  editor.SetFontSize(kWordPixels);
  editor.SetTextAlignmentCenter();
  editor.SetParagraphAlignmentCenter();
  editor.SetLayoutSize(width, height);
  editor.SetText(text);
  editor.Render();
  // The rendered target may differ in size from the layout, so the stride comes from the target
  // and the loops below stop at the smaller of the two sizes.
  const qel::SizeU size = editor.GetTargetSize();
  // Nothing was rendered: the picture goes back without words but at its full size.
  if (size.width == 0 || size.height == 0) return p;
  const uint32_t stride = size.width * 4;
  std::vector<uint8_t> pixels(size_t{stride} * size.height, 0);
  editor.CopyPixels(stride, static_cast<uint32_t>(pixels.size()), pixels.data());
  // White ink: its alpha is the coverage; the colour is the picture's own.
  for (int32_t y = 0; y < std::min<int32_t>(height, size.height); ++y) {
    for (int32_t x = 0; x < std::min<int32_t>(width, size.width); ++x) {
      // Four bytes per pixel with alpha last: at stride 196, pixel (2, 1) has its alpha at 196 + 8
      // + 3 = 207.
      const uint8_t coverage = pixels[size_t(y) * stride + size_t(x) * 4 + 3];
      // Coverage becomes the alpha, which keeps the letters' edges smooth; pixels without ink are
      // left untouched.
      if (coverage) p.Set(x, y, {colour.r, colour.g, colour.b, coverage});
    }
  }
  return p;
}

}  // namespace

std::vector<uint8_t> DrawToolBarPicture(ToolBarPicture picture) {
  switch (picture) {
    case ToolBarPicture::kAllChannels: return ThreeDiscs(30, 31, kRed, kGreen, kBlue).Dump();
    case ToolBarPicture::kRedChannel: return ThreeDiscs(31, 31, kRed, kGrey, kGrey).Dump();
    case ToolBarPicture::kGreenChannel: return ThreeDiscs(31, 31, kGrey, kGreen, kGrey).Dump();
    case ToolBarPicture::kBlueChannel: return ThreeDiscs(31, 31, kGrey, kGrey, kBlue).Dump();
    case ToolBarPicture::kAlphaChannel: return ThreeDiscs(31, 30, kBlack, kGrey, kWhite).Dump();
    case ToolBarPicture::kFilterNearest: return FourSquares().Dump();
    case ToolBarPicture::kFilterLinear: {
      PixelPicture p = FourSquares();
      p.Blur(3);
      return p.Dump();
    }
    case ToolBarPicture::kFitToCanvas: {
      PixelPicture p(30, 30);
      p.Fill(10, 10, 10, 10);
      for (int32_t corner = 0; corner < 4; ++corner) {
        // The low bit of the corner picks left or right and the high bit top or bottom: corner 1
        // is (26, 3). The signs below point each 5-pixel arm inwards, here to x 21 and y 8.
        const int32_t x = corner % 2 ? 26 : 3, y = corner / 2 ? 26 : 3;
        const int32_t dx = corner % 2 ? -1 : 1, dy = corner / 2 ? -1 : 1;
        p.Line(x, y, x + 5 * dx, y);
        p.Line(x, y, x, y + 5 * dy);
      }
      return p.Dump();
    }
    case ToolBarPicture::kActualSize: {
      PixelPicture p(30, 30);
      p.Fill(9, 9, 12, 12);
      // Four 2 by 2 dots, each 4 pixels away from the middle square and 3 from the picture's edge.
      p.Fill(14, 3, 2, 2);
      p.Fill(14, 25, 2, 2);
      p.Fill(3, 14, 2, 2);
      p.Fill(25, 14, 2, 2);
      return p.Dump();
    }
    case ToolBarPicture::kGridHidden: {
      PixelPicture p(30, 30);
      // Lines fall at 4, 11, 18 and 25, so the outermost ones close the grid into three by three
      // cells.
      for (int32_t line = 0; line < 4; ++line) {
        p.Line(4 + line * 7, 4, 4 + line * 7, 25, kDarkGrey);
        p.Line(4, 4 + line * 7, 25, 4 + line * 7, kDarkGrey);
      }
      return p.Dump();
    }
    case ToolBarPicture::kGridShown: {
      PixelPicture p(30, 30);
      p.Outline(4, 4, 22, 22);
      return p.Dump();
    }
    case ToolBarPicture::kBackground: {
      PixelPicture p(30, 30);
      for (int32_t cell = 0; cell < 25; ++cell) {
        // Row plus column decides the shade: cell 7 is row 1, column 2, and the odd sum 3 gives
        // the lighter one. Five cells of 6 pixels fill the 30 exactly.
        const PictureColor shade = (cell / 5 + cell % 5) % 2 ? PictureColor{78, 78, 78, 255} : PictureColor{51, 51, 51, 255};
        p.Fill(cell % 5 * 6, cell / 5 * 6, 6, 6, shade);
      }
      return p.Dump();
    }
    // The toggleable and forced-on buttons share their words and size, so the shade alone tells
    // them apart.
    case ToolBarPicture::kSrgbToggleable: return Words(49, 30, "srgb\ninput", kDarkGrey).Dump();
    case ToolBarPicture::kSrgbForcedOn: return Words(49, 30, "srgb\ninput", kNearBlack).Dump();
    case ToolBarPicture::kRawData: return Words(49, 30, "raw\ndata", kDarkGrey).Dump();
    case ToolBarPicture::kGammaForcedOn: return Words(48, 30, "display\ngamma", kNearBlack).Dump();
    case ToolBarPicture::kGammaToggleable: return Words(48, 30, "display\ngamma", kDarkGrey).Dump();
    case ToolBarPicture::kGammaNoImage: return Words(49, 31, "gamma", kDarkGrey).Dump();
    case ToolBarPicture::kRotateCounterClockwise: return ArcArrow(false).Dump();
    case ToolBarPicture::kRotateClockwise: return ArcArrow(true).Dump();
    case ToolBarPicture::kCount: break;
  }
  // Reached for kCount and for values outside the enumeration; callers get an empty vector, not a
  // blank picture.
  return {};
}

}  // namespace dravolith
