#pragma once
// A laid-out text: a UTF-16 text, its format, a layout box and formatting runs over ranges of the text. Pango
// shapes and breaks the lines; the layout places line i at the sum of the heights above it, aligns lines and
// paragraph in the box, trims with an ellipsis, answers metrics and hit tests, and draws through a renderer.
// Work is done lazily, at the first question after a change. A layout is used on the thread that made it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QelPlatform/Text/TextFormat.h"
#include "QelPlatform/Text/TextTypes.h"

namespace qel::platform {

class TextLayout {
 public:
  ~TextLayout();
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  const std::u16string& GetText() const;
  // The layout's format with the layout-wide settings as they are now; a new layout can be made from it.
  const TextFormat& GetFormat() const;

  // Layout-wide settings; each refuses what the format refuses.
  bool SetTextAlignment(int32_t alignment);
  bool SetParagraphAlignment(int32_t alignment);
  bool SetWordWrapping(int32_t wrapping);
  bool SetReadingDirection(int32_t direction);
  bool SetFlowDirection(int32_t direction);
  bool SetIncrementalTabStop(float distance);
  bool SetTrimming(const TextTrimming& trimming, bool ellipsis_sign);
  bool SetLineSpacing(const LineSpacing& spacing);
  // The layout box; sizes >= 0 (NaN refused). Lines wrap at the width when wrapping is on.
  bool SetMaxWidth(float width);
  bool SetMaxHeight(float height);
  float GetMaxWidth() const;
  float GetMaxHeight() const;

  // Formatting of a range. A range may reach past the text (up to position 2^32 - 1) and is kept as given;
  // an empty range changes nothing. Values are checked as the format checks them.
  bool SetFontFamilyName(const std::u16string& family, TextRange range);
  bool SetLocaleName(const std::u16string& locale, TextRange range);
  bool SetFontWeight(int32_t weight, TextRange range);
  bool SetFontStyle(int32_t style, TextRange range);
  bool SetFontStretch(int32_t stretch, TextRange range);
  bool SetFontSize(float size, TextRange range);
  bool SetUnderline(bool underline, TextRange range);
  bool SetStrikethrough(bool strikethrough, TextRange range);
  // The layout takes a reference for as long as a range carries the effect; null removes it.
  bool SetDrawingEffect(TextEffect* effect, TextRange range);

  // The formatting at a position and, when asked, the whole range around it that has the same value.
  std::u16string GetFontFamilyName(uint32_t position, TextRange* range = nullptr) const;
  std::u16string GetLocaleName(uint32_t position, TextRange* range = nullptr) const;
  int32_t GetFontWeight(uint32_t position, TextRange* range = nullptr) const;
  int32_t GetFontStyle(uint32_t position, TextRange* range = nullptr) const;
  int32_t GetFontStretch(uint32_t position, TextRange* range = nullptr) const;
  float GetFontSize(uint32_t position, TextRange* range = nullptr) const;
  bool GetUnderline(uint32_t position, TextRange* range = nullptr) const;
  bool GetStrikethrough(uint32_t position, TextRange* range = nullptr) const;
  // Borrowed; null where no effect is set.
  TextEffect* GetDrawingEffect(uint32_t position, TextRange* range = nullptr) const;

  TextMetrics GetMetrics() const;
  std::vector<LineMetrics> GetLineMetrics() const;
  // One record per cluster (a character with its combining marks, a surrogate pair, a CR LF), in text order.
  std::vector<ClusterMetrics> GetClusterMetrics() const;

  // The cluster holding a position and the caret x (leading or trailing edge) and line top there. A position
  // at or past the end of the text answers the end: an empty cluster at the text's length.
  HitTestMetrics HitTestTextPosition(uint32_t position, bool is_trailing_hit, float* x, float* y) const;
  // The cluster nearest to a point, whether the point is on its trailing half, and whether it lies inside the
  // text. Past the end of a line ending in a newline, the newline's leading edge is hit.
  HitTestMetrics HitTestPoint(float x, float y, bool* is_trailing_hit, bool* is_inside) const;
  // The boxes covering a range, one per line and direction run, moved by the origin. A selected newline gives a
  // box of its own that is not text; an empty range gives one empty box at its position.
  std::vector<HitTestMetrics> HitTestTextRange(uint32_t position, uint32_t length, float origin_x,
                                               float origin_y) const;

  // Draws every line at the origin through the renderer; false when any drawing call failed (the rest is drawn).
  bool Draw(void* context, TextRenderer& renderer, float origin_x, float origin_y) const;

  struct Impl;

 private:
  friend std::unique_ptr<TextLayout> CreateTextLayout(const std::u16string&, const TextFormat&, float, float);
  TextLayout();

  std::unique_ptr<Impl> impl_;
};

// A layout of the text in the format's settings; null, with one log line, when the calling thread has no fonts
// or the box is negative or NaN. Unpaired surrogates and NUL are laid out as U+FFFD.
std::unique_ptr<TextLayout> CreateTextLayout(const std::u16string& text, const TextFormat& format, float max_width,
                                             float max_height);

}  // namespace qel::platform
