// The interface metrics at the toolkit's own font size and DPI, and at twice the scale.
#include <gtest/gtest.h>

#include <vector>

#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Threads/WindowThread.h"

namespace qel {
namespace {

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
  ComputeUIMetrics(12.0f, 192.0f);
  EXPECT_EQ(UIScale(12.0f, 192.0f), 2.0f);
  EXPECT_EQ(Metrics(), (std::vector<float>{240, 10, 10, 10, 36, 45, 8, 56, 43, 49, 43}));
}

}  // namespace
}  // namespace qel
