// Routing through a real window: input injected with XTest and a drag from another X client reach the
// areas as the event sequences promise.
#include <X11/keysym.h>

#include <array>
#include <atomic>
#include <mutex>

#include "Qel/Compositor/RoutingFixtures.h"
#include "support/TestWindow.h"
#include "support/WindowThreadHarness.h"
#include "support/XTestInput.h"
#include "support/XdndSource.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::Log;
using test::LoggedView;
using test::WaitFor;
using test::WindowThreadHarness;

using test::NavigationLayout;

class WindowRouting : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_ = std::make_unique<WindowThreadHarness>(WindowThreadHarness::Options{
        .title = "routing", .width = 300, .height = 200, .before_loop = [this](WindowThread& thread) {
          auto* layout = new NavigationLayout;
          thread.SetLayout(layout);
          a_ = Add(layout, "A", 20, 20);
          b_ = Add(layout, "B", 150, 20);
          a_->SetMouseWheelEnabled(true);
          a_->AcceptFileDrops();
          a_->SetDragAndDropEnabled(false, true);
          thread.GetWindowCompositor()->key_activated.connect([this](Area*) { Note("activated"); });
          thread.event_dispatched.connect([this](const Event& event) {
            if (event.type < dispatched_.size()) ++dispatched_[event.type];
          });
        }});
    ASSERT_TRUE(harness_->ok());
    ASSERT_TRUE(input_.ok());
    int width = 0, height = 0;
    ASSERT_TRUE(WaitFor([&] { return test::FindShownWindow(input_.display(), "routing", &x_, &y_, &width, &height); }));
    ASSERT_TRUE(WaitFor([&] { return harness_->thread()->GetPresentedFrameCount() > 0; }));
  }
  void TearDown() override {
    harness_.reset();
    test::KeepOpenGLDriverLoaded();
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
  // Injects one action and waits until the window thread has dispatched an event of that type for it.
  template <class Action>
  void Do(uint32_t type, Action action) {
    const int before = dispatched_[type];
    action();
    ASSERT_TRUE(WaitFor([&] { return dispatched_[type] > before; }, 10000)) << type;
  }
  void MoveTo(int x, int y) { Do(QEL_MOUSE_MOVE, [&] { input_.MoveTo(x_ + x, y_ + y); }); }
  void Button(bool down) {
    Do(down ? QEL_MOUSE_PRESSED : QEL_MOUSE_RELEASED, [&] { input_.Button(1, down); });
  }
  // The log without moves and drags (the server may merge motions), emptied.
  Log Take() {
    Log log;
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

  std::unique_ptr<WindowThreadHarness> harness_;
  test::XTestInput input_;
  int x_ = 0, y_ = 0;
  LoggedView* a_ = nullptr;
  LoggedView* b_ = nullptr;
  std::mutex mutex_;
  Log log_;  // written on the window thread, read through Call
  std::array<std::atomic<int>, 64> dispatched_{};
};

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
  MoveTo(160, 30);
  Button(false);
  EXPECT_EQ(Take(), (Log{"A.down(20,20)", "A.leave(140,10)", "A.up(140,10)"}));
  InputArea* over = nullptr;
  ASSERT_TRUE(harness_->Call([&] { over = harness_->thread()->GetWindowCompositor()->GetMouseOverArea(); }));
  EXPECT_EQ(over, b_);
  // A wheel turn over A.
  MoveTo(30, 30);
  Take();
  Do(QEL_MOUSE_WHEEL_EVENT, [&] { input_.Click(4); });
  EXPECT_EQ(Take(), Log{"A.wheel(120)"});
}

TEST_F(WindowRouting, TabShiftTabAndEnterFromTheKeyboard) {
  MoveTo(30, 30);
  Button(true);
  Button(false);
  Take();
  Do(QEL_KEYDOWN, [&] { input_.Tap(XK_Tab); });
  Do(QEL_KEYDOWN, [&] {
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
  auto drag = test::XdndSource::Start(window, {.offers = {{"text/uri-list", "file:///tmp/shot.png\r\n"}},
                                               .positions = {{x_ + 25, y_ + 25}, {x_ + 40, y_ + 50}}});
  ASSERT_TRUE(drag.get().finished);
  ASSERT_TRUE(WaitFor([&] { return dispatched_[QEL_DND_DROP_EVENT] > 0; }, 10000));
  EXPECT_EQ(Take(), (Log{"A.drag_enter(5,5)", "A.drag_over(5,5)", "A.drag_over(20,30)", "A.drop(20,30)",
                         "A.drop_notify"}));
}

}  // namespace
}  // namespace qel
