/*
 * Keeps a UTF-16 text with its platform layout, draws it into a bitmap target whose pixels go out
 * as a device or CPU texture, and edits it through a caret and a selection. Style, weight,
 * alignment and wrap setters store a value and format the layout in place; a new text or font size
 * makes the layout anew. Keys and mouse events lead to MoveCaret and ReplaceText. Each edit passes
 * through RebuildTextLayout, which formats first and then pulls the caret back onto a cluster
 * boundary. The selection is the span between selection_anchor_ and the caret, which is a position
 * plus a trailing offset.
 */
#include "Qel/Text/TextEditor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Qel/Text/DrawingEffect.h"
#include "Qel/Text/RenderTargetD2D.h"
#include "QelCore/Clipboard.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/SourceSites.h"
#include "QelCore/Utf.h"
#include "QelGraphics/Bitmap/ImageSurface.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelPlatform/Clipboard.h"
#include "QelPlatform/WindowKeys.h"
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

// Converting a float outside the int range is undefined in C++, so NaN becomes 0 and the rest,
// infinities included, is clamped first. The bound is 2^31 - 128, the largest float below 2^31.
int ToInt(float value) {
  if (!(value == value)) return 0;
  return static_cast<int>(std::clamp(value, -2147483520.0f, 2147483520.0f));
}

// Halves go towards plus infinity: 12.5 gives 13 and -2.5 gives -2, where std::round would give
// -3.
int RoundHalfUp(float value) { return ToInt(std::floor(value + 0.5f)); }

// The largest side of a texture the device makes; the text bitmap's own limit without an answer.
uint32_t MaxTextureSide(GpuDevice* device) {
  // dynamic_cast gives null for a device of another kind as well as for a null one; both take the
  // limit at the end.
  auto* opengl = dynamic_cast<GpuDeviceOpenGL*>(device);
  if (opengl && opengl->GetGpuInfo()->max_texture_size > 0) {
    return static_cast<uint32_t>(opengl->GetGpuInfo()->max_texture_size);
  }
  return platform::kMaxTextBitmapSide;
}

}  // namespace

// Takes over a reference that the caller already holds and adds none, which is why MakeEffect
// calls AddRef first. Only this holder's reference on the old effect is given back.
void TextEditor::EffectRef::Reset(DrawingEffect* effect) {
  if (effect_) effect_->Release();
  effect_ = effect;
}

// Even an empty text gets a layout, so that formatting and hit tests work from the start. A
// failure is not reported here; this is why the methods below test text_layout_ and render_target_
// before using them.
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

// A thread without a display has no device. Measuring and CreateTexture work without one, while
// RenderToDeviceTexture then answers null.
GpuDevice* TextEditor::GetThreadDevice() {
  GraphicsDisplay* display = GetThreadGraphicsDisplay();
  return display ? display->GetGpuDevice() : nullptr;
}

// The line height and baseline can only be given through the format, so a new font size needs a
// new format. Weight and style are the plain ones here because FormatLayout puts the real ones on
// the layout. Callers must test the optional before they make a layout.
std::optional<platform::TextFormat> TextEditor::MakeFormat(float pixels, float line_height, float baseline) const {
  std::optional<platform::TextFormat> format =
      platform::CreateTextFormat(font_family_, platform::FONT_WEIGHT_NORMAL, platform::FONT_STYLE_NORMAL,
                                 platform::FONT_STRETCH_NORMAL, pixels, kFormatLocale);
  if (format) format->SetLineSpacing({platform::LINE_SPACING_METHOD_UNIFORM, line_height, baseline});
  return format;
}

// Uses text_format_ unchecked, so each caller has to test it first. The layout starts in the
// current layout box but without the engine's formatting, so FormatLayout has to follow.
std::unique_ptr<platform::TextLayout> TextEditor::MakeLayout(const std::u16string& text) {
  ++stats_.layout_builds;
  return platform::CreateTextLayout(text, *text_format_, static_cast<float>(layout_width_),
                                    static_cast<float>(layout_height_));
}

// Replaces the effect object instead of recolouring it. Text ranges that were given the old object
// keep it until they are formatted again, so a caller changing an effect that ranges use must call
// Reformat afterwards.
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
  // The first format takes its line height and baseline from constants, while SetFontSize derives
  // both from the size. Asking for the size already set returns early there and keeps these
  // values.
  text_format_ = MakeFormat(font_size_, kInitialTextLineHeight, kInitialTextBaseline);
  if (!text_format_) return false;
  text_layout_ = MakeLayout(text_);
  if (!text_layout_) return false;
  Reformat();
  return true;
}

// Puts one look on the whole text, so whatever was set on part of it before is lost, the selected
// text's colour included. The effect, style and weight are parameters because the hint is drawn
// with its own; the other values come from the members.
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

// Leaves hint_layout_ null when there is no format or no layout can be made; Render then draws the
// empty text's layout instead.
void TextEditor::MakeHintLayout() {
  hint_layout_.reset();
  if (!text_format_) return;
  hint_layout_ = MakeLayout(hint_text_);
  if (!hint_layout_) return;
  // The hint keeps the formatting of this moment, in italic and the normal weight.
  auto* effect = new DrawingEffect(hint_color_);
  effect->AddRef();
  FormatLayout(*hint_layout_, hint_text_, effect, platform::FONT_STYLE_ITALIC, platform::FONT_WEIGHT_NORMAL);
  // Gives back this method's own reference. From here on the effect is held by the hint layout's
  // ranges alone.
  effect->Release();
  ++stats_.effect_builds;
}

