// Child windows opened through a launcher on a running parent window thread: the default size, centring
// over the parent, a modal child holding the parent, closing and creating again, a size carried to the
// child's thread, and launchers destroyed while their child runs.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "Qel/Painter/PaintLayer.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Windows/ChildWindowLauncher.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelPlatform/GlContext.h"
#include "QelPlatform/Window.h"
#include "support/TestWindow.h"
#include "support/WindowThreadHarness.h"
#include "support/XTestInput.h"

namespace qel {
namespace {

// Window positions and clicks are not shared with tests running in parallel.
DRAV_USE_PRIVATE_X_SERVER();

using test::WaitFor;
using test::WindowThreadHarness;

// Counts what the launcher reports; `built` counts runs of the user function on child threads.
struct LauncherWatch {
  std::atomic<int> started{0};
  std::atomic<int> ended{0};
  std::atomic<int> built{0};
  std::atomic<ChildWindowLauncher*> ended_with{nullptr};
  void Watch(ChildWindowLauncher& launcher) {
    launcher.started.connect([this] { ++started; });
    launcher.ended.connect([this] { ++ended; });
    launcher.ended_with_launcher.connect([this](ChildWindowLauncher* l) { ended_with = l; });
    launcher.SetUserData(this);
  }
};

void BuildChild(AbstractThread*, void* user_pointer) {
  auto* launcher = static_cast<ChildWindowLauncher*>(user_pointer);
  ++static_cast<LauncherWatch*>(launcher->GetUserData())->built;
}

bool ShownAt(Display* display, const char* title, int* x, int* y, int* width, int* height) {
  return WaitFor([&] { return test::FindShownWindow(display, title, x, y, width, height); });
}

TEST(ChildWindowLauncher, DefaultSizeCentredOverTheParent) {
  WindowThreadHarness harness({.title = "launcher parent", .width = 800, .height = 600});
  ASSERT_TRUE(harness.ok());
  test::XTestInput input;
  ASSERT_TRUE(input.ok());
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(ShownAt(input.display(), "launcher parent", &x, &y, &width, &height));
  ASSERT_TRUE(harness.Call([&] { harness.thread()->GetGraphicsDisplay()->SetWindowPosition(100, 50); }));
  ASSERT_TRUE(WaitFor([&] {
    return test::FindShownWindow(input.display(), "launcher parent", &x, &y, &width, &height) && x == 100 && y == 50;
  }));

  auto launcher = std::make_unique<ChildWindowLauncher>(false, "launched child", &BuildChild);
  LauncherWatch watch;
  watch.Watch(*launcher);
  ASSERT_TRUE(harness.Call([&] { launcher->Create(false); }));
  ASSERT_TRUE(WaitFor([&] { return watch.started == 1; }));
  EXPECT_EQ(watch.built, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(test::FindWindowByTitle(input.display(), "launched child") != 0 &&
                test::FindShownWindow(input.display(), "launched child", &x, &y, &width, &height),
            false)
      << "started hidden";

  bool running = false;
  ASSERT_TRUE(harness.Call([&] {
    running = launcher->IsRunning();
    launcher->Show();
  }));
  EXPECT_TRUE(running);
  ASSERT_TRUE(ShownAt(input.display(), "launched child", &x, &y, &width, &height));
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);
  EXPECT_TRUE(WaitFor([&] {
    test::FindShownWindow(input.display(), "launched child", &x, &y, &width, &height);
    return x == 340 && y == 250;
  })) << x << ", " << y;

  // A size asked for while the child runs reaches its window from its own thread.
  ASSERT_TRUE(harness.Call([&] { launcher->SetSize(200, 150); }));
  EXPECT_TRUE(WaitFor([&] {
    test::FindShownWindow(input.display(), "launched child", &x, &y, &width, &height);
    return width == 200 && height == 150;
  })) << width << " x " << height;

  ASSERT_TRUE(harness.Call([&] { launcher->Close(); }));
  // Both signals come from the child's thread, one after the other.
  ASSERT_TRUE(WaitFor([&] { return watch.ended == 1 && watch.ended_with != nullptr; }));
  EXPECT_EQ(watch.ended_with, launcher.get());
  ASSERT_TRUE(WaitFor([&] {
    bool still = true;
    harness.Call([&] { still = launcher->IsRunning(); });
    return !still;
  }));
  // The stored size is still the one before: the running child's size is not stored.
  EXPECT_EQ(launcher->GetWidth(), 320);
  ASSERT_TRUE(harness.Call([&] { launcher.reset(); }));
}

TEST(ChildWindowLauncher, ModalChildHoldsTheParentUntilHiddenAndCreatesAgainAfterClose) {
  std::atomic<int> presses{0};
  WindowThreadHarness harness({.title = "modal launcher parent", .width = 600, .height = 400,
                               .before_loop = [&](WindowThread& thread) {
                                 thread.event_dispatched.connect([&](const Event& event) {
                                   if (event.type == QEL_MOUSE_PRESSED) ++presses;
                                 });
                               }});
  ASSERT_TRUE(harness.ok());
  test::XTestInput input;
  ASSERT_TRUE(input.ok());
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(ShownAt(input.display(), "modal launcher parent", &x, &y, &width, &height));
  const platform::HWND parent_hwnd = harness.thread()->GetGraphicsDisplay()->GetWindowHandle();

  // Made here, deleted on the parent's thread as the launcher requires.
  auto launcher = std::make_unique<ChildWindowLauncher>(true, "modal launched", &BuildChild);
  LauncherWatch watch;
  watch.Watch(*launcher);
  WindowThread* first_child = nullptr;
  ASSERT_TRUE(harness.Call([&] {
    launcher->Create(true);
    first_child = launcher->GetChild();
  }));
  ASSERT_NE(first_child, nullptr);
  ASSERT_TRUE(WaitFor([&] { return watch.started == 1; }));
  ASSERT_TRUE(harness.Call([&] { launcher->Show(); }));
  EXPECT_FALSE(platform::IsWindowEnabled(parent_hwnd));

  // A click on the parent beside the centred child reaches nothing.
  int cx, cy, cw, ch;
  ASSERT_TRUE(ShownAt(input.display(), "modal launched", &cx, &cy, &cw, &ch));
  input.MoveTo(x + 10, y + 10);
  input.Click(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(harness.Call([] {}));
  EXPECT_EQ(presses, 0);

  ASSERT_TRUE(harness.Call([&] { launcher->Hide(); }));
  EXPECT_TRUE(WaitFor([&] { return platform::IsWindowEnabled(parent_hwnd); }));
  input.MoveTo(x + 10, y + 10);
  input.Click(1);
  EXPECT_TRUE(WaitFor([&] { return presses > 0; }));

  ASSERT_TRUE(harness.Call([&] { launcher->Show(); }));
  EXPECT_FALSE(platform::IsWindowEnabled(parent_hwnd));
  ASSERT_TRUE(harness.Call([&] { launcher->Close(); }));
  ASSERT_TRUE(WaitFor([&] { return watch.ended == 1; }));
  EXPECT_TRUE(WaitFor([&] { return platform::IsWindowEnabled(parent_hwnd); }));
  bool running = true;
  ASSERT_TRUE(harness.Call([&] { running = launcher->IsRunning(); }));
  EXPECT_FALSE(running);

  ASSERT_TRUE(harness.Call([&] { launcher->Create(true); }));
  ASSERT_TRUE(WaitFor([&] { return watch.started == 2; }));
  EXPECT_EQ(watch.built, 2);
  ASSERT_TRUE(harness.Call([&] { running = launcher->IsRunning(); }));
  EXPECT_TRUE(running);
  ASSERT_TRUE(harness.Call([&] { launcher->Close(); }));
  ASSERT_TRUE(WaitFor([&] { return watch.ended == 2; }));
  ASSERT_TRUE(harness.Call([&] { launcher.reset(); }));
}

TEST(ChildWindowLauncher, WithoutUserFunctionOrWindowThreadNothingRuns) {
  ChildWindowLauncher none(false, "none", nullptr);
  none.Create(true);
  EXPECT_FALSE(none.IsRunning());
  ChildWindowLauncher off_thread(false, "off thread", &BuildChild);
  off_thread.Create(true);  // no window thread here
  EXPECT_FALSE(off_thread.IsRunning());
  EXPECT_EQ(off_thread.GetChild(), nullptr);
  off_thread.Show();
  off_thread.Hide();
  off_thread.Close();
}

std::atomic<int> links_seen{0};
void CountLink(const std::string&) { ++links_seen; }

struct ColouredChild {
  const char* title;
  uint32_t rgb;
};

// The child's whole window in its own colour, from its first frame on.
void BuildColouredChild(AbstractThread* thread, void* user_pointer) {
  auto* launcher = static_cast<ChildWindowLauncher*>(user_pointer);
  const auto* child = static_cast<const ColouredChild*>(launcher->GetUserData());
  const ColorLayer background(Color(0xFF000000u | child->rgb));
  static_cast<WindowThread*>(thread)->SetWindowBackgroundLayer(&background);
}

bool NearRgb(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16}) {
    const int difference = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (difference < -1 || difference > 1) return false;
  }
  return true;
}

// Children opened one after the other beside a running window set nothing up that the process has already:
// no frame-buffer configuration is chosen and no program linked for them, and each child's first presented
// frame, read back from the server, shows its own colour.
TEST(ChildWindowLauncher, ChildrenReuseWhatTheProcessMadeAndShowTheirFirstFrame) {
  WindowThreadHarness harness({.title = "reusing parent", .width = 640, .height = 480});
  ASSERT_TRUE(harness.ok());
  ASSERT_TRUE(WaitFor([&] { return harness.thread()->GetPresentedFrameCount() > 0; }));
  // The parent's own frames after its first (the one that makes its main texture) are not the children's.
  ASSERT_TRUE(harness.WaitForIdle());
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  SetProgramLinkObserver(&CountLink);
  static constexpr ColouredChild kChildren[] = {{"reusing child orange", 0xFF8000}, {"reusing child teal", 0x00A0A0}};
  for (const ColouredChild& child : kChildren) {
    SCOPED_TRACE(child.title);
    const uint64_t chosen = platform::GetGlConfigChoiceCount();
    links_seen = 0;
    auto launcher = std::make_unique<ChildWindowLauncher>(false, child.title, &BuildColouredChild);
    launcher->SetUserData(const_cast<ColouredChild*>(&child));
    std::atomic<WindowThread*> thread{nullptr};
    ASSERT_TRUE(harness.Call([&] {
      launcher->Create(true);
      thread = launcher->GetChild();
    }));
    ASSERT_NE(thread.load(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return thread.load()->GetPresentedFrameCount() > 0; }));
    EXPECT_EQ(platform::GetGlConfigChoiceCount(), chosen);
    EXPECT_EQ(links_seen, 0);
    for (const auto& [x, y] : {std::pair{160, 100}, std::pair{60, 150}, std::pair{260, 40}}) {
      uint32_t rgb = 0;
      EXPECT_TRUE(test::ReadWindowPixel(display, child.title, x, y, &rgb));
      EXPECT_PRED2(NearRgb, rgb, child.rgb) << "at " << x << ", " << y;
    }
    ASSERT_TRUE(harness.Call([&] { launcher->Close(); }));
    ASSERT_TRUE(WaitFor([&] {
      bool running = true;
      harness.Call([&] { running = launcher->IsRunning(); });
      return !running;
    }));
    ASSERT_TRUE(harness.Call([&] { launcher.reset(); }));
  }
  SetProgramLinkObserver(nullptr);
  XCloseDisplay(display);
}

