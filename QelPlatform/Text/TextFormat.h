#pragma once
// A text format: the font a layout starts from and the settings that hold for a whole layout. A plain value;
// a layout keeps its own copy and answers it as the format for a layout made from it.
#include <cstdint>
#include <optional>
#include <string>

#include "QelPlatform/Text/TextTypes.h"

namespace qel::platform {

// The font of a format, or of a run of a layout.
struct TextFont {
  std::u16string family;
  std::u16string locale;
  int32_t weight = FONT_WEIGHT_NORMAL;
  int32_t style = FONT_STYLE_NORMAL;
  int32_t stretch = FONT_STRETCH_NORMAL;
  float size = 16;

  bool operator==(const TextFont& other) const = default;
};

class TextFormat {
 public:
  const TextFont& GetFont() const { return font_; }
  const std::u16string& GetFontFamilyName() const { return font_.family; }
  const std::u16string& GetLocaleName() const { return font_.locale; }
  int32_t GetFontWeight() const { return font_.weight; }
  int32_t GetFontStyle() const { return font_.style; }
  int32_t GetFontStretch() const { return font_.stretch; }
  float GetFontSize() const { return font_.size; }

  // Each setter refuses a value outside its enumeration or range and answers false; the old value stays.
  bool SetTextAlignment(int32_t alignment);
  bool SetParagraphAlignment(int32_t alignment);
  bool SetWordWrapping(int32_t wrapping);
  bool SetReadingDirection(int32_t direction);
  bool SetFlowDirection(int32_t direction);
  // Distance between tab stops, > 0; four times the font size until set.
  bool SetIncrementalTabStop(float distance);
  // The sign is an ellipsis or none.
  bool SetTrimming(const TextTrimming& trimming, bool ellipsis_sign);
  // Uniform spacing needs a height > 0 and a baseline >= 0; the default method ignores both.
  bool SetLineSpacing(const LineSpacing& spacing);

  int32_t GetTextAlignment() const { return text_alignment_; }
  int32_t GetParagraphAlignment() const { return paragraph_alignment_; }
  int32_t GetWordWrapping() const { return word_wrapping_; }
  int32_t GetReadingDirection() const { return reading_direction_; }
  int32_t GetFlowDirection() const { return flow_direction_; }
  float GetIncrementalTabStop() const { return tab_stop_; }
  TextTrimming GetTrimming(bool* ellipsis_sign = nullptr) const;
  LineSpacing GetLineSpacing() const { return line_spacing_; }

 private:
  friend std::optional<TextFormat> CreateTextFormat(const std::u16string&, int32_t, int32_t, int32_t, float,
                                                    const std::u16string&);
  TextFormat() = default;

  TextFont font_;
  int32_t text_alignment_ = TEXT_ALIGNMENT_LEADING;
  int32_t paragraph_alignment_ = PARAGRAPH_ALIGNMENT_NEAR;
  int32_t word_wrapping_ = WORD_WRAPPING_WRAP;
  int32_t reading_direction_ = READING_DIRECTION_LEFT_TO_RIGHT;
  int32_t flow_direction_ = FLOW_DIRECTION_TOP_TO_BOTTOM;
  float tab_stop_ = 64;
  TextTrimming trimming_;
  bool ellipsis_sign_ = false;
  LineSpacing line_spacing_;
};

// Font family and locale as names (the family as the toolkit calls it: "Segoe UI", "Consolas" or a fontconfig
// family), weight 1-999, style, stretch 1-9, size in pixels in (0, kMaxFontSize]. Empty, with one log line,
// when a value is out of range.
std::optional<TextFormat> CreateTextFormat(const std::u16string& family, int32_t weight, int32_t style,
                                           int32_t stretch, float size, const std::u16string& locale);

// The checks of the format's font values, shared with a layout's ranges.
bool IsFontWeightValid(int32_t weight);
bool IsFontStyleValid(int32_t style);
bool IsFontStretchValid(int32_t stretch);
bool IsFontSizeValid(float size);

}  // namespace qel::platform