// The order matters. The first step puts the plain text effect on everything; the second reads the
// caret's format from the freshly formatted layout and colours the selection again.
void TextEditor::Reformat() {
  ApplyLayoutFormatting();
  UpdateCaretFormatting();
}

// SetText and each ReplaceText end here. Without a format it returns before touching text_, so
// text and layout still match. If the layout cannot be made, the new text is kept without one and
// the caret is merely cut to its length, since there is no layout to ask for clusters.
void TextEditor::RebuildTextLayout(std::u16string text) {
  if (!text_format_) return;
  text_layout_.reset();
  text_ = std::move(text);
  text_layout_ = MakeLayout(text_);
  if (!text_layout_) {
    KeepCaretInText();
    return;
  }
  Reformat();
  // Hit tests lay the text out: only once it is formatted. The selection's colour follows a moved end.
  if (KeepCaretInText()) UpdateCaretFormatting();
}

// The caret and the anchor are not reset: they keep their positions as far as the new text reaches
// and has cluster boundaries there.
void TextEditor::SetText(const std::string& text) { RebuildTextLayout(Utf8ToWide(text)); }

std::string TextEditor::GetText() const { return Utf8String(text_).GetString(); }

void TextEditor::SetHintText(const std::string& text, const Color& color) {
  if (!text_format_) return;
  hint_text_ = Utf8ToWide(text);
  hint_color_ = color;
  MakeHintLayout();
}

std::string TextEditor::GetHintText() const { return Utf8String(hint_text_).GetString(); }

// Setting the size on the layout's ranges would not be enough, because the line height and
// baseline belong to the format. The format and both layouts are therefore made again, and
// font_size_ must be stored before that, since FormatLayout reads it.
void TextEditor::SetFontSize(float pixels) {
  // The text layer draws no larger than kMaxFontSize; a size it refuses would leave the engine without layouts.
  if (!platform::IsFontSizeValid(pixels) || pixels == font_size_) return;
  font_size_ = pixels;
  // Read before the resets below, after which there would be no telling whether a hint has to be
  // made again.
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
  // The text's ranges hold the effect and draw with its colour: no new effect and no formatting, after which
  // the text would be laid out again (a button's label at every enable and disable).
  if (DrawingEffect* effect = text_effect_.get()) {
    effect->SetColor(color);
    return;
  }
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

// Needs no formatting: no text range holds this effect, it is handed to FillRectangle at each
// draw. The same goes for the selection and caret colours below.
void TextEditor::SetBackgroundColor(const Color& color) {
  if (color == background_color_) return;
  background_color_ = color;
  MakeEffect(background_effect_, color);
}

// A colour with all four parts zero is ignored and the previous one stays. Two effects carry the
// colour: one is filled beneath the text, the other above it for selected parts that are not text.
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

// Changes the present layout without storing the width. A rebuilt layout or the next SetLayoutSize
// goes back to layout_width_, and the render target keeps its size.
void TextEditor::SetMaxWidth(int width) {
  if (text_layout_) text_layout_->SetMaxWidth(static_cast<float>(std::max(width, 0)));
}

// Offsets are zero or negative because they are added to the layout's position: showing the text
// from 40 pixels further down takes y = -40. Positive values become 0.
void TextEditor::SetScrollOffset(int x, int y) {
  scroll_x_ = static_cast<float>(std::min(x, 0));
  scroll_y_ = static_cast<float>(std::min(y, 0));
  dirty_ = true;
}

platform::TextMatrix TextEditor::ComputeLayoutTransform() const {
  // The engine neither rotates nor scales its layout: the transform is the scroll, in whole pixels.
  platform::TextMatrix matrix;
  // Rounds towards minus infinity: a scroll of -10.3 moves the layout by -11.
  matrix.dx = std::floor(scroll_x_);
  matrix.dy = std::floor(scroll_y_);
  return matrix;
}

// Rearranges the platform matrix into rows that multiply a column vector: x' = m11 * x + m21 * y +
// dx. This is why m21 stands in the first row and the translation in the third column.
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

// Negative sides become 0. Both layouts are resized in place and so keep their formatting; the
// render target follows within its limits. The signal carries the target's size, which can differ
// from the size asked for.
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

// Only the target is limited, the layout keeps its full box. With a limit of 8192, a box of 300 by
// 20000 asks for a target of 300 by 8192, and the text beyond that is reached by scrolling.
// Without a device the bitmap limit alone applies.
void TextEditor::ClampTargetSize() {
  if (!render_target_) return;
  uint32_t limit = platform::kMaxTextBitmapSide;
  if (GpuDevice* device = GetThreadDevice()) limit = std::min(limit, MaxTextureSide(device));
  // The casts to unsigned rely on SetLayoutSize keeping both sides at 0 or more.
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
  // The hint stands in only while the text is empty. The caret drawn over it still takes its place
  // from the text's own layout.
  if (text_.empty() && hint_layout_) layout = hint_layout_.get();
  if (layout) DrawLayout(*layout);
  dirty_ = false;
  render_target_->EndDraw();
}

// Paints from back to front: background, selection boxes, text, caret, and last the boxes of
// selected parts that are not text. Everything is given in layout coordinates, as the scroll sits
// in the transform, and the target gets its former transform back at the end.
void TextEditor::DrawLayout(const platform::TextLayout& layout) {
  RenderTargetD2D& target = *render_target_;
  platform::TextMatrix saved;
  target.GetTransform(&saved);
  target.SetTransform(ComputeLayoutTransform());

  const platform::TextMetrics metrics = layout.GetMetrics();
  if (background_) {
    // Covers the larger of the text and the layout box. A text 250 wide in a box of 200 still has
    // the background behind its last 50 pixels.
    const RectF box{0, 0, std::max(metrics.left + metrics.width, layout.GetMaxWidth()),
                    std::max(metrics.height, layout.GetMaxHeight())};
    target.FillRectangle(box, background_effect_.get());
  }

  std::vector<platform::HitTestMetrics> ranges;
  const platform::TextRange selection = GetSelectionRange();
  // The origin 0, 0 has to match the one given to DrawTextLayout below, or the boxes would stand
  // beside the text they belong to.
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

// Renders at each call, but into a texture kept between calls while the size stays the same, so
// earlier callers who still hold it see the new content. With force_new they keep their old
// texture untouched. The answer is null without a layout, target or device, or when the texture
// cannot be made or locked.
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
    device_texture_ = device->CreateTexture2D(width, height, 1, BGRA8_UNORM, kTextureInterfaceText,
                                              sites::kUndefined.file, sites::kUndefined.line);
    if (!device_texture_) return nullptr;
  }
  LockedRect locked;
  if (device_texture_->LockRect(0, &locked, nullptr) != kLockOk || !locked.bits || locked.pitch <= 0) {
    return nullptr;
  }
  // What the lock lent: the texture's rows; a target of another size copies nothing.
  const uint64_t bytes = static_cast<uint64_t>(locked.pitch) * static_cast<uint32_t>(device_texture_->GetHeight());
  // The byte count is multiplied in 64 bits and capped, because a wrapped 32-bit product would
  // announce a buffer far smaller than the real one.
  CopyPixels(static_cast<uint32_t>(locked.pitch),
             static_cast<uint32_t>(std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max())),
             static_cast<uint8_t*>(locked.bits));
  device_texture_->UnlockRect(0);
  return device_texture_;
}

