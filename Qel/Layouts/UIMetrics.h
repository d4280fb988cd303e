#pragma once
// Process-wide sizes that widgets read: margins, row and text heights and the default widget width, from
// the interface scale (font size / 12 points x DPI / 96). Written on start-up, read-only afterwards.
#include <cstdint>

namespace qel {

// The toolkit's font size in points and its DPI.
inline constexpr float kUIFontPoints = 12.0f;
inline constexpr float kUIDpi = 96.0f;

struct UIMetrics {
  static inline float widget_width = 0.0f;
  static inline float item_margin_left = 0.0f;
  static inline float item_margin_right = 0.0f;
  static inline float item_margin_inner = 0.0f;
  static inline float icon_column_width = 0.0f;
  static inline float line_height = 0.0f;
  static inline float small_margin = 0.0f;
  static inline int32_t menu_row_offset = 0;
  static inline float text_height = 0.0f;
  static inline float text_row_height = 0.0f;
  static inline float text_height_min = 0.0f;
};

float UIScale(float font_points = kUIFontPoints, float dpi = kUIDpi);

// Fills UIMetrics. The smallest text height is taken from the row and text heights of the call before,
// so the values settle on the second call (start-up makes both).
void ComputeUIMetrics(float font_points = kUIFontPoints, float dpi = kUIDpi);

}  // namespace qel
