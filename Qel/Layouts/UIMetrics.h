#pragma once
// Process-wide sizes that widgets read: margins, row and text heights and the default widget width, from
// the interface scale (font size / 12 points x DPI / 96). Written on start-up, read-only afterwards.
#include <cstdint>

#include "QelCore/Color.h"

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

// Theme colours: process-wide colours that views read when they are built or drawn, each starting at the
// toolkit's own default; the application's start-up replaces them with its theme before any view exists.
struct ThemeColors {
  static inline Color tab_bar_background{0xff393939u};
  static inline Color tab_content_background{0xff2c2c2cu};
  static inline Color tab_background{0xff2c2c2cu};
  static inline Color tab_selected_underline{0xff0e690eu};
};

float UIScale(float font_points = kUIFontPoints, float dpi = kUIDpi);

// Fills UIMetrics. The smallest text height is taken from the row and text heights of the call before,
// so the values settle on the second call (start-up makes both).
void ComputeUIMetrics(float font_points = kUIFontPoints, float dpi = kUIDpi);

}  // namespace qel