// Needs no device: the pixels go into an image in memory, and each call makes a new texture. The
// target is used at the size it was last given, without clamping it again.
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
// Caret and selection.

platform::TextRange TextEditor::GetSelectionRange() const {
  const auto length = static_cast<uint32_t>(text_.size());
  const uint32_t caret = GetAbsoluteCaretPosition();
  // The anchor and the caret may stand in either order and beyond the text, so they are sorted and
  // cut. With 10 units, the anchor at 12 and the caret at 4, the range starts at 4 and is 6 long.
  const uint32_t start = std::min({selection_anchor_, caret, length});
  const uint32_t end = std::min(std::max(selection_anchor_, caret), length);
  return {start, end - start};
}

// Compares the positions as they are, while the editing methods ask for the length of the range
// cut to the text.
bool TextEditor::HasSelection() const { return selection_anchor_ != GetAbsoluteCaretPosition(); }

std::string TextEditor::GetSelectedText() const {
  const platform::TextRange range = GetSelectionRange();
  if (range.length == 0) return std::string();
  return Utf8String(text_.substr(range.start, range.length)).GetString();
}

// Does two things that both depend on the caret: it copies the format found there into
// caret_format_, and it sets the text's effects again, the plain one everywhere and then the
// selected one over the selection. It has to run after a move that changes the selection, or the
// old range keeps its colour.
void TextEditor::UpdateCaretFormatting() {
  if (!text_layout_) return;
  platform::TextLayout& layout = *text_layout_;
  const uint32_t caret = GetAbsoluteCaretPosition();
  // The character before the caret decides: with the caret at 5 this is character 4. At the start
  // of the text it is the first character.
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

// All three values are cleared before the formatting runs, so that a former selection gets the
// plain text effect back.
void TextEditor::ResetCaret() {
  caret_position_ = 0;
  caret_trailing_offset_ = 0;
  selection_anchor_ = 0;
  UpdateCaretFormatting();
}

// The rectangle is in layout coordinates and leaves out the scroll, which suits DrawLayout, where
// the transform adds it. Without a layout it is empty.
RectF TextEditor::GetCaretRect() const {
  if (!text_layout_) return {};
  float x = 0, y = 0;
  const platform::HitTestMetrics hit =
      text_layout_->HitTestTextPosition(caret_position_, caret_trailing_offset_ != 0, &x, &y);
  float top = y, height = hit.height;
  // With a selection, the top and height come from a range of length zero at the caret's position;
  // x stays as the first hit test gave it.
  if (GetSelectionRange().length > 0) {
    const std::vector<platform::HitTestMetrics> empty = text_layout_->HitTestTextRange(caret_position_, 0, 0, 0);
    if (!empty.empty()) {
      top = empty.front().top;
      height = empty.front().height;
    }
  }
  return {x, top, x + static_cast<float>(kCaretWidth), top + height};
}

// Answers one box, the last that the hit test gives: for a selection over three lines that is the
// part on the last of them. It is empty without a layout, without a selection or while the
// selection is hidden.
TextBox TextEditor::GetSelectionRect() const {
  const platform::TextRange selection = GetSelectionRange();
  if (!text_layout_ || selection.length == 0 || !selection_visible_) return {};
  const std::vector<platform::HitTestMetrics> ranges =
      text_layout_->HitTestTextRange(selection.start, selection.length, 0, 0);
  if (ranges.empty()) return {};
  const platform::HitTestMetrics& last = ranges.back();
  return {last.left, last.top, last.width, last.height};
}

// Scrolls just far enough to bring the caret, or with at_end the end of the text, inside the
// target. scroll_changed is emitted even when nothing moved.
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
    // With kPastTheEnd this does not stop the loop, which leaves the last line's height in place.
    if (line_end > position) break;
  }
  const SizeU target = render_target_->GetSize();
  // Pulls in the far edge first and the near edge second, so the near edge wins if both do not
  // fit. With size 100, extent 2 and scroll 0, a position of 150 gives a scroll of -52 and stands
  // at 98. A position of 20 then lies at -32, and the scroll becomes -20.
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

