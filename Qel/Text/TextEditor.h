#pragma once
// The text engine on the text layer: holds the text as UTF-16, lays it out in one layout (and the hint in
// another), formats both over the whole text, draws them through the text render target with background,
// selection and caret, and hands the pixels over as a device texture or a CPU texture. Fonts come from the
// process's font map, so a text is measured and drawn without a display; only the device texture needs
// the thread's display. Edits keep the caret and the selection anchor within the text and on cluster
// boundaries, so that neither ever stands inside a surrogate pair or a CR LF.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Qel/Text/TextEngine.h"
#include "QelPlatform/Text/TextFormat.h"
#include "QelPlatform/Text/TextLayout.h"
#include "QelPlatform/Text/TextTypes.h"

namespace qel {

class DrawingEffect;
class GpuDevice;
class RenderTargetD2D;

// The formatting found before the caret, given to typed text.
struct CaretFormat {
  std::u16string font_family;  // at most 100 units
  std::u16string locale;       // at most 85 units
  float font_size = 0;
  int32_t font_weight = platform::FONT_WEIGHT_NORMAL;
  int32_t font_stretch = platform::FONT_STRETCH_NORMAL;
  int32_t font_style = platform::FONT_STYLE_NORMAL;
  bool underline = false;
  bool strikethrough = false;
};

// How TextEditor::MoveCaret moves the caret.
enum class CaretMove : int {
  Left = 0,              // one cluster
  Right = 1,             // one cluster
  Up = 2,                // one line
  PageUp = 3,
  Down = 4,              // one line
  PageDown = 5,
  LeftChars = 6,         // back by a count of code units
  RightChars = 7,        // forward by a count of code units
  WordLeft = 8,
  WordRight = 9,
  LineStart = 10,
  LineEnd = 11,
  TextStart = 12,
  TextEnd = 13,
  AbsoluteLeading = 14,  // to the cluster holding a position, leading edge
  AbsoluteTrailing = 15, // to the trailing edge of the cluster holding a position
  All = 16,              // anchor at the start, caret at the end
};

// How often the engine did its expensive steps; a setter that changes nothing adds to none.
struct TextEditorStats {
  uint32_t layout_builds = 0;      // text layouts made
  uint32_t formatting_passes = 0;  // formatting applied to the text layout
  uint32_t effect_builds = 0;      // drawing effects made
};

class TextEditor : public TextEngine {
 public:
  // Works on any thread with fonts; the render target starts at 18 x 18.
  TextEditor();
  ~TextEditor() override;

  void SetScrollOffset(int x, int y) override;
  TextMatrix3 GetTransform() const override;
  // Malformed UTF-8 becomes U+FFFD, one per bad byte; nothing is refused.
  void SetText(const std::string& text) override;
  std::string GetText() const override;
  void SetHintText(const std::string& text, const Color& color) override;
  std::string GetHintText() const override;
  const Color& GetHintColor() const { return hint_color_; }
  std::string GetSelectedText() const override;
  bool HasSelection() const override;
  void SetTextColor(const Color& color) override;
  Color GetTextColor() const override { return text_color_; }
  void ResetCaret() override;
  void SetBackgroundColor(const Color& color) override;
  Color GetBackgroundColor() const override { return background_color_; }
  void SetClearColor(const Color& color) override { clear_color_ = color; }
  Color GetClearColor() const override { return clear_color_; }
  void SetSelectionColor(const Color& color) override;
  Color GetSelectionColor() const override { return selection_color_; }
  void SetSelectedTextColor(const Color& color) override;
  Color GetSelectedTextColor() const override { return selected_text_color_; }
  void SetCaretColor(const Color& color) override;
  Color GetCaretColor() const override { return caret_color_; }
  void SetFontName(const std::string& name) override;
  std::string GetFontName() const override;
  void SetFontSize(float pixels) override;
  float GetFontSize() const override { return font_size_; }
  void SetFontStyleItalic() override { SetFontStyle(platform::FONT_STYLE_ITALIC); }
  void SetFontStyleNormal() override { SetFontStyle(platform::FONT_STYLE_NORMAL); }
  void SetFontStyleOblique() override { SetFontStyle(platform::FONT_STYLE_OBLIQUE); }
  void SetFontWeight(int weight) override;
  void SelectAll() override;
  RectF GetCaretRect() const override;
  void SetTextAlignmentCenter() override { SetTextAlignment(platform::TEXT_ALIGNMENT_CENTER); }
  void SetTextAlignmentLeft() override { SetTextAlignment(platform::TEXT_ALIGNMENT_LEADING); }
  void SetTextAlignmentRight() override { SetTextAlignment(platform::TEXT_ALIGNMENT_TRAILING); }
  void SetParagraphAlignmentCenter() override { SetParagraphAlignment(platform::PARAGRAPH_ALIGNMENT_CENTER); }
  void SetParagraphAlignmentTop() override { SetParagraphAlignment(platform::PARAGRAPH_ALIGNMENT_NEAR); }
  void SetParagraphAlignmentBottom() override { SetParagraphAlignment(platform::PARAGRAPH_ALIGNMENT_FAR); }
  void SetWordWrap(bool wrap) override;
  bool GetWordWrap() const override { return word_wrap_; }
  void SetMaxWidth(int width) override;
  void OnMouseDown(int button, float x, float y, uint32_t modifiers) override;
  void OnMouseUp(int button, float x, float y) override;
  void OnMouseMove(float x, float y) override;
  void CancelMouseDrag() override { mouse_drag_ = false; }
  bool OnKeyDown(unsigned key, uint32_t modifiers) override;
  void InsertChar(char16_t unit) override;
  int GetTextHeight() const override;
  int GetTextWidth() const override;
  SizeI GetTextSize() const override;
  void SelectWord() override;
  void SelectLine() override;
  void DeleteSelection() override;
  void SetLayoutSize(int width, int height) override;
  void Render() override;
  void CopyPixels(uint32_t stride, uint32_t buffer_size, uint8_t* buffer) override;
  bool IsDirty() const override { return dirty_; }
  void ShowCaret() override { caret_shown_ = true; }
  void HideCaret() override { caret_shown_ = false; }
  ObjectRef<IOpenGLBaseTexture> RenderToDeviceTexture(bool force_new) override;
  ObjectRef<Texture2D> CreateTexture() override;
  void MoveCaretToLineStart() override;
  void MoveCaretToLineEnd() override;
  TextBox GetSelectionRect() const override;
  void SetTrimming(int mode) override;
  void InsertText(const std::string& text) override;
  void EnableScrollToEnd() override { scroll_to_end_ = true; }
  void DisableScrollToEnd() override { scroll_to_end_ = false; }
  bool IsScrollToEnd() const override { return scroll_to_end_; }

