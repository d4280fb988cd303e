/*
 * Checks the settings of a text format before storing them. CreateTextFormat refuses bad font
 * values outright, and each setter returns false and keeps the previous value when its argument is
 * out of range, so a format can be used without checking it again.
 */
#include "QelPlatform/Text/TextFormat.h"

#include <cmath>

#include "QelPlatform/Internal/PlatformLog.h"

namespace qel::platform {

// These four checks stand apart from CreateTextFormat so that other callers can apply the same
// limits.
bool IsFontWeightValid(int32_t weight) { return weight >= 1 && weight <= 999; }
bool IsFontStyleValid(int32_t style) { return style >= FONT_STYLE_NORMAL && style <= FONT_STYLE_ITALIC; }
bool IsFontStretchValid(int32_t stretch) { return stretch >= 1 && stretch <= 9; }
bool IsFontSizeValid(float size) { return size > 0 && size <= kMaxFontSize; }  // false for NaN

// Family and locale are stored as given; only the numbers are checked.
std::optional<TextFormat> CreateTextFormat(const std::u16string& family, int32_t weight, int32_t style,
                                           int32_t stretch, float size, const std::u16string& locale) {
  if (!IsFontWeightValid(weight) || !IsFontStyleValid(style) || !IsFontStretchValid(stretch) ||
      !IsFontSizeValid(size)) {
    LogPlatformError("[CreateTextFormat] refused weight %d, style %d, stretch %d, size %g", weight, style, stretch,
                     static_cast<double>(size));
    return std::nullopt;
  }
  TextFormat format;
  format.font_ = TextFont{family, locale, weight, style, stretch, size};
  // The default tab stop follows the font size: 48 for size 12.
  format.tab_stop_ = 4 * size;
  return format;
}

// The range test relies on the alignment constants being numbered without gaps from the first to
// the last.
bool TextFormat::SetTextAlignment(int32_t alignment) {
  if (alignment < TEXT_ALIGNMENT_LEADING || alignment > TEXT_ALIGNMENT_JUSTIFIED) return false;
  text_alignment_ = alignment;
  return true;
}

bool TextFormat::SetParagraphAlignment(int32_t alignment) {
  if (alignment < PARAGRAPH_ALIGNMENT_NEAR || alignment > PARAGRAPH_ALIGNMENT_CENTER) return false;
  paragraph_alignment_ = alignment;
  return true;
}

bool TextFormat::SetWordWrapping(int32_t wrapping) {
  if (wrapping != WORD_WRAPPING_WRAP && wrapping != WORD_WRAPPING_NO_WRAP) return false;
  word_wrapping_ = wrapping;
  return true;
}

// Left to right is the one direction accepted, so a caller learns from false that another is not
// available.
bool TextFormat::SetReadingDirection(int32_t direction) {
  if (direction != READING_DIRECTION_LEFT_TO_RIGHT) return false;
  reading_direction_ = direction;
  return true;
}

bool TextFormat::SetFlowDirection(int32_t direction) {
  if (direction != FLOW_DIRECTION_TOP_TO_BOTTOM) return false;
  flow_direction_ = direction;
  return true;
}

// The negated comparisons turn NaN away, which a plain distance <= 0 test would let through.
bool TextFormat::SetIncrementalTabStop(float distance) {
  if (!(distance > 0) || !(distance <= kMaxLineSpacing)) return false;
  tab_stop_ = distance;
  return true;
}

// Only the granularity is checked; the other trimming values are kept as they come.
bool TextFormat::SetTrimming(const TextTrimming& trimming, bool ellipsis_sign) {
  if (trimming.granularity < TRIMMING_GRANULARITY_NONE || trimming.granularity > TRIMMING_GRANULARITY_WORD) {
    return false;
  }
  trimming_ = trimming;
  ellipsis_sign_ = ellipsis_sign;
  return true;
}

// Pass null when the ellipsis setting is not wanted.
TextTrimming TextFormat::GetTrimming(bool* ellipsis_sign) const {
  if (ellipsis_sign) *ellipsis_sign = ellipsis_sign_;
  return trimming_;
}

// Height and baseline are checked for uniform spacing only; with the default method they are
// stored unchecked, so read them only after looking at the method. A baseline of 0 is allowed, a
// height of 0 is not.
bool TextFormat::SetLineSpacing(const LineSpacing& spacing) {
  if (spacing.method == LINE_SPACING_METHOD_UNIFORM) {
    if (!(spacing.height > 0) || !(spacing.height <= kMaxLineSpacing) || !(spacing.baseline >= 0) ||
        !(spacing.baseline <= kMaxLineSpacing)) {
      return false;
    }
  } else if (spacing.method != LINE_SPACING_METHOD_DEFAULT) {
    return false;
  }
  line_spacing_ = spacing;
  return true;
}

}  // namespace qel::platform