// ---------------------------------------------------------------------------------------------------------------
// Editing. Every edit makes the layout again from the new text: the engine formats the whole text alike, so the
// new layout carries the formatting the old one had, and typed text takes the formatting found before the caret.

uint32_t TextEditor::ClusterStartAt(uint32_t position) const {
  const auto length = static_cast<uint32_t>(text_.size());
  // The end of the text is a valid caret position that belongs to no cluster, so it is answered
  // without a hit test.
  if (position >= length) return length;
  if (position == 0 || !text_layout_) return position;
  // The hit test answers the start of the cluster holding the position: for a surrogate pair at
  // units 4 and 5, position 5 gives 4.
  return text_layout_->HitTestTextPosition(position, false, nullptr, nullptr).text_position;
}

// Cuts the caret and the anchor to the text and pulls each back to a cluster start: a caret at 8
// goes to 5 in a text of 5 units. True means that one of them changed, upon which
// RebuildTextLayout colours the selection again.
bool TextEditor::KeepCaretInText() {
  const auto length = static_cast<uint32_t>(text_.size());
  const uint64_t old_caret = uint64_t{caret_position_} + caret_trailing_offset_;
  const uint32_t old_anchor = selection_anchor_;
  const uint32_t caret = ClusterStartAt(static_cast<uint32_t>(std::min<uint64_t>(old_caret, length)));
  selection_anchor_ = ClusterStartAt(std::min(selection_anchor_, length));
  // Take position 3 with offset 2. If a pair still fills units 3 and 4, both values stay. If two
  // single letters stand there now, the caret becomes position 5 with offset 0.
  if (caret == old_caret && caret_trailing_offset_ != 0 && text_layout_) {
    // Still on a boundary; the trailing form holds only while its cluster still ends there.
    const platform::HitTestMetrics hit = text_layout_->HitTestTextPosition(caret_position_, false, nullptr, nullptr);
    if (hit.text_position == caret_position_ && hit.text_position + hit.length == caret) {
      return selection_anchor_ != old_anchor;
    }
  } else if (caret == old_caret) {
    return selection_anchor_ != old_anchor;
  }
  caret_position_ = caret;
  caret_trailing_offset_ = 0;
  return true;
}

// Cuts position and count to the text, so too large a count removes everything up to the end. The
// caret does not travel with the edit: the rebuild keeps it as a bare position, and callers that
// want it elsewhere move it afterwards.
void TextEditor::ReplaceText(uint32_t position, uint32_t count, const std::u16string& units) {
  const auto length = static_cast<uint32_t>(text_.size());
  // The position has to be cut first, since length - position would wrap round for one beyond the
  // end.
  position = std::min(position, length);
  count = std::min(count, length - position);
  if (count == 0 && units.empty()) return;
  std::u16string text = text_;
  text.replace(position, count, units);
  RebuildTextLayout(std::move(text));
}

// Puts the caret on the cluster that holds caret_position_: on its start, or with trailing on its
// end, stored as start plus length.
void TextEditor::AlignCaretToCluster(bool trailing, bool skip_zero_width) {
  if (!text_layout_) return;
  const platform::HitTestMetrics hit = text_layout_->HitTestTextPosition(caret_position_, false, nullptr, nullptr);
  caret_position_ = hit.text_position;
  caret_trailing_offset_ = trailing ? hit.length : 0;
  // A cluster without width (a line break) is stepped over, not stood beside.
  if (skip_zero_width && hit.width == 0) {
    caret_position_ += caret_trailing_offset_;
    caret_trailing_offset_ = 0;
  }
}

// Left and Right use this to step over a CR LF as one, even where the layout reports two clusters.
// The bounds tests come first because both neighbours are read.
bool TextEditor::IsBetweenCrAndLf(uint32_t position) const {
  return position >= 1 && position < text_.size() && text_[position - 1] == u'\r' && text_[position] == u'\n';
}