  // The text's length in UTF-16 code units (a character outside the basic plane counts two).
  uint32_t GetTextLength() const { return static_cast<uint32_t>(text_.size()); }
  // The text as the engine keeps it, NUL and unpaired surrogates included.
  const std::u16string& GetWideText() const { return text_; }
  // The render target's size: the layout size clamped to what one texture can hold.
  SizeU GetTargetSize() const;
  const TextEditorStats& GetStats() const { return stats_; }
  std::vector<platform::LineMetrics> GetLineMetrics() const;
  const CaretFormat& GetCaretFormat() const { return caret_format_; }
  // The caret's absolute position (its cluster plus the trailing offset) and the selection's other end.
  uint32_t GetCaretPosition() const { return GetAbsoluteCaretPosition(); }
  uint32_t GetSelectionAnchor() const { return selection_anchor_; }

  // Moves the caret by a mode and a count or position; without extend the anchor follows (the selection
  // collapses). LeftChars and RightChars count code units, which the editing keys use to stand inside a
  // cluster for a moment; every other mode lands on a cluster boundary. Answers whether caret or anchor
  // changed; with update, the caret formatting is then refreshed.
  bool MoveCaret(CaretMove mode, uint32_t amount, bool extend, bool update);
  // Places the caret at the cluster nearest a point of the engine's box.
  void SetCaretFromPoint(float x, float y, bool extend);
  // The selection onto the desktop's clipboard, served by the calling thread's message loop; false without a
  // selection or when the clipboard cannot be had.
  bool CopyToClipboard();
  // Pastes the clipboard's text.
  bool PasteFromClipboard();
  // Replaces the selection with the units (at most kMaxPasteUnits, cut between characters) and puts the caret
  // after them; false, with the selection kept, when there is nothing to paste.
  bool PasteText(std::u16string units);

  static constexpr uint32_t kMaxPasteUnits = 1u << 20;

 protected:
  // A reference on a drawing effect; releases it when replaced or destroyed.
  class EffectRef {
   public:
    EffectRef() = default;
    ~EffectRef() { Reset(nullptr); }
    EffectRef(const EffectRef&) = delete;
    EffectRef& operator=(const EffectRef&) = delete;
    void Reset(DrawingEffect* effect);
    DrawingEffect* get() const { return effect_; }

   private:
    DrawingEffect* effect_ = nullptr;
  };

