// Floating frames: a new frame's state, showing and hiding, modal shows, placement through
// geometry_request, opacity, the size that follows the layout, hit testing front to back before the main
// layout, and frames destroyed while registered.
#include "Qel/Areas/Frame.h"
#include "Qel/Compositor/RoutingFixtures.h"
#include "Qel/Painter/PaintLayer.h"

namespace qel {
namespace {

using test::CompositorFixture;
using test::Log;
using test::LoggedView;
using test::Make;

// Exercises floating frames against the fixture's compositor and window thread. A case builds its
// frames, through MakeFrame when it wants one already placed and shown, then changes them directly
// or routes events, and reads the outcome from the window lists, hit tests, relayout queue and the
// log that Take hands over and empties. A frame joins the window list when it is constructed, with
// the newest in front, so the order of construction sets the stacking that the hit tests rely on.
// The ObjectRef a case holds keeps its frame alive, and some cases clear it on purpose to see what
// the compositor forgets.
class FrameTest : public CompositorFixture {
 protected:
  // Show leaves the frame queued for relayout, so a case that counts queue entries has to clear
  // them first.
  ObjectRef<Frame> MakeFrame(const Geometry& g) {
    ObjectRef<Frame> frame = Make(new Frame("frame", __FILE__, __LINE__));
    frame->SetGeometryFromRect(g);
    frame->Show();
    return frame;
  }
};

TEST_F(FrameTest, ANewFrameIsSmallHiddenTransparentAndRegistered) {
  ObjectRef<Frame> frame = Make(new Frame("new"));
  EXPECT_EQ(frame->GetGeometry(), (Geometry{0, 0, 15, 15}));
  EXPECT_FALSE(frame->IsVisible());
  EXPECT_FALSE(frame->IsModal());
  EXPECT_TRUE(frame->IsFirstDrawPending());
  EXPECT_EQ(frame->GetBackgroundLayer().GetColor(), Color(0u));
  EXPECT_EQ(frame->GetOpacity(), 1.0f);
  EXPECT_FALSE(frame->AcceptsKeyFocus(KEY_NAV_NONE));
  EXPECT_FALSE(frame->AcceptsKeyFocusOnMouseDown());
  EXPECT_EQ(frame->GetName(), "new");
  // The frame is listed although it was never shown, so hit testing has to check visibility
  // itself. The point 5,5 lies inside the 15 by 15 rectangle, which leaves being hidden as the
  // only reason for the null below.
  EXPECT_EQ(compositor_->GetWindows(), std::vector<Frame*>{frame.Get()});
  // Hidden, it is not hit.
  EXPECT_EQ(compositor_->FindAreaUnderPointer({5, 5}, QEL_MOUSE_MOVE), nullptr);
}

// Show is called twice and Hide three times, yet each signal may be logged only once. The first
// Hide meets a frame that was never shown. The frame's own signal comes before the compositor's.
TEST_F(FrameTest, ShowingAShownFrameOrHidingAHiddenOneDoesNothing) {
  ObjectRef<Frame> frame = Make(new Frame);
  auto note = [this](const char* what) { return [this, what](Frame*) { log_.push_back(what); }; };
  frame->window_shown.connect(note("shown"));
  frame->window_hidden.connect(note("hidden"));
  compositor_->window_shown.connect(note("compositor shown"));
  compositor_->window_hidden.connect(note("compositor hidden"));
  frame->Hide();
  frame->Show();
  EXPECT_EQ(thread_->GetFloatingRelayoutQueueSize(), 1u);
  // Both traces of the first Show are wiped here; otherwise a second Show that queued work again
  // could not be told from the first.
  thread_->RemoveFromRelayoutQueues(frame.Get());
  frame->ResetDrawQueued();
  frame->Show();
  EXPECT_EQ(thread_->GetFloatingRelayoutQueueSize(), 0u);
  EXPECT_FALSE(frame->IsDrawQueued());
  frame->Hide();
  frame->Hide();
  EXPECT_EQ(Take(), (Log{"shown", "compositor shown", "hidden", "compositor hidden"}));
}

// Modality is fixed by the call that makes the frame visible: ShowModal on a frame that is already
// shown leaves it non-modal. Hiding a modal frame and showing it modally again must not list it
// twice.
TEST_F(FrameTest, ShowModalOnAShownFrameKeepsItNonModal) {
  ObjectRef<Frame> shown = MakeFrame({0, 0, 10, 10});
  shown->ShowModal();
  EXPECT_FALSE(shown->IsModal());
  ObjectRef<Frame> modal = Make(new Frame);
  modal->ShowModal();
  EXPECT_TRUE(modal->IsModal());
  modal->Hide();
  modal->ShowModal();
  EXPECT_EQ(compositor_->GetModalWindows(), std::vector<Frame*>{modal.Get()});
  // A destroyed modal frame stays listed, cleared.
  modal = nullptr;
  // Code that walks the modal list has to expect null entries. The ordinary window list differs: a
  // destroyed frame is removed from it.
  EXPECT_EQ(compositor_->GetModalWindows(), std::vector<Frame*>{nullptr});
}

// UpdateGeometryFromWindow offers the frame's rectangle by reference to the slots in the order
// they were connected, so each slot sees what the one before it wrote. With answers 10,20,30,40
// and then 1,2,3,4, the second slot is handed 10,20,30,40 and the frame ends at 1,2,3,4. A result
// with zero width or height is dropped and the old rectangle stays.
TEST_F(FrameTest, PlacementAppliesTheRequestedRectangleUnlessItIsEmpty) {
  struct Case {
    const char* name;
    std::vector<Geometry> answers;  // one slot per answer, in order
    Geometry expected;
  };
  const Case cases[] = {
      {"no slot re-applies the geometry", {}, {4, 5, 60, 70}},
      {"an answer", {{10, 20, 30, 40}}, {10, 20, 30, 40}},
      {"zero width keeps the geometry", {{10, 20, 0, 40}}, {4, 5, 60, 70}},
      {"zero height keeps the geometry", {{10, 20, 30, 0}}, {4, 5, 60, 70}},
      {"the last slot writes last", {{10, 20, 30, 40}, {1, 2, 3, 4}}, {1, 2, 3, 4}},
  };
  int user_data = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectRef<Frame> frame = MakeFrame({4, 5, 60, 70});
    frame->SetUserData(&user_data);
    std::vector<Geometry> seen;
    for (const Geometry& answer : c.answers) {
      frame->geometry_request.connect([&, answer](int width, int height, Geometry& rectangle, void* data) {
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 240);
        EXPECT_EQ(data, &user_data);
        seen.push_back(rectangle);
        rectangle = answer;
      });
    }
    // The returned rectangle has the size that was applied but its origin at 0,0; the position is
    // found only in the frame's own geometry.
    EXPECT_EQ(frame->UpdateGeometryFromWindow(), (Geometry{0, 0, c.expected.width, c.expected.height}));
    EXPECT_EQ(frame->GetGeometry(), c.expected);
    if (!seen.empty()) {
      EXPECT_EQ(seen.front(), (Geometry{4, 5, 60, 70}));
    }
    if (seen.size() == 2) {
      EXPECT_EQ(seen[1], c.answers[0]);
    }
  }
}

