#include "Qel/Text/TextEditor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Qel/Text/DrawingEffect.h"
#include "Qel/Text/RenderTargetD2D.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/SourceSites.h"
#include "QelCore/Utf.h"
#include "QelGraphics/Bitmap/ImageSurface.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelPlatform/Text/TextBitmap.h"

namespace qel {
namespace {

constexpr char16_t kFormatLocale[] = u"en-us";
constexpr char16_t kLayoutLocale[] = u"en-US";
constexpr size_t kCaretFamilyUnits = 100;
constexpr size_t kCaretLocaleUnits = 85;
// Hit-testing this position answers the end of the text.
constexpr uint32_t kPastTheEnd = 0xFFFFFFFFu;

platform::TextRange WholeText(const std::u16string& text) { return {0, static_cast<uint32_t>(text.size())}; }

int ToInt(float value) {
  if (!(value == value)) return 0;
  return static_cast<int>(std::clamp(value, -2147483520.0f, 2147483520.0f));
}

int RoundHalfUp(float value) { return ToInt(std::floor(value + 0.5f)); }

// The largest side of a texture the device makes; the text bitmap's own limit without an answer.
uint32_t MaxTextureSide(GpuDevice* device) {
  auto* opengl = dynamic_cast<GpuDeviceOpenGL*>(device);
  if (opengl && opengl->GetGpuInfo()->max_texture_size > 0) {
    return static_cast<uint32_t>(opengl->GetGpuInfo()->max_texture_size);
  }
  return platform::kMaxTextBitmapSide;
}

}  // namespace

void TextEditor::EffectRef::Reset(DrawingEffect* effect) {
  if (effect_) effect_->Release();
  effect_ = effect;
}

TextEditor::TextEditor() {
  CreateRenderTargetD2D(&render_target_);
  InitializeLayout(std::u16string());
}

TextEditor::~TextEditor() {
  text_format_.reset();
  text_layout_.reset();
  hint_layout_.reset();
  if (render_target_) render_target_->Release();
  render_target_ = nullptr;
}

GpuDevice* TextEditor::GetThreadDevice() {
  GraphicsDisplay* display = GetThreadGraphicsDisplay();
  return display ? display->GetGpuDevice() : nullptr;
}

std::optional<platform::TextFormat> TextEditor::MakeFormat(float pixels, float line_height, float baseline) const {
  std::optional<platform::TextFormat> format =
      platform::CreateTextFormat(font_family_, platform::FONT_WEIGHT_NORMAL, platform::FONT_STYLE_NORMAL,
                                 platform::FONT_STRETCH_NORMAL, pixels, kFormatLocale);
  if (format) format->SetLineSpacing({platform::LINE_SPACING_METHOD_UNIFORM, line_height, baseline});
  return format;
}

std::unique_ptr<platform::TextLayout> TextEditor::MakeLayout(const std::u16string& text) {
  ++stats_.layout_builds;
  return platform::CreateTextLayout(text, *text_format_, static_cast<float>(layout_width_),
                                    static_cast<float>(layout_height_));
}

void TextEditor::MakeEffect(EffectRef& effect, const Color& color) {
  auto* made = new DrawingEffect(color);
  made->AddRef();
  effect.Reset(made);
  ++stats_.effect_builds;
}

bool TextEditor::InitializeLayout(const std::u16string& text) {
  // The effects first: the formatting below puts the text effect on the text.
  MakeEffect(background_effect_, background_color_);
  MakeEffect(text_effect_, text_color_);
  MakeEffect(selection_effect_, selection_color_);
  MakeEffect(selected_text_effect_, selected_text_color_);
  MakeEffect(selection_effect_2_, selection_color_);
  MakeEffect(caret_effect_, caret_color_);
  text_ = text;
  text_format_ = MakeFormat(font_size_, kInitialTextLineHeight, kInitialTextBaseline);
  if (!text_format_) return false;
  text_layout_ = MakeLayout(text_);
  if (!text_layout_) return false;
  Reformat();
  return true;
}

void TextEditor::FormatLayout(platform::TextLayout& layout, const std::u16string& text, DrawingEffect* effect,
                              int32_t style, int32_t weight) const {
  const platform::TextRange all = WholeText(text);
  layout.SetTrimming({trimming_mode_, 0, 0}, true);
  layout.SetDrawingEffect(effect, all);
  layout.SetReadingDirection(platform::READING_DIRECTION_LEFT_TO_RIGHT);
  layout.SetFontFamilyName(font_family_, all);
  layout.SetFontSize(font_size_, all);
  layout.SetUnderline(underline_, all);
  layout.SetStrikethrough(strikethrough_, all);
  layout.SetFontStretch(platform::FONT_STRETCH_NORMAL, all);
  layout.SetLocaleName(kLayoutLocale, all);
  layout.SetWordWrapping(word_wrap_ ? platform::WORD_WRAPPING_WRAP : platform::WORD_WRAPPING_NO_WRAP);
  layout.SetTextAlignment(text_alignment_);
  layout.SetParagraphAlignment(paragraph_alignment_);
  layout.SetFontStyle(style, all);
  layout.SetFontWeight(weight, all);
}

void TextEditor::ApplyLayoutFormatting() {
  if (!text_layout_) return;
  ++stats_.formatting_passes;
  FormatLayout(*text_layout_, text_, text_effect_.get(), font_style_, font_weight_);
}

void TextEditor::MakeHintLayout() {
  hint_layout_.reset();
  if (!text_format_) return;
  hint_layout_ = MakeLayout(hint_text_);
  if (!hint_layout_) return;
  // The hint keeps the formatting of this moment, in italic and the normal weight.
  auto* effect = new DrawingEffect(hint_color_);
  effect->AddRef();
  FormatLayout(*hint_layout_, hint_text_, effect, platform::FONT_STYLE_ITALIC, platform::FONT_WEIGHT_NORMAL);
  effect->Release();
  ++stats_.effect_builds;
}

void TextEditor::Reformat() {
  ApplyLayoutFormatting();
  UpdateCaretFormatting();
}

void TextEditor::RebuildTextLayout(std::u16string text) {
  if (!text_format_) return;
  text_layout_.reset();
  text_ = std::move(text);
  text_layout_ = MakeLayout(text_);
  if (!text_layout_) return;
  Reformat();
}

void TextEditor::SetText(const std::string& text) { RebuildTextLayout(Utf8ToWide(text)); }

std::string TextEditor::GetText() const { return Utf8String(text_).GetString(); }

void TextEditor::SetHintText(const std::string& text, const Color& color) {
  if (!text_format_) return;
  hint_text_ = Utf8ToWide(text);
  hint_color_ = color;
  MakeHintLayout();
}

std::string TextEditor::GetHintText() const { return Utf8String(hint_text_).GetString(); }

void TextEditor::SetFontSize(float pixels) {
  // The text layer draws no larger than kMaxFontSize; a size it refuses would leave the engine without layouts.
  if (!platform::IsFontSizeValid(pixels) || pixels == font_size_) return;
  font_size_ = pixels;
  const bool had_hint = hint_layout_ != nullptr;
  text_layout_.reset();
  hint_layout_.reset();
  text_format_.reset();
  const float line_height = TextLineHeight(pixels);
  text_format_ = MakeFormat(pixels, line_height, TextBaseline(line_height));
  if (!text_format_) return;
  text_layout_ = MakeLayout(text_);
  if (!text_layout_) return;
  if (had_hint) MakeHintLayout();
  Reformat();
}

void TextEditor::SetFontName(const std::string& name) {
  std::u16string family = Utf8ToWide(name);
  if (family.empty() || family == font_family_) return;
  font_family_ = std::move(family);
  // The text format keeps the family it was made with; the layout's ranges carry the new one.
  Reformat();
}

std::string TextEditor::GetFontName() const { return Utf8String(font_family_).GetString(); }

void TextEditor::SetTextColor(const Color& color) {
  if (color == text_color_) return;
  text_color_ = color;
  MakeEffect(text_effect_, color);
  Reformat();
}

void TextEditor::SetSelectedTextColor(const Color& color) {
  if (color == selected_text_color_) return;
  selected_text_color_ = color;
  MakeEffect(selected_text_effect_, color);
  // The formatting puts the text effect over the selection too; the caret formatting puts the new colour back.
  Reformat();
}

void TextEditor::SetBackgroundColor(const Color& color) {
  if (color == background_color_) return;
  background_color_ = color;
  MakeEffect(background_effect_, color);
}

void TextEditor::SetSelectionColor(const Color& color) {
  if (color.red == 0 && color.green == 0 && color.blue == 0 && color.alpha == 0) return;
  if (color == selection_color_) return;
  selection_color_ = color;
  MakeEffect(selection_effect_, color);
  MakeEffect(selection_effect_2_, color);
}

void TextEditor::SetCaretColor(const Color& color) {
  if (color == caret_color_) return;
  caret_color_ = color;
  MakeEffect(caret_effect_, color);
}

void TextEditor::SetFontStyle(int32_t style) {
  font_style_ = style;
  Reformat();
}

void TextEditor::SetFontWeight(int weight) {
  if (!platform::IsFontWeightValid(weight)) return;
  font_weight_ = weight;
  Reformat();
}

void TextEditor::SetTextAlignment(int32_t alignment) {
  text_alignment_ = alignment;
  Reformat();
}

void TextEditor::SetParagraphAlignment(int32_t alignment) {
  paragraph_alignment_ = alignment;
  Reformat();
}

void TextEditor::SetWordWrap(bool wrap) {
  if (wrap == word_wrap_) return;
  word_wrap_ = wrap;
  Reformat();
}

void TextEditor::SetTrimming(int mode) {
  if (mode == trimming_mode_ || mode < platform::TRIMMING_GRANULARITY_NONE ||
      mode > platform::TRIMMING_GRANULARITY_WORD) {
    return;
  }
  trimming_mode_ = mode;
  Reformat();
}

void TextEditor::SetMaxWidth(int width) {
  if (text_layout_) text_layout_->SetMaxWidth(static_cast<float>(std::max(width, 0)));
}

void TextEditor::SetScrollOffset(int x, int y) {
  scroll_x_ = static_cast<float>(std::min(x, 0));
  scroll_y_ = static_cast<float>(std::min(y, 0));
  dirty_ = true;
}

platform::TextMatrix TextEditor::ComputeLayoutTransform() const {
  // The engine neither rotates nor scales its layout: the transform is the scroll, in whole pixels.
  platform::TextMatrix matrix;
  matrix.dx = std::floor(scroll_x_);
  matrix.dy = std::floor(scroll_y_);
  return matrix;
}

TextMatrix3 TextEditor::GetTransform() const {
  const platform::TextMatrix t = ComputeLayoutTransform();
  TextMatrix3 matrix;
  matrix.m[0][0] = t.m11, matrix.m[0][1] = t.m21, matrix.m[0][2] = t.dx;
  matrix.m[1][0] = t.m12, matrix.m[1][1] = t.m22, matrix.m[1][2] = t.dy;
  return matrix;
}

int TextEditor::GetTextWidth() const { return text_layout_ ? RoundHalfUp(text_layout_->GetMetrics().width) : 0; }

int TextEditor::GetTextHeight() const { return text_layout_ ? RoundHalfUp(text_layout_->GetMetrics().height) : 0; }

SizeI TextEditor::GetTextSize() const {
  if (!text_layout_) return {};
  const platform::TextMetrics metrics = text_layout_->GetMetrics();
  return {RoundHalfUp(metrics.width), RoundHalfUp(metrics.height)};
}

std::vector<platform::LineMetrics> TextEditor::GetLineMetrics() const {
  return text_layout_ ? text_layout_->GetLineMetrics() : std::vector<platform::LineMetrics>();
}

void TextEditor::SetLayoutSize(int width, int height) {
  layout_width_ = std::max(width, 0);
  layout_height_ = std::max(height, 0);
  for (platform::TextLayout* layout : {text_layout_.get(), hint_layout_.get()}) {
    if (!layout) continue;
    layout->SetMaxWidth(static_cast<float>(layout_width_));
    layout->SetMaxHeight(static_cast<float>(layout_height_));
  }
  ClampTargetSize();
  const SizeU size = GetTargetSize();
  layout_resized.emit(static_cast<int>(size.width), static_cast<int>(size.height));
}

void TextEditor::ClampTargetSize() {
  if (!render_target_) return;
  uint32_t limit = platform::kMaxTextBitmapSide;
  if (GpuDevice* device = GetThreadDevice()) limit = std::min(limit, MaxTextureSide(device));
  uint32_t width = std::min(static_cast<uint32_t>(layout_width_), limit);
  uint32_t height = std::min(static_cast<uint32_t>(layout_height_), limit);
  platform::ClampTextBitmapSize(&width, &height);
  render_target_->Resize(width, height);
}

SizeU TextEditor::GetTargetSize() const { return render_target_ ? render_target_->GetSize() : SizeU{}; }

void TextEditor::Render() {
  if (!render_target_) return;
  render_target_->BeginDraw();
  render_target_->Clear(background_ ? clear_color_ : Color(0u));
  const platform::TextLayout* layout = text_layout_.get();
  if (text_.empty() && hint_layout_) layout = hint_layout_.get();
  if (layout) DrawLayout(*layout);
  dirty_ = false;
  render_target_->EndDraw();
}

void TextEditor::DrawLayout(const platform::TextLayout& layout) {
  RenderTargetD2D& target = *render_target_;
  platform::TextMatrix saved;
  target.GetTransform(&saved);
  target.SetTransform(ComputeLayoutTransform());

  const platform::TextMetrics metrics = layout.GetMetrics();
  if (background_) {
    const RectF box{0, 0, std::max(metrics.left + metrics.width, layout.GetMaxWidth()),
                    std::max(metrics.height, layout.GetMaxHeight())};
    target.FillRectangle(box, background_effect_.get());
  }

  std::vector<platform::HitTestMetrics> ranges;
  const platform::TextRange selection = GetSelectionRange();
  if (selection.length > 0) ranges = layout.HitTestTextRange(selection.start, selection.length, 0, 0);
  auto fill = [&](const platform::HitTestMetrics& range, DrawingEffect* effect) {
    target.FillRectangle({range.left, range.top, range.left + range.width, range.top + range.height}, effect);
  };

  // Rectangles are filled aliased, so that neighbouring boxes meet without a seam.
  if (selection_visible_ && !ranges.empty()) {
    target.SetAntialiasing(false);
    for (const platform::HitTestMetrics& range : ranges) fill(range, selection_effect_.get());
    target.SetAntialiasing(true);
  }
  target.DrawTextLayout(&layout, 0, 0);
  if (caret_shown_ && focus_) {
    target.SetAntialiasing(false);
    target.FillRectangle(GetCaretRect(), caret_effect_.get());
    target.SetAntialiasing(true);
  }
  // Selected parts that are not text (a line end) get the selection colour over the text's own drawing.
  if (!ranges.empty()) {
    target.SetAntialiasing(false);
    for (const platform::HitTestMetrics& range : ranges) {
      if (!range.is_text) fill(range, selection_effect_2_.get());
    }
    target.SetAntialiasing(true);
  }
  target.SetTransform(saved);
}

void TextEditor::CopyPixels(uint32_t stride, uint32_t buffer_size, uint8_t* buffer) {
  if (render_target_) render_target_->CopyPixels(nullptr, stride, buffer_size, buffer);
}

ObjectRef<IOpenGLBaseTexture> TextEditor::RenderToDeviceTexture(bool force_new) {
  if (!text_layout_ || !render_target_) return nullptr;
  GpuDevice* device = GetThreadDevice();
  if (!device) return nullptr;
  // The size may have been set before the thread had a device.
  ClampTargetSize();
  Render();
  const SizeU size = render_target_->GetSize();
  const auto width = static_cast<int32_t>(size.width);
  const auto height = static_cast<int32_t>(size.height);
  if (force_new || !device_texture_ || device_texture_->GetWidth() != width ||
      device_texture_->GetHeight() != height) {
    device_texture_ = device->CreateTexture2D(width, height, 1, BGRA8_UNORM, 0, sites::kUndefined.file,
                                              sites::kUndefined.line);
    if (!device_texture_) return nullptr;
  }
  LockedRect locked;
  if (device_texture_->LockRect(0, &locked, nullptr) != kLockOk || !locked.bits || locked.pitch <= 0) {
    return nullptr;
  }
  // What the lock lent: the texture's rows; a target of another size copies nothing.
  const uint64_t bytes = static_cast<uint64_t>(locked.pitch) * static_cast<uint32_t>(device_texture_->GetHeight());
  CopyPixels(static_cast<uint32_t>(locked.pitch),
             static_cast<uint32_t>(std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max())),
             static_cast<uint8_t*>(locked.bits));
  device_texture_->UnlockRect(0);
  return device_texture_;
}

