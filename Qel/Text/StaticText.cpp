/*
 * Shows a text as a texture that is rendered only when something about it changed. The text engine
 * holds text, font and colours, measures the text and renders it; the label turns those measures
 * into its own size and the engine's layout box. Most setters change the engine and then call
 * Restyle, which marks the texture as stale and queues a redraw. Draw makes the new texture and
 * keeps it for later frames.
 */
#include "Qel/Text/StaticText.h"

#include <algorithm>

#include "Qel/Text/TextEditor.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

StaticText::StaticText(const std::string& text, bool multi_line, const char* file, int line)
    : multi_line_(multi_line) {
  (void)file;
  (void)line;
  // Labels never take the keyboard.
  DisableKeyFocus();
  engine_ = std::make_unique<TextEditor>();
  engine_->SetFontName(kDefaultFontName);
  engine_->SetFontSize(static_cast<float>(kDefaultFontPixels));
  engine_->HideCaret();
  engine_->SetTextColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
  engine_->SetBackgroundColor(Color(0u));
  engine_->SetClearColor(Color(0u));
  engine_->SetWordWrap(multi_line_);
  Mark();
  clipped_width_ = 0;
  SetMinimumSize(kDefaultFontPixels, kDefaultFontPixels);
  // Last, because SetText measures the text with the font and wrapping set above.
  SetText(text);
}

StaticText::~StaticText() {
  texture_.Release();
  engine_.reset();
}

// A single-line label shows the prefix and the first line: prefix "> " with "a\nb" gives "> a".
// Without a line feed, find returns npos and substr takes the whole text. A multi-line label
// ignores the prefix.
void StaticText::SetText(const std::string& text) {
  if (multi_line_) {
    engine_->SetText(text);
  } else {
    // A CR before the LF stays: only the LF ends the line.
    engine_->SetText(prefix_ + text.substr(0, text.find('\n')));
  }
  ResizeToText();
  Mark();
  text_changed.emit(this);
  RequestRedraw();
}

// For a single-line label this includes the prefix and lacks whatever followed the first line
// feed.
std::string StaticText::GetText() const { return engine_->GetText(); }

// Takes effect at the next SetText; the text already shown keeps its old prefix.
void StaticText::SetPrefix(const std::string& prefix) { prefix_ = prefix; }

void StaticText::SetTextColor(const Color& colour) {
  if (colour == engine_->GetTextColor()) return;
  engine_->SetTextColor(colour);
  Restyle();
}

void StaticText::SetBackgroundColor(const Color& colour) {
  engine_->SetBackgroundColor(colour);
  Restyle();
}

// Queues no redraw: the colour is handed to the engine and the current texture stays in use.
void StaticText::SetClearColor(const Color& colour) { engine_->SetClearColor(colour); }

// Applied when the quad is drawn, so the texture need not be made again.
void StaticText::SetTextureTint(const Color& tint) { tint_ = tint; }

void StaticText::SetFontName(const std::string& family) {
  engine_->SetFontName(family);
  ResizeToText();
  Restyle();
}

void StaticText::SetFontSize(int32_t pixels) {
  if (pixels < 1) return;
  engine_->SetFontSize(static_cast<float>(pixels));
  ResizeToText();
  // The glyphs change even when the measured size does not.
  Restyle();
}

void StaticText::SetFontSizePoints(int32_t points) {
  if (points < 1) return;
  const float pixels = FontPointsToPixels(static_cast<float>(points));
  engine_->SetFontSize(pixels);
  // Limited before the cast, since converting a float beyond the int32_t range is undefined.
  const auto side = static_cast<int32_t>(std::min(pixels, static_cast<float>(kMaximumSize)));
  SetMinimumSize(side, side);
  ResizeToText();
  Restyle();
}

void StaticText::SetFontStyleItalic() {
  engine_->SetFontStyleItalic();
  Restyle();
}

void StaticText::SetFontStyleNormal() {
  engine_->SetFontStyleNormal();
  Restyle();
}

void StaticText::SetFontWeight(int32_t weight) {
  engine_->SetFontWeight(weight);
  Restyle();
}

void StaticText::SetTextAlignmentLeft() {
  engine_->SetTextAlignmentLeft();
  Restyle();
}

void StaticText::SetTextAlignmentCenter() {
  engine_->SetTextAlignmentCenter();
  Restyle();
}

void StaticText::SetTextAlignmentRight() {
  engine_->SetTextAlignmentRight();
  Restyle();
}

void StaticText::SetParagraphAlignmentCenter() {
  engine_->SetParagraphAlignmentCenter();
  Restyle();
}

void StaticText::SetTextPlacement(int32_t placement) {
  placement_ = placement;
  Restyle();
}

void StaticText::Restyle() {
  Mark();
  RequestRedraw();
}

