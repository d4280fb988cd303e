#pragma once
// The bitmap text is drawn into: premultiplied 8-bit B, G, R, A bytes (format id 87), top row first. Fills are
// aliased unless antialiasing is switched on; glyphs are antialiased in grey. Used on one thread at a time.
#include <cstdint>
#include <memory>

#include "QelPlatform/Text/TextTypes.h"

namespace qel::platform {

// The format id of the bitmap's pixels (8-bit BGRA).
inline constexpr int32_t kTextBitmapFormat = 87;
// Largest side and area of a bitmap; larger requests are clamped to them.
inline constexpr uint32_t kMaxTextBitmapSide = 32767;
inline constexpr uint64_t kMaxTextBitmapPixels = uint64_t{1} << 26;

class TextBitmap {
 public:
  ~TextBitmap();
  TextBitmap(const TextBitmap&) = delete;
  TextBitmap& operator=(const TextBitmap&) = delete;

  uint32_t GetWidth() const { return width_; }
  uint32_t GetHeight() const { return height_; }

  // Every pixel to the colour (straight alpha, components 0-1, clamped).
  void Clear(float red, float green, float blue, float alpha);
  void SetTransform(const TextMatrix& matrix);
  TextMatrix GetTransform() const;
  void SetAntialiasing(bool antialiased);
  // Colours are 0xAARRGGBB, straight alpha.
  void FillRectangle(float left, float top, float right, float bottom, uint32_t argb);
  void DrawGlyphRun(const GlyphRun& run, float baseline_x, float baseline_y, uint32_t argb);

  // Copies the pixels of the rectangle (the whole bitmap when null: left, top, width, height) into the buffer,
  // rows stride bytes apart. False, with nothing copied, when the rectangle leaves the bitmap, the stride is
  // shorter than a row or the buffer cannot hold the rows.
  bool CopyPixels(const int32_t* rect, uint32_t stride, uint64_t buffer_size, uint8_t* buffer);
  // The pixels as they are now, GetStride() bytes a row.
  const uint8_t* GetPixels();
  uint32_t GetStride() const;

  struct Impl;

 private:
  friend std::unique_ptr<TextBitmap> CreateTextBitmap(uint32_t, uint32_t);
  TextBitmap() = default;

  std::unique_ptr<Impl> impl_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

// The size a bitmap of the asked size is made at: 0 becomes 1, a side beyond kMaxTextBitmapSide is clamped to
// it and then the height so that the area stays within kMaxTextBitmapPixels.
void ClampTextBitmapSize(uint32_t* width, uint32_t* height);
// A transparent bitmap of the clamped size. Null, with one log line, when it cannot be made.
std::unique_ptr<TextBitmap> CreateTextBitmap(uint32_t width, uint32_t height);
// Makes the next bitmaps fail to be made (tests of the callers' failure path); false restores.
void SetTextBitmapFailureForTesting(bool fail);

}  // namespace qel::platform