// These slots leave the rectangle as it is and only count calls. The hidden frame is registered
// too, so its zero shows that visibility decides, not membership of the list.
TEST_F(FrameTest, AWindowResizePlacesTheVisibleFramesOnly) {
  ObjectRef<Frame> visible = MakeFrame({0, 0, 10, 10});
  ObjectRef<Frame> hidden = Make(new Frame);
  int placed_visible = 0, placed_hidden = 0;
  visible->geometry_request.connect([&](int, int, Geometry&, void*) { ++placed_visible; });
  hidden->geometry_request.connect([&](int, int, Geometry&, void*) { ++placed_hidden; });
  compositor_->NotifyWindowsOfResize(320, 240);
  EXPECT_EQ(placed_visible, 1);
  EXPECT_EQ(placed_hidden, 0);
}

TEST_F(FrameTest, OpacityIsClampedAndOnlyAChangeQueuesARedraw) {
  ObjectRef<Frame> frame = Make(new Frame);
  struct Case {
    float value, stored;
    bool redraw;
  };
  // The cases share one frame, so each starts from the opacity the previous one left. The first
  // asks for 1.5 while the frame is at 1.0: the stored value is 1.0 again, yet a redraw is queued.
  // Repeating 0.5 queues nothing, and NaN neither replaces the stored 0.5 nor queues a redraw.
  for (const Case& c : {Case{1.5f, 1.0f, true}, Case{-1.0f, 0.0f, true}, Case{0.5f, 0.5f, true},
                        Case{0.5f, 0.5f, false}, Case{NAN, 0.5f, false}}) {
    SCOPED_TRACE(c.value);
    frame->ResetDrawQueued();
    frame->SetOpacity(c.value);
    EXPECT_EQ(frame->GetOpacity(), c.stored);
    EXPECT_EQ(frame->IsDrawQueued(), c.redraw);
  }
}

