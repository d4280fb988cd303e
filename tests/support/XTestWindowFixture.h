#pragma once
// A window thread's window driven with XTest: the window is shown and has presented a frame before a test
// starts, and each injected action waits until the window thread has dispatched its event.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QelGraphics/Display/Event.h"
#include "support/TestWindow.h"
#include "support/WindowThreadHarness.h"
#include "support/XTestInput.h"

namespace qel::test {

class XTestWindowFixture : public ::testing::Test {
 protected:
  // Opens a 300 x 200 window titled title; build runs on the window thread before its loop.
  void OpenWindow(const std::string& title, std::function<void(WindowThread&)> build) {
    harness_ = std::make_unique<WindowThreadHarness>(WindowThreadHarness::Options{
        .title = title, .width = 300, .height = 200, .before_loop = [this, build](WindowThread& thread) {
          build(thread);
          thread.event_dispatched.connect([this](const Event& event) {
            if (event.type < dispatched_.size()) ++dispatched_[event.type];
          });
        }});
    ASSERT_TRUE(harness_->ok());
    ASSERT_TRUE(input_.ok());
    int width = 0, height = 0;
    ASSERT_TRUE(WaitFor([&] { return FindShownWindow(input_.display(), title, &x_, &y_, &width, &height); }));
    ASSERT_TRUE(WaitFor([&] { return harness_->thread()->GetPresentedFrameCount() > 0; }));
  }
  void TearDown() override {
    harness_.reset();
    KeepOpenGLDriverLoaded();
  }

  // Injects one action and waits until the window thread has dispatched an event of that type for it.
  template <class Action>
  void Do(uint32_t type, Action action) {
    const int before = dispatched_[type];
    action();
    ASSERT_TRUE(WaitFor([&] { return dispatched_[type] > before; }, 10000)) << type;
  }
  // Where the pointer already sits, it goes one pixel aside first (a move of its own, waited for as well), so that
  // the window hears of a move to (x, y) whatever the tests before did.
  void MoveTo(int x, int y) {
    if (input_.PointerAt(x_ + x, y_ + y)) {
      Do(QEL_MOUSE_MOVE, [&] { input_.MoveTo(XTestInput::Aside(x_ + x), y_ + y); });
    }
    Do(QEL_MOUSE_MOVE, [&] { input_.MoveTo(x_ + x, y_ + y); });
  }
  void PressButton(bool down) {
    Do(down ? QEL_MOUSE_PRESSED : QEL_MOUSE_RELEASED, [&] { input_.Button(1, down); });
  }

  // A log written by slots on the window thread and taken by the test.
  void Note(const std::string& entry) {
    std::lock_guard lock(notes_mutex_);
    notes_.push_back(entry);
  }
  std::vector<std::string> TakeNotes() {
    std::vector<std::string> notes;
    EXPECT_TRUE(harness_->Call([&] {
      std::lock_guard lock(notes_mutex_);
      notes.swap(notes_);
    }));
    return notes;
  }

  std::unique_ptr<WindowThreadHarness> harness_;
  XTestInput input_;
  int x_ = 0, y_ = 0;  // the window's place on the screen
  std::array<std::atomic<int>, 256> dispatched_{};

 private:
  std::mutex notes_mutex_;
  std::vector<std::string> notes_;
};

}  // namespace qel::test
