#pragma once
// The text render target over a text bitmap in memory: premultiplied BGRA pixels, top row first, that the text
// engine copies out and uploads. A resize takes effect at the next BeginDraw, when the bitmap is made again
// and its pixels are lost; until then drawing does nothing.
#include <atomic>
#include <cstdint>
#include <memory>

#include "Qel/Text/DrawingEffect.h"
#include "Qel/Text/RenderTarget.h"
#include "QelPlatform/Text/TextBitmap.h"

namespace qel {

class RenderTargetD2D;

// What a layout hands back to the target while it draws: the target, and the effect for ranges without one.
struct DrawingContext {
  RenderTargetD2D* target = nullptr;
  DrawingEffect* default_effect = nullptr;
};

class RenderTargetD2D : public RenderTarget {
 public:
  uint32_t AddRef() override;
  // Deletes the target when the count reaches 0.
  uint32_t Release() override;

  bool IsPixelSnappingDisabled(void* context) override { return false; }
  platform::TextMatrix GetCurrentTransform(void* context) override;
  float GetPixelsPerDip(void* context) override { return 1.0f; }
  // Draws in the effect's colour, or the context's default effect where the range has none; false, drawing
  // nothing, when there is neither.
  bool DrawGlyphRun(void* context, float baseline_x, float baseline_y, const platform::GlyphRun& run,
                    platform::TextEffect* effect) override;
  bool DrawUnderline(void* context, float baseline_x, float baseline_y, const platform::TextDecoration& underline,
                     platform::TextEffect* effect) override;
  bool DrawStrikethrough(void* context, float baseline_x, float baseline_y,
                         const platform::TextDecoration& strikethrough, platform::TextEffect* effect) override;

  // Makes the bitmap again when a resize is pending, then sets the identity transform.
  void BeginDraw() override;
  bool EndDraw() override;
  void Clear(const Color& color) override;
  // 0 becomes 1; nothing when that is the current size, else the bitmap is made at the next BeginDraw.
  void Resize(uint32_t width, uint32_t height) override;
  SizeU GetSize() const override { return {width_, height_}; }
  uint32_t GetWidth() const override { return width_; }
  uint32_t GetHeight() const override { return height_; }
  void SetTransform(const platform::TextMatrix& matrix) override;
  void GetTransform(platform::TextMatrix* matrix) const override;
  // On: antialiased fills; off: aliased.
  void SetAntialiasing(bool antialiased) override;
  // Draws the layout with no default effect; a null layout draws nothing.
  void DrawTextLayout(const platform::TextLayout* layout, float x, float y) override;
  // Without an effect nothing is drawn.
  void FillRectangle(const RectF& rect, DrawingEffect* effect) override;
  // The pixels of the rectangle (left, top, width, height; null for all) into the buffer, rows stride bytes apart.
  bool CopyPixels(const int32_t* rect, uint32_t stride, uint32_t buffer_size, uint8_t* buffer);

  // The bitmap drawn into; null while a resize is pending.
  platform::TextBitmap* GetBitmap() const { return pending_ ? nullptr : bitmap_.get(); }

 private:
  friend bool CreateRenderTargetD2D(RenderTargetD2D** target);
  RenderTargetD2D() = default;
  ~RenderTargetD2D() override = default;

  // Makes the bitmap at the stored size; the process cannot draw text without one, so failing ends it.
  void CreateTarget();
  bool DrawDecoration(void* context, float baseline_x, float baseline_y, const platform::TextDecoration& line,
                      platform::TextEffect* effect);

  std::atomic<uint32_t> count_{0};
  bool pending_ = true;
  std::unique_ptr<platform::TextBitmap> bitmap_;
  uint32_t width_ = 18;
  uint32_t height_ = 18;
};

// Makes an 18 x 18 target holding one reference for the caller.
bool CreateRenderTargetD2D(RenderTargetD2D** target);

}  // namespace qel
