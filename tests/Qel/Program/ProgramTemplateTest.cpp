// The program skeleton: its limits, its main window and loop on the calling thread, the exit timer, and
// start-up failing when no window can be made.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Qel/Program/ProgramTemplate.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "support/ChildProcess.h"
#include "support/KeepDriverLoaded.h"
#include "support/LogRecorder.h"
#include "support/TestWindow.h"
#include "support/WindowThreadHarness.h"

namespace qel {
namespace {

// Input, focus and the pointer are not shared with tests running in parallel.
DRAV_USE_PRIVATE_X_SERVER();

using Clock = std::chrono::steady_clock;

TEST(ProgramTemplate, Limits) {
  struct Case {
    int32_t width, height;
    uint32_t exit_timer;
    int32_t expected_width, expected_height;
    uint32_t expected_exit_timer;
  };
  const Case cases[] = {
      {50, 20, 1, 100, 100, 1000},     {640, 480, 0, 640, 480, 0},    {100, 99, 999, 100, 100, 1000},
      {101, -5, 1000, 101, 100, 1000}, {800, 795, 1500, 800, 795, 1500},
  };
  for (const Case& c : cases) {
    ProgramTemplate program("limits", c.width, c.height, 0, c.exit_timer, kGraphicsApiOpenGL);
    EXPECT_EQ(program.GetWidth(), c.expected_width) << c.width;
    EXPECT_EQ(program.GetHeight(), c.expected_height) << c.height;
    EXPECT_EQ(program.GetExitTimer(), c.expected_exit_timer) << c.exit_timer;
  }
}

class RecordingProgram : public ProgramTemplate {
 public:
  using ProgramTemplate::ProgramTemplate;
  void OnLoopStarted() override {
    ++started;
    window_visible_at_start = GetMainWindowThread()->GetGraphicsDisplay()->IsWindowVisible();
  }
  void OnLoopEnded() override {
    ++ended;
    ended_at = Clock::now();
  }
  std::atomic<int> started{0}, ended{0};
  std::atomic<bool> window_visible_at_start{false};
  Clock::time_point ended_at;
};

TEST(ProgramTemplate, OpensItsWindowAfterTheFirstWaitAndShowsTheBackground) {
  // The main window thread is the process's first thread object.
  DRAV_RUN_IN_FRESH_PROCESS();
  RecordingProgram program("T", 50, 20, 0, 0, kGraphicsApiOpenGL);
  ASSERT_TRUE(program.Startup());
  test::KeepOpenGLDriverLoaded();
  WindowThread* thread = program.GetMainWindowThread();
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(thread->IsMainThread());
  EXPECT_FALSE(thread->GetGraphicsDisplay()->IsWindowVisible());

  // What the screen shows while the loop runs, read from another connection; no input is sent.
  int width = 0, height = 0;
  uint32_t pixel = 0;
  std::thread observer([&] {
    Display* display = XOpenDisplay(nullptr);
    if (display) {
      test::WaitFor([&] {
        int x, y;
        return test::FindShownWindow(display, "T", &x, &y, &width, &height) &&
               test::ReadWindowPixel(display, "T", 50, 50, &pixel) && pixel == 0x222222;
      }, 30000);
      XCloseDisplay(display);
    }
    thread->RequestExit();
  });
  program.Run();
  observer.join();

  EXPECT_EQ(program.started, 1);
  EXPECT_TRUE(program.window_visible_at_start) << "shown after the first wait";
  EXPECT_EQ(width, 100);
  EXPECT_EQ(height, 100);
  EXPECT_EQ(pixel, 0x222222u) << std::hex << pixel;
  EXPECT_EQ(program.ended, 1);
}

TEST(ProgramTemplate, AnExitTimerOfOneMillisecondEndsTheLoopAfterASecond) {
  DRAV_RUN_IN_FRESH_PROCESS();
  RecordingProgram program("exit timer", 200, 200, 0, 1, kGraphicsApiOpenGL);
  ASSERT_TRUE(program.Startup());
  test::KeepOpenGLDriverLoaded();
  const Clock::time_point start = Clock::now();
  program.Run();
  EXPECT_EQ(program.started, 1);
  EXPECT_EQ(program.ended, 1);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(program.ended_at - start).count();
  EXPECT_GE(elapsed, 990);
#if !defined(__SANITIZE_THREAD__)
  // Under ThreadSanitizer a loaded machine takes 15 s and more to get here: only the lower bound holds.
  EXPECT_LT(elapsed, 5000);
#endif
}

TEST(ProgramTemplate, StartupFailsWithoutAWindowForTheInterface) {
  for (int api : {-1, 9}) {
    RecordingProgram program("no window", 200, 200, 0, 1, api);
    EXPECT_FALSE(program.Startup()) << api;
    EXPECT_EQ(program.GetMainWindowThread(), nullptr);
    program.Run();  // nothing to run
    EXPECT_EQ(program.started, 0);
    EXPECT_EQ(GetCurrentWindowThread(), nullptr);
  }
}

// The engine needs OpenGL 4.5; a driver that offers less makes no display, so start-up answers false.
TEST(ProgramTemplate, StartupFailsWhenTheEngineRefusesTheContext) {
  DRAV_RUN_IN_FRESH_PROCESS("MESA_GL_VERSION_OVERRIDE=4.4");
  test::LogRecorder log;
  RecordingProgram program("old context", 200, 200, 0, 1, kGraphicsApiOpenGL);
  EXPECT_FALSE(program.Startup());
  EXPECT_EQ(log.Count("[GraphicsEngineOpenGL::Create] OpenGL 4.5 is needed; the context gives 4.4."), 1);
  program.Run();
  EXPECT_EQ(program.started, 0);
  EXPECT_EQ(GetCurrentWindowThread(), nullptr);
}

}  // namespace
}  // namespace qel