// When the size follows the layout, the layout is first given a 1 by 1 rectangle, and the frame
// then takes the 40 by 30 it computes while keeping its position 7,8. When it does not, the layout
// gets the frame's full 100 by 100. Either way the layout's rectangle starts at 0,0, because it is
// relative to the frame.
TEST_F(FrameTest, ASizeThatFollowsTheLayoutIsTakenFromIt) {
  ObjectRef<Frame> frame = MakeFrame({7, 8, 100, 100});
  // Records the rectangle it is given before it takes its content's size.
  struct GivenLayout : test::SizedLayout {
    // The rectangle has to be copied before the base call, which may replace it with the content's
    // size.
    int32_t ComputeContentSize() override {
      given = GetGeometry();
      return SizedLayout::ComputeContentSize();
    }
    Geometry given;
  };
  auto* layout = new GivenLayout;
  layout->content = {40, 30};
  frame->SetLayout(layout);
  frame->SetSizeFollowsLayout(true);
  thread_->ProcessFloatingRelayoutQueue();
  EXPECT_EQ(frame->GetGeometry(), (Geometry{7, 8, 40, 30}));
  EXPECT_EQ(layout->given, (Geometry{0, 0, 1, 1}));
  frame->SetSizeFollowsLayout(false);
  frame->SetGeometry(7, 8, 100, 100);
  // Scheduled explicitly, so the second pass does not depend on whether the setters above queue
  // the frame.
  thread_->ScheduleRelayout(frame.Get());
  thread_->ProcessFloatingRelayoutQueue();
  EXPECT_EQ(frame->GetGeometry(), (Geometry{7, 8, 100, 100}));
  EXPECT_EQ(layout->given, (Geometry{0, 0, 100, 100}));
}

// The same point gives different areas as wheel support is switched on: nothing at first, then the
// frame, then the inner view once it accepts the wheel as well. A plain move finds the inner view
// without any of this. The last check is at x 100, just outside a frame that covers 0 to 99.
TEST_F(FrameTest, WheelEventsReachAFrameOnlyWhenItAcceptsThem) {
  ObjectRef<Frame> frame = MakeFrame({0, 0, 100, 100});
  auto* layout = new Layout;
  frame->SetLayout(layout);
  LoggedView* inner = AddView("I", 10, 10, 20, 20, layout);
  EXPECT_EQ(frame->FindInputAreaAt({15, 15}, QEL_MOUSE_WHEEL_EVENT), nullptr);
  EXPECT_EQ(frame->FindInputAreaAt({15, 15}, QEL_MOUSE_MOVE), inner);
  frame->SetMouseWheelEnabled(true);
  EXPECT_EQ(frame->FindInputAreaAt({15, 15}, QEL_MOUSE_WHEEL_EVENT), frame.Get());
  inner->SetMouseWheelEnabled(true);
  EXPECT_EQ(frame->FindInputAreaAt({15, 15}, QEL_MOUSE_WHEEL_EVENT), inner);
  EXPECT_EQ(frame->FindInputAreaAt({100, 15}, QEL_MOUSE_WHEEL_EVENT), nullptr);
}