size_t TextEditor::FindCaretLine(const std::vector<platform::LineMetrics>& lines, uint32_t* line_start) const {
  uint64_t start = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (start + lines[i].length > caret_position_ || i + 1 == lines.size()) {
      *line_start = static_cast<uint32_t>(start);
      return i;
    }
    start += lines[i].length;
  }
  *line_start = 0;
  return 0;
}

// Aims at the middle of the line, so that a rounded edge cannot pick the line above or below.
void TextEditor::PlaceCaretOnLine(float x, float line_top, float line_height) {
  bool trailing = false, inside = false;
  const platform::HitTestMetrics hit =
      text_layout_->HitTestPoint(x, line_top + std::fabs(line_height) * 0.5f, &trailing, &inside);
  caret_position_ = hit.text_position;
  // The trailing edge of the whole cluster: a caret never stands inside a surrogate pair.
  caret_trailing_offset_ = trailing && hit.length > 0 ? hit.length : 0;
}

// Keeps the caret's x and looks for the nearest place on the neighbouring line. Up on the first
// line and down on the last leave the caret where it is. The layout is used unchecked, as
// MoveCaret has tested it.
void TextEditor::MoveCaretByLine(bool down) {
  const std::vector<platform::LineMetrics> lines = text_layout_->GetLineMetrics();
  uint32_t line_start = 0;
  const size_t line = FindCaretLine(lines, &line_start);
  if (lines.empty() || (!down && line == 0) || (down && line + 1 >= lines.size())) return;
  const uint32_t target_start = down ? line_start + lines[line].length : line_start - lines[line - 1].length;
  float x = 0, y = 0;
  text_layout_->HitTestTextPosition(caret_position_, caret_trailing_offset_ != 0, &x, &y);
  // Overwrites y with the top of the target line; x is not asked for, because the caret's own x
  // has to survive.
  const platform::HitTestMetrics target = text_layout_->HitTestTextPosition(target_start, false, nullptr, &y);
  PlaceCaretOnLine(x, y, target.height);
}

void TextEditor::MoveCaretByPage(bool down) {
  float x = 0, y = 0;
  const platform::HitTestMetrics at =
      text_layout_->HitTestTextPosition(caret_position_, caret_trailing_offset_ != 0, &x, &y);
  const float page = static_cast<float>(GetTargetSize().height);
  // Down counts from the top of the caret, up from its bottom. With y at 100, a line height of 20
  // and a page of 300, down aims at 400 and up at -180.
  const float target_y = std::ceil(down ? y + page : y + at.height - page);
  // Where the caret's line stands on the screen, to keep it there.
  const float screen_top = std::trunc(std::ceil(at.top) + scroll_y_);
  bool trailing = false, inside = false;
  const platform::HitTestMetrics hit = text_layout_->HitTestPoint(x, target_y, &trailing, &inside);
  caret_position_ = hit.text_position;
  caret_trailing_offset_ = 0;
  const std::vector<platform::LineMetrics> lines = text_layout_->GetLineMetrics();
  uint32_t line_start = 0;
  if (lines.empty() || FindCaretLine(lines, &line_start) + 1 >= lines.size()) {
    // On the last line there is no page left to scroll by. The flag makes InsertText keep the end
    // of the text in view until a mouse button is pressed.
    scroll_to_end_ = true;
    return;
  }
  // If the caret's line stood 40 below the target's top and the new line begins at 400, the scroll
  // becomes -360. A result above 0 is cut to 0.
  scroll_y_ = std::min(std::trunc(screen_top - std::ceil(hit.top)), 0.0f);
  dirty_ = true;
  PlaceCaretOnLine(x, hit.top, hit.height);
}

// Takes the places where the layout may wrap a line as word boundaries. To the left, the caret
// ends on the last such place before from, or at 0: in "one two", 7 leads to 4. A caret already on
// a boundary goes on to the one before it.
void TextEditor::MoveCaretByWord(bool right, uint32_t from) {
  const std::vector<platform::ClusterMetrics> clusters = text_layout_->GetClusterMetrics();
  if (!right) {
    caret_position_ = 0;
    caret_trailing_offset_ = 0;
    uint64_t sum = 0;
    for (const platform::ClusterMetrics& cluster : clusters) {
      sum += cluster.length;
      if (!cluster.can_wrap_line_after) continue;
      if (sum >= from) break;
      caret_position_ = static_cast<uint32_t>(sum);
    }
    return;
  }
  // To the right, the caret stops behind the first cluster at or after from that allows a wrap: in
  // "one two", 0 leads past the space to 4. If there is none, it ends behind the last cluster.
  uint64_t start = 0;
  for (const platform::ClusterMetrics& cluster : clusters) {
    caret_position_ = static_cast<uint32_t>(start);
    caret_trailing_offset_ = cluster.length;
    if (start >= from && cluster.can_wrap_line_after) break;
    start += cluster.length;
  }
}

void TextEditor::MoveCaretToLineEdge(bool end) {
  const std::vector<platform::LineMetrics> lines = text_layout_->GetLineMetrics();
  uint32_t line_start = 0;
  const size_t line = lines.empty() ? 0 : FindCaretLine(lines, &line_start);
  caret_position_ = line_start;
  caret_trailing_offset_ = 0;
  if (!end || lines.empty()) return;
  // The line break is left out: "abc" with CR LF has length 5 and content 3, so the hit test below
  // asks for the unit at offset 2.
  const uint32_t content = lines[line].length - lines[line].newline_length;
  // An empty line's end is its start: the cluster there is the line break.
  if (content == 0) return;
  // The trailing edge of the last cluster before the line break.
  const platform::HitTestMetrics hit =
      text_layout_->HitTestTextPosition(line_start + content - 1, false, nullptr, nullptr);
  caret_position_ = hit.text_position;
  // Kept as start plus length, not as a bare position: at a wrapped line's end that position is
  // already the start of the next line, and FindCaretLine would answer that one.
  caret_trailing_offset_ = hit.length;
}

