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
// The rows are numbered as the application's theme table numbers them (ThemeColorRow).
struct ThemeColors {
  static inline Color window_frame{0xff353535u};                 // row 1
  static inline Color window_background{0xff242424u};            // row 2
  static inline Color panel_background{0xff2c2c2cu};             // row 3
  static inline Color hdr_panel_label_text{0xff7f7f7fu};         // row 4
  static inline Color hdr_panel_value_text{0xffcececeu};         // row 5
  static inline Color hdr_panel_field_text{0xff7f7f7fu};         // row 6
  static inline Color hdr_panel_field_background{0xff4b4343u};   // row 7
  static inline Color canvas_product_name{0xff1f1f1fu};          // row 8
  static inline Color tool_bar_image_tint{0xff505050u};          // row 9
  static inline Color compositor_list_background{0xff202020u};   // row 10
  static inline Color range_value_colors[4]{Color(0xff1e1e1eu), Color(0xff6a6a6au), Color(0xff000000u),
                                            Color(0xff6f6f6fu)};  // rows 11-14
  static inline Color list_cell_label{0xffffffffu};              // row 15
  static inline Color combo_box_label{0xffcacacau};              // row 16
  static inline Color combo_box_outline{0xff878787u};            // row 17
  static inline Color combo_box_arrow{0xff666666u};              // row 18
  static inline Color combo_box_arrow_hover{0xffc3c3c3u};        // row 19
  static inline Color tab_bar_background{0xff393939u};    // row 20
  static inline Color tab_content_background{0xff2c2c2cu};  // row 21
  static inline Color tab_background{0xff2c2c2cu};        // row 22
  static inline Color tab_selected_underline{0xff0e690eu};  // row 23
  // Box fills and ring tints by visual state: pressed, normal, prelight.
  static inline Color check_box_fill[3]{Color(0xff303030u), Color(0xff383838u), Color(0xff404040u)};  // 26, 24, 25
  static inline Color check_box_tick{0xffff0ff0u};               // row 27
  static inline Color radio_ring[3]{Color(0xff303030u), Color(0xff383838u), Color(0xff404040u)};  // 30, 28, 29
  static inline Color radio_dot{0xffff0ff0u};                    // row 31
  static inline Color button_label{0xffffffffu};                 // row 32

  // The fills of controls that are not active: copies of the ones above, made by ComputeUIMetrics.
  static inline Color check_box_fill_inactive[3]{Color(0xff303030u), Color(0xff383838u), Color(0xff404040u)};
  static inline Color radio_ring_inactive[3]{Color(0xff303030u), Color(0xff383838u), Color(0xff404040u)};

  // Backgrounds of the open-files panel, the tools window and the compositor panel, and the compositor
  // panel's second colour: set from rows 3 and 10 by DerivePanelColors.
  static inline Color open_files_panel_background{0xff2c2c2cu};
  static inline Color tools_window_background{0xff2c2c2cu};
  static inline Color compositor_panel_background{0xff2c2c2cu};
  static inline Color compositor_panel_accent{0xff202020u};
};

inline constexpr int kThemeColorRows = 32;
// The colour of a theme row, 1 to kThemeColorRows; null for any other row.
Color* ThemeColorRow(int row);
// The panel backgrounds take the applied value of row 3, the compositor panel's accent that of row 10.
void DerivePanelColors();

float UIScale(float font_points = kUIFontPoints, float dpi = kUIDpi);
// Pixels at the UI scale, truncated.
int32_t UIScaledPixels(int32_t pixels);

// Fills UIMetrics and copies the theme's check-box fills and radio-button ring tints into the inactive
// ones. The smallest text height is taken from the row and text heights of the call before, so the values
// settle on the second call (start-up makes both).
void ComputeUIMetrics(float font_points = kUIFontPoints, float dpi = kUIDpi);

}  // namespace qel
