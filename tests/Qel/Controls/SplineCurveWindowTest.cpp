// The curve editor window opened from a preview in a real window and driven with XTest: it opens as
// "Spline Curve" and holds its parent; the preview follows a drag live; "Cancel" brings back the curve from
// before, "Ok" keeps the new one, the close request keeps the live edits; and the preview may go while the
// window is open.
#include <X11/Xlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "Qel/Areas/AreaFixtures.h"
#include "Qel/Compositor/RoutingFixtures.h"
#include "Qel/Controls/SplineCurvePreview.h"
#include "Qel/Layouts/Layout.h"
#include "support/XTestWindowFixture.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

constexpr const char* kEditorTitle = "Spline Curve";

struct EditorWindowPlace {
  int x = 0, y = 0, width = 0, height = 0;
};

class SplineCurveWindowTest : public test::XTestWindowFixture {
 protected:
  void SetUp() override {
    OpenWindow("curve preview", [this](WindowThread& thread) {
      auto* layout = new Layout;
      thread.SetLayout(layout);
      preview_ = new SplineCurvePreview(__FILE__, __LINE__);
      test::Append(layout, preview_);
      preview_->SetGeometry(20, 20, 47, 47);
      other_ = new test::LoggedView(&log_, "other");
      test::Append(layout, other_);
      other_->SetGeometry(150, 20, 100, 100);
    });
  }

  // The preview's knots, read on its thread.
  SplineKnotList PreviewKnots() {
    SplineKnotList knots;
    EXPECT_TRUE(harness_->Call([&] { knots = preview_->GetKnots(); }));
    return knots;
  }
  bool Polling() {
    bool polling = true;
    EXPECT_TRUE(harness_->Call([&] { polling = preview_->IsPolling(); }));
    return polling;
  }

  // Clicks the preview at (x, y) in the window and waits for the editor's window; false when it does not
  // show. A second opening within the double-click time clicks elsewhere, or it would count as a double click.
  bool OpenEditor(EditorWindowPlace* place, int x = 40, int y = 40) {
    MoveTo(x, y);
    PressButton(true);
    PressButton(false);
    return test::WaitFor([&] {
      return test::FindShownWindow(input_.display(), kEditorTitle, &place->x, &place->y, &place->width,
                                   &place->height);
    });
  }
  bool EditorShown() {
    EditorWindowPlace place;
    return test::FindShownWindow(input_.display(), kEditorTitle, &place.x, &place.y, &place.width, &place.height);
  }

  // The geometry of the editor window's buttons in the window, read once the window has been laid out;
  // the index counts from the left.
  bool ButtonCentre(int index, int* x, int* y) {
    bool found = false;
    EXPECT_TRUE(harness_->Call([&] {
      std::lock_guard lock(preview_->GetEditState()->mutex);
      WindowThread* editor = preview_->GetEditState()->editor_thread;
      auto* main = editor ? dynamic_cast<Layout*>(editor->GetMainLayout()) : nullptr;
      if (!main || main->GetChildCount() != 2) return;
      auto* row = dynamic_cast<Layout*>(main->GetChildren()[1]);
      if (!row || row->GetChildCount() != 2) return;
      const Geometry button = row->GetChildren()[static_cast<size_t>(index)]->GetGeometryInAncestor(main);
      *x = button.x + button.width / 2;
      *y = button.y + button.height / 2;
      found = true;
    }));
    return found;
  }

  // Drags the top-right knot (1, 1) of the editor down by `pixels` and releases it.
  void DragTopRightKnotDown(const EditorWindowPlace& place, int pixels) {
    const int x = place.x + place.width - 20;
    const int y = place.y + 20;
    input_.MoveTo(x, y);
    input_.Button(1, true);
    for (int step = 1; step <= 4; ++step) input_.MoveTo(x, y + pixels * step / 4);
    input_.Button(1, false);
  }
  void ClickAt(int x, int y) {
    input_.MoveTo(x, y);
    input_.Button(1, true);
    input_.Button(1, false);
  }
  // Until the preview polls no more: the editor's window has gone.
  void WaitForEditorEnd() {
    ASSERT_TRUE(test::WaitFor([&] { return !Polling(); }));
    ASSERT_TRUE(test::WaitFor([&] { return !EditorShown(); }));
  }

