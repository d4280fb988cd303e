#pragma once
// A small RGBA picture drawn by the program and handed out as a raw RGBA dump block ("WWAR", a zero word,
// width and height, then the texels), the form the toolkit turns into textures.
#include <cstdint>
#include <vector>

namespace dravolith {

struct PictureColor {
  uint8_t r = 255, g = 255, b = 255, a = 255;
};

class PixelPicture {
 public:
  PixelPicture(int32_t width, int32_t height);

  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  // Texels outside the picture are skipped.
  void Set(int32_t x, int32_t y, PictureColor colour = {});
  PictureColor Get(int32_t x, int32_t y) const;
  void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, PictureColor colour = {});
  void Outline(int32_t x, int32_t y, int32_t w, int32_t h, PictureColor colour = {});
  void Fill(int32_t x, int32_t y, int32_t w, int32_t h, PictureColor colour = {});
  // A disc with a one-texel soft edge, blended over what is there.
  void Disc(float cx, float cy, float radius, PictureColor colour);
  // A ring of the given thickness from angle `from` to `to` (radians, counter-clockwise from +x, y up).
  void Arc(float cx, float cy, float radius, float thickness, float from, float to, PictureColor colour = {});
  // A filled triangle.
  void Triangle(float x0, float y0, float x1, float y1, float x2, float y2, PictureColor colour = {});
  // A box blur of the given radius over every channel.
  void Blur(int32_t radius);
  // The texels, R, G, B, A, top row first.
  const std::vector<uint8_t>& GetTexels() const { return texels_; }
  std::vector<uint8_t>& GetTexels() { return texels_; }
  std::vector<uint8_t> Dump() const;

 private:
  void Blend(int32_t x, int32_t y, PictureColor colour, float coverage);

  int32_t width_, height_;
  std::vector<uint8_t> texels_;
};

}  // namespace dravolith