  bool InitializeLayout(const std::u16string& text);
  void ApplyLayoutFormatting();
  // The whole-text formatting of a layout: the engine's settings with the effect, style and weight given.
  void FormatLayout(platform::TextLayout& layout, const std::u16string& text, DrawingEffect* effect, int32_t style,
                    int32_t weight) const;
  // The formatting again, then the caret's: after any change of the look.
  void Reformat();
  void RebuildTextLayout(std::u16string text);
  void DrawLayout(const platform::TextLayout& layout);
  platform::TextMatrix ComputeLayoutTransform() const;
  void UpdateCaretFormatting();
  // Keeps the caret, or the end of the text, inside the render target by scrolling.
  void EnsureCaretVisible(bool at_end);
  // Start and end of the selection, within the text.
  platform::TextRange GetSelectionRange() const;
  uint32_t GetAbsoluteCaretPosition() const { return caret_position_ + caret_trailing_offset_; }

  // Editing helpers.
  // The start of the cluster holding a position; the text's length at or past its end.
  uint32_t ClusterStartAt(uint32_t position) const;
  // After the text changed: caret and anchor within it, each at the start of the cluster it fell into.
  // Answers whether either moved.
  bool KeepCaretInText();
  // Replaces count units at a position (both clamped to the text) and makes the layout again.
  void ReplaceText(uint32_t position, uint32_t count, const std::u16string& units);
  void AlignCaretToCluster(bool trailing, bool skip_zero_width);
  bool IsBetweenCrAndLf(uint32_t position) const;
  // The line holding the caret's cluster (the last one past the end), and where it starts.
  size_t FindCaretLine(const std::vector<platform::LineMetrics>& lines, uint32_t* line_start) const;
  void PlaceCaretOnLine(float x, float line_top, float line_height);
  void MoveCaretByLine(bool down);
  void MoveCaretByPage(bool down);
  void MoveCaretByWord(bool right, uint32_t from);
  void MoveCaretToLineEdge(bool end);
  // The keys' edits; each answers whether the text changed.
  bool DeleteSelectionIfAny();
  bool RemoveBeforeCaret();
  bool RemoveAtCaret();
  bool InsertLineBreak();

  // A layout of the text in the text format, in the layout box.
  std::unique_ptr<platform::TextLayout> MakeLayout(const std::u16string& text);
  std::optional<platform::TextFormat> MakeFormat(float pixels, float line_height, float baseline) const;
  void MakeHintLayout();
  void MakeEffect(EffectRef& effect, const Color& color);
  void SetFontStyle(int32_t style);
  void SetTextAlignment(int32_t alignment);
  void SetParagraphAlignment(int32_t alignment);
  // Makes the target's size follow the layout size within the largest texture of the thread's device.
  void ClampTargetSize();
  // The device of the calling thread's display; null on a thread without one.
  static GpuDevice* GetThreadDevice();

  RenderTargetD2D* render_target_ = nullptr;
  EffectRef background_effect_, text_effect_, selection_effect_, selected_text_effect_, selection_effect_2_,
      caret_effect_;
  std::unique_ptr<platform::TextLayout> text_layout_, hint_layout_;
  std::optional<platform::TextFormat> text_format_;

  float font_size_ = FontPointsToPixels(kDefaultFontPoints);
  std::u16string font_family_ = kDefaultFontNameWide;
  std::u16string text_, hint_text_;
  Color hint_color_ = Color(0xA0646464u);
  bool underline_ = false;
  bool strikethrough_ = false;
  bool word_wrap_ = false;
  bool caret_shown_ = true;
  bool scroll_to_end_ = true;
  int32_t text_alignment_ = platform::TEXT_ALIGNMENT_LEADING;
  int32_t paragraph_alignment_ = platform::PARAGRAPH_ALIGNMENT_CENTER;
  int32_t font_style_ = platform::FONT_STYLE_NORMAL;
  int32_t font_weight_ = platform::FONT_WEIGHT_NORMAL;
  uint32_t selection_anchor_ = 0;
  uint32_t caret_position_ = 0;
  uint32_t caret_trailing_offset_ = 0;
  CaretFormat caret_format_;
  bool mouse_drag_ = false;
  // Never positive.
  float scroll_x_ = 0;
  float scroll_y_ = 0;
  // The layout box in pixels, which may be larger than the target.
  int32_t layout_width_ = 18;
  int32_t layout_height_ = 18;
  bool dirty_ = true;
  Color text_color_ = Color(1.0f, 1.0f, 1.0f, 1.0f);
  Color selected_text_color_ = Color(0.0f, 0.0f, 0.0f, 1.0f);
  Color background_color_ = Color(0u);
  Color clear_color_ = Color(0.0f, 0.0f, 0.0f, 1.0f);
  Color selection_color_ = Color(0xFF1A8DFFu);
  Color caret_color_ = Color(1.0f, 1.0f, 1.0f, 1.0f);
  ObjectRef<IOpenGLBaseTexture> device_texture_;
  TextEditorStats stats_;
};

// Lays out a line in the default font at its default size and drops it, so that fontconfig's configuration,
// the process's font map and the face are ready: for a worker while the first window is made, whose texts
// would otherwise wait for them.
void PrepareDefaultTextLayout();

}  // namespace qel
