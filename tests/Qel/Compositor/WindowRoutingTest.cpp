// Routing through a real window: input injected with XTest and a drag from another X client reach the
// areas as the event sequences promise.
#include <X11/keysym.h>

#include <array>
#include <atomic>
#include <mutex>

#include "Qel/Compositor/RoutingFixtures.h"
#include "support/XTestWindowFixture.h"
#include "support/XdndSource.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::Log;
using test::LoggedView;
using test::WaitFor;
using test::WindowThreadHarness;

using test::NavigationLayout;

class WindowRouting : public test::XTestWindowFixture {
 protected:
  // A covers x 20 to 119 and B x 150 to 249, both y 20 to 119, which leaves a gap from 120 to 149
  // that belongs to neither. Wheel and file drops are switched on for A alone.
  void SetUp() override {
    OpenWindow("routing", [this](WindowThread& thread) {
      auto* layout = new NavigationLayout;
      thread.SetLayout(layout);
      a_ = Add(layout, "A", 20, 20);
      b_ = Add(layout, "B", 150, 20);
      a_->SetMouseWheelEnabled(true);
      a_->AcceptFileDrops();
      a_->SetDragAndDropEnabled(false, true);
      // The compositor's own signal is logged without a view name, which tells it apart from
      // "A.activated".
      thread.GetWindowCompositor()->key_activated.connect([this](Area*) { Note("activated"); });
    });
  }

  LoggedView* Add(Layout* layout, const char* name, int32_t x, int32_t y) {
    auto* view = new LoggedView(&log_, name);
    test::Append(layout, view);
    view->SetGeometry(x, y, 100, 100);
    return view;
  }
  void Note(const std::string& entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(entry);
  }
  void Button(bool down) { PressButton(down); }
  // The log without moves and drags (the server may merge motions), emptied.
  Log Take() {
    Log log;
    // Runs on the window thread, where the views write, so copying and clearing cannot interleave
    // with a handler. Capturing the local log by reference works because Call waits for the
    // function to finish.
    EXPECT_TRUE(harness_->Call([&] {
      for (const std::string& entry : log_) {
        if (entry.find(".move(") == std::string::npos && entry.find(".drag(") == std::string::npos) {
          log.push_back(entry);
        }
      }
      log_.clear();
    }));
    return log;
  }

  LoggedView* a_ = nullptr;
  LoggedView* b_ = nullptr;
  std::mutex mutex_;
  Log log_;  // written on the window thread, read through Call
};

// Logged positions are relative to A at (20, 20): the pointer at (30, 30) reads (10,10). The first
// move, to (5, 5), lies outside A so that the second one produces the enter. (130, 30) falls in
// the gap, and coming back before the release still makes a click.
TEST_F(WindowRouting, PressesMovesAndReleasesFromTheServer) {
  MoveTo(5, 5);
  MoveTo(30, 30);
  Button(true);
  MoveTo(130, 30);
  MoveTo(40, 40);
  Button(false);
  EXPECT_EQ(Take(), (Log{"A.enter(10,10)", "A.focus_in", "A.down(10,10)", "A.leave(110,10)", "A.enter(20,20)",
                         "A.up(20,20)", "A.click(20,20)"}));
  // Released over B: no click, and B becomes the area under the pointer without an enter.
  Button(true);
  // A pressed view goes on hearing the pointer in its own coordinates, so x 160 over B is logged
  // by A as 140.
  MoveTo(160, 30);
  Button(false);
  EXPECT_EQ(Take(), (Log{"A.down(20,20)", "A.leave(140,10)", "A.up(140,10)"}));
  InputArea* over = nullptr;
  ASSERT_TRUE(harness_->Call([&] { over = harness_->thread()->GetWindowCompositor()->GetMouseOverArea(); }));
  EXPECT_EQ(over, b_);
  // A wheel turn over A.
  MoveTo(30, 30);
  // Throws away what moving back over A logged, so the wheel entry stands alone below.
  Take();
  // X reports one upward wheel step as a click of button 4, which arrives here as a delta of 120.
  Do(QEL_MOUSE_WHEEL_EVENT, [&] { input_.Click(4); });
  EXPECT_EQ(Take(), Log{"A.wheel(120)"});
}

// The click gives A the key focus, and its entries are dropped. Tab then moves the focus to B,
// Shift+Tab moves it back, and Return activates A, with the compositor's signal ahead of the
// view's.
TEST_F(WindowRouting, TabShiftTabAndEnterFromTheKeyboard) {
  MoveTo(30, 30);
  Button(true);
  Button(false);
  Take();
  Do(QEL_KEYDOWN, [&] { input_.Tap(XK_Tab); });
  Do(QEL_KEYDOWN, [&] {
    // Shift stays down until the separate key-up step, so the Tab is seen with the modifier held.
    input_.Key(XK_Shift_L, true);
    input_.Tap(XK_Tab);
  });
  Do(QEL_KEYUP, [&] { input_.Key(XK_Shift_L, false); });
  Do(QEL_KEYDOWN, [&] { input_.Tap(XK_Return); });
  EXPECT_EQ(Take(), (Log{"A.focus_out", "B.focus_in", "B.focus_out", "A.focus_in", "activated", "A.activated"}));
}

TEST_F(WindowRouting, ADragFromAnotherClientEntersOversAndDropsOnTheTarget) {
  ::Window window = test::FindWindowByTitle(input_.display(), "routing");
  ASSERT_NE(window, 0u);
  // The offsets are from the window's corner and A starts at 20, so (25, 25) becomes (5,5) and
  // (40, 50) becomes (20,30). The first position yields both an enter and an over, and the drop
  // repeats the last one.
  auto drag = test::XdndSource::Start(window, {.offers = {{"text/uri-list", "file:///tmp/shot.png\r\n"}},
                                               .positions = {{x_ + 25, y_ + 25}, {x_ + 40, y_ + 50}}});
  ASSERT_TRUE(drag.get().finished);
  // The source finishing does not by itself show that the window thread has dispatched the drop,
  // so the test waits for that too.
  ASSERT_TRUE(WaitFor([&] { return dispatched_[QEL_DND_DROP_EVENT] > 0; }, 10000));
  EXPECT_EQ(Take(), (Log{"A.drag_enter(5,5)", "A.drag_over(5,5)", "A.drag_over(20,30)", "A.drop(20,30)",
                         "A.drop_notify"}));
}

}  // namespace
}  // namespace qel
