// Drag and drop: enter, over, leave and drop reach the drop targets under the pointer, a floating window
// that accepts drops stands in for what it holds, drops on the target's right or bottom edge are not
// delivered, and the target's reference is taken and given back.
#include "Qel/Areas/Frame.h"
#include "Qel/Compositor/RoutingFixtures.h"

namespace qel {
namespace {

using test::CompositorFixture;
using test::Log;
using test::LoggedView;
using test::Make;

constexpr uint32_t kOver = QEL_DND_MOVE_EVENT, kDrop = QEL_DND_DROP_EVENT;

class DragDropRouting : public CompositorFixture {
 protected:
  void SetUp() override {
    CompositorFixture::SetUp();
    a_ = AddView("A", 10, 10, 50, 50);
    b_ = AddView("B", 100, 10, 50, 50);
    c_ = AddView("C", 200, 10, 50, 50);
    a_->SetDragAndDropEnabled(false, true);
    b_->SetDragAndDropEnabled(false, true);
  }

  LoggedView *a_ = nullptr, *b_ = nullptr, *c_ = nullptr;
};

TEST_F(DragDropRouting, EnterOverLeaveAndDropReachTheTargets) {
  const int32_t a_references = a_->GetReferenceCount();
  const int32_t b_references = b_->GetReferenceCount();
  Route(kOver, 20, 20);
  Route(kOver, 30, 20);
  EXPECT_EQ(a_->GetReferenceCount(), a_references + 1);
  Route(kOver, 110, 20);
  EXPECT_EQ(a_->GetReferenceCount(), a_references);
  EXPECT_EQ(b_->GetReferenceCount(), b_references + 1);
  // A drop outside the target changes nothing; on its right and bottom edges it is outside.
  for (const Point p : {Point{150, 20}, Point{110, 60}, Point{20, 20}}) Route(kDrop, p.x, p.y);
  Route(kDrop, 149, 59);
  Route(kOver, 210, 20);
  Route(kOver, 300, 200);
  Route(kDrop, 300, 200);
  EXPECT_EQ(Take(), (Log{"A.drag_enter(10,10)", "A.drag_over(10,10)", "A.drag_over(20,10)", "A.drag_leave",
                         "B.drag_enter(10,10)", "B.drag_over(10,10)", "B.drop(49,49)", "B.drop_notify",
                         "B.drag_leave"}));
  EXPECT_EQ(b_->GetReferenceCount(), b_references);
}

TEST_F(DragDropRouting, TheTargetIsReleasedByANewDragAndWhenTheWindowThreadEnds) {
  const int32_t references = a_->GetReferenceCount();
  for (uint32_t release : {0u, 26u, 1000u}) {
    SCOPED_TRACE(release);
    Route(kOver, 20, 20);
    EXPECT_EQ(a_->GetReferenceCount(), references + 1);
    if (release == 0) compositor_->ClearDropTarget();
    if (release == 26) Route(26, 0, 0);
    if (release == 1000) compositor_->ClearFocusAndDropTarget();
    EXPECT_EQ(a_->GetReferenceCount(), references);
    Take();
    // The next move enters afresh.
    Route(kOver, 21, 20);
    EXPECT_EQ(Take(), (Log{"A.drag_enter(11,10)", "A.drag_over(11,10)"}));
    compositor_->ClearDropTarget();
  }
}

TEST_F(DragDropRouting, AFloatingWindowThatAcceptsDropsStandsInForWhatItHolds) {
  ObjectRef<Frame> frame = Make(new Frame("drop"));
  auto* layout = new Layout;
  frame->SetLayout(layout);
  frame->SetGeometry(100, 100, 100, 100);
  layout->SetGeometry(0, 0, 100, 100);
  LoggedView* inner = AddView("I", 10, 10, 20, 20, layout);
  frame->Show();
  frame->drag_enter.connect([this](int x, int y) { log_.push_back("F.drag_enter(" + std::to_string(x) + ")"); });
  frame->drag_over.connect([this](int x, int) { log_.push_back("F.drag_over(" + std::to_string(x) + ")"); });
  frame->drag_leave.connect([this](int, int) { log_.push_back("F.drag_leave"); });
  // Not accepting drops, the window gives no target.
  Route(kOver, 115, 115);
  EXPECT_EQ(Take(), Log{});
  frame->SetDragAndDropEnabled(false, true);
  Route(kOver, 115, 115);
  Route(kOver, 150, 150);
  inner->SetDragAndDropEnabled(false, true);
  Route(kOver, 115, 115);
  EXPECT_EQ(Take(), (Log{"F.drag_enter(15)", "F.drag_over(15)", "F.drag_over(50)", "F.drag_leave",
                         "I.drag_enter(5,5)", "I.drag_over(5,5)"}));
  compositor_->ClearDropTarget();
}

}  // namespace
}  // namespace qel
