// Child threads of a window thread with its loop running: a modal child window holds the parent until it
// ends, a child that fails to start holds nothing back, and every child is deleted once.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <atomic>

#include "Qel/Threads/SystemThread.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelPlatform/Window.h"
#include "support/ChildProcess.h"
#include "support/TestWindow.h"
#include "support/WindowThreadHarness.h"
#include "support/XTestInput.h"

namespace qel {
namespace {

// Input, focus and the pointer are not shared with tests running in parallel.
DRAV_USE_PRIVATE_X_SERVER();

using test::WaitFor;
using test::WindowThreadHarness;

std::atomic<int> deleted_children{0};

class CountedWindowThread : public WindowThread {
 public:
  using WindowThread::WindowThread;
  ~CountedWindowThread() override { ++deleted_children; }
};

class CountingChild : public SystemThread {
 public:
  using SystemThread::SystemThread;
  ~CountingChild() override { ++deleted_children; }
};

::Window FocusedWindow(Display* display) {
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return focus;
}

// A hundred rounds in four processes of 25, so that each stays well within a test's time on a loaded
// machine (a window with its OpenGL context takes about a second there).
class ModalChildRounds : public ::testing::TestWithParam<int> {};

TEST_P(ModalChildRounds, AModalChildHoldsItsParentUntilItEnds) {
  std::atomic<int> presses{0};
  WindowThreadHarness harness({.title = "modal parent", .width = 400, .height = 300,
                               .before_loop = [&](WindowThread& thread) {
                                 thread.event_dispatched.connect([&](const Event& event) {
                                   if (event.type == QEL_MOUSE_PRESSED) ++presses;
                                 });
                               }});
  ASSERT_TRUE(harness.ok());
  WindowThread* parent = harness.thread();
  test::XTestInput input;
  ASSERT_TRUE(input.ok());
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(WaitFor([&] { return test::FindShownWindow(input.display(), "modal parent", &x, &y, &width, &height); }));
  const ::Window parent_window = test::FindWindowByTitle(input.display(), "modal parent");
  const platform::HWND parent_hwnd = parent->GetGraphicsDisplay()->GetWindowHandle();
  deleted_children = 0;

  constexpr int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::atomic<bool> child_running{false};
    std::atomic<int> terminated{0};
    WindowThread* child = nullptr;
    ASSERT_TRUE(harness.Call([&] {
      child = new CountedWindowThread("modal child", 120, 80, parent, true, kGraphicsApiOpenGL);
      child->SetWindowKind(GraphicsDisplay::kKindModalDialog);
      child->loop_started.connect([&] { child_running = true; });
      child->thread_terminated.connect([&](void*) { ++terminated; });
      EXPECT_EQ(child->Start(), kThreadStarted);
    }));
    ASSERT_TRUE(WaitFor([&] { return child_running.load(); }, 30000));
    EXPECT_FALSE(platform::IsWindowEnabled(parent_hwnd));

    // The child took the focus, so the parent getting it back below is the parent being raised.
    EXPECT_TRUE(WaitFor([&] {
      return FocusedWindow(input.display()) == test::FindWindowByTitle(input.display(), "modal child");
    }));
    if (round == 0) {
      // A further child is refused while the modal one runs.
      ASSERT_TRUE(harness.Call([&] {
        EXPECT_TRUE(parent->IsHeldByModalChild());
        EXPECT_EQ(parent->GetModalChild(), child);
        WindowThread other("refused", 50, 50, parent, false, kGraphicsApiOpenGL);
        EXPECT_EQ(other.Start(), kThreadStarted);  // its state, unchanged
        EXPECT_EQ(other.GetThreadHandle(), nullptr);
      }));
      // Clicks on the parent (outside the centred child) reach nothing.
      input.MoveTo(x + 10, y + 10);
      input.Click(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ASSERT_TRUE(harness.Call([] {}));
      EXPECT_EQ(presses, 0);
    }

    child->RequestExit();  // the last touch: the parent deletes it once its thread has ended
    ASSERT_TRUE(WaitFor([&] { return deleted_children == round + 1; }, 30000));
    EXPECT_EQ(terminated, 1);
    EXPECT_TRUE(WaitFor([&] { return platform::IsWindowEnabled(parent_hwnd); }));
    EXPECT_TRUE(WaitFor([&] { return FocusedWindow(input.display()) == parent_window; }));
    ASSERT_TRUE(harness.Call([&] {
      EXPECT_FALSE(parent->IsHeldByModalChild());
      EXPECT_EQ(parent->GetModalChild(), nullptr);
      EXPECT_TRUE(parent->GetChildren().empty());
    }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(deleted_children, kRounds);

  // With the modal child gone the parent hears clicks again.
  input.MoveTo(x + 10, y + 10);
  input.Click(1);
  EXPECT_TRUE(WaitFor([&] { return presses > 0; }));
}

INSTANTIATE_TEST_SUITE_P(WindowThreadChildren, ModalChildRounds, ::testing::Range(0, 4));

// A child holds the main window back only while it is starting: not once its set-up failed, nor once it
// was asked to end while it still finishes its work.
struct HoldBackCase {
  const char* name;
  int graphics_api;  // an unknown interface makes the child's set-up fail on its thread
  bool ends_while_working;
};

std::atomic<bool> release_child{false};

class ChildNotHoldingBack : public ::testing::TestWithParam<HoldBackCase> {};

TEST_P(ChildNotHoldingBack, TheMainWindowIsShown) {
  // The main window thread is the process's first thread object.
  DRAV_RUN_IN_FRESH_PROCESS();
  const HoldBackCase& c = GetParam();
  std::atomic<int> terminated{0};
  WindowThreadHarness harness({.title = "main with child", .before_loop = [&](WindowThread& thread) {
                                 auto* child = new CountedWindowThread("child", 50, 50, &thread, false, c.graphics_api);
                                 child->thread_terminated.connect([&](void*) { ++terminated; });
                                 if (c.ends_while_working) {
                                   child->SetUserFunction(
                                       [](AbstractThread* self, void*) {
                                         static_cast<WindowThread*>(self)->RequestExit();
                                         WaitFor([] { return release_child.load(); }, 20000);
                                       },
                                       nullptr);
                                 }
                                 EXPECT_EQ(child->Start(), kThreadStarted);
                               }});
  ASSERT_TRUE(harness.ok());
  ASSERT_TRUE(harness.thread()->IsMainThread());
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  int x, y, width, height;
  EXPECT_TRUE(WaitFor([&] { return test::FindShownWindow(display, "main with child", &x, &y, &width, &height); },
                      15000));
  release_child = true;
  EXPECT_TRUE(WaitFor([&] { return terminated == 1 && deleted_children == 1; }));
  ASSERT_TRUE(harness.Call([&] { EXPECT_TRUE(harness.thread()->GetChildren().empty()); }));
  XCloseDisplay(display);
}

INSTANTIATE_TEST_SUITE_P(WindowThreadChildren, ChildNotHoldingBack,
                         ::testing::Values(HoldBackCase{"FailsToStart", 7, false},
                                           HoldBackCase{"EndsWhileWorking", kGraphicsApiOpenGL, true}),
                         [](const ::testing::TestParamInfo<HoldBackCase>& info) { return info.param.name; });

TEST(WindowThreadChildren, AWorkerReturningAtOnceIsReportedAndDeleted) {
  WindowThreadHarness harness({.title = "workers"});
  ASSERT_TRUE(harness.ok());
  deleted_children = 0;
  constexpr int kWorkers = 20;
  int user_data[kWorkers];
  std::atomic<int> reported{0};
  std::atomic<void*> last_user_data{nullptr};
  for (int i = 0; i < kWorkers; ++i) {
    ASSERT_TRUE(harness.Call([&, i] {
      auto* worker = new CountingChild(harness.thread(), "quick");
      worker->SetUserFunction([](AbstractThread*, void*) {}, &user_data[i]);
      worker->thread_terminated.connect([&](void* data) {
        last_user_data = data;
        ++reported;
      });
      EXPECT_EQ(worker->Start(), kThreadStarted);
    }));
    ASSERT_TRUE(WaitFor([&] { return deleted_children == i + 1; }, 30000)) << i;
    EXPECT_EQ(reported, i + 1);
    EXPECT_EQ(last_user_data, &user_data[i]);
  }
}

TEST(WindowThreadChildren, AWorkerStillRunningWhenTheWindowEndsIsAskedToStopAndDeleted) {
  deleted_children = 0;
  struct Flags {
    std::atomic<bool> working{false}, stopped{false};
  } flags;
  WindowThreadHarness harness({.title = "busy worker"});
  ASSERT_TRUE(harness.ok());
  ASSERT_TRUE(harness.Call([&] {
    auto* worker = new CountingChild(harness.thread(), "busy");
    worker->SetUserFunction(
        [](AbstractThread* self, void* data) {
          auto* f = static_cast<Flags*>(data);
          f->working = true;
          while (self->GetThreadState() != kThreadStopped) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          f->stopped = true;
        },
        &flags);
    EXPECT_EQ(worker->Start(), kThreadStarted);
  }));
  ASSERT_TRUE(WaitFor([&] { return flags.working.load(); }));
  harness.Stop();  // the window thread ends while its worker runs
  EXPECT_TRUE(flags.stopped);
  EXPECT_EQ(deleted_children, 1);
}

}  // namespace
}  // namespace qel
