/*
 * Turns a text layout's drawing calls into fills and glyph runs on a memory bitmap. DrawTextLayout
 * hands this object to the layout as its renderer, and the layout calls back into the glyph and
 * decoration methods, which pick a colour from the effect. Resize only records the size and sets
 * pending_; BeginDraw then makes the new bitmap. Until that happens bitmap_ may be null or of the
 * old size, so each method that touches it checks pending_ first.
 */
#include "Qel/Text/RenderTargetD2D.h"

#include <cstdlib>

#include "QelCore/OutputDevice.h"

namespace qel {
namespace {

constexpr int kMessageBoxOk = 0;
constexpr int kMessageBoxErrorIcon = 6;

// Text is drawn on every frame of every window: without a bitmap the program cannot go on. The failure is
// reported as one (the exit code is not 0).
[[noreturn]] void ExitWithError(const char* text) {
  ShowMessageBox(nullptr, "Error", kMessageBoxOk, kMessageBoxErrorIcon, 0, "%s", text);
  std::exit(EXIT_FAILURE);
}

// The range's effect, else the context's default.
const DrawingEffect* EffectFor(void* context, platform::TextEffect* effect) {
  // The cast is unchecked: effects set on a layout drawn here must be DrawingEffect objects.
  if (effect) return static_cast<const DrawingEffect*>(effect);
  return context ? static_cast<DrawingContext*>(context)->default_effect : nullptr;
}

}  // namespace

// The count starts at 0, so AddRef comes before the target is handed out. A null argument is the
// only case that returns false, as a failed bitmap ends the process.
bool CreateRenderTargetD2D(RenderTargetD2D** target) {
  if (!target) return false;
  auto* made = new RenderTargetD2D;
  made->AddRef();
  made->CreateTarget();
  *target = made;
  return true;
}

uint32_t RenderTargetD2D::AddRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t RenderTargetD2D::Release() {
  const uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

void RenderTargetD2D::CreateTarget() {
  // The old bitmap is freed first so that two never exist together. Antialiasing is turned on for
  // each new one, so a caller's SetAntialiasing(false) lasts only until the next re-creation.
  bitmap_.reset();
  bitmap_ = platform::CreateTextBitmap(width_, height_);
  if (!bitmap_) ExitWithError("The program will exit: Text render target has failed.");
  pending_ = false;
  bitmap_->SetAntialiasing(true);
}

platform::TextMatrix RenderTargetD2D::GetCurrentTransform(void* context) {
  // While a resize is pending GetTransform writes nothing and this default matrix is returned.
  platform::TextMatrix matrix;
  GetTransform(&matrix);
  return matrix;
}

bool RenderTargetD2D::DrawGlyphRun(void* context, float baseline_x, float baseline_y, const platform::GlyphRun& run,
                                   platform::TextEffect* effect) {
  // Skipped drawing counts as success; false is kept for a run that has no colour.
  if (pending_) return true;
  const DrawingEffect* chosen = EffectFor(context, effect);
  if (!chosen) return false;
  bitmap_->DrawGlyphRun(run, baseline_x, baseline_y, chosen->GetColor());
  return true;
}

bool RenderTargetD2D::DrawDecoration(void* context, float baseline_x, float baseline_y,
                                     const platform::TextDecoration& line, platform::TextEffect* effect) {
  if (pending_) return true;
  const DrawingEffect* chosen = EffectFor(context, effect);
  if (!chosen) return false;
  // The offset is measured down from the baseline: baseline 20, offset 2 and thickness 1 fill from
  // y 22 to 23, and a negative offset lies above the baseline.
  bitmap_->FillRectangle(baseline_x, baseline_y + line.offset, baseline_x + line.width,
                         baseline_y + line.offset + line.thickness, chosen->GetColor());
  return true;
}

bool RenderTargetD2D::DrawUnderline(void* context, float baseline_x, float baseline_y,
                                    const platform::TextDecoration& underline, platform::TextEffect* effect) {
  return DrawDecoration(context, baseline_x, baseline_y, underline, effect);
}

bool RenderTargetD2D::DrawStrikethrough(void* context, float baseline_x, float baseline_y,
                                        const platform::TextDecoration& strikethrough, platform::TextEffect* effect) {
  return DrawDecoration(context, baseline_x, baseline_y, strikethrough, effect);
}

void RenderTargetD2D::BeginDraw() {
  if (pending_) CreateTarget();
  bitmap_->SetTransform(platform::TextMatrix{});
}

// False means that a Resize came after BeginDraw, so this frame's pixels cannot be read.
bool RenderTargetD2D::EndDraw() { return !pending_; }

void RenderTargetD2D::Clear(const Color& color) {
  if (pending_) return;
  bitmap_->Clear(color.red, color.green, color.blue, color.alpha);
}

// The getters report the new size at once, before the bitmap has it. Going from 18 to 20 and back
// to 18 before BeginDraw still leaves a new bitmap pending.
void RenderTargetD2D::Resize(uint32_t width, uint32_t height) {
  width = width ? width : 1;
  height = height ? height : 1;
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  pending_ = true;
}

void RenderTargetD2D::SetTransform(const platform::TextMatrix& matrix) {
  if (!pending_) bitmap_->SetTransform(matrix);
}

void RenderTargetD2D::GetTransform(platform::TextMatrix* matrix) const {
  if (!pending_ && matrix) *matrix = bitmap_->GetTransform();
}

void RenderTargetD2D::SetAntialiasing(bool antialiased) {
  if (!pending_) bitmap_->SetAntialiasing(antialiased);
}

void RenderTargetD2D::DrawTextLayout(const platform::TextLayout* layout, float x, float y) {
  if (!layout) return;
  // The context lives on the stack and is valid only during this Draw call.
  DrawingContext context{this, nullptr};
  layout->Draw(&context, *this, x, y);
}

void RenderTargetD2D::FillRectangle(const RectF& rect, DrawingEffect* effect) {
  if (pending_ || !effect) return;
  bitmap_->FillRectangle(rect.left, rect.top, rect.right, rect.bottom, effect->GetColor());
}

bool RenderTargetD2D::CopyPixels(const int32_t* rect, uint32_t stride, uint32_t buffer_size, uint8_t* buffer) {
  if (pending_) return false;
  return bitmap_->CopyPixels(rect, stride, buffer_size, buffer);
}

}  // namespace qel