// Each mode sets only the caret; the end of the method treats all alike. Without extend the anchor
// follows the caret and the selection collapses. The answer is true only if the caret or the
// anchor changed. With update false the caret's format and the selection's colour are not
// refreshed. Only the counting and absolute modes read amount.
bool TextEditor::MoveCaret(CaretMove mode, uint32_t amount, bool extend, bool update) {
  if (!text_layout_) return false;
  const uint32_t old_caret = GetAbsoluteCaretPosition();
  const uint32_t old_anchor = selection_anchor_;
  const auto length = static_cast<uint32_t>(text_.size());
  const uint32_t c = old_caret;
  switch (mode) {
    case CaretMove::Left:
      if (c == 0) break;
      // This may fall inside a cluster, and the alignment then pulls it back to the cluster's
      // start. In "a", CR, LF, "b" a caret at 3 may first land at 2, between CR and LF; the second
      // step takes it to 1.
      caret_position_ = c - 1;
      AlignCaretToCluster(false, true);
      if (IsBetweenCrAndLf(GetAbsoluteCaretPosition())) {
        caret_position_ = GetAbsoluteCaretPosition() - 1;
        AlignCaretToCluster(false, true);
      }
      break;
    case CaretMove::Right:
      // Steps by the length of the whole cluster, so a surrogate pair is passed at once. If the
      // caret lands between CR and LF, one more unit takes it behind the LF.
      caret_position_ = c;
      AlignCaretToCluster(true, true);
      if (IsBetweenCrAndLf(GetAbsoluteCaretPosition())) {
        caret_position_ = GetAbsoluteCaretPosition() + 1;
        AlignCaretToCluster(false, true);
      }
      break;
    case CaretMove::Up:
    case CaretMove::Down:
      MoveCaretByLine(mode == CaretMove::Down);
      break;
    case CaretMove::PageUp:
    case CaretMove::PageDown:
      MoveCaretByPage(mode == CaretMove::PageDown);
      break;
    case CaretMove::LeftChars:
      // Counts bare units without aligning to clusters. RemoveBeforeCaret depends on that, as it
      // then removes exactly the units it counted.
      caret_position_ = c - std::min(c, amount);
      caret_trailing_offset_ = 0;
      break;
    case CaretMove::RightChars: {
      // Added in 64 bits, so that a huge amount stops at the end of the text instead of wrapping
      // round to its start.
      caret_position_ = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{c} + amount, length));
      caret_trailing_offset_ = 0;
      const platform::HitTestMetrics hit =
          text_layout_->HitTestTextPosition(caret_position_, false, nullptr, nullptr);
      caret_position_ = std::min(caret_position_, hit.text_position + hit.length);
      break;
    }
    case CaretMove::WordLeft:
    case CaretMove::WordRight:
      MoveCaretByWord(mode == CaretMove::WordRight, c);
      break;
    case CaretMove::LineStart:
    case CaretMove::LineEnd:
      MoveCaretToLineEdge(mode == CaretMove::LineEnd);
      break;
    case CaretMove::TextStart:
      caret_position_ = 0;
      caret_trailing_offset_ = 0;
      break;
    case CaretMove::All:
      selection_anchor_ = 0;
      // Without this the end of the method would move the anchor along with the caret, and nothing
      // would be selected.
      extend = true;
      [[fallthrough]];
    case CaretMove::TextEnd: {
      const platform::HitTestMetrics hit = text_layout_->HitTestTextPosition(kPastTheEnd, false, nullptr, nullptr);
      caret_position_ = hit.text_position;
      caret_trailing_offset_ = hit.length;
      break;
    }
    case CaretMove::AbsoluteLeading:
      caret_position_ = ClusterStartAt(amount);
      caret_trailing_offset_ = 0;
      break;
    case CaretMove::AbsoluteTrailing: {
      const platform::HitTestMetrics hit = text_layout_->HitTestTextPosition(amount, false, nullptr, nullptr);
      caret_position_ = hit.text_position;
      caret_trailing_offset_ = hit.length;
      break;
    }
  }
  if (!extend) selection_anchor_ = GetAbsoluteCaretPosition();
  if (GetAbsoluteCaretPosition() == old_caret && selection_anchor_ == old_anchor) return false;
  if (update) UpdateCaretFormatting();
  return true;
}

void TextEditor::SelectAll() { MoveCaret(CaretMove::All, 0, true, true); }

// Goes to the word's start without extending, then to the next boundary with extending. In "one
// two x" a caret at 5 goes to 4 and then to 8, so the space behind the word is selected too.
void TextEditor::SelectWord() {
  MoveCaret(CaretMove::WordLeft, 0, false, true);
  MoveCaret(CaretMove::WordRight, 0, true, true);
}

