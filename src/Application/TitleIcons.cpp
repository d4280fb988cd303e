#include "Application/TitleIcons.h"

#include <algorithm>
#include <cstdlib>

#include "QelGraphics/ImageIO/RawReader.h"

namespace dravolith {
namespace {

class Picture {
 public:
  Picture(int32_t width, int32_t height) : width_(width), height_(height), texels_(size_t(width) * height * 4, 0) {}

  void Set(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* texel = &texels_[(size_t(y) * width_ + x) * 4];
    texel[0] = texel[1] = texel[2] = texel[3] = 255;
  }
  void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int32_t i = 0; i <= steps; ++i) {
      Set(x0 + (steps ? (x1 - x0) * i / steps : 0), y0 + (steps ? (y1 - y0) * i / steps : 0));
    }
  }
  void Outline(int32_t x, int32_t y, int32_t w, int32_t h) {
    Line(x, y, x + w - 1, y);
    Line(x, y + h - 1, x + w - 1, y + h - 1);
    Line(x, y, x, y + h - 1);
    Line(x + w - 1, y, x + w - 1, y + h - 1);
  }
  void Fill(int32_t x, int32_t y, int32_t w, int32_t h) {
    for (int32_t row = y; row < y + h; ++row) Line(x, row, x + w - 1, row);
  }
  std::vector<uint8_t> Dump() const {
    std::vector<uint8_t> block(qel::kRawDataHeaderSize + texels_.size());
    const uint32_t header[4] = {qel::kRawDataMagic, 0, uint32_t(width_), uint32_t(height_)};
    for (int word = 0; word < 4; ++word) {
      for (int byte = 0; byte < 4; ++byte) block[word * 4 + byte] = uint8_t(header[word] >> (8 * byte));
    }
    std::copy(texels_.begin(), texels_.end(), block.begin() + qel::kRawDataHeaderSize);
    return block;
  }

 private:
  int32_t width_, height_;
  std::vector<uint8_t> texels_;
};

}  // namespace

std::vector<uint8_t> DrawTitleIcon(TitleIcon icon) {
  const bool button = icon == TitleIcon::kClose || icon == TitleIcon::kMinimize || icon == TitleIcon::kMaximize;
  Picture p(button ? kButtonIconSize : kTitleIconWidth, button ? kButtonIconSize : kTitleIconHeight);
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
      p.Outline(4, 6, 11, 11);
      p.Outline(15, 10, 6, 6);
      p.Outline(21, 13, 3, 3);
      break;
    case TitleIcon::kStatus: p.Fill(8, 5, 10, 10); break;
  }
  return p.Dump();
}

}  // namespace dravolith