ObjectRef<Texture2D> TextEditor::CreateTexture() {
  if (!text_layout_ || !render_target_) return nullptr;
  Render();
  const SizeU size = render_target_->GetSize();
  const auto width = static_cast<int32_t>(size.width);
  const auto height = static_cast<int32_t>(size.height);
  auto image = std::make_unique<Image2D>(BGRA8_UNORM, width, height, 1);
  ImageSurface& surface = image->GetSurface(0);
  const int32_t pitch = GetLevelPitch(BGRA8_UNORM, width, height, 0);
  if (!surface.GetData() || pitch <= 0) return nullptr;
  const uint64_t bytes = static_cast<uint64_t>(pitch) * size.height;
  CopyPixels(static_cast<uint32_t>(pitch),
             static_cast<uint32_t>(std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max())),
             surface.GetData());
  auto texture = ObjectRef<Texture2D>::Adopt(new Texture2D(sites::kUndefined.file, sites::kUndefined.line));
  // Taken over, not copied.
  texture->Update(std::unique_ptr<ImageInterface>(std::move(image)), false);
  return texture;
}

// ---------------------------------------------------------------------------------------------------------------
// Caret and selection as far as drawing and whole-text changes need them; moving the caret by clusters, words
// and lines, the keys, the mouse and the clipboard come with the editing layer.

