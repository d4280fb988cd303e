// CanvasView on a real window: the dark checkerboard over its whole area, clipping and input for a canvas
// away from its parent's origin, and children that stay shown while other parts of the window redraw.
#include "Qel/Layouts/LinearLayout.h"
#include "TextureViewFixtures.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::AddDraggable;
using test::CheckerboardMismatch;
using test::ColourView;
using test::DrawingWindow;
using test::kCanvasDark;
using test::kCanvasLight;
using test::Place;
using test::ShowsMovableBody;
using test::WaitFor;

class CanvasWindow : public DrawingWindow {};

TEST_F(CanvasWindow, ANewCanvasShowsDarkEightPixelSquaresOverItsWholeArea) {
  Start("canvas", [&](WindowThread&, Layout* layout) {
    Place(layout, new CanvasView(__FILE__, __LINE__), 30, 20, 100, 60);
    Place(layout, new CanvasView(__FILE__, __LINE__), 200, 20, 0, 0);  // the smallest it gets
  });
  EXPECT_EQ(CheckerboardMismatch(Read(30, 20, 100, 60), 100, 8, kCanvasDark, kCanvasLight), "");
  EXPECT_EQ(CheckerboardMismatch(Read(200, 20, 37, 23), 37, 8, kCanvasDark, kCanvasLight), "");
  for (auto [x, y] : {std::pair{29, 20}, {30, 19}, {130, 50}, {60, 80}, {237, 30}, {210, 43}}) {
    EXPECT_EQ(At(x, y), kBackground) << x << "," << y;
  }
}

// A VLayout that places the canvas at (100, 50), 200 x 120, with empty room below it.
Layout* CanvasColumn(CanvasView* canvas) {
  auto* column = new VLayout;
  column->SetTopRightBottomLeftPadding(50, 100, 0, 100);
  canvas->SetMinimumHeight(120);
  canvas->SetMaximumHeight(120);
  column->AppendView(canvas, 0);
  column->AddSpace(0, 1);
  return column;
}

TEST_F(CanvasWindow, ACanvasAwayFromItsParentsOriginClipsItsChildrenAndPassesClicksAndDragsOn) {
  CanvasView* canvas = nullptr;
  MovableView *clicked = nullptr, *hanging = nullptr, *dragged = nullptr;
  int clicks = 0;
  Start("canvas in a column", [&](WindowThread& thread, Layout*) {
    canvas = new CanvasView(__FILE__, __LINE__);
    thread.SetLayout(CanvasColumn(canvas));
    clicked = new MovableView(__FILE__, __LINE__);
    hanging = new MovableView(__FILE__, __LINE__);
    dragged = new MovableView(__FILE__, __LINE__);
    AddDraggable(canvas, clicked);
    AddDraggable(canvas, hanging);
    AddDraggable(canvas, dragged);
    clicked->SetGeometry(10, 10, 40, 30);
    hanging->SetGeometry(150, 80, 80, 60);  // past the canvas's right and bottom edges
    dragged->SetGeometry(60, 40, 50, 30);
    clicked->mouse_click.connect([&](int, int, unsigned long, unsigned long) { ++clicks; });
  });
  On([&] { EXPECT_EQ(canvas->GetGeometry(), (Geometry{100, 50, 200, 120})); });
  // The canvas shows from its own corner, children included.
  EXPECT_EQ(CheckerboardMismatch(Read(100, 50, 8, 8), 8, 8, kCanvasDark, kCanvasLight), "");
  EXPECT_TRUE(ShowsMovableBody(At(112, 62)));
  EXPECT_TRUE(ShowsMovableBody(At(298, 168)));
  // The child hanging out is cut at the canvas's edges.
  EXPECT_EQ(At(320, 150), kBackground);
  EXPECT_EQ(At(280, 175), kBackground);

  input_.MoveTo(x_ + 120, y_ + 65);
  input_.Click(1);
  EXPECT_TRUE(WaitFor([&] {
    int seen = 0;
    On([&] { seen = clicks; });
    return seen == 1;
  }, 10000));

  // A press on the dragged view brings it to the front; a drag up and left past the corner stops there.
  input_.MoveTo(x_ + 170, y_ + 100);
  input_.Button(1, true);
  for (auto [x, y] : {std::pair{160, 92}, {140, 80}, {110, 60}, {60, 20}, {20, 5}}) input_.MoveTo(x_ + x, y_ + y);
  input_.Button(1, false);
  EXPECT_TRUE(WaitFor([&] {
    Geometry g;
    On([&] { g = dragged->GetGeometry(); });
    return g == Geometry{0, 0, 50, 30};
  }, 10000));
  On([&] { EXPECT_EQ(canvas->GetChildren().front(), dragged); });
  Render(true);
  // Clear of the key-focus marker the press gave it.
  EXPECT_TRUE(ShowsMovableBody(At(106, 56)));
}

TEST_F(CanvasWindow, ChildrenStayShownWhileOtherPartsOfTheWindowRedraw) {
  CanvasView* canvas = nullptr;
  ColourView* other = nullptr;
  MovableView* first = nullptr;
  MovableView* second = nullptr;
  Start("canvas with a neighbour", [&](WindowThread&, Layout* layout) {
    canvas = new CanvasView(__FILE__, __LINE__);
    Place(layout, canvas, 20, 20, 200, 120);
    first = new MovableView(__FILE__, __LINE__);
    second = new MovableView(__FILE__, __LINE__);
    AddDraggable(canvas, first);
    AddDraggable(canvas, second);
    first->SetGeometry(10, 10, 50, 30);
    second->SetGeometry(100, 60, 50, 30);
    other = new ColourView(Color(0xff0000ffu));
    Place(layout, other, 300, 20, 40, 40);
  });
  ASSERT_TRUE(ShowsMovableBody(At(35, 35)));
  ASSERT_TRUE(ShowsMovableBody(At(125, 85)));
  // A view elsewhere redraws: the canvas has nothing to draw and must not cover its children.
  for (uint32_t colour : {0xff00ff00u, 0xffff0000u}) {
    On([&] {
      other->SetColour(Color(colour));
      other->RequestRedraw();
    });
    Render(false);
    EXPECT_EQ(At(310, 30), colour & 0xFFFFFF);
    EXPECT_TRUE(ShowsMovableBody(At(35, 35))) << At(35, 35);
  }
  // One child redraws, which redraws the canvas: the other child is drawn again over it.
  On([&] {
    const ColorLayer green(Color(0xff00ff00u), true, {false, BLEND_ONE, BLEND_ZERO});
    first->SetPaintLayer(&green);
  });
  Render(false);
  EXPECT_EQ(At(35, 35), 0x00ff00u);
  EXPECT_TRUE(ShowsMovableBody(At(125, 85))) << At(125, 85);
}

}  // namespace
}  // namespace qel
