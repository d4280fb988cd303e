/*
 * Draws simple shapes into a block of RGBA bytes and packs the result for the image reader. Lines,
 * outlines and fills go through Set, which overwrites a texel, while discs, arcs and triangles go
 * through Blend, which mixes the colour in by coverage. Both drop points outside the picture, so a
 * shape may reach past the border. Blur replaces all the texels at once, so it softens only what
 * was drawn before it, and Dump copies the picture as it stands.
 */
#include "Common/PixelPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "QelGraphics/ImageIO/RawReader.h"

namespace dravolith {
namespace {

constexpr float kPi = 3.14159265f;

// Sign of the cross product: which side of the edge (x0, y0)-(x1, y1) the point lies on.
float EdgeSide(float x0, float y0, float x1, float y1, float px, float py) {
  // For the edge (0, 0)-(4, 0) the point (1, 2) gives 4 * 2 - 0 * 1 = 8 and (1, -2) gives -8; a
  // point on the line gives 0.
  return (x1 - x0) * (py - y0) - (y1 - y0) * (px - x0);
}

}  // namespace

// Negative sides count as 0. The sides must stay declared before texels_, whose size is computed
// from them; the zero bytes make a new picture fully transparent.
PixelPicture::PixelPicture(int32_t width, int32_t height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), texels_(size_t(width_) * height_ * 4, 0) {}

void PixelPicture::Set(int32_t x, int32_t y, PictureColor colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  // Four bytes a texel, rows one after another: in a picture 10 wide, (3, 2) begins at (2 * 10 +
  // 3) * 4 = 92.
  uint8_t* texel = &texels_[(size_t(y) * width_ + x) * 4];
  texel[0] = colour.r;
  texel[1] = colour.g;
  texel[2] = colour.b;
  texel[3] = colour.a;
}

PictureColor PixelPicture::Get(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
  const uint8_t* texel = &texels_[(size_t(y) * width_ + x) * 4];
  return {texel[0], texel[1], texel[2], texel[3]};
}

void PixelPicture::Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, PictureColor colour) {
  // The longer side sets the step count, so no step moves more than one texel along either axis
  // and the line has no gaps: (0, 0)-(4, 2) takes 4 steps with y at 0, 0, 1, 1, 2. A single point
  // has 0 steps, which must not be divided by.
  const int32_t steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  for (int32_t i = 0; i <= steps; ++i) {
    Set(x0 + (steps ? (x1 - x0) * i / steps : 0), y0 + (steps ? (y1 - y0) * i / steps : 0), colour);
  }
}

void PixelPicture::Outline(int32_t x, int32_t y, int32_t w, int32_t h, PictureColor colour) {
  Line(x, y, x + w - 1, y, colour);
  Line(x, y + h - 1, x + w - 1, y + h - 1, colour);
  Line(x, y, x, y + h - 1, colour);
  Line(x + w - 1, y, x + w - 1, y + h - 1, colour);
}

void PixelPicture::Fill(int32_t x, int32_t y, int32_t w, int32_t h, PictureColor colour) {
  for (int32_t row = y; row < y + h; ++row) {
    for (int32_t column = x; column < x + w; ++column) Set(column, row, colour);
  }
}

void PixelPicture::Blend(int32_t x, int32_t y, PictureColor colour, float coverage) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage <= 0.0f) return;
  uint8_t* texel = &texels_[(size_t(y) * width_ + x) * 4];
  // Colours are stored unmultiplied, hence the division by the resulting alpha. Opaque white at
  // coverage 0.5 over opaque black gives 127.5, rounded to 128, with alpha 255; over an empty
  // texel it stays 255 with alpha 128.
  const float alpha = std::min(coverage, 1.0f) * colour.a / 255.0f;
  const float below = texel[3] / 255.0f * (1.0f - alpha);
  const float out = alpha + below;
  // A transparent colour over an empty texel would otherwise divide 0 by 0.
  if (out <= 0.0f) return;
  const uint8_t source[3] = {colour.r, colour.g, colour.b};
  for (int c = 0; c < 3; ++c) {
    texel[c] = static_cast<uint8_t>(std::lround((source[c] * alpha + texel[c] * below) / out));
  }
  texel[3] = static_cast<uint8_t>(std::lround(out * 255.0f));
}

