#pragma once
// One piece of laid-out text that a view measures, edits, renders into pixels and uploads as a texture. Each
// text-showing view owns one engine, talks to it only through these operations and draws the texture it
// produces. Text crosses the interface as UTF-8; positions inside it are UTF-16 code-unit indices; layout sizes
// are whole pixels. Also the text defaults and metrics every text view shares.
#include <sigc++/sigc++.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "Qel/Text/RenderTarget.h"
#include "QelCore/Color.h"
#include "QelCore/Object.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace qel {

// Text defaults. The program is not DPI-aware: points become pixels at the fixed 96 DPI, with the toolkit's
// factor 0.0138888 (not exactly 1/72), so 12 points are 15.999897 pixels (15 where stored as an integer).
inline constexpr const char* kDefaultFontName = "Segoe UI";
inline constexpr const char16_t* kDefaultFontNameWide = u"Segoe UI";
inline constexpr float kDefaultFontPoints = 12.0f;
inline constexpr float kPointsToPixelsPerDpi = 0.0138888f;
inline constexpr float kReferenceDpi = 96.0f;
// Line height per pixel of font size, and baseline per line height.
inline constexpr float kTextLineHeightFactor = 1.33f;
inline constexpr float kTextBaselineFactor = 0.8f;
inline constexpr int32_t kCaretWidth = 2;

inline constexpr float FontPointsToPixels(float points) { return points * kPointsToPixelsPerDpi * kReferenceDpi; }
// The line spacing of a font size in pixels: whole-pixel line height and baseline (16 px: 22 and 17).
inline float TextLineHeight(float pixels) { return std::ceil(pixels * kTextLineHeightFactor); }
inline float TextBaseline(float line_height) { return std::trunc(line_height * kTextBaselineFactor); }
// The toolkit's text metrics before any size change: line height 22 and the unrounded baseline 17.02389.
inline constexpr float kInitialTextLineHeight = 22.0f;
inline constexpr float kInitialTextBaseline =
    kDefaultFontPoints * kTextLineHeightFactor * kPointsToPixelsPerDpi * kReferenceDpi * kTextBaselineFactor;
// Height of a row of text in lists and menus before the UI metrics raise it: ceil(1.53 x 12 points).
inline constexpr int32_t kInitialTextRowHeight = 25;

// Row-major: (m11, m21, dx), (m12, m22, dy), (0, 0, 1).
struct TextMatrix3 {
  float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// Left, top, width, height.
struct TextBox {
  float left = 0, top = 0, width = 0, height = 0;
};

struct SizeI {
  int32_t width = 0, height = 0;
};

class TextEngine {
 public:
  TextEngine() = default;
  virtual ~TextEngine() = default;
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  // Text width, text height, horizontal and vertical scroll offsets (truncated): after the engine scrolled
  // its layout to keep the caret visible.
  sigc::signal<void, int, int, int, int> scroll_changed;
  // The render target's new width and height, after a layout size change.
  sigc::signal<void, int, int> layout_resized;

  bool IsBackgroundEnabled() const { return background_; }
  bool IsSelectionVisible() const { return selection_visible_; }
  // Off: the target is cleared to transparent and no background is filled, so that a frame shows through.
  void SetBackgroundEnabled(bool enabled) { background_ = enabled; }

