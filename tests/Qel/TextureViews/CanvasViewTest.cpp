// CanvasView: children listed once and front first, hit tests that reach the front child with the point
// as given (a press brings the child it hits to the front), and dragged children that stop at the left and
// top edges and ignore jitter against the motion.
#include "Qel/Areas/AreaFixtures.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Views/BasicView.h"
#include "QelGraphics/Display/Event.h"
#include "TextureViewFixtures.h"

namespace qel {
namespace {

using test::Make;

// A canvas at (100, 50) inside a parent at the origin, with two overlapping children: a at (10, 10) and
// b at (40, 20), both 60 x 40; b was added last and is in front.
class CanvasLogic : public test::WindowThreadFixture {
 protected:
  void SetUp() override {
    WindowThreadFixture::SetUp();
    parent_ = Make(new Layout);
    canvas_ = new CanvasView(__FILE__, __LINE__);
    test::Append(parent_.Get(), canvas_);
    canvas_->SetGeometry(100, 50, 200, 120);
    a_ = new MovableView(__FILE__, __LINE__);
    b_ = new MovableView(__FILE__, __LINE__);
    canvas_->AddMovableView(a_);
    canvas_->AddMovableView(b_);
    a_->SetGeometry(10, 10, 60, 40);
    b_->SetGeometry(40, 20, 60, 40);
  }
  void TearDown() override {
    parent_.Release();
    WindowThreadFixture::TearDown();
  }