platform::TextRange TextEditor::GetSelectionRange() const {
  const auto length = static_cast<uint32_t>(text_.size());
  const uint32_t caret = GetAbsoluteCaretPosition();
  const uint32_t start = std::min({selection_anchor_, caret, length});
  const uint32_t end = std::min(std::max(selection_anchor_, caret), length);
  return {start, end - start};
}

bool TextEditor::HasSelection() const { return selection_anchor_ != GetAbsoluteCaretPosition(); }

std::string TextEditor::GetSelectedText() const {
  const platform::TextRange range = GetSelectionRange();
  if (range.length == 0) return std::string();
  return Utf8String(text_.substr(range.start, range.length)).GetString();
}

void TextEditor::UpdateCaretFormatting() {
  if (!text_layout_) return;
  platform::TextLayout& layout = *text_layout_;
  const uint32_t caret = GetAbsoluteCaretPosition();
  const uint32_t at = caret > 0 ? caret - 1 : 0;
  caret_format_.font_family = layout.GetFontFamilyName(at).substr(0, kCaretFamilyUnits);
  caret_format_.locale = layout.GetLocaleName(at).substr(0, kCaretLocaleUnits);
  caret_format_.font_weight = layout.GetFontWeight(at);
  caret_format_.font_style = layout.GetFontStyle(at);
  caret_format_.font_stretch = layout.GetFontStretch(at);
  caret_format_.font_size = layout.GetFontSize(at);
  caret_format_.underline = layout.GetUnderline(at);
  caret_format_.strikethrough = layout.GetStrikethrough(at);
  // This is how selected text takes its own colour.
  layout.SetDrawingEffect(text_effect_.get(), WholeText(text_));
  const platform::TextRange selection = GetSelectionRange();
  if (selection.length > 0) layout.SetDrawingEffect(selected_text_effect_.get(), selection);
}