TEST_F(FrameTest, FramesAreHitFrontToBackBeforeTheMainLayout) {
  LoggedView* below = AddView("A", 0, 0, 320, 240);
  ObjectRef<Frame> first = MakeFrame({0, 0, 100, 100});
  ObjectRef<Frame> second = MakeFrame({50, 50, 100, 100});
  EXPECT_EQ(compositor_->GetWindows(), (std::vector<Frame*>{second.Get(), first.Get()}));
  Frame* window = nullptr;
  EXPECT_EQ(compositor_->FindAreaUnderPointer({60, 60}, QEL_MOUSE_MOVE, &window), second.Get());
  EXPECT_EQ(window, second.Get());
  SendFrameToBack(second.Get());
  EXPECT_EQ(compositor_->FindAreaUnderPointer({60, 60}, QEL_MOUSE_MOVE), first.Get());
  compositor_->SendWindowToBack(nullptr);
  first->Hide();
  EXPECT_EQ(compositor_->FindAreaUnderPointer({60, 60}, QEL_MOUSE_MOVE), second.Get());
  // The variable still holds the second frame from the earlier call, so the null checked next
  // shows that a hit in the main layout clears it.
  EXPECT_EQ(compositor_->FindAreaUnderPointer({200, 200}, QEL_MOUSE_MOVE, &window), below);
  EXPECT_EQ(window, nullptr);
  // Destroyed, a frame leaves the stacking order and hit testing at once.
  second = nullptr;
  // The first frame is hidden but still listed, which is why the hit test at 60,60 now falls
  // through to the main layout.
  EXPECT_EQ(compositor_->GetWindows(), std::vector<Frame*>{first.Get()});
  EXPECT_EQ(compositor_->FindAreaUnderPointer({60, 60}, QEL_MOUSE_MOVE), below);
}

// Before the raise the order is third, second, first. Only the raised frame moves; the other two
// stay in sequence behind it.
TEST_F(FrameTest, ARaisedFrameIsHitFirstAndTheOthersKeepTheirOrder) {
  ObjectRef<Frame> first = MakeFrame({0, 0, 100, 100});
  ObjectRef<Frame> second = MakeFrame({50, 50, 100, 100});
  ObjectRef<Frame> third = MakeFrame({50, 50, 100, 100});
  compositor_->RaiseFrame(first.Get());
  EXPECT_EQ(compositor_->GetWindows(), (std::vector<Frame*>{first.Get(), third.Get(), second.Get()}));
  EXPECT_EQ(compositor_->FindAreaUnderPointer({60, 60}, QEL_MOUSE_MOVE), first.Get());
  // On top already, or null: nothing moves.
  compositor_->RaiseFrame(first.Get());
  compositor_->RaiseFrame(nullptr);
  EXPECT_EQ(compositor_->GetWindows(), (std::vector<Frame*>{first.Get(), third.Get(), second.Get()}));
}

TEST_F(FrameTest, AFrameDestroyedWhileItsAreaHoldsTheMouseAndFocusIsForgotten) {
  LoggedView* below = AddView("A", 0, 0, 320, 240);
  below->SetAcceptKeyFocusOnMouseDown(false);
  ObjectRef<Frame> frame = MakeFrame({0, 0, 100, 100});
  auto* layout = new Layout;
  frame->SetLayout(layout);
  layout->SetGeometry(0, 0, 100, 100);
  LoggedView* inner = AddView("I", 10, 10, 20, 20, layout);
  Route(QEL_MOUSE_PRESSED, 15, 15);
  EXPECT_EQ(compositor_->GetKeyFocusArea(), inner);
  EXPECT_EQ(compositor_->GetMouseOwnerAreaRef().Get(), inner);
  // The inner view is now mouse owner, key focus and keyboard grab at once, so destroying the
  // frame has to clear all three.
  compositor_->GrabKeyboard(inner);
  // The inner pointer must not be used after this, as the view goes with its frame.
  frame = nullptr;
  EXPECT_EQ(compositor_->GetKeyFocusArea(), nullptr);
  EXPECT_EQ(compositor_->GetKeyboardGrabArea(), nullptr);
  Take();
  Route(QEL_MOUSE_MOVE, 16, 15);
  Route(QEL_MOUSE_RELEASED, 16, 15);
  // The view below starts afresh: its move logs 0,0 and not the one pixel since the press at
  // 15,15. It also gets the release, although the press never reached it.
  EXPECT_EQ(Take(), (Log{"A.enter(16,15)", "A.move(0,0)", "A.up(16,15)"}));
}

}  // namespace
}  // namespace qel