  // Offsets only ever move the text left or up: a positive value becomes 0.
  virtual void SetScrollOffset(int x, int y) = 0;
  virtual TextMatrix3 GetTransform() const = 0;
  virtual void SetText(const std::string& text) = 0;
  virtual std::string GetText() const = 0;
  // The placeholder drawn in italic, in its colour, while the text is empty.
  virtual void SetHintText(const std::string& text, const Color& color) = 0;
  virtual std::string GetHintText() const = 0;
  virtual std::string GetSelectedText() const = 0;
  virtual bool HasSelection() const = 0;
  virtual void SetTextColor(const Color& color) = 0;
  virtual Color GetTextColor() const = 0;
  virtual void ResetCaret() = 0;
  virtual void SetBackgroundColor(const Color& color) = 0;
  virtual Color GetBackgroundColor() const = 0;
  virtual void SetClearColor(const Color& color) = 0;
  virtual Color GetClearColor() const = 0;
  // A fully transparent colour (all four components 0) is refused.
  virtual void SetSelectionColor(const Color& color) = 0;
  virtual Color GetSelectionColor() const = 0;
  virtual void SetSelectedTextColor(const Color& color) = 0;
  virtual Color GetSelectedTextColor() const = 0;
  virtual void SetCaretColor(const Color& color) = 0;
  virtual Color GetCaretColor() const = 0;
  // An empty or unchanged name is ignored.
  virtual void SetFontName(const std::string& name) = 0;
  virtual std::string GetFontName() const = 0;
  // In pixels; sizes that are not positive, not a number, too large to draw, or unchanged are ignored.
  virtual void SetFontSize(float pixels) = 0;
  virtual float GetFontSize() const = 0;
  virtual void SetFontStyleItalic() = 0;
  virtual void SetFontStyleNormal() = 0;
  virtual void SetFontStyleOblique() = 0;
  // 400 normal, 700 bold; 1 to 999.
  virtual void SetFontWeight(int weight) = 0;
  virtual void SelectAll() = 0;
  virtual RectF GetCaretRect() const = 0;
  virtual void SetTextAlignmentCenter() = 0;
  virtual void SetTextAlignmentLeft() = 0;
  virtual void SetTextAlignmentRight() = 0;
  virtual void SetParagraphAlignmentCenter() = 0;
  virtual void SetParagraphAlignmentTop() = 0;
  virtual void SetParagraphAlignmentBottom() = 0;
  virtual void SetWordWrap(bool wrap) = 0;
  virtual bool GetWordWrap() const = 0;
  // The text layout's maximum width as it is, until the next layout size change or rebuild.
  virtual void SetMaxWidth(int width) = 0;
  // Button 1 places the caret and starts a drag selection; with Shift among the event's modifier bits
  // (kKeyModifierShift) the selection is extended instead.
  virtual void OnMouseDown(int button, float x, float y, uint32_t modifiers) = 0;
  virtual void OnMouseUp(int button, float x, float y) = 0;
  virtual void OnMouseMove(float x, float y) = 0;
  virtual void CancelMouseDrag() = 0;
  // A virtual key with the modifier bits of its event (Shift extends the selection, Ctrl picks words, the text
  // ends and the clipboard keys). Answers whether the text changed.
  virtual bool OnKeyDown(unsigned key, uint32_t modifiers) = 0;
  // Replaces the selection by the unit and puts the caret after the cluster it ends up in; a character
  // outside the basic plane arrives as its two units, one call each.
  virtual void InsertChar(char16_t unit) = 0;
  // Of the laid-out text, rounded half up to whole pixels.
  virtual int GetTextHeight() const = 0;
  virtual int GetTextWidth() const = 0;
  virtual SizeI GetTextSize() const = 0;
  virtual void SelectWord() = 0;
  virtual void SelectLine() = 0;
  virtual void DeleteSelection() = 0;
  // The layout box in pixels, and the render target's size (clamped to what a texture can hold).
  virtual void SetLayoutSize(int width, int height) = 0;
  virtual void Render() = 0;
  // The rendered pixels, premultiplied B, G, R, A bytes, top row first, rows stride bytes apart.
  virtual void CopyPixels(uint32_t stride, uint32_t buffer_size, uint8_t* buffer) = 0;
  virtual bool IsDirty() const = 0;
  virtual void SetFocus(bool focus) { focus_ = focus; }
  virtual bool HasFocus() const { return focus_; }
  virtual void ShowCaret() = 0;
  virtual void HideCaret() = 0;
  // Renders and uploads into the engine's own device texture on the calling thread's display, made again when
  // forced or when the target's size changed; null without a layout, a target or a device.
  virtual ObjectRef<IOpenGLBaseTexture> RenderToDeviceTexture(bool force_new) = 0;
  // Renders into a new CPU texture owned by the caller; null without a layout or a target.
  virtual ObjectRef<Texture2D> CreateTexture() = 0;
  virtual void MoveCaretToLineStart() = 0;
  virtual void MoveCaretToLineEnd() = 0;
  // Left, top, width, height of the last box of the selection; zero without one.
  virtual TextBox GetSelectionRect() const = 0;
  // 0 none, 1 cut at a character, 2 cut at a word; an ellipsis marks the cut.
  virtual void SetTrimming(int mode) = 0;
  // Appends at the end of the text; caret and selection stay.
  virtual void InsertText(const std::string& text) = 0;
  virtual void EnableScrollToEnd() {}
  virtual void DisableScrollToEnd() {}
  virtual bool IsScrollToEnd() const { return true; }

 protected:
  int trimming_mode_ = 0;
  bool focus_ = false;
  bool selection_visible_ = true;
  bool background_ = true;
};

}  // namespace qel