void PixelPicture::Disc(float cx, float cy, float radius, PictureColor colour) {
  for (int32_t y = 0; y < height_; ++y) {
    for (int32_t x = 0; x < width_; ++x) {
      const float distance = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      // Coverage is measured at the texel's centre: with radius 5 it is 1 up to distance 4.5, 0.5
      // at 5 and 0 from 5.5 on.
      Blend(x, y, colour, radius + 0.5f - distance);
    }
  }
}

void PixelPicture::Arc(float cx, float cy, float radius, float thickness, float from, float to, PictureColor colour) {
  const float half = thickness * 0.5f;
  for (int32_t y = 0; y < height_; ++y) {
    for (int32_t x = 0; x < width_; ++x) {
      // Rows count downwards, so dy is turned round to make angles grow counter-clockwise.
      const float dx = x + 0.5f - cx, dy = cy - (y + 0.5f);
      float angle = std::atan2(dy, dx);
      while (angle < from) angle += 2.0f * kPi;
      // atan2 answers within -pi to pi; the added turns let an arc cross that seam. From 3 to 4, a
      // texel at -2.5 becomes about 3.78 and is drawn.
      if (angle > to) continue;
      Blend(x, y, colour, half + 0.5f - std::fabs(std::hypot(dx, dy) - radius));
    }
  }
}

void PixelPicture::Triangle(float x0, float y0, float x1, float y1, float x2, float y2, PictureColor colour) {
  const float area = EdgeSide(x0, y0, x1, y1, x2, y2);
  // With all corners on one line every product below would be 0 and the whole picture would be
  // filled.
  if (area == 0.0f) return;
  for (int32_t y = 0; y < height_; ++y) {
    for (int32_t x = 0; x < width_; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      // Multiplying by the signed area makes the three values non-negative inside the triangle
      // whichever way round its corners are given.
      const float a = EdgeSide(x0, y0, x1, y1, px, py) * area, b = EdgeSide(x1, y1, x2, y2, px, py) * area,
                  c = EdgeSide(x2, y2, x0, y0, px, py) * area;
      if (a >= 0 && b >= 0 && c >= 0) Blend(x, y, colour, 1.0f);
    }
  }
}

void PixelPicture::Blur(int32_t radius) {
  if (radius <= 0) return;
  // The averages go to a second buffer, since writing in place would feed blurred texels into
  // their neighbours' sums.
  std::vector<uint8_t> blurred(texels_.size());
  for (int32_t y = 0; y < height_; ++y) {
    for (int32_t x = 0; x < width_; ++x) {
      int32_t sums[4] = {0, 0, 0, 0};
      int32_t count = 0;
      for (int32_t sy = std::max(0, y - radius); sy <= std::min(height_ - 1, y + radius); ++sy) {
        for (int32_t sx = std::max(0, x - radius); sx <= std::min(width_ - 1, x + radius); ++sx) {
          const uint8_t* texel = &texels_[(size_t(sy) * width_ + sx) * 4];
          for (int c = 0; c < 4; ++c) sums[c] += texel[c];
          // The window is cut at the border, so the divisor is the number of texels really summed:
          // with radius 1 a corner averages 4 and an inner texel 9.
          ++count;
        }
      }
      for (int c = 0; c < 4; ++c) blurred[(size_t(y) * width_ + x) * 4 + c] = static_cast<uint8_t>(sums[c] / count);
    }
  }
  texels_.swap(blurred);
}

std::vector<uint8_t> PixelPicture::Dump() const {
  std::vector<uint8_t> block(qel::kRawDataHeaderSize + texels_.size());
  const uint32_t header[4] = {qel::kRawDataMagic, 0, uint32_t(width_), uint32_t(height_)};
  for (int word = 0; word < 4; ++word) {
    // Lowest byte first whatever the machine's own order: a width of 300 is written as 2C 01 00
    // 00.
    for (int byte = 0; byte < 4; ++byte) block[word * 4 + byte] = uint8_t(header[word] >> (8 * byte));
  }
  std::copy(texels_.begin(), texels_.end(), block.begin() + qel::kRawDataHeaderSize);
  return block;
}

}  // namespace dravolith