  ObjectRef<Layout> parent_;
  CanvasView* canvas_ = nullptr;
  MovableView* a_ = nullptr;
  MovableView* b_ = nullptr;
};

TEST_F(CanvasLogic, ANewCanvasIsAtLeast37By23AndTakesNoLayout) {
  auto canvas = Make(new CanvasView(__FILE__, __LINE__));
  EXPECT_EQ(canvas->GetGeometry(), (Geometry{0, 0, 37, 23}));
  EXPECT_EQ(canvas->GetMinimumSize(), (Size{37, 23}));
  auto layout = Make(new Layout);
  EXPECT_FALSE(canvas->SetLayout(layout.Get()));
  EXPECT_EQ(canvas->GetLayout(), nullptr);
}

TEST_F(CanvasLogic, ChildrenAreListedOnceFrontFirstAndAttached) {
  EXPECT_EQ(canvas_->GetChildren(), (std::vector<MovableView*>{b_, a_}));
  canvas_->AddMovableView(a_);
  canvas_->AddMovableView(nullptr);
  // One that has another parent is refused.
  auto elsewhere = Make(new Layout);
  auto* other = new MovableView(__FILE__, __LINE__);
  test::Append(elsewhere.Get(), other);
  canvas_->AddMovableView(other);
  EXPECT_EQ(canvas_->GetChildren(), (std::vector<MovableView*>{b_, a_}));
  EXPECT_EQ(a_->GetParent(), canvas_);
  canvas_->HideMovableView(a_);
  EXPECT_FALSE(a_->IsVisible());
  canvas_->HideMovableView(other);
  EXPECT_TRUE(other->IsVisible());
  canvas_->ShowMovableView(a_);
  EXPECT_TRUE(a_->IsVisible());
}

TEST_F(CanvasLogic, HitTestsTakeThePointAsGivenAndAPressBringsTheHitChildToTheFront) {
  canvas_->SetMouseWheelEnabled(false);
  Area* canvas = canvas_;
  Area* grip_b = b_->GetGrip();
  const struct {
    const char* name;
    Point point;
    uint32_t event;
    Area* answer;
    MovableView* front;
    MovableView* pressed;
  } steps[] = {
      {"a move over both reaches the front child", {150, 80}, QEL_MOUSE_MOVE, b_, b_, nullptr},
      {"a press on the back child only", {120, 65}, QEL_MOUSE_PRESSED, a_, a_, a_},
      {"now in front, it takes the shared part", {150, 80}, QEL_MOUSE_MOVE, a_, a_, a_},
      {"a press on the shared part stays with it", {150, 80}, QEL_MOUSE_PRESSED, a_, a_, a_},
      {"a press on the other's own part", {145, 105}, QEL_MOUSE_PRESSED, b_, b_, b_},
      {"a press on the bare canvas forgets the pressed child", {250, 150}, QEL_MOUSE_PRESSED, canvas, b_, nullptr},
      {"a wheel on the canvas without the wheel flag", {250, 150}, QEL_MOUSE_WHEEL_EVENT, nullptr, b_, nullptr},
      {"a press on a grip", {195, 107}, QEL_MOUSE_PRESSED, grip_b, b_, b_},
      {"a press outside the canvas", {50, 50}, QEL_MOUSE_PRESSED, nullptr, b_, b_},
      {"a point right of the canvas", {300, 60}, QEL_MOUSE_MOVE, nullptr, b_, b_},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(canvas_->FindInputAreaAt(s.point, s.event), s.answer) << s.name;
    EXPECT_EQ(canvas_->GetChildren().front(), s.front) << s.name;
    EXPECT_EQ(canvas_->GetPressedChild(), s.pressed) << s.name;
  }
  canvas_->SetMouseWheelEnabled(true);
  EXPECT_EQ(canvas_->FindInputAreaAt({250, 150}, QEL_MOUSE_WHEEL_EVENT), canvas);
  // A hidden child is passed over.
  canvas_->HideMovableView(b_);
  EXPECT_EQ(canvas_->FindInputAreaAt({150, 80}, QEL_MOUSE_PRESSED), a_);
}

TEST_F(CanvasLogic, ADraggedChildFollowsThePointerOnlyAlongTheMotionAndStopsAtTheLeftAndTopEdges) {
  const struct {
    const char* name;
    int x, y, dx, dy;
    Point expected;
  } cases[] = {
      {"up and left", 2, 1, -3, -4, {17, 26}},
      {"down and right", 9, 12, 4, 7, {24, 37}},
      {"up-left past the corner stops at 0, 0", -500, -700, -1, -1, {0, 0}},
      {"right never stops", 20005, 5, 1, 0, {20020, 30}},
      {"jitter against the motion moves nothing", 3, 2, 3, 2, {20, 30}},
      {"no motion moves nothing", 40, 40, 0, 0, {20, 30}},
      {"a step below one pixel", 5, 5, 1, 1, {20, 30}},
  };
  for (const auto& c : cases) {
    a_->SetGeometry(20, 30, 60, 40);
    canvas_->OnChildMouseDown(5, 5, 0, 0, a_);
    canvas_->OnChildMouseDrag(c.x, c.y, c.dx, c.dy, 0, 0, a_);
    EXPECT_EQ(a_->GetGeometry(), (Geometry{c.expected.x, c.expected.y, 60, 40})) << c.name;
  }
  // A view that is not listed is left alone.
  auto stranger = Make(new MovableView(__FILE__, __LINE__));
  stranger->SetGeometry(20, 30, 60, 40);
  canvas_->OnChildMouseDown(0, 0, 0, 0, stranger.Get());
  canvas_->OnChildMouseDrag(-50, -50, -1, -1, 0, 0, stranger.Get());
  EXPECT_EQ(stranger->GetGeometry(), (Geometry{20, 30, 60, 40}));
  // Nor is a fixed one, until it is loose again.
  a_->SetGeometry(20, 30, 60, 40);
  a_->SetFixed(true);
  canvas_->OnChildMouseDown(5, 5, 0, 0, a_);
  canvas_->OnChildMouseDrag(9, 12, 4, 7, 0, 0, a_);
  EXPECT_EQ(a_->GetGeometry(), (Geometry{20, 30, 60, 40}));
  a_->SetFixed(false);
  canvas_->OnChildMouseDrag(9, 12, 4, 7, 0, 0, a_);
  EXPECT_EQ(a_->GetGeometry(), (Geometry{24, 37, 60, 40}));
}

TEST_F(CanvasLogic, ARedrawOfAChildRepaintsTheChildsRectangleNotTheWholeCanvas) {
  thread_->SetLayout(parent_.Get());
  WindowCompositor* compositor = thread_->GetWindowCompositor();
  canvas_->ResetDrawQueued();
  a_->ResetDrawQueued();
  compositor->TakePendingDamage();
  a_->QueueRedraw();
  EXPECT_FALSE(canvas_->IsDrawQueued());
  EXPECT_EQ(compositor->TakePendingDamage(), (Geometry{110, 60, 60, 40}));
  // A child with its own texture is composited over the canvas: its redraw repaints nothing of the window.
  b_->EnableRenderToTexture();
  b_->ResetDrawQueued();
  b_->QueueRedraw();
  EXPECT_FALSE(canvas_->IsDrawQueued());
  EXPECT_EQ(compositor->TakePendingDamage(), Geometry{});
}

}  // namespace
}  // namespace qel