// The selection ends before the line break, because LineEnd stops there.
void TextEditor::SelectLine() {
  MoveCaret(CaretMove::LineStart, 0, false, true);
  MoveCaret(CaretMove::LineEnd, 0, true, true);
}

void TextEditor::MoveCaretToLineStart() {
  MoveCaret(CaretMove::LineStart, 0, false, true);
  EnsureCaretVisible(false);
}

void TextEditor::MoveCaretToLineEnd() {
  MoveCaret(CaretMove::LineEnd, 0, false, true);
  EnsureCaretVisible(false);
}

// Appends at the end of the text, wherever the caret stands, and does not move the caret there.
// With scroll_to_end_ set the view follows the new end, otherwise it stays with the caret.
void TextEditor::InsertText(const std::string& text) {
  std::u16string added = Utf8ToWide(text);
  if (added.empty()) return;
  ReplaceText(static_cast<uint32_t>(text_.size()), 0, added);
  EnsureCaretVisible(scroll_to_end_);
}

void TextEditor::DeleteSelection() {
  // Taken before the edit, because the rebuild inside ReplaceText cuts the caret and the anchor to
  // the shorter text. The move afterwards sets both on the old start.
  const platform::TextRange selection = GetSelectionRange();
  if (selection.length == 0) return;
  ReplaceText(selection.start, selection.length, std::u16string());
  MoveCaret(CaretMove::AbsoluteLeading, selection.start, false, true);
}

void TextEditor::InsertChar(char16_t unit) {
  DeleteSelection();
  // A unit that completes a cluster (the low half of a pair, the LF after a CR) leaves the caret at that
  // cluster's start; moving right by a cluster puts it after the whole cluster.
  ReplaceText(GetAbsoluteCaretPosition(), 0, std::u16string(1, unit));
  MoveCaret(CaretMove::Right, 0, false, false);
  EnsureCaretVisible(false);
}

// Without a selection it removes one unit, or two for a surrogate pair or a CR LF. A combining
// mark thus goes alone and its base letter stays, unlike in RemoveAtCaret, which takes the whole
// cluster.
bool TextEditor::RemoveBeforeCaret() {
  if (DeleteSelectionIfAny()) return true;
  const uint32_t c = GetAbsoluteCaretPosition();
  if (c == 0 || text_.empty()) return false;
  uint32_t count = 1;
  if (c >= 2 && c <= text_.size()) {
    const char16_t first = text_[c - 2], second = text_[c - 1];
    const bool pair = first >= 0xD800 && first <= 0xDBFF && second >= 0xDC00 && second <= 0xDFFF;
    if (pair || (first == u'\r' && second == u'\n')) count = 2;
  }
  // The caret steps back first, and the units that now follow it are removed: from 5 with a count
  // of 1 it goes to 4, and unit 4 goes.
  MoveCaret(CaretMove::LeftChars, count, false, true);
  const uint32_t before = GetTextLength();
  ReplaceText(GetAbsoluteCaretPosition(), count, std::u16string());
  selection_anchor_ = GetAbsoluteCaretPosition();
  return GetTextLength() != before;
}

bool TextEditor::RemoveAtCaret() {
  if (DeleteSelectionIfAny()) return true;
  if (!text_layout_) return false;
  const platform::HitTestMetrics hit =
      text_layout_->HitTestTextPosition(GetAbsoluteCaretPosition(), false, nullptr, nullptr);
  // A hit of length zero means that nothing stands at the caret to remove.
  if (hit.length == 0) return false;
  ReplaceText(hit.text_position, hit.length, std::u16string());
  MoveCaret(CaretMove::AbsoluteLeading, hit.text_position, false, true);
  return true;
}

bool TextEditor::DeleteSelectionIfAny() {
  if (GetSelectionRange().length == 0) return false;
  DeleteSelection();
  return true;
}

bool TextEditor::InsertLineBreak() {
  DeleteSelection();
  // Read after the deletion, which puts the caret on the selection's start.
  const uint32_t at = std::min(GetAbsoluteCaretPosition(), GetTextLength());
  ReplaceText(at, 0, u"\r\n");
  MoveCaret(CaretMove::AbsoluteLeading, at + 2, false, false);
  return true;
}

// An empty selection answers false and leaves the clipboard's content alone.
bool TextEditor::CopyToClipboard() {
  const platform::TextRange selection = GetSelectionRange();
  if (selection.length == 0) return false;
  return platform::SetClipboardText(Utf8String(text_.substr(selection.start, selection.length)).GetString());
}

bool TextEditor::PasteFromClipboard() { return PasteText(GetClipboardWideText()); }

bool TextEditor::PasteText(std::u16string pasted) {
  if (pasted.size() > kMaxPasteUnits) {
    size_t cut = kMaxPasteUnits;
    // Never half a surrogate pair.
    if (pasted[cut - 1] >= 0xD800 && pasted[cut - 1] <= 0xDBFF) --cut;
    pasted.resize(cut);
  }
  // Nothing to paste leaves the selection as it is.
  if (pasted.empty()) return false;
  DeleteSelection();
  const uint32_t at = std::min(GetAbsoluteCaretPosition(), GetTextLength());
  ReplaceText(at, 0, pasted);
  // Set directly, since the rebuild may have pulled the caret back when the pasted text joined the
  // text before it. Counting from here ends right behind the pasted units.
  caret_position_ = at;
  caret_trailing_offset_ = 0;
  MoveCaret(CaretMove::RightChars, static_cast<uint32_t>(pasted.size()), false, true);
  // Pasted text that joins the text after it into one cluster (a CR before an LF) puts the caret after that
  // cluster.
  if (ClusterStartAt(GetAbsoluteCaretPosition()) != GetAbsoluteCaretPosition()) {
    MoveCaret(CaretMove::AbsoluteTrailing, GetAbsoluteCaretPosition(), false, true);
  }
  return true;
}

