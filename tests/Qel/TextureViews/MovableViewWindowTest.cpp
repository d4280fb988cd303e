// MovableView on a real window: the black-and-dark-grey checkerboard with the light red grip triangle, the
// white marker while it has the key focus, a colour background that colours the triangle, and the grip
// dragged through XTest.
#include "Qel/Views/BasicView.h"
#include "TextureViewFixtures.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::AddDraggable;
using test::CheckerboardMismatch;
using test::DrawingWindow;
using test::GripCorner;
using test::Place;
using test::WaitFor;

constexpr uint32_t kBodyDark = test::kMovableDark;
constexpr uint32_t kBodyBlack = test::kMovableBlack;
constexpr uint32_t kTriangle = test::kGripTriangle;

class MovableWindow : public DrawingWindow {
 protected:
  // Inside the triangle at the bottom-right corner, clear of its long edge.
  bool TriangleShows(const Geometry& g, uint32_t colour) {
    const int32_t right = g.x + g.width, bottom = g.y + g.height;
    return At(right - 2, bottom - 2) == colour && At(right - 5, bottom - 4) == colour &&
           At(right - 15, bottom - 1) == colour && At(right - 1, bottom - 15) == colour;
  }
};

TEST_F(MovableWindow, ANewViewShowsADarkCheckerboardWithALightRedTriangle) {
  Start("movable view", [&](WindowThread&, Layout* layout) {
    Place(layout, new MovableView(__FILE__, __LINE__), 40, 40, 64, 48);
  });
  // Above and left of the triangle's long edge, the checkerboard.
  EXPECT_EQ(CheckerboardMismatch(Read(40, 40, 64, 30), 64, 8, kBodyDark, kBodyBlack), "");
  EXPECT_EQ(CheckerboardMismatch(Read(40, 40, 46, 48), 46, 8, kBodyDark, kBodyBlack), "");
  EXPECT_TRUE(TriangleShows({40, 40, 64, 48}, kTriangle));
  // Just off the long edge, on the body's side.
  const uint32_t beside = At(40 + 64 - 12, 40 + 48 - 12);
  EXPECT_TRUE(beside == kBodyDark || beside == kBodyBlack) << beside;
  EXPECT_EQ(At(40 + 64, 40 + 47), kBackground);
}

TEST_F(MovableWindow, AColourBackgroundColoursTheTriangle) {
  MovableView* view = nullptr;
  Start("coloured movable view", [&](WindowThread&, Layout* layout) {
    view = new MovableView(__FILE__, __LINE__);
    Place(layout, view, 40, 40, 64, 48);
    const ColorLayer colour(Color(0xff3080c0u), true, {false, BLEND_ONE, BLEND_ZERO});
    view->SetPaintLayer(&colour);
  });
  EXPECT_EQ(At(50, 50), 0x3080c0u);
  EXPECT_TRUE(TriangleShows({40, 40, 64, 48}, 0x3080c0u));
  // Without a background the body is left to what lies under it; the triangle is light red again.
  On([&] { view->SetPaintLayer(nullptr); });
  Render(true);
  EXPECT_EQ(At(50, 50), kBackground);
  EXPECT_TRUE(TriangleShows({40, 40, 64, 48}, kTriangle));
}

TEST_F(MovableWindow, TheWhiteMarkerShowsOnlyWhileTheViewHasTheKeyFocus) {
  MovableView* view = nullptr;
  Start("focus marker", [&](WindowThread&, Layout* layout) {
    view = new MovableView(__FILE__, __LINE__);
    Place(layout, view, 40, 40, 64, 48);
  });
  auto marker_shows = [&] {
    const std::vector<uint32_t> corner = Read(40, 40, 6, 6);
    for (int32_t y = 0; y < 6; ++y) {
      for (int32_t x = 0; x < 6; ++x) {
        const bool inside = x < MovableView::kMarkerSize && y < MovableView::kMarkerSize;
        const uint32_t pixel = corner[static_cast<size_t>(y * 6 + x)];
        if (inside != (pixel == 0xffffffu)) return false;
      }
    }
    return true;
  };
  EXPECT_FALSE(view->HasKeyFocusMarker());
  EXPECT_FALSE(marker_shows());
  On([&] { ASSERT_TRUE(compositor()->SetKeyFocusArea(view, KEY_NAV_NONE)); });
  Render(false);
  EXPECT_TRUE(view->HasKeyFocusMarker());
  EXPECT_TRUE(marker_shows());
  On([&] { compositor()->SetKeyFocusArea(nullptr, KEY_NAV_NONE); });
  Render(false);
  EXPECT_FALSE(view->HasKeyFocusMarker());
  const uint32_t corner = At(41, 41);
  EXPECT_TRUE(corner == kBodyDark || corner == kBodyBlack) << corner;
}

TEST_F(MovableWindow, DraggingTheGripResizesTheViewOnItsCanvasAndTheTriangleFollows) {
  CanvasView* canvas = nullptr;
  MovableView* view = nullptr;
  Start("grip drag", [&](WindowThread&, Layout* layout) {
    canvas = new CanvasView(__FILE__, __LINE__);
    Place(layout, canvas, 20, 20, 300, 200);
    view = new MovableView(__FILE__, __LINE__);
    AddDraggable(canvas, view);
    view->SetGeometry(30, 20, 64, 48);
  });
  // Grab the grip 5 pixels inside the corner, pull it 30 right and 20 down.
  const int32_t corner_x = 20 + 30 + 64, corner_y = 20 + 20 + 48;
  input_.MoveTo(x_ + corner_x - 5, y_ + corner_y - 5);
  input_.Button(1, true);
  for (auto [dx, dy] : {std::pair{10, 5}, {20, 12}, {30, 20}}) input_.MoveTo(x_ + corner_x - 5 + dx, y_ + corner_y - 5 + dy);
  input_.Button(1, false);
  ASSERT_TRUE(WaitFor([&] {
    Geometry g;
    On([&] { g = view->GetGeometry(); });
    return g == Geometry{30, 20, 94, 68};
  }, 10000));
  On([&] { EXPECT_EQ(view->GetGrip()->GetGeometry(), GripCorner(94, 68)); });
  Render(true);
  EXPECT_TRUE(TriangleShows({20 + 30, 20 + 20, 94, 68}, kTriangle));
  // The body moved nowhere: a grip drag is not a drag of the view.
  const uint32_t body = At(20 + 30 + 2, 20 + 20 + 10);
  EXPECT_TRUE(body == kBodyDark || body == kBodyBlack) << body;
}

}  // namespace
}  // namespace qel
