// Mouse routing: enter, leave, press, release, click, double click, moves and drags with their deltas,
// wheel turns, the pointer leaving the window, drag sources, pointer grabs and areas destroyed mid-sequence.
#include <climits>

#include "Qel/Compositor/RoutingFixtures.h"

namespace qel {
namespace {

using test::CompositorFixture;
using test::Log;
using test::LoggedView;
using test::MakeEvent;

// Drives the compositor with scripted pointer events and compares the log the views write, order
// included. Each script is a list of steps that goes through Run to the fixture's Route; the
// compositor then picks the receiving area from its mouse-over area, its mouse owner and any grab,
// and the views append what they hear to one shared log. The table test replays whole scripts from
// a neutral start, while the other tests also read the compositor's state between runs. Entries
// pile up until Take empties the log, so a test must take whatever its setup caused before it
// compares.
struct Step {
  uint32_t type;
  // Window coordinates. The log holds area coordinates for enter, leave, press and release, and
  // differences for move and drag: with A at (10,10), a step to (20,20) is logged as
  // A.enter(10,10).
  int32_t x, y;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
  Log expected;
};

constexpr uint32_t kPress = QEL_MOUSE_PRESSED, kRelease = QEL_MOUSE_RELEASED, kMove = QEL_MOUSE_MOVE,
                   kDouble = QEL_MOUSE_DOUBLECLICK_EVENT, kWheel = QEL_MOUSE_WHEEL_EVENT;

class MouseRouting : public CompositorFixture {
 protected:
  // The views lie apart, A over x 10 to 59 and B over x 100 to 149, so x 80 hits neither. They
  // decline the key focus, which keeps focus entries out of the logs; a test about focus turns it
  // on itself. Double clicks and wheel turns are enabled because the table expects both.
  void SetUp() override {
    CompositorFixture::SetUp();
    a_ = AddView("A", 10, 10, 50, 50);
    b_ = AddView("B", 100, 10, 50, 50);
    for (LoggedView* view : {a_, b_}) {
      view->SetAcceptKeyFocusOnMouseDown(false);
      view->EnableDoubleClick();
      view->SetMouseWheelEnabled(true);
    }
  }
  // Leaves the log alone, so one Take after several runs compares them all together.
  void Run(const std::vector<Step>& steps) {
    for (const Step& step : steps) Route(step.type, step.x, step.y);
  }