  SplineCurvePreview* preview_ = nullptr;
  test::LoggedView* other_ = nullptr;
  test::Log log_;
};

TEST_F(SplineCurveWindowTest, OpensModalFollowsADragLiveAndCancelBringsBackTheOldCurve) {
  EditorWindowPlace place;
  ASSERT_TRUE(OpenEditor(&place));
  EXPECT_GE(place.width, 600);
  EXPECT_GT(place.height, 400);
  bool held = false;
  ASSERT_TRUE(harness_->Call([&] { held = harness_->thread()->IsHeldByModalChild(); }));
  EXPECT_TRUE(held);

  DragTopRightKnotDown(place, 120);
  // The preview takes the drag's end while the window is open.
  ASSERT_TRUE(test::WaitFor([&] {
    const SplineKnotList knots = PreviewKnots();
    return knots.size() == 2 && knots[1].y < 0.9;
  }));
  EXPECT_TRUE(Polling());

  // A click on the parent meanwhile reaches nothing there.
  ClickAt(x_ + 200, y_ + 70);
  int cancel_x = 0, cancel_y = 0;
  ASSERT_TRUE(ButtonCentre(1, &cancel_x, &cancel_y));
  ClickAt(place.x + cancel_x, place.y + cancel_y);
  WaitForEditorEnd();
  const SplineKnotList knots = PreviewKnots();
  ASSERT_EQ(knots.size(), 2u);
  EXPECT_EQ(knots[1].x, 1.0);
  EXPECT_EQ(knots[1].y, 1.0);
  std::vector<std::string> other_log;
  ASSERT_TRUE(harness_->Call([&] { other_log = log_; }));
  for (const std::string& entry : other_log) EXPECT_EQ(entry.find("other.down"), std::string::npos) << entry;
  ASSERT_TRUE(harness_->Call([&] { held = harness_->thread()->IsHeldByModalChild(); }));
  EXPECT_FALSE(held);
}

TEST_F(SplineCurveWindowTest, OkKeepsTheNewCurveAndSoDoesTheCloseRequest) {
  for (const bool with_ok : {true, false}) {
    ASSERT_TRUE(harness_->Call([&] { preview_->SetKnots(DefaultKnots()); }));
    EditorWindowPlace place;
    ASSERT_TRUE(with_ok ? OpenEditor(&place) : OpenEditor(&place, 58, 58)) << with_ok;
    const double before = PreviewKnots().back().y;
    DragTopRightKnotDown(place, 60);
    ASSERT_TRUE(test::WaitFor([&] { return PreviewKnots().back().y < before - 0.05; })) << with_ok;
    const double edited = PreviewKnots().back().y;
    if (with_ok) {
      int ok_x = 0, ok_y = 0;
      ASSERT_TRUE(ButtonCentre(0, &ok_x, &ok_y));
      ClickAt(place.x + ok_x, place.y + ok_y);
    } else {
      ASSERT_TRUE(test::SendCloseRequest(input_.display(), kEditorTitle));
    }
    WaitForEditorEnd();
    EXPECT_EQ(PreviewKnots().back().y, edited) << with_ok;
    // The next opening starts from the kept curve.
    ASSERT_TRUE(harness_->Call([&] { EXPECT_EQ(preview_->GetEditState()->committed.back().y, edited); }));
  }
}

TEST_F(SplineCurveWindowTest, ThePreviewMayGoWhileItsEditorIsOpen) {
  EditorWindowPlace place;
  ASSERT_TRUE(OpenEditor(&place));
  DragTopRightKnotDown(place, 60);
  ASSERT_TRUE(harness_->Call([&] {
    static_cast<Layout*>(preview_->GetParent())->RemoveChild(preview_);
    preview_ = nullptr;
  }));
  // Asked to close, the window goes; its slots still write into the state it shares.
  ASSERT_TRUE(test::WaitFor([&] { return !EditorShown(); }));
  bool held = true;
  ASSERT_TRUE(test::WaitFor([&] {
    harness_->Call([&] { held = harness_->thread()->IsHeldByModalChild(); });
    return !held;
  }));
}

}  // namespace
}  // namespace qel
