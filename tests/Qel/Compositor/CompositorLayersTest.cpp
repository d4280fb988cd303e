// What the compositor draws above the main layout: views with their own texture, and the overlay, which
// makes every event render while it is set.
#include "DrawingFixtures.h"

namespace qel {
namespace {

// Both tests run a real window and change the compositor's state through On. The first reads
// pixels to find where a view with its own texture ends up, and the second counts draw calls while
// mouse moves arrive with the overlay set and then cleared.
DRAV_USE_PRIVATE_X_SERVER();

using test::ColourView;
using test::DrawingWindow;
using test::Place;
using test::WaitFor;

class OverlayView : public ColourView {
 public:
  OverlayView() : ColourView(Color(0.5f, 0.5f, 0.5f, 1.0f)) {}
  void DrawOverlay(GraphicsEngine&) override { ++overlays; }
  std::atomic<int> overlays{0};
};

class CompositorLayers : public DrawingWindow {};

TEST_F(CompositorLayers, AViewWithItsOwnTextureIsCompositedAtItsPlace) {
  ColourView* own = nullptr;
  Start("own texture", [&](WindowThread&, Layout* layout) {
    auto* inner = new Layout;
    Place(layout, inner, 60, 40, 200, 150);
    own = new ColourView(Color(1.0f, 1.0f, 0.0f, 1.0f));
    Place(inner, own, 30, 20, 50, 30);
    own->EnableRenderToTexture();
  });
  Render(true);
  size_t records = 1;
  On([&] { records = compositor()->GetRenderTextureRecords().size(); });
  EXPECT_EQ(records, 0u);
  // The nested offsets add up to (90,60), so the 50 x 30 view ends before (140,90). The probes
  // (92,62) and (137,87) lie inside it, (88,58) and (142,92) outside.
  EXPECT_EQ(At(60 + 30 + 2, 40 + 20 + 2), 0xFFFF00u);
  EXPECT_EQ(At(60 + 30 + 47, 40 + 20 + 27), 0xFFFF00u);
  EXPECT_EQ(At(60 + 30 - 2, 40 + 20 - 2), kBackground);
  EXPECT_EQ(At(60 + 30 + 52, 40 + 20 + 32), kBackground);
}

TEST_F(CompositorLayers, WhileAnOverlayIsSetEveryEventRenders) {
  OverlayView* view = nullptr;
  std::atomic<int> moves{0};
  Start("overlay", [&](WindowThread& thread, Layout* layout) {
    view = new OverlayView;
    Place(layout, view, 10, 10, 100, 100);
    thread.event_dispatched.connect([&](const Event& event) {
      if (event.type == QEL_MOUSE_MOVE) ++moves;
    });
  });
  // Returns once the window thread has dispatched the move and then run an empty task, so the
  // counters are read after that. A failed assertion leaves only this lambda, not the test.
  auto move = [&](int x) {
    const int before = moves;
    input_.MoveTo(x_ + x, y_ + 50);
    ASSERT_TRUE(WaitFor([&] { return moves > before; }, 10000));
    On([] {});
  };
  // Brings the pointer into the view before the overlay is set; the later moves stay inside it.
  move(20);
  On([&] { compositor()->SetOverlayArea(view, view); });
  const int overlays = view->overlays;
  move(30);
  EXPECT_GT(view->overlays, overlays);
  On([&] { compositor()->SetOverlayArea(nullptr, nullptr); });
  // Both baselines are taken after clearing, so overlay frames drawn before that do not count.
  const int cleared = view->overlays;
  const int draws = view->draws;
  move(40);
  move(50);
  EXPECT_EQ(view->overlays, cleared);
  EXPECT_EQ(view->draws, draws);
}

}  // namespace
}  // namespace qel
