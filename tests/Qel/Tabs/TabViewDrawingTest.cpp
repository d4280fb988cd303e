// A tab view on a window, read back from the X server: the strip's background, each tab's background under
// its label's real text, and the bar over the selected tab.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Qel/Compositor/DrawingFixtures.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Tabs/TabView.h"
#include "Qel/Text/StaticTextLine.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

class TabViewDrawing : public test::DrawingWindow {};

TEST_F(TabViewDrawing, StripTabsTextAndSelectedBar) {
  TabView* tabs = nullptr;
  Start("tab view", [&](WindowThread&, Layout* main) {
    tabs = new TabView();
    tabs->AddTab("Histogram", new VLayout());
    tabs->AddTab("Exposure", new VLayout());
    static_cast<VLayout*>(main)->AppendView(tabs, 1, MINOR_POSITION_START, MINOR_SIZE_FULL);
  }, new VLayout());

  Geometry first, second, view;
  auto locate = [&] {
    On([&] {
      first = tabs->GetTab(0)->label->GetAbsoluteGeometry();
      second = tabs->GetTab(1)->label->GetAbsoluteGeometry();
      view = tabs->GetAbsoluteGeometry();
    });
  };
  // The layout follows the window's size, which a loaded server may report after the first frame.
  ASSERT_TRUE(test::WaitFor([&] {
    locate();
    return view.width == kWidth;
  }));
  Render(true);
  locate();
  ASSERT_GT(first.width, 30);

  struct Probe {
    const char* name;
    int32_t x, y;
    Color colour;
  };
  const std::vector<Probe> probes = {
      {"strip under the arrows", kWidth - 6, 16, ThemeColors::tab_bar_background},
      {"bar over the selected tab", first.x + first.width / 2, 0, ThemeColors::tab_selected_underline},
      {"no bar over the other tab", second.x + second.width / 2, 0, ThemeColors::tab_background},
      {"tab background beside the text", first.x + 1, 16, ThemeColors::tab_background},
  };
  for (const Probe& p : probes) EXPECT_EQ(At(p.x, p.y), test::Rgb(p.colour)) << p.name;

  // The labels show their text: light pixels inside each.
  for (const Geometry& g : {first, second}) {
    int light = 0;
    for (uint32_t rgb : Read(g.x, 2, g.width, 30)) light += ((rgb >> 8) & 0xFF) > 0xA0;
    EXPECT_GT(light, 20);
  }

  // A press on the second label moves the bar.
  On([&] { tabs->GetTab(1)->label->EmitMouseDown(1, 1, 1, 0); });
  Render(true);
  EXPECT_EQ(At(second.x + second.width / 2, 0), test::Rgb(ThemeColors::tab_selected_underline));
  EXPECT_EQ(At(first.x + first.width / 2, 0), test::Rgb(ThemeColors::tab_background));
}

}  // namespace
}  // namespace qel
