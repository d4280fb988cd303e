// The interface metrics at the toolkit's own font size and DPI, and at twice the scale.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Threads/WindowThread.h"

namespace qel {
namespace {

// Checks the static interface metrics and theme colours after they are computed, scaled or
// changed. Metrics takes a snapshot in a fixed order, and the expected vectors list their numbers
// in that same order. The values are shared by the whole process and the tests do not restore
// them, so the checks of default values have to run before the tests that overwrite those values.
std::vector<float> Metrics() {
  return {UIMetrics::widget_width,      UIMetrics::item_margin_left,
          UIMetrics::item_margin_right, UIMetrics::item_margin_inner,
          UIMetrics::icon_column_width, UIMetrics::line_height,
          UIMetrics::small_margin,      static_cast<float>(UIMetrics::menu_row_offset),
          UIMetrics::text_height,       UIMetrics::text_row_height,
          UIMetrics::text_height_min};
}

TEST(UIMetrics, TheToolkitStartsWithTheTableValues) {
  InitializeToolkit();
  EXPECT_EQ(UIScale(), 1.0f);
  EXPECT_EQ(Metrics(), (std::vector<float>{120, 5, 5, 5, 18, 23, 4, 28, 22, 25, 22}));
}

TEST(UIMetrics, TwiceTheDpiScalesEveryMetric) {
  // 12 points at 192 DPI: the heights come from 32 pixels of font.
  ComputeUIMetrics(12.0f, 192.0f);
  // The call is repeated to show that metrics are computed from the arguments and not from their
  // present values: widget_width stays 240 instead of growing to 480.
  ComputeUIMetrics(12.0f, 192.0f);
  EXPECT_EQ(UIScale(12.0f, 192.0f), 2.0f);
  // Widths and margins double exactly, 120 to 240, but heights taken from the font do not: 23
  // becomes 45, 22 becomes 43 and 25 becomes 49.
  EXPECT_EQ(Metrics(), (std::vector<float>{240, 10, 10, 10, 36, 45, 8, 56, 43, 49, 43}));
}

// Rows whose toolkit default the application's theme changes, and the rows around the table's ends.
TEST(ThemeColors, RowsNameDistinctColoursWithTheToolkitDefaults) {
  std::set<Color*> slots;
  for (int row = 1; row <= kThemeColorRows; ++row) {
    ASSERT_NE(ThemeColorRow(row), nullptr) << row;
    slots.insert(ThemeColorRow(row));
  }
  // The set drops duplicate pointers, so a full count proves that no two rows share a colour.
  EXPECT_EQ(slots.size(), size_t(kThemeColorRows));
  // Rows count from 1, and a number outside the table gives null instead of the nearest row.
  for (int row : {-1, 0, kThemeColorRows + 1}) EXPECT_EQ(ThemeColorRow(row), nullptr) << row;

  struct Case {
    int row;
    unsigned int argb;
  };
  const Case defaults[] = {{1, 0xff353535u},  {3, 0xff2c2c2cu},  {11, 0xff1e1e1eu}, {14, 0xff6f6f6fu},
                           {20, 0xff393939u}, {23, 0xff0e690eu}, {24, 0xff383838u}, {25, 0xff404040u},
                           {26, 0xff303030u}, {27, 0xffff0ff0u}, {30, 0xff303030u}, {31, 0xffff0ff0u},
                           {32, 0xffffffffu}};
  for (const Case& c : defaults) EXPECT_EQ(*ThemeColorRow(c.row), Color(c.argb)) << c.row;
  // Rows 24-26 and 28-30 are the normal, prelight and pressed states.
  EXPECT_EQ(ThemeColorRow(24), &ThemeColors::check_box_fill[1]);
  // The arrays are not in row order: normal is at index 1, pressed at 0 and prelight at 2, so an
  // index cannot be worked out from the row number.
  EXPECT_EQ(ThemeColorRow(26), &ThemeColors::check_box_fill[0]);
  EXPECT_EQ(ThemeColorRow(29), &ThemeColors::radio_ring[2]);
}

TEST(ThemeColors, MetricsCopyTheActiveFillsAndPanelsFollowRowsThreeAndTen) {
  const Color changed[3] = {Color(0xff010203u), Color(0xff040506u), Color(0xff070809u)};
  for (int state = 0; state < 3; ++state) {
    ThemeColors::check_box_fill[state] = changed[state];
    // The radio colours run in reverse, so a copy taken from the check box array would show at
    // states 0 and 2.
    ThemeColors::radio_ring[state] = changed[2 - state];
  }
  // This call fills the inactive colours, so it has to follow the change to the active ones.
  ComputeUIMetrics();
  for (int state = 0; state < 3; ++state) {
    EXPECT_EQ(ThemeColors::check_box_fill_inactive[state], changed[state]) << state;
    EXPECT_EQ(ThemeColors::radio_ring_inactive[state], changed[2 - state]) << state;
  }

  *ThemeColorRow(3) = Color(0xff112233u);
  *ThemeColorRow(10) = Color(0xff445566u);
  // The panel colours are derived from rows 3 and 10, so this has to run after those rows are set.
  // Row 3 gives the three backgrounds and row 10 the accent.
  DerivePanelColors();
  for (const Color* panel : {&ThemeColors::open_files_panel_background, &ThemeColors::tools_window_background,
                             &ThemeColors::compositor_panel_background}) {
    EXPECT_EQ(*panel, Color(0xff112233u));
  }
  EXPECT_EQ(ThemeColors::compositor_panel_accent, Color(0xff445566u));
}

}  // namespace
}  // namespace qel
