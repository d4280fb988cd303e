#pragma once
// A main window thread made on the test's own thread whose timers run on a clock the test moves: its loop
// never runs, so a timer fires only when the test runs the timers at a time it chose.
#include <gtest/gtest.h>

#include "Qel/Threads/WindowThread.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "support/KeepDriverLoaded.h"
#include "support/ToolkitStart.h"

namespace qel::test {

class FakeClockWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeToolkit();
    AnswerMessageBoxesAtOnce();
    thread_ = MakeMainWindowThread("fake clock", 320, 240, 0, nullptr, false, nullptr, nullptr, kGraphicsApiOpenGL);
    ASSERT_NE(thread_, nullptr);
    KeepOpenGLDriverLoaded();
    GetCurrentTimerHandler()->SetClock([this] { return now_; });
  }
  void TearDown() override { delete thread_; }

  // Moves the clock to `ms` and runs the timers once, as one pass of the loop would.
  void RunAt(double ms) {
    now_ = ms;
    GetCurrentTimerHandler()->RunTimers();
  }
  // Runs the timers at every multiple of `step` from the current time up to `until`.
  void RunEvery(double step, double until) {
    for (double t = now_ + step; t <= until + 1e-9; t += step) RunAt(t);
  }

  double now_ = 0;
  WindowThread* thread_ = nullptr;
};

}  // namespace qel::test
