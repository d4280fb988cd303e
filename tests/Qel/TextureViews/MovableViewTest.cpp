// MovableView: resizing through the grip (only along the motion, never below 1 x 1, the grip following the
// corner), the size of its layout, and its hit-test order.
#include "Qel/Areas/AreaFixtures.h"
#include "Qel/Views/BasicView.h"
#include "QelGraphics/Display/Event.h"
#include "TextureViewFixtures.h"

namespace qel {
namespace {

using test::GripCorner;
using test::Make;

class MovableLogic : public test::WindowThreadFixture {};

// Each case gets a fresh view, a press at (9, 9) and one drag. The size changes by the pointer's
// offset from the press, but per axis and only if that offset points the same way as the motion.
// For "narrower and shorter", x 4 - 9 = -5 agrees with dx -5, so 64 becomes 59. In the jitter case
// x 8 - 9 = -1 disagrees with dx 2, so the width stays.
TEST_F(MovableLogic, TheGripResizesAlongTheMotionOnlyAndNeverBelowOnePixel) {
  const struct {
    const char* name;
    Geometry start;
    int x, y, dx, dy;
    Geometry expected;
  } cases[] = {
      {"wider", {20, 30, 64, 48}, 19, 9, 10, 0, {20, 30, 74, 48}},
      {"narrower and shorter", {20, 30, 64, 48}, 4, 1, -5, -8, {20, 30, 59, 40}},
      {"jitter against the motion", {20, 30, 64, 48}, 8, 12, 2, -1, {20, 30, 64, 48}},
      {"no motion", {20, 30, 64, 48}, 30, 30, 0, 0, {20, 30, 64, 48}},
      {"past the left edge", {20, 30, 64, 48}, -1000, 9, -1, 0, {20, 30, 1, 48}},
      {"past the top edge", {20, 30, 64, 48}, 9, -1000, 0, -3, {20, 30, 64, 1}},
      {"a view above and left of its parent is pulled back", {-5, -7, 64, 48}, 10, 9, 1, 0, {0, 0, 65, 48}},
  };
  for (const auto& c : cases) {
    auto view = Make(new MovableView(__FILE__, __LINE__));
    view->SetGeometry(c.start.x, c.start.y, c.start.width, c.start.height);
    // The press has to come first: the drag's x and y are measured from this point, so x 19 means
    // 10 pixels wider.
    view->OnGripMouseDown(9, 9, 0, 0);
    view->OnGripMouseDrag(c.x, c.y, c.dx, c.dy, 0, 0);
    EXPECT_EQ(view->GetGeometry(), c.expected) << c.name;
    // The grip follows the corner, even out past the left edge (x -17 at a width of 1).
    EXPECT_EQ(view->GetGrip()->GetGeometry(), GripCorner(c.expected.width, c.expected.height)) << c.name;
  }
}

// Points are in the parent's coordinates. The view covers x 10 to 109 and y 20 to 99, so {105, 95}
// is (95, 75) inside it, on the grip, and {15, 25} is (5, 5), on the inner view.
TEST_F(MovableLogic, HitTestsAnswerTheGripThenTheLayoutThenTheView) {
  auto view = Make(new MovableView(__FILE__, __LINE__));
  view->SetGeometry(10, 20, 100, 80);
  auto* layout = new Layout;
  auto* inner = new test::RecordingView;
  test::Append(layout, inner);
  ASSERT_TRUE(view->SetLayout(layout));
  layout->SetGeometry(0, 0, 100, 80);
  inner->SetGeometry(0, 0, 30, 30);
  Area* grip = view->GetGrip();
  EXPECT_EQ(view->FindInputAreaAt({105, 95}, QEL_MOUSE_PRESSED), grip);
  EXPECT_EQ(view->FindInputAreaAt({15, 25}, QEL_MOUSE_PRESSED), inner);
  EXPECT_EQ(view->FindInputAreaAt({70, 50}, QEL_MOUSE_PRESSED), view.Get());
  // Outside the inner view, the view itself answers presses at once but the wheel only after it
  // has been enabled.
  EXPECT_EQ(view->FindInputAreaAt({70, 50}, QEL_MOUSE_WHEEL_EVENT), nullptr);
  view->SetMouseWheelEnabled(true);
  EXPECT_EQ(view->FindInputAreaAt({70, 50}, QEL_MOUSE_WHEEL_EVENT), view.Get());
  EXPECT_EQ(view->FindInputAreaAt({5, 25}, QEL_MOUSE_PRESSED), nullptr);
  // The right edge is exclusive: 10 + 100 = 110 is the first column outside.
  EXPECT_EQ(view->FindInputAreaAt({110, 50}, QEL_MOUSE_PRESSED), nullptr);
}

TEST_F(MovableLogic, AViewWithALayoutTakesItsSizeAndPutsTheGripInTheCorner) {
  auto view = Make(new MovableView(__FILE__, __LINE__));
  auto* layout = new test::SizedLayout;
  layout->content = {90, 70};
  ASSERT_TRUE(view->SetLayout(layout));
  // Nobody sets a geometry here, so the size can only come from the layout's content and the grip
  // has to be moved along with it.
  view->ComputeContentSize();
  EXPECT_EQ(view->GetWidth(), 90);
  EXPECT_EQ(view->GetHeight(), 70);
  EXPECT_EQ(view->GetGrip()->GetGeometry(), GripCorner(90, 70));
  EXPECT_TRUE(view->AcceptsKeyFocus(KEY_NAV_NONE));
}

}  // namespace
}  // namespace qel
