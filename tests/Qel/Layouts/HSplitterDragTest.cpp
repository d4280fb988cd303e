// HSplitter on a real window: the drag bar drawn at its kept place while the button is held, the separator
// moved on release and the bar gone.
#include <cmath>

#include "Qel/Compositor/DrawingFixtures.h"
#include "Qel/Layouts/HSplitter.h"
#include "Qel/Views/BasicView.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

class HSplitterWindow : public test::DrawingWindow {
 protected:
  static constexpr int32_t kLeft = 50, kTop = 40;
};

// 0xRRGGBB within `tolerance` in every channel.
bool Near(uint32_t pixel, uint32_t expected, int tolerance = 3) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>(pixel >> shift & 0xff) - static_cast<int>(expected >> shift & 0xff)) > tolerance) {
      return false;
    }
  }
  return true;
}

// The drag bar's colour blended over an opaque colour.
uint32_t BarOver(uint32_t under) {
  const double alpha = (HSplitter::kBarColor >> 24) / 255.0;
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const double bar = (HSplitter::kBarColor >> shift & 0xff), base = (under >> shift & 0xff);
    out |= static_cast<uint32_t>(std::lround(bar * alpha + base * (1.0 - alpha))) << shift;
  }
  return out;
}

TEST_F(HSplitterWindow, TheDragBarShowsAtItsKeptPlaceWhileHeldAndTheSeparatorMovesOnRelease) {
  HSplitter* splitter = nullptr;
  Start("splitter", [&](WindowThread&, Layout* layout) {
    splitter = new HSplitter(__FILE__, __LINE__);
    test::Place(layout, splitter, kLeft, kTop, 200, 205);
    splitter->AddView(new test::ColourView(Color(0xffff0000u)), 1);
    splitter->AddView(new test::ColourView(Color(0xff0000ffu)), 1);
  });
  Render(true);
  EXPECT_EQ(At(kLeft + 10, kTop + 50), 0xff0000u);
  EXPECT_EQ(At(kLeft + 10, kTop + 150), 0x0000ffu);
  // The grip's two dark lines in the middle of the separator.
  EXPECT_EQ(At(kLeft + 100, kTop + 101), 0x111111u);
  EXPECT_EQ(At(kLeft + 100, kTop + 103), 0x111111u);

  auto bar_at = [&](int32_t y, uint32_t under) {
    return test::WaitFor([&] { return Near(At(kLeft + 10, y), BarOver(under)); }, 10000);
  };
  input_.MoveTo(x_ + kLeft + 10, y_ + kTop + 102);
  input_.Button(1, true);
  // Far above the top: the bar stops at the splitter's top edge.
  input_.MoveTo(x_ + kLeft + 10, y_ + kTop - 30);
  EXPECT_TRUE(bar_at(kTop + 2, 0xff0000u)) << At(kLeft + 10, kTop + 2);
  EXPECT_EQ(At(kLeft + 10, kTop + 6), 0xff0000u);
  // 40 down from the press.
  input_.MoveTo(x_ + kLeft + 10, y_ + kTop + 142);
  EXPECT_TRUE(bar_at(kTop + 142, 0x0000ffu)) << At(kLeft + 10, kTop + 142);
  EXPECT_EQ(At(kLeft + 10, kTop + 2), 0xff0000u);
  On([&] { EXPECT_EQ(compositor()->GetOverlayArea(), splitter); });
  input_.Button(1, false);
  ASSERT_TRUE(test::WaitFor([&] {
    int32_t y = 0;
    On([&] { y = splitter->GetSeparators()[0]->GetY(); });
    return y == 140;
  }, 10000));
  On([&] { EXPECT_EQ(compositor()->GetOverlayArea(), nullptr); });
  Render(true);
  EXPECT_EQ(At(kLeft + 10, kTop + 138), 0xff0000u);
  EXPECT_EQ(At(kLeft + 10, kTop + 150), 0x0000ffu);
  EXPECT_FALSE(Near(At(kLeft + 10, kTop + 142), BarOver(0x0000ffu)));
}

}  // namespace
}  // namespace qel
