#include "Qel/Layouts/UIMetrics.h"

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

// Points to pixels: the single-precision value just below 1/72, which the sizes are rounded up from.
constexpr float kPointsToInches = 0.013888799585402012f;

}  // namespace

float UIScale(float font_points, float dpi) { return (font_points / 12.0f) * (dpi / 96.0f); }

void ComputeUIMetrics(float font_points, float dpi) {
  const float s = UIScale(font_points, dpi);
  UIMetrics::text_row_height = std::max(UIMetrics::text_row_height, UIMetrics::text_height);
  UIMetrics::text_height_min = std::min(UIMetrics::text_row_height, UIMetrics::text_height);

  UIMetrics::widget_width = 120.0f * s;
  UIMetrics::item_margin_left = 5.0f * s;
  UIMetrics::item_margin_right = 5.0f * s;
  UIMetrics::item_margin_inner = 5.0f * s;
  UIMetrics::icon_column_width = 18.0f * s;
  UIMetrics::line_height = static_cast<float>(
      std::ceil(static_cast<double>(font_points) * 1.4 * static_cast<double>(dpi) * kPointsToInches));
  UIMetrics::small_margin = std::ceil(4.0f * s);
  UIMetrics::menu_row_offset = static_cast<int32_t>(18.0f * s + 5.0f * s + 5.0f * s);
  UIMetrics::text_height = std::ceil(font_points * 1.33f * dpi * kPointsToInches);
  UIMetrics::text_row_height =
      std::max(UIMetrics::text_height, std::ceil(font_points * (1.33f + 0.2f) * dpi * kPointsToInches));
  // The check-box and radio-button colours are copied from the theme here once those controls exist.
}

}  // namespace qel
