#pragma once
// Text layer tests: a renderer that draws a layout into a text bitmap in the colours of its ranges, and the
// ink found in premultiplied BGRA pixels.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QelPlatform/Text/TextBitmap.h"
#include "QelPlatform/Text/TextFormat.h"
#include "QelPlatform/Text/TextLayout.h"
#include "QelPlatform/Text/TextTypes.h"

namespace qel::test {

// A counted colour; created with one reference.
class ColorEffect : public platform::TextEffect {
 public:
  explicit ColorEffect(uint32_t argb) : argb_(argb) {}
  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override {
    const uint32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }
  uint32_t argb() const { return argb_; }

 private:
  ~ColorEffect() override = default;
  uint32_t count_ = 1;
  uint32_t argb_;
};

// Draws glyphs in the range's colour, else opaque white; decorations likewise.
class BitmapRenderer : public platform::TextRenderer {
 public:
  explicit BitmapRenderer(platform::TextBitmap& bitmap) : bitmap_(bitmap) {}
  bool IsPixelSnappingDisabled(void*) override { return false; }
  platform::TextMatrix GetCurrentTransform(void*) override { return bitmap_.GetTransform(); }
  float GetPixelsPerDip(void*) override { return 1; }
  bool DrawGlyphRun(void*, float x, float y, const platform::GlyphRun& run, platform::TextEffect* effect) override {
    bitmap_.DrawGlyphRun(run, x, y, ColorOf(effect));
    return true;
  }
  bool DrawUnderline(void*, float x, float y, const platform::TextDecoration& line,
                     platform::TextEffect* effect) override {
    bitmap_.FillRectangle(x, y + line.offset, x + line.width, y + line.offset + line.thickness, ColorOf(effect));
    return true;
  }
  bool DrawStrikethrough(void* context, float x, float y, const platform::TextDecoration& line,
                         platform::TextEffect* effect) override {
    return DrawUnderline(context, x, y, line, effect);
  }

 private:
  static uint32_t ColorOf(platform::TextEffect* effect) {
    return effect ? static_cast<ColorEffect*>(effect)->argb() : 0xFFFFFFFFu;
  }
  platform::TextBitmap& bitmap_;
};

// The box holding every pixel whose alpha is above the threshold; empty (right <= left) without ink.
struct Ink {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left; }
  float center_x() const { return (left + right) / 2.0f; }
  float center_y() const { return (top + bottom) / 2.0f; }
};

inline Ink FindInk(platform::TextBitmap& bitmap, int threshold = 0) {
  const uint8_t* pixels = bitmap.GetPixels();
  const uint32_t stride = bitmap.GetStride();
  Ink ink{1 << 30, 1 << 30, -1, -1};
  for (uint32_t y = 0; y < bitmap.GetHeight(); ++y) {
    for (uint32_t x = 0; x < bitmap.GetWidth(); ++x) {
      if (pixels[y * stride + x * 4 + 3] > threshold) {
        ink.left = std::min<int>(ink.left, static_cast<int>(x));
        ink.top = std::min<int>(ink.top, static_cast<int>(y));
        ink.right = std::max<int>(ink.right, static_cast<int>(x) + 1);
        ink.bottom = std::max<int>(ink.bottom, static_cast<int>(y) + 1);
      }
    }
  }
  if (ink.right < 0) return Ink{};
  return ink;
}

// A format of the toolkit's family at a size in pixels, with uniform line spacing when a height is given.
inline platform::TextFormat MakeTextFormat(float size, float line_height = 0, float baseline = 0,
                                           const std::u16string& family = u"Segoe UI") {
  std::optional<platform::TextFormat> format =
      platform::CreateTextFormat(family, platform::FONT_WEIGHT_NORMAL, platform::FONT_STYLE_NORMAL,
                                 platform::FONT_STRETCH_NORMAL, size, u"en-us");
  if (line_height > 0) format->SetLineSpacing({platform::LINE_SPACING_METHOD_UNIFORM, line_height, baseline});
  return *format;
}

// Draws the layout at the origin into a new transparent bitmap of the given size.
inline std::unique_ptr<platform::TextBitmap> DrawToBitmap(const platform::TextLayout& layout, uint32_t width,
                                                          uint32_t height, float x = 0, float y = 0) {
  std::unique_ptr<platform::TextBitmap> bitmap = platform::CreateTextBitmap(width, height);
  BitmapRenderer renderer(*bitmap);
  layout.Draw(nullptr, renderer, x, y);
  return bitmap;
}

}  // namespace qel::test