void TextEditor::ResetCaret() {
  caret_position_ = 0;
  caret_trailing_offset_ = 0;
  selection_anchor_ = 0;
  UpdateCaretFormatting();
}

void TextEditor::SelectAll() {
  const uint32_t old_caret = GetAbsoluteCaretPosition();
  const uint32_t old_anchor = selection_anchor_;
  selection_anchor_ = 0;
  caret_position_ = static_cast<uint32_t>(text_.size());
  caret_trailing_offset_ = 0;
  if (text_layout_) {
    const platform::HitTestMetrics end = text_layout_->HitTestTextPosition(kPastTheEnd, false, nullptr, nullptr);
    caret_position_ = end.text_position;
    caret_trailing_offset_ = end.length;
  }
  if (GetAbsoluteCaretPosition() != old_caret || selection_anchor_ != old_anchor) UpdateCaretFormatting();
}

RectF TextEditor::GetCaretRect() const {
  if (!text_layout_) return {};
  float x = 0, y = 0;
  const platform::HitTestMetrics hit =
      text_layout_->HitTestTextPosition(caret_position_, caret_trailing_offset_ != 0, &x, &y);
  float top = y, height = hit.height;
  if (GetSelectionRange().length > 0) {
    const std::vector<platform::HitTestMetrics> empty = text_layout_->HitTestTextRange(caret_position_, 0, 0, 0);
    if (!empty.empty()) {
      top = empty.front().top;
      height = empty.front().height;
    }
  }
  return {x, top, x + static_cast<float>(kCaretWidth), top + height};
}