  // Not owned: removing a view from main_ can destroy it, and the pointer is not cleared then. A
  // test must not use it after that.
  LoggedView* a_ = nullptr;
  LoggedView* b_ = nullptr;
};

TEST_F(MouseRouting, SequencesReachTheRightAreas) {
  // In the first case the press at (20,20) makes A the owner. The move to (80,20) is 60 to the
  // right, hence A.leave(70,10) and still A.drag(60,0); coming back to (30,25) gives
  // A.drag(-50,5), and the release inside A adds the click.
  const Sequence cases[] = {
      {"press, off, back, release: a click",
       {{kMove, 20, 20}, {kPress, 20, 20}, {kMove, 80, 20}, {kMove, 30, 25}, {kRelease, 30, 25}},
       {"A.enter(10,10)", "A.move(0,0)", "A.down(10,10)", "A.leave(70,10)", "A.drag(60,0)", "A.enter(20,15)",
        "A.drag(-50,5)", "A.up(20,15)", "A.click(20,15)"}},
      {"released elsewhere: no click, and no enter for the area under the release",
       {{kMove, 20, 20}, {kPress, 20, 20}, {kMove, 110, 20}, {kRelease, 110, 20}, {kMove, 112, 21}},
       {"A.enter(10,10)", "A.move(0,0)", "A.down(10,10)", "A.leave(100,10)", "A.drag(90,0)", "A.up(100,10)",
        "B.move(2,1)"}},
      {"a double click right after entering is a press",
       {{kDouble, 20, 20}, {kRelease, 20, 20}, {kDouble, 20, 20}, {kRelease, 20, 20}},
       {"A.enter(10,10)", "A.down(10,10)", "A.up(10,10)", "A.click(10,10)", "A.double(10,10)", "A.up(10,10)",
        "A.click(10,10)"}},
      {"the first move over a new area has no delta",
       {{kMove, 20, 20}, {kMove, 25, 22}, {kMove, 110, 30}, {kMove, 111, 30}},
       {"A.enter(10,10)", "A.move(0,0)", "A.move(5,2)", "A.leave(100,20)", "B.enter(10,20)", "B.move(0,0)",
        "B.move(1,0)"}},
      {"a wheel over empty space forgets the area without a leave",
       {{kMove, 20, 20}, {kWheel, 20, 20}, {kWheel, 200, 200}, {kMove, 21, 20}},
       {"A.enter(10,10)", "A.move(0,0)", "A.wheel(0)", "A.enter(11,10)", "A.move(0,0)"}},
      {"the pointer leaving the window",
       {{kMove, 20, 20}, {QEL_WINDOW_MOUSELEAVE, -1, -1}, {kMove, 300, 200}},
       {"A.enter(10,10)", "A.move(0,0)", "A.leave"}},
      {"positions far outside the window",
       {{kMove, INT_MIN, INT_MAX}, {kPress, INT_MAX, INT_MIN}, {kRelease, INT_MIN, INT_MIN}, {kMove, 20, 20}},
       {"A.enter(10,10)", "A.move(0,0)"}},
      {"events that are not routed change nothing",
       {{QEL_SIZE_CONFIGURATION, 20, 20}, {QEL_WINDOW_ENTER_FOCUS, 20, 20}, {23, 20, 20}, {99, 20, 20}},
       {}},
  };
  for (const Sequence& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one compositor, so each must start with no owner and the pointer over
    // neither view. The move to (300,230) sees to the latter, and Take drops whatever it logged;
    // otherwise a case that begins over A could miss its A.enter.
    compositor_->ResetMouseOwnership();
    Route(kMove, 300, 230);
    Take();
    Run(c.steps);
    Log log = Take();
    // The leave's position comes from the real cursor: only its name is compared.
    for (std::string& entry : log) {
      // Reads the second step, so every sequence in the table needs at least two.
      if (entry.rfind("A.leave(", 0) == 0 && c.steps[1].type == QEL_WINDOW_MOUSELEAVE) entry = "A.leave";
    }
    EXPECT_EQ(log, c.expected);
  }
}

// B has become the mouse-over area but was sent no enter, so it does not count the mouse as
// inside. That is why the table's next move there logs B.move(2,1), a difference from the release
// point, with no B.enter first.
TEST_F(MouseRouting, TheAreaUnderAReleaseElsewhereBecomesMouseOverWithoutAnEnter) {
  Run({{kMove, 20, 20}, {kPress, 20, 20}, {kMove, 110, 20}, {kRelease, 110, 20}});
  EXPECT_EQ(compositor_->GetMouseOverArea(), b_);
  EXPECT_EQ(compositor_->GetMouseOwnerAreaRef().Get(), nullptr);
  EXPECT_FALSE(b_->IsMouseInside());
}

TEST_F(MouseRouting, ADragSourceOwnerGetsNoDragsAndLosesTheMouseBeyondThirtyPixels) {
  a_->SetDragAndDropEnabled(true, false);
  // Distances count from the press at x 20: x 50 is exactly 30 away and keeps the owner, x 51 is
  // 31 away and drops it.
  Run({{kMove, 20, 20}, {kPress, 20, 20}, {kMove, 30, 20}, {kMove, 50, 20}});
  EXPECT_EQ(compositor_->GetMouseOwnerAreaRef().Get(), a_) << "30 pixels are not beyond the threshold";
  Run({{kMove, 51, 20}});
  EXPECT_EQ(compositor_->GetMouseOwnerAreaRef().Get(), nullptr);
  Run({{kMove, 110, 20}, {kRelease, 110, 20}});
  // A hears neither drag nor leave. B, entered after A lost the mouse, gets the release but no
  // click, since the press was not its own.
  EXPECT_EQ(Take(), (Log{"A.enter(10,10)", "A.move(0,0)", "A.down(10,10)", "B.enter(10,10)", "B.move(0,0)",
                         "B.up(10,10)"}));
  // The vertical axis counts on its own.
  Run({{kMove, 20, 20}, {kPress, 20, 20}, {kMove, 20, 52}});
  // Only y changed here, by 32.
  EXPECT_EQ(compositor_->GetMouseOwnerAreaRef().Get(), nullptr);
}

TEST_F(MouseRouting, APressOnEmptySpaceTellsTheFocusAreaAndTheFocusFollowsPressesThatAcceptIt) {
  a_->SetAcceptKeyFocusOnMouseDown(true);
  Run({{kPress, 20, 20}, {kRelease, 20, 20}});
  EXPECT_EQ(compositor_->GetKeyFocusArea(), a_);
  Take();
  // B does not take the focus: the focus area hears of the press elsewhere.
  Run({{kPress, 110, 20}, {kRelease, 110, 20}, {kPress, 200, 200}});
  // The focus area is told before the pressed one, in its own coordinates: 110 - 10 gives
  // A.elsewhere(100,10) ahead of B.down. The press on empty space reaches A in the same way and
  // does not clear the focus.
  EXPECT_EQ(Take(), (Log{"A.leave(100,10)", "B.enter(10,10)", "A.elsewhere(100,10)", "B.down(10,10)",
                         "B.up(10,10)", "B.click(10,10)", "B.leave(100,190)", "A.elsewhere(190,190)"}));
  EXPECT_EQ(compositor_->GetKeyFocusArea(), a_);
}

TEST_F(MouseRouting, APointerGrabOwnsTheMouseAndHearsPressesOutsideIt) {
  EXPECT_FALSE(compositor_->GrabPointer(nullptr));
  EXPECT_TRUE(compositor_->GrabPointer(a_));
  // Grabbing again with the same area succeeds but does not count up: further down, one ungrab
  // ends the grab and the second answers false.
  EXPECT_TRUE(compositor_->GrabPointer(a_));
  EXPECT_EQ(compositor_->GetMouseOwnerAreaRef().Get(), a_);
  Run({{kMove, 110, 20}, {kRelease, 110, 20}});
  Take();
  // B lies outside the grab: the grab hears the press, B nothing.
  Run({{kPress, 110, 20}, {QEL_NC_WINDOW_CONFIGURATION, -1, -1}});
  EXPECT_EQ(Take(), (Log{"B.leave(10,10)", "A.outside(100,10)", "A.outside(-11,-11)"}));
  EXPECT_TRUE(compositor_->UngrabPointer(a_));
  EXPECT_FALSE(compositor_->UngrabPointer(a_));
  Run({{kPress, 110, 20}});
  EXPECT_EQ(Take(), (Log{"B.enter(10,10)", "B.down(10,10)"}));
}

TEST_F(MouseRouting, AfterAGrabEndsTheNextPointerEventGoesToTheAreaUnderThePointer) {
  // The grab made A owner and mouse-over area; ending it forgets both, so B hears the press and the click.
  compositor_->GrabPointer(a_);
  compositor_->UngrabPointer(a_);
  EXPECT_EQ(compositor_->GetMouseOwnerAreaRef().Get(), nullptr);
  EXPECT_EQ(compositor_->GetMouseOverArea(), nullptr);
  Run({{kPress, 110, 20}, {kRelease, 110, 20}, {kMove, 20, 20}});
  // B.leave(-80,10) is the pointer at x 20 seen from B's left edge at 100.
  EXPECT_EQ(Take(), (Log{"B.enter(10,10)", "B.down(10,10)", "B.up(10,10)", "B.click(10,10)", "B.leave(-80,10)",
                         "A.enter(10,10)", "A.move(0,0)"}));
}

TEST_F(MouseRouting, LosingTheWindowFocusTellsTheGrabsOnce) {
  a_->EnableKeyFocus();
  compositor_->GrabPointer(a_);
  compositor_->GrabKeyboard(a_);
  Take();
  Route(QEL_WINDOW_EXIT_FOCUS, -1, -1);
  // A holds both grabs yet is told once. After B grabs the keyboard, A and B are told once each, A
  // first.
  EXPECT_EQ(Take(), (Log{"A.focus_lost"}));
  compositor_->GrabKeyboard(b_);
  Take();
  Route(QEL_WINDOW_EXIT_FOCUS, -1, -1);
  EXPECT_EQ(Take(), (Log{"A.focus_lost", "B.focus_lost"}));
}

TEST_F(MouseRouting, AreasDestroyedMidSequenceAreForgotten) {
  // The owner, while the button is held.
  Run({{kMove, 20, 20}, {kPress, 20, 20}});
  // Destroys A while it owns the mouse; the release that follows has no owner to go to and must
  // not reach the old pointer.
  main_->RemoveChild(a_);
  Run({{kMove, 110, 20}, {kRelease, 110, 20}, {kMove, 111, 20}});
  EXPECT_EQ(compositor_->GetMouseOverArea(), b_);
  // A grabbing area, both grabs at once.
  LoggedView* grab = AddView("G", 200, 100, 20, 20);
  compositor_->GrabPointer(grab);
  compositor_->GrabKeyboard(grab);
  main_->RemoveChild(grab);
  EXPECT_EQ(compositor_->GetPointerGrabArea(), nullptr);
  EXPECT_EQ(compositor_->GetKeyboardGrabArea(), nullptr);
  Take();
  Run({{kPress, 110, 20}, {kRelease, 110, 20}, {QEL_WINDOW_EXIT_FOCUS, 0, 0}});
  // B is entered anew because the grab had taken over as mouse-over area. Losing the window focus
  // logs nothing, as both grabs went with their area.
  EXPECT_EQ(Take(), (Log{"B.enter(10,10)", "B.down(10,10)", "B.up(10,10)", "B.click(10,10)"}));
  // The overlay area.
  LoggedView* overlay = AddView("O", 0, 0, 5, 5);
  // The same view fills both the area and the view slot, and its removal has to clear the two.
  compositor_->SetOverlayArea(overlay, overlay);
  main_->RemoveChild(overlay);
  EXPECT_EQ(compositor_->GetOverlayArea(), nullptr);
  EXPECT_EQ(compositor_->GetOverlayView(), nullptr);
}

TEST_F(MouseRouting, AnAreaRemovedByItsOwnPressIsToldWholeAndTheNextEventsGoOn) {
  bool gone = false;
  // The slot writes to a local, so A has to be destroyed before the test body ends.
  a_->destroyed.connect([&gone](Object*) { gone = true; });
  // Removes A from inside its own press. The area signal of that press must still arrive, which
  // the A.down_area entry shows, while the later release finds no owner and logs neither up nor
  // click.
  a_->mouse_down.connect([this](int, int, unsigned long, unsigned long) { main_->RemoveChild(a_); });
  a_->mouse_down_area.connect([this](InputArea*) { log_.push_back("A.down_area"); });
  Run({{kMove, 20, 20}, {kPress, 20, 20}});
  EXPECT_TRUE(gone);
  Run({{kRelease, 20, 20}, {kMove, 110, 20}});
  EXPECT_EQ(Take(), (Log{"A.enter(10,10)", "A.move(0,0)", "A.down(10,10)", "A.down_area", "B.enter(10,10)",
                         "B.move(0,0)"}));
  EXPECT_EQ(compositor_->GetMouseOwnerAreaRef().Get(), nullptr);
}

TEST_F(MouseRouting, AnAreaDestroyedByTheOwnersLeaveIsNotMadeMouseOver) {
  // The held owner leaves towards B, and its leave slot destroys B.
  a_->mouse_leave.connect([this](int, int, unsigned long, unsigned long) { main_->RemoveChild(b_); });
  Run({{kMove, 20, 20}, {kPress, 20, 20}, {kMove, 110, 20}});
  // The area found under the pointer before the leave was sent is gone after it, so the compositor
  // must end with none. A remains the owner and still gets its drag and its release.
  EXPECT_EQ(compositor_->GetMouseOverArea(), nullptr);
  Run({{kRelease, 110, 20}});
  EXPECT_EQ(Take(), (Log{"A.enter(10,10)", "A.move(0,0)", "A.down(10,10)", "A.leave(100,10)", "A.drag(90,0)",
                         "A.up(100,10)"}));
}

}  // namespace
}  // namespace qel