// With automatic width off only the height follows the text. A multi-line label's box waits for
// ComputeContentSize.
void StaticText::ResizeToText() {
  const int32_t width = auto_width_off_ ? GetWidth() : engine_->GetTextWidth();
  Resize(width, engine_->GetTextHeight());
  // A line is shown whole even before the label's first layout pass.
  if (!multi_line_) SetLayoutBox(GetWidth(), GetHeight());
}

void StaticText::SetLayoutBox(int32_t width, int32_t height) {
  // Without this check each layout pass would have the texture rendered again.
  if (width == box_width_ && height == box_height_) return;
  box_width_ = width;
  box_height_ = height;
  engine_->SetLayoutSize(width, height);
  // The texture takes the box's size: the next frame must make it again.
  Restyle();
}

// The text's width held within the label's limits: with limits of 20 and 56, a text of 80 gives 56
// and one of 10 gives 20.
void StaticText::SetWidthFromText() {
  const int32_t text_width = engine_->GetTextWidth();
  if (text_width > GetMaximumWidth()) {
    geometry_.width = GetMaximumWidth();
  } else if (text_width < GetMinimumWidth()) {
    geometry_.width = GetMinimumWidth();
  } else {
    geometry_.width = text_width;
  }
  SetGeometryFromRect(geometry_);
}

void StaticText::ApplyMinimumWidth() { SetWidthFromText(); }

// The layout pass: fits the label to its text, updates the engine's box and reports how the size
// changed. Going from 40 to 56 wide at the same height returns SIZE_WIDTH_LARGER with
// SIZE_HEIGHT_UNCHANGED.
int32_t StaticText::ComputeContentSize() {
  const int32_t old_width = GetWidth();
  const int32_t old_height = GetHeight();
  SetHeight(engine_->GetTextHeight());
  if (!multi_line_ && !auto_width_off_) SetWidthFromText();

  const int32_t width = GetWidth();
  // clipped_width_ is the width at which the text is cut off, 0 when it fits. A 60-pixel text in
  // 40 pixels stores 40 and marks the texture once; a second pass at 40 marks nothing, and growing
  // to 70 resets it to 0 and marks again.
  if (width < engine_->GetTextWidth()) {
    const int32_t clipped = std::max(width, 0);
    if (clipped != clipped_width_) {
      clipped_width_ = clipped;
      Mark();
    }
  } else if (clipped_width_ != 0) {
    clipped_width_ = 0;
    Mark();
  }
  SetLayoutBox(width, GetHeight());

  int32_t change = 0;
  change |= width == old_width ? SIZE_WIDTH_UNCHANGED : width < old_width ? SIZE_WIDTH_SMALLER : SIZE_WIDTH_LARGER;
  const int32_t height = GetHeight();
  change |= height == old_height ? SIZE_HEIGHT_UNCHANGED
                                 : height < old_height ? SIZE_HEIGHT_SMALLER : SIZE_HEIGHT_LARGER;
  return change;
}

void StaticText::GeometryChanged(bool moved, bool resized) {
  // The texture depends on the size only: a move draws the same texture elsewhere.
  if (resized) Mark();
  View::GeometryChanged(moved, resized);
}

void StaticText::Draw(GraphicsEngine& engine, bool force) {
  // A stale texture is replaced only in a forced or queued draw; otherwise the old one is drawn
  // again. The first texture is made in either case.
  if ((needs_render_ && (force || IsDrawQueued())) || !texture_) {
    ObjectRef<IOpenGLBaseTexture> texture = engine_->RenderToDeviceTexture(false);
    // Without a texture the label draws nothing and tries again at the next draw.
    if (!texture) return;
    texture_ = std::move(texture);
    ++render_count_;
    needs_render_ = false;
  }

  const Geometry local = GetLocalGeometry();
  engine.PushClippingRectangle(GpuRect{local.x, local.y, local.width, local.height});
  TexCoordTransform transform;
  transform.SetMode(TexCoordMode::Offset);
  transform.SetWrap(WRAP_CLAMP_TO_EDGE, WRAP_CLAMP_TO_EDGE, WRAP_REPEAT);

  const int32_t texture_width = texture_->GetWidth();
  const int32_t texture_height = texture_->GetHeight();
  int32_t x = 0;
  // In a 100-pixel label a 60-pixel texture starts at 20 when centred and at 40 when placed right.
  // A texture as wide as the label or wider starts at 0, and the clip cuts its right end.
  if (texture_width < local.width) {
    if (placement_ == kPlaceCenter) {
      x = (local.width - texture_width) / 2;
    } else if (placement_ == kPlaceRight) {
      x = local.width - texture_width;
    }
  }
  // Goes negative for a texture taller than the label: 30 in 20 gives -5, so top and bottom lose 5
  // pixels each.
  const int32_t y = (local.height - texture_height) / 2;
  {
    // The texture holds premultiplied alpha.
    AlphaBlendScope blend(engine, true, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA);
    engine.DrawTexturedQuad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(texture_width),
                            static_cast<float>(texture_height), texture_, transform, tint_);
  }
  engine.PopClippingRectangle();
}

}  // namespace qel