TextBox TextEditor::GetSelectionRect() const {
  const platform::TextRange selection = GetSelectionRange();
  if (!text_layout_ || selection.length == 0 || !selection_visible_) return {};
  const std::vector<platform::HitTestMetrics> ranges =
      text_layout_->HitTestTextRange(selection.start, selection.length, 0, 0);
  if (ranges.empty()) return {};
  const platform::HitTestMetrics& last = ranges.back();
  return {last.left, last.top, last.width, last.height};
}

void TextEditor::EnsureCaretVisible(bool at_end) {
  if (!text_layout_ || !render_target_) return;
  const uint32_t position = at_end ? kPastTheEnd : caret_position_;
  float x = 0, y = 0;
  text_layout_->HitTestTextPosition(position, !at_end && caret_trailing_offset_ != 0, &x, &y);
  // The caret's line: the first one ending after the position, else the last.
  const std::vector<platform::LineMetrics> lines = text_layout_->GetLineMetrics();
  float line_height = 0;
  uint64_t line_end = 0;
  for (const platform::LineMetrics& line : lines) {
    line_end += line.length;
    line_height = line.height;
    if (line_end > position) break;
  }
  const SizeU target = render_target_->GetSize();
  auto follow = [](float& scroll, float at, float extent, float size) {
    if (scroll + at + extent > size) scroll = -(at + extent - size);
    if (scroll + at < 0) scroll = std::min(-at, 0.0f);
    scroll = std::min(scroll, 0.0f);
  };
  follow(scroll_x_, x, static_cast<float>(kCaretWidth), static_cast<float>(target.width));
  follow(scroll_y_, y, std::trunc(line_height), static_cast<float>(target.height));
  const SizeI text = GetTextSize();
  scroll_changed.emit(text.width, text.height, ToInt(scroll_x_), ToInt(scroll_y_));
}

