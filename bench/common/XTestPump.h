#pragma once
// A main window thread driven by hand from the benchmark's own thread, its pointer moved and pressed with
// XTest: each action goes through the X server, and the thread's dispatch and render run for every event
// that arrives until the action's own event has been taken. Allocations are counted over that dispatch and
// render (include common/AllocationCounter.h once in the program). Run under xvfb-run.
#include <GL/glew.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "common/AllocationCounter.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelPlatform/Window.h"

namespace qel::bench {

class XTestPump {
 public:
  explicit XTestPump(WindowThread* thread)
      : thread_(thread), display_(thread ? thread->GetGraphicsDisplay() : nullptr), injector_(XOpenDisplay(nullptr)) {}
  ~XTestPump() {
    if (injector_) XCloseDisplay(injector_);
  }
  XTestPump(const XTestPump&) = delete;
  XTestPump& operator=(const XTestPump&) = delete;

  bool ok() const { return display_ && injector_; }

  // Shows the window and waits (20 s at most) until it takes pointer moves: mapped and placed.
  bool ShowAt(int32_t x, int32_t y) {
    if (!ok()) return false;
    thread_->ShowWindow();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      // The pointer may already stand at either place, and then no move comes from going there.
      if (MoveTo(x + 1, y) && MoveTo(x, y)) return true;
      if (MoveTo(x, y)) return true;
    }
    return false;
  }

  // Moves the pointer to window point (x, y); false when the move did not arrive within a second. Moving it
  // where this pump last put it does nothing: no move would come.
  bool MoveTo(int32_t x, int32_t y) {
    if (at_known_ && x == at_x_ && y == at_y_) return true;
    platform::RECT rect{};
    platform::GetWindowRect(display_->GetWindowHandle(), &rect);
    XTestFakeMotionEvent(injector_, -1, rect.left + x, rect.top + y, CurrentTime);
    at_known_ = Await([x, y](const Event& event) { return event.type == QEL_MOUSE_MOVE && event.x == x && event.y == y; });
    at_x_ = x;
    at_y_ = y;
    return at_known_;
  }

  // The left button pressed or released where the pointer stands. A press soon after the last one at the
  // same place arrives as a double click.
  bool Button(bool down) {
    XTestFakeButtonEvent(injector_, 1, down ? True : False, CurrentTime);
    if (!down) return Await([](const Event& event) { return event.type == QEL_MOUSE_RELEASED; });
    return Await([](const Event& event) {
      return event.type == QEL_MOUSE_PRESSED || event.type == QEL_MOUSE_DOUBLECLICK_EVENT;
    });
  }

  // Allocations made by the dispatch and render of the events taken so far (and the timers, when run).
  int64_t allocations = 0;
  // Runs the thread's due timers before each event, as the thread's own loop does: fades, and the polls that
  // take GPU read-backs, which otherwise pile up.
  bool run_timers = false;

 private:
  template <class Arrived>
  bool Await(Arrived arrived) {
    XSync(injector_, False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    Event event;
    while (std::chrono::steady_clock::now() < deadline) {
      while (display_->PollEvent(&event)) {
        const int64_t before = CountedAllocations();
        if (TimerHandler* timers = run_timers ? thread_->GetTimerHandler() : nullptr) timers->RunTimers();
        thread_->DispatchEvent(event);
        thread_->RenderFrame(event, false);
        glFinish();
        allocations += CountedAllocations() - before;
        if (arrived(event)) return true;
      }
      std::this_thread::yield();
    }
    return false;
  }

  WindowThread* thread_ = nullptr;
  GraphicsDisplay* display_ = nullptr;
  Display* injector_ = nullptr;
  bool at_known_ = false;
  int32_t at_x_ = 0, at_y_ = 0;
};

}  // namespace qel::bench