// The answer tells whether the text was edited, not whether the key was used: arrows, select all
// and copy answer false. Shift makes the moving keys extend the selection. Typed characters are
// not handled here, they go in through InsertChar.
bool TextEditor::OnKeyDown(unsigned key, uint32_t modifiers) {
  const bool shift = (modifiers & kKeyModifierShift) != 0;
  const bool control = (modifiers & kKeyModifierControl) != 0;
  bool changed = false;
  auto move = [&](CaretMove mode) { MoveCaret(mode, 0, shift, true); };
  switch (key) {
    case platform::VK_BACK:
      changed = RemoveBeforeCaret();
      break;
    case platform::VK_DELETE:
      changed = RemoveAtCaret();
      break;
    case platform::VK_RETURN:
      changed = InsertLineBreak();
      break;
    case platform::VK_LEFT:
      move(control ? CaretMove::WordLeft : CaretMove::Left);
      break;
    case platform::VK_RIGHT:
      move(control ? CaretMove::WordRight : CaretMove::Right);
      break;
    case platform::VK_UP:
      move(CaretMove::Up);
      break;
    case platform::VK_DOWN:
      move(CaretMove::Down);
      break;
    case platform::VK_PRIOR:
      move(CaretMove::PageUp);
      break;
    case platform::VK_NEXT:
      move(CaretMove::PageDown);
      break;
    case platform::VK_HOME:
      move(control ? CaretMove::TextStart : CaretMove::LineStart);
      break;
    case platform::VK_END:
      move(control ? CaretMove::TextEnd : CaretMove::LineEnd);
      break;
    case 'A':
      if (control) SelectAll();
      break;
    case 'C':
      if (control) CopyToClipboard();
      break;
    case platform::VK_INSERT:
      if (control) {
        CopyToClipboard();
      } else if (shift) {
        changed = PasteFromClipboard();
      }
      break;
    case 'V':
      if (control) changed = PasteFromClipboard();
      break;
    case 'X':
      // Cutting without a selection changes neither the clipboard nor the text.
      if (control && GetSelectionRange().length > 0) {
        CopyToClipboard();
        DeleteSelection();
        changed = true;
      }
      break;
    default:
      break;
  }
  // Runs for unhandled keys too, so any key brings a caret that was scrolled away back into view.
  EnsureCaretVisible(false);
  return changed;
}

void TextEditor::SetCaretFromPoint(float x, float y, bool extend) {
  if (!text_layout_) return;
  // Into layout coordinates: the transform is the scroll translation.
  const platform::TextMatrix transform = ComputeLayoutTransform();
  bool trailing = false, inside = false;
  // Subtracting undoes the translation: with a scroll of -40, a point at y = 10 lies at 50 in the
  // layout.
  const platform::HitTestMetrics hit =
      text_layout_->HitTestPoint(x - transform.dx, y - transform.dy, &trailing, &inside);
  // A point on the trailing half of a cluster puts the caret behind it, one on the leading half
  // before it.
  MoveCaret(trailing ? CaretMove::AbsoluteTrailing : CaretMove::AbsoluteLeading, hit.text_position, extend, true);
}

void TextEditor::OnMouseDown(int button, float x, float y, uint32_t modifiers) {
  // Any button ends the following of appended text, while only button 1 goes on to place the caret
  // and start a drag.
  scroll_to_end_ = false;
  if (button != 1) return;
  mouse_drag_ = true;
  SetCaretFromPoint(x, y, (modifiers & kKeyModifierShift) != 0);
}

void TextEditor::OnMouseUp(int button, float, float) {
  if (button == 1) mouse_drag_ = false;
}

void TextEditor::OnMouseMove(float x, float y) {
  // Extending keeps the anchor that the button press set, so the selection runs from there to the
  // pointer.
  if (mouse_drag_) SetCaretFromPoint(x, y, true);
}

// Lays out a sample in the default font and keeps neither the format nor the layout. A failure
// ends it quietly, as no caller depends on a result.
void PrepareDefaultTextLayout() {
  const std::optional<platform::TextFormat> format = platform::CreateTextFormat(
      kDefaultFontNameWide, platform::FONT_WEIGHT_NORMAL, platform::FONT_STYLE_NORMAL, platform::FONT_STRETCH_NORMAL,
      FontPointsToPixels(kDefaultFontPoints), kFormatLocale);
  if (!format) return;
  if (const std::unique_ptr<platform::TextLayout> layout =
          platform::CreateTextLayout(u"File Edit View Help", *format, 1000.0f, 100.0f)) {
    // The layout does its work when it is first asked about; without this question the sample
    // would never be laid out.
    layout->GetMetrics();
  }
}

}  // namespace qel