void TextEditor::InsertText(const std::string& text) {
  std::u16string added = Utf8ToWide(text);
  if (added.empty()) return;
  // Formatting is applied to the whole text, so the appended part takes the caret's formatting with it.
  RebuildTextLayout(text_ + added);
  EnsureCaretVisible(scroll_to_end_);
}

void TextEditor::DeleteSelection() {
  const platform::TextRange selection = GetSelectionRange();
  if (selection.length == 0) return;
  std::u16string text = text_;
  text.erase(selection.start, selection.length);
  RebuildTextLayout(std::move(text));
  caret_position_ = selection.start;
  caret_trailing_offset_ = 0;
  selection_anchor_ = selection.start;
  UpdateCaretFormatting();
}

void TextEditor::OnMouseDown(int button, float, float) {
  scroll_to_end_ = false;
  if (button == 1) mouse_drag_ = true;
}

void TextEditor::OnMouseUp(int button, float, float) {
  if (button == 1) mouse_drag_ = false;
}

void TextEditor::OnMouseMove(float, float) {}

bool TextEditor::OnKeyDown(unsigned) { return false; }

void TextEditor::InsertChar(char16_t) {}

void TextEditor::SelectWord() {}

void TextEditor::SelectLine() {}

void TextEditor::MoveCaretToLineStart() {}

void TextEditor::MoveCaretToLineEnd() {}

}  // namespace qel
