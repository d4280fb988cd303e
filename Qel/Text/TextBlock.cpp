/*
 * Forwards handle-based calls to a text engine of its own and fits that engine's layout box to
 * each new text. SetText does the sizing: it measures in a huge box, applies the width limit and
 * then lays the text out again in the result. Font, wrap and trimming setters go straight to the
 * engine and leave the stored width and height as they were.
 */
#include "Qel/Text/TextBlock.h"

#include <new>

#include "Qel/Text/TextEditor.h"

namespace qel {

TextBlock::TextBlock() : engine(std::make_unique<TextEditor>()) {
  engine->SetWordWrap(true);
  engine->SetFontName(kDefaultFontName);
  engine->SetFontSize(FontPointsToPixels(kDefaultFontPoints));
  // The engine never has the focus, so the caret is never drawn.
  engine->SetCaretColor(Color(0xFFFF0000u));
  engine->SetTextColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
  engine->SetBackgroundColor(Color(0u));
  engine->SetClearColor(Color(0u));
}

// Defined here because the header only forward-declares the engine's type, which unique_ptr needs
// complete to delete it.
TextBlock::~TextBlock() = default;

TextBlock* TextBlock::Create(TextBlock*& handle) {
  // A failed allocation of the block gives a null handle, which the other operations accept.
  handle = new (std::nothrow) TextBlock();
  return handle;
}

void TextBlock::Destroy(TextBlock*& handle) {
  delete handle;
  handle = nullptr;
}

void TextBlock::SetText(TextBlock* handle, const std::string& text) {
  if (!handle) return;
  TextEngine& engine = *handle->engine;
  engine.SetText(text);
  // The box left from the previous text could wrap this one early and report too small a width.
  engine.SetLayoutSize(kMeasureBoxSide, kMeasureBoxSide);
  const SizeI measured = engine.GetTextSize();
  // With a limit of 100, a text measured 140 wide gets a box of 101, and one measured 60 gets 61.
  const bool limited = handle->max_width > 0 && handle->max_width < measured.width;
  // One pixel more than the text, so that its last glyph is not cut.
  handle->width = (limited ? handle->max_width : measured.width) + 1;
  handle->height = measured.height;
  engine.SetLayoutSize(handle->width, handle->height);
}

void TextBlock::SetMaxWidth(TextBlock* handle, int32_t width) {
  if (handle) handle->max_width = width;
}

void TextBlock::SetFontName(TextBlock* handle, const std::string& family) {
  if (handle) handle->engine->SetFontName(family);
}

void TextBlock::SetFontSize(TextBlock* handle, uint32_t pixels) {
  if (handle) handle->engine->SetFontSize(static_cast<float>(pixels));
}

void TextBlock::SetFontStyleItalic(TextBlock* handle) {
  if (handle) handle->engine->SetFontStyleItalic();
}

void TextBlock::SetFontWeight(TextBlock* handle, int32_t weight) {
  if (handle) handle->engine->SetFontWeight(weight);
}

void TextBlock::SetTextColor(TextBlock* handle, const Color& colour) {
  if (handle) handle->engine->SetTextColor(colour);
}

void TextBlock::SetBackgroundColor(TextBlock* handle, const Color& colour) {
  if (!handle) return;
  handle->engine->SetBackgroundColor(colour);
  handle->engine->SetClearColor(colour);
}

void TextBlock::SetTrimming(TextBlock* handle, int32_t mode) {
  if (handle) handle->engine->SetTrimming(mode);
}

void TextBlock::SetWordWrap(TextBlock* handle, bool wrap) {
  if (handle) handle->engine->SetWordWrap(wrap);
}

ObjectRef<IOpenGLBaseTexture> TextBlock::RenderToDeviceTexture(TextBlock* handle) {
  return handle ? handle->engine->RenderToDeviceTexture(false) : nullptr;
}

ObjectRef<IOpenGLBaseTexture> TextBlock::RenderToDeviceTextureForced(TextBlock* handle) {
  return handle ? handle->engine->RenderToDeviceTexture(true) : nullptr;
}

ObjectRef<Texture2D> TextBlock::CreateTexture(TextBlock* handle) {
  return handle ? handle->engine->CreateTexture() : nullptr;
}

}  // namespace qel
