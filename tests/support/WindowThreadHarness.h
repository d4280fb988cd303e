#pragma once
// A window thread with its loop running on a thread of its own, for tests that watch the loop from outside:
// code is run on the window thread through a thread event, and the window is found and driven through X.
#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Qel/Threads/ThreadEvent.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/WindowMessages.h"
#include "support/KeepDriverLoaded.h"
#include "support/TestWindow.h"
#include "support/ToolkitStart.h"

namespace qel::test {

// Waits until done() holds, for at most timeout_ms; answers done().
inline bool WaitFor(const std::function<bool()>& done, uint32_t timeout_ms = 30000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits until the loop has nothing left to do: no message waits for the window thread at the start and at the
// end of a quiet_ms stretch in which no frame was presented; false when that never happens within timeout_ms.
// call_on_window runs a function on the window thread and waits for it (false when it did not run in time).
// A stretch without frames is not enough by itself: under ThreadSanitizer one frame (the window's first draw, a
// focus change, a new picture) takes longer than the stretch, and the events queued behind it draw later. The
// second look runs on the window thread, so it waits for a frame being drawn to end.
inline bool WaitForIdle(const WindowThread& thread, const std::function<bool(std::function<void()>)>& call_on_window,
                        uint32_t quiet_ms = 300, uint32_t timeout_ms = 60000) {
  auto nothing_waits = [&] {
    // Shared: a look that did not run in time still runs later.
    auto empty = std::make_shared<std::atomic<bool>>(false);
    return call_on_window([empty] {
             platform::MSG message{};
             *empty = !platform::PeekMessage(&message, nullptr, 0, 0, platform::PM_NOREMOVE);
           }) &&
           *empty;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    const uint64_t frames = thread.GetPresentedFrameCount();
    if (!nothing_waits()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(quiet_ms));
    if (nothing_waits() && thread.GetPresentedFrameCount() == frames) return true;
  }
  return false;
}

// Where the top-level window with this title sits on the screen; false while it is not shown.
inline bool FindShownWindow(Display* display, const std::string& title, int* x, int* y, int* width, int* height) {
  ::Window window = FindWindowByTitle(display, title);
  XWindowAttributes attributes;
  if (!window || !XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
    return false;
  }
  ::Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, x, y, &child);
  *width = attributes.width;
  *height = attributes.height;
  return true;
}

class WindowThreadHarness {
 public:
  struct Options {
    std::string title = "harness";
    int32_t width = 300;
    int32_t height = 200;
    int graphics_api = kGraphicsApiOpenGL;
    int window_kind = 0;
    // Runs on the window thread after InitThread, before the loop starts.
    std::function<void(WindowThread&)> before_loop = nullptr;
  };

  explicit WindowThreadHarness(Options options) : options_(std::move(options)) {
    worker_ = std::thread([this] { Body(); });
    // Generous: a window with its OpenGL context takes seconds on a loaded machine.
    WaitFor([this] { return ready_.load(); }, 60000);
    if (thread_) WaitFor([this] { return started_.load(); }, 60000);
  }
  ~WindowThreadHarness() { Stop(); }
  WindowThreadHarness(const WindowThreadHarness&) = delete;
  WindowThreadHarness& operator=(const WindowThreadHarness&) = delete;

  // The loop started: the thread and its window exist.
  bool ok() const { return thread_ && started_; }
  WindowThread* thread() const { return thread_; }
  bool ended() const { return ended_; }

  // Runs fn on the window thread and waits for it; false when it did not run in time.
  bool Call(std::function<void()> fn, uint32_t timeout_ms = 30000) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> future = done->get_future();
    if (!Post([fn = std::move(fn), done] {
          fn();
          done->set_value();
        })) {
      return false;
    }
    return future.wait_for(std::chrono::milliseconds(timeout_ms)) == std::future_status::ready;
  }
  // Has fn run on the window thread without waiting for it.
  bool Post(std::function<void()> fn) {
    if (!thread_ || ended_) return false;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(std::move(fn));
    }
    call_event_->SignalEvent();
    return true;
  }

  // Waits until the loop has nothing left to do (see the free WaitForIdle below).
  bool WaitForIdle(uint32_t quiet_ms = 300, uint32_t timeout_ms = 60000) {
    return thread_ && test::WaitForIdle(*thread_.load(), [this](std::function<void()> fn) { return Call(std::move(fn)); },
                                        quiet_ms, timeout_ms);
  }

  // Asks the loop to end (unless it has) and waits for the thread, which deletes the window thread.
  void Stop() {
    if (!worker_.joinable()) return;
    // The window thread object lives until stop_ is set, so asking it to exit is safe however its loop ended.
    if (thread_) thread_.load()->RequestExit();
    stop_ = true;
    worker_.join();
  }

 private:
  void Body() {
    InitializeToolkit();
    AnswerMessageBoxesAtOnce();
    WindowThread* thread = MakeMainWindowThread(options_.title, options_.width, options_.height,
                                                options_.window_kind, nullptr, false, nullptr, nullptr,
                                                options_.graphics_api);
    if (!thread) {
      ready_ = true;
      return;
    }
    KeepOpenGLDriverLoaded();
    call_event_ = CreateThreadEvent(this, true, "{test calls}");
    thread->WatchThreadEvent(call_event_);
    call_event_->fired.connect([this](void*) {
      std::deque<std::function<void()>> calls;
      {
        std::lock_guard lock(mutex_);
        calls.swap(calls_);
      }
      for (auto& call : calls) call();
    });
    thread->loop_started.connect([this] { started_ = true; });
    if (options_.before_loop) options_.before_loop(*thread);
    thread_ = thread;
    ready_ = true;
    thread->Run(0);
    ended_ = true;
    WaitFor([this] { return stop_.load(); }, UINT32_MAX);
    delete thread;
    delete call_event_;
  }

  Options options_;
  std::thread worker_;
  std::atomic<WindowThread*> thread_{nullptr};
  std::atomic<bool> ready_{false}, started_{false}, ended_{false}, stop_{false};
  Win32ThreadEvent* call_event_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> calls_;
};

}  // namespace qel::test