// A hundred launchers destroyed while their child runs, in four processes of 25 (a window with its OpenGL
// context takes about a second on a loaded machine).
class LauncherDestroyedRounds : public ::testing::TestWithParam<int> {};

TEST_P(LauncherDestroyedRounds, ItsChildEndsWithoutCallingBack) {
  WindowThreadHarness harness({.title = "launcher rounds"});
  ASSERT_TRUE(harness.ok());
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    auto launcher = std::make_unique<ChildWindowLauncher>(round % 2 == 0, "short-lived", &BuildChild);
    auto watch = std::make_shared<LauncherWatch>();
    watch->Watch(*launcher);
    ASSERT_TRUE(harness.Call([&] { launcher->Create(true); }));
    // Destroyed sometimes before, sometimes after the child's loop began.
    if (round % 3 != 0) {
      ASSERT_TRUE(WaitFor([&] { return watch->started == 1; }));
    }
    ASSERT_TRUE(harness.Call([&] { launcher.reset(); }));
    EXPECT_EQ(watch->ended, 0);
    ASSERT_TRUE(WaitFor([&] {
      bool empty = false;
      harness.Call([&] { empty = harness.thread()->GetChildren().empty(); });
      return empty;
    }));
  }
}

INSTANTIATE_TEST_SUITE_P(ChildWindowLauncher, LauncherDestroyedRounds, ::testing::Range(0, 4));

}  // namespace
}  // namespace qel
