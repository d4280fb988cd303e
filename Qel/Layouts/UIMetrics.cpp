/*
 * Derives the toolkit's shared sizes from font size and DPI, and gives access to the shared
 * colours by row number. Results go into static members, so order matters: colours written through
 * ThemeColorRow reach the inactive fills and the panel backgrounds only when ComputeUIMetrics and
 * DerivePanelColors run afterwards.
 */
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
  // These two lines work on what the last call left. At 12 points and 96 DPI the first call sees
  // zeros, leaves a minimum of 0 and then sets heights of 22 and 25; the second takes the smaller,
  // 22.
  UIMetrics::text_row_height = std::max(UIMetrics::text_row_height, UIMetrics::text_height);
  UIMetrics::text_height_min = std::min(UIMetrics::text_row_height, UIMetrics::text_height);

  UIMetrics::widget_width = 120.0f * s;
  UIMetrics::item_margin_left = 5.0f * s;
  UIMetrics::item_margin_right = 5.0f * s;
  UIMetrics::item_margin_inner = 5.0f * s;
  UIMetrics::icon_column_width = 18.0f * s;
  // Rounding up is why the factor stays just under 1/72: 15 points at 96 DPI give 27.9998, hence
  // 28, where a factor slightly too large would give 29.
  UIMetrics::line_height = static_cast<float>(
      std::ceil(static_cast<double>(font_points) * 1.4 * static_cast<double>(dpi) * kPointsToInches));
  UIMetrics::small_margin = std::ceil(4.0f * s);
  UIMetrics::menu_row_offset = static_cast<int32_t>(18.0f * s + 5.0f * s + 5.0f * s);
  UIMetrics::text_height = std::ceil(font_points * 1.33f * dpi * kPointsToInches);
  UIMetrics::text_row_height =
      std::max(UIMetrics::text_height, std::ceil(font_points * (1.33f + 0.2f) * dpi * kPointsToInches));
  for (int state = 0; state < 3; ++state) {
    ThemeColors::check_box_fill_inactive[state] = ThemeColors::check_box_fill[state];
    ThemeColors::radio_ring_inactive[state] = ThemeColors::radio_ring[state];
  }
}

int32_t UIScaledPixels(int32_t pixels) { return static_cast<int32_t>(static_cast<float>(pixels) * UIScale()); }

Color* ThemeColorRow(int row) {
  using T = ThemeColors;
  // A colour's position is its row number less one, so the order is fixed. Rows 24 to 26 run
  // normal, prelight, pressed, while the array starts with pressed: row 24 is check_box_fill[1].
  static Color* const rows[kThemeColorRows] = {
      &T::window_frame,         &T::window_background,      &T::panel_background,
      &T::hdr_panel_label_text, &T::hdr_panel_value_text,   &T::hdr_panel_field_text,
      &T::hdr_panel_field_background, &T::canvas_product_name, &T::tool_bar_image_tint,
      &T::compositor_list_background, &T::range_value_colors[0], &T::range_value_colors[1],
      &T::range_value_colors[2], &T::range_value_colors[3], &T::list_cell_label,
      &T::combo_box_label,      &T::combo_box_outline,      &T::combo_box_arrow,
      &T::combo_box_arrow_hover, &T::tab_bar_background,    &T::tab_content_background,
      &T::tab_background,       &T::tab_selected_underline, &T::check_box_fill[1],
      &T::check_box_fill[2],    &T::check_box_fill[0],      &T::check_box_tick,
      &T::radio_ring[1],        &T::radio_ring[2],          &T::radio_ring[0],
      &T::radio_dot,            &T::button_label,
  };
  return row >= 1 && row <= kThemeColorRows ? rows[row - 1] : nullptr;
}

void DerivePanelColors() {
  ThemeColors::open_files_panel_background = ThemeColors::panel_background;
  ThemeColors::tools_window_background = ThemeColors::panel_background;
  ThemeColors::compositor_panel_background = ThemeColors::panel_background;
  ThemeColors::compositor_panel_accent = ThemeColors::compositor_list_background;
}

}  // namespace qel
