// Window state without a window manager, monitors and work area, metrics, and OpenGL contexts on windows.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QelPlatform/GlContext.h"
#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/Time.h"
#include "QelPlatform/Wait.h"
#include "QelPlatform/Window.h"
#include "QelPlatform/WindowMonitor.h"
#include "support/TestWindow.h"

namespace qel::platform {
namespace {

// These tests drive the window, monitor and OpenGL layer through its Windows-style calls and check
// the outcome from two sides: the answers of the layer itself, and what a second X connection sees
// on the server. The fixture gives each test a hidden 640 by 480 window, whose size messages the
// window procedure records per thread. The drawing tests follow one path: create a window, make a
// context current, show, draw, present, wait until presented, then read pixels back. Tests with
// worker threads pass the turn through atomic flags, so that a window outlives the reading of its
// pixels. Error and set-up counters taken at the start are compared again at the end.
DRAV_USE_PRIVATE_X_SERVER();

// Kept per thread because worker threads create windows of the same class, so their size messages
// run through the same procedure without touching this thread's list.
thread_local std::vector<MSG> t_sizes;

LRESULT WindowProc(HWND hwnd, uint32_t message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SIZE) t_sizes.push_back({hwnd, message, wparam, lparam, 0, {}});
  return DefWindowProc(hwnd, message, wparam, lparam);
}

class WindowTest : public ::testing::Test {
 protected:
  // The class is registered once, before the first window of the suite; the windows made later, on
  // worker threads too, refer to it by this name.
  static void SetUpTestSuite() { ASSERT_TRUE(test::RegisterTestWindowClass("test/window", WindowProc)); }
  void SetUp() override {
    hwnd_ = CreateWindowEx(0, "test/window", "window", WS_OVERLAPPEDWINDOW, 200, 150, 640, 480, nullptr);
    ASSERT_NE(hwnd_, nullptr);
    // Cleared after creation, so that sizes reported while the window was being made don't count
    // as a result of the test.
    t_sizes.clear();
  }
  // Resetting the work area matters to the other tests: the monitor test expects its work area to
  // reach 1080 before it sets one of its own.
  void TearDown() override {
    DestroyWindow(hwnd_);
    test::SetWorkArea({});
  }
  // Pumps this thread's messages until a WM_SIZE of the given kind turns up. A missing message is
  // recorded as a failure without ending the test, so the checks after it still run.
  void PumpUntilSize(uint32_t kind) {
    if (!test::PumpMessages([kind](const MSG& msg) { return msg.message == WM_SIZE && msg.wParam == kind; })) {
      ADD_FAILURE() << "no WM_SIZE " << kind;
    }
  }
  HWND hwnd_ = nullptr;
};

TEST_F(WindowTest, MaximiseMinimiseAndRestoreWithoutAWindowManager) {
  // The four numbers act as left, top, width and height: a top of 40 and a height of 1000 give the
  // bottom edge of 1040 expected below.
  test::SetWorkArea({0, 40, 1920, 1000});
  ShowWindow(hwnd_, SW_SHOW);
  ShowWindow(hwnd_, SW_MAXIMIZE);
  EXPECT_TRUE(IsZoomed(hwnd_));
  PumpUntilSize(SIZE_MAXIMIZED);
  RECT rect;
  GetWindowRect(hwnd_, &rect);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 40);
  EXPECT_EQ(rect.right, 1920);
  EXPECT_EQ(rect.bottom, 1040);
  // The low word holds the width and the high word the height. They equal the full window
  // rectangle, 1920 by 1000, because windows here have no frame. The pump above comes first so
  // that the message has arrived.
  EXPECT_EQ(t_sizes.back().lParam, MAKELPARAM(1920, 1000));

  ShowWindow(hwnd_, SW_RESTORE);
  EXPECT_FALSE(IsZoomed(hwnd_));
  PumpUntilSize(SIZE_RESTORED);
  GetWindowRect(hwnd_, &rect);
  // Restoring has to bring back the place given at creation, so the window must have remembered it
  // while it was maximised.
  EXPECT_EQ(rect.left, 200);
  EXPECT_EQ(rect.top, 150);
  EXPECT_EQ(rect.right - rect.left, 640);

  ShowWindow(hwnd_, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(hwnd_));
  PumpUntilSize(SIZE_MINIMIZED);
  ShowWindow(hwnd_, SW_RESTORE);
  EXPECT_FALSE(IsIconic(hwnd_));
  EXPECT_TRUE(IsWindowVisible(hwnd_));
  PumpUntilSize(SIZE_RESTORED);
}

TEST_F(WindowTest, MonitorsWorkAreaAndMetrics) {
  // This rectangle lies wholly outside the monitor, so the flag alone decides the answer: the
  // nearest monitor here, null on the next call.
  HMONITOR monitor = MonitorFromRect({-500, -500, -400, -400}, MONITOR_DEFAULTTONEAREST);
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(MonitorFromRect({-500, -500, -400, -400}, MONITOR_DEFAULTTONULL), nullptr);
  MONITORINFO info;
  ASSERT_TRUE(GetMonitorInfo(monitor, &info));
  EXPECT_EQ(info.rcMonitor.right - info.rcMonitor.left, 1920);
  EXPECT_EQ(info.rcMonitor.bottom - info.rcMonitor.top, 1080);
  EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
  EXPECT_EQ(info.rcWork.bottom, 1080);  // no work area set: the monitor

  // The work area is clipped to the monitor.
  test::SetWorkArea({0, 32, 2500, 1100});
  ASSERT_TRUE(GetMonitorInfo(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &info));
  // Left 0 and width 2500 would end at 2500, and top 32 plus height 1100 at 1132; they are cut to
  // 1920 and 1080, while the top stays as given.
  EXPECT_EQ(info.rcWork.top, 32);
  EXPECT_EQ(info.rcWork.right, 1920);
  EXPECT_EQ(info.rcWork.bottom, 1080);

  // With frame, caption and padding all zero, window and client rectangles coincide, which is why
  // AdjustWindowRectEx must leave its rectangle unchanged below.
  for (int frame : {SM_CXFRAME, SM_CYFRAME, SM_CYCAPTION, SM_CXPADDEDBORDER}) EXPECT_EQ(GetSystemMetrics(frame), 0);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  RECT rect{10, 20, 30, 40};
  EXPECT_TRUE(AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, false, 0));
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.bottom, 40);
}

TEST_F(WindowTest, OpenGlContextDrawsIntoTheWindow) {
  uint64_t errors = GetWindowingErrorCount();
  EXPECT_EQ(CreateGlContext(hwnd_, 9, 9, true, false), nullptr);  // no such version, no reported X error
  EXPECT_EQ(GetWindowingErrorCount(), errors);

  // With -1 for both version numbers the test takes the version it is given, and asks below just
  // for a major number of at least 3.
  HGLRC context = CreateGlContext(hwnd_, -1, -1, true, false);
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(MakeGlContextCurrent(hwnd_, context));
  int major = 0, minor = 0;
  ASSERT_TRUE(GetGlContextVersion(&major, &minor));
  EXPECT_GE(major, 3);
  EXPECT_NE(GetGlProcAddress("glCreateShader"), nullptr);
  SetSwapInterval(hwnd_, 0);

  glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  unsigned char pixel[4] = {};
  // Read before the swap, since OpenGL leaves the back buffer undefined after one.
  glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 255);
  // Half of 255 is 127.5, which a driver may round either way, so one step of tolerance is needed.
  EXPECT_NEAR(pixel[1], 128, 1);
  EXPECT_EQ(pixel[2], 0);
  EXPECT_TRUE(SwapBuffers(hwnd_));
  // The context is released before it is deleted, so that it is not current on this thread when it
  // goes.
  EXPECT_TRUE(MakeGlContextCurrent(nullptr, nullptr));
  EXPECT_TRUE(DeleteGlContext(context));
  EXPECT_EQ(GetWindowingErrorCount(), errors);
}

// Presenting rectangles copies only them onto the window and leaves the back buffer as it was, so that the
// next frame can draw only what changes; rectangles that reach past the window or hold nothing are harmless.
TEST_F(WindowTest, PresentedRectanglesReachTheWindowAloneAndTheBackBufferKeepsItsPixels) {
  const uint64_t errors = GetWindowingErrorCount();
  HWND hwnd = CreateWindowEx(0, "test/window", "gl rectangles", WS_OVERLAPPEDWINDOW, 30, 30, 200, 100, nullptr);
  ASSERT_NE(hwnd, nullptr);
  HGLRC context = CreateGlContext(hwnd, -1, -1, true, false);
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(MakeGlContextCurrent(hwnd, context));
  ShowWindow(hwnd, SW_SHOW);
  // A connection of the test's own sees the window as another client would, so the pixels read
  // through it are those that reached the server.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  ASSERT_NE(test::WaitUntilViewable(display, "gl rectangles"), 0u);
  ASSERT_TRUE(CanPresentRectangles(hwnd)) << "the driver here copies parts of the back buffer";
  // Takes a colour as 0xRRGGBB and turns each byte into a share of 255: 0x00FF00 becomes 0, 1, 0.
  const auto fill = [](uint32_t rgb, const RECT* only) {
    if (only) {
      glEnable(GL_SCISSOR_TEST);
      glScissor(only->left, 100 - only->bottom, only->right - only->left, only->bottom - only->top);
    }
    glClearColor(static_cast<float>(rgb >> 16 & 0xFF) / 255.0f, static_cast<float>(rgb >> 8 & 0xFF) / 255.0f,
                 static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
  };
  const RECT whole{0, 0, 200, 100};
  // A window's first frame (as one of a new size) is swapped whole: the driver sizes its back buffer then.
  const uint64_t presents = GetSwapBuffersCount();
  // Starts as true so that the first call has to write false for the check to pass.
  bool kept = true;
  fill(0x00FF00, nullptr);
  EXPECT_TRUE(PresentRectangles(hwnd, &whole, 1, &kept));
  EXPECT_FALSE(kept);
  // Red makes the second present tell itself apart from the green first one, and becomes the
  // background against which the partial present is judged.
  fill(0xFF0000, nullptr);
  ASSERT_TRUE(PresentRectangles(hwnd, &whole, 1, &kept));
  EXPECT_TRUE(kept);
  // The back buffer turns blue everywhere, but only two rectangles are presented (one reaching past the
  // window's edge), with an empty and an inverted one beside them.
  fill(0x0000FF, nullptr);
  // Edges are left, top, right, bottom. In a window of 200 by 100 the second rectangle can cover
  // just x 150 to 199 and y 60 to 99; the third has no width, and the fourth has its right edge
  // left of its left edge and its bottom above its top.
  const RECT parts[] = {{10, 10, 40, 30}, {150, 60, 260, 140}, {50, 50, 50, 80}, {90, 40, 80, 20}};
  ASSERT_TRUE(PresentRectangles(hwnd, parts, std::size(parts), &kept));
  EXPECT_TRUE(kept);
  // Three successful calls add three to the count, whether they swapped the whole window or copied
  // parts of it.
  EXPECT_EQ(GetSwapBuffersCount(), presents + 3);
  // Without this wait the other connection could read the window before the copy has landed.
  ASSERT_TRUE(WaitForPresented(hwnd));
  struct Case {
    int32_t x, y;
    uint32_t rgb;
  };
  // Right and bottom edges are exclusive: for the first rectangle x 39 is blue and x 40 still red,
  // y 29 is blue and y 30 red. The points 50, 60 and 85, 30 lie where the empty and the inverted
  // rectangle would have painted if they were drawn.
  const Case cases[] = {{10, 10, 0x0000FF}, {39, 29, 0x0000FF}, {40, 29, 0xFF0000}, {9, 10, 0xFF0000},
                        {10, 30, 0xFF0000}, {150, 60, 0x0000FF}, {199, 99, 0x0000FF}, {149, 99, 0xFF0000},
                        {50, 60, 0xFF0000}, {85, 30, 0xFF0000}, {0, 0, 0xFF0000}};
  for (const Case& c : cases) {
    uint32_t rgb = 0;
    EXPECT_TRUE(test::ReadWindowPixel(display, "gl rectangles", c.x, c.y, &rgb));
    EXPECT_EQ(rgb, c.rgb) << "at " << c.x << ", " << c.y;
  }
  // What was not presented is still in the back buffer.
  unsigned char pixel[4] = {};
  // OpenGL counts rows from the bottom, but this point lies outside both presented rectangles
  // either way. The window shows red there, so blue can come from the back buffer alone.
  glReadPixels(100, 50, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[2], 255);
  EXPECT_EQ(pixel[0], 0);
  // A null list is refused when it claims to hold a rectangle, and accepted when the count is
  // zero.
  EXPECT_FALSE(PresentRectangles(hwnd, nullptr, 1, &kept));
  EXPECT_TRUE(PresentRectangles(hwnd, nullptr, 0, &kept));
  XCloseDisplay(display);
  EXPECT_TRUE(MakeGlContextCurrent(nullptr, nullptr));
  EXPECT_TRUE(DeleteGlContext(context));
  DestroyWindow(hwnd);
  EXPECT_EQ(GetWindowingErrorCount(), errors);
}

// Spins until the flag is set, for at most ten seconds; answers the flag.
bool Await(const std::atomic<bool>& flag) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!flag && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The flag is read once more, so one set just as the time ran out still counts.
  return flag;
}

// Windows of several threads at once draw through the OpenGL set-up the process made for its first window:
// no thread chooses a configuration again, and each window shows its own last frame.
TEST_F(WindowTest, WindowsOfNewThreadsDrawThroughTheProcessesOpenGLSetUp) {
  struct Case {
    const char* title;
    uint32_t rgb;
  };
  static constexpr std::array<Case, 3> kCases = {{{"gl thread red", 0xFF0000}, {"gl thread green", 0x00FF00},
                                                  {"gl thread blue", 0x0000FF}}};
  constexpr int kFrames = 20;
  // Taken after the fixture made its window, so the choice made for that one is already counted
  // and any further choice would show as a difference at the end.
  const uint64_t chosen = GetGlConfigChoiceCount();
  const uint64_t errors = GetWindowingErrorCount();
  EXPECT_GE(chosen, 1u) << "the fixture's window was made with the configuration";

  // The flags run in the order made, go, drawn, read: the worker sets made and drawn, the main
  // thread go and read. Failures travel back in a flag, and the main thread reports them.
  struct Thread {
    std::atomic<bool> made{false}, go{false}, drawn{false}, read{false}, failed{false};
    std::thread thread;
  };
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  std::array<Thread, kCases.size()> threads;
  for (size_t i = 0; i < kCases.size(); ++i) {
    // The index is captured by value because the loop changes it; the rest is captured by
    // reference and stays valid because the threads are joined before the function ends.
    threads[i].thread = std::thread([&, i] {
      Thread& self = threads[i];
      const Case& c = kCases[i];
      HWND hwnd = CreateWindowEx(0, "test/window", c.title, WS_OVERLAPPEDWINDOW, 40 + 300 * static_cast<int>(i), 40,
                                 200, 100, nullptr);
      HGLRC context = hwnd ? CreateGlContext(hwnd, -1, -1, true, false) : nullptr;
      if (!context || !MakeGlContextCurrent(hwnd, context)) self.failed = true;
      if (hwnd) ShowWindow(hwnd, SW_SHOW);
      // Set after a failure too, so that the main thread does not sit out the ten seconds at this
      // step.
      self.made = true;
      if (!self.failed && Await(self.go)) {
        // Every thread's frames cross the others' on the one connection; the last one is the window's colour.
        for (int frame = 0; frame < kFrames; ++frame) {
          const bool last = frame == kFrames - 1;
          // Frames 0 to 18 alternate between black and white and frame 19 has the window's own
          // colour, so a lost or late last frame shows a colour that none of the cases uses.
          const uint32_t rgb = last ? c.rgb : (frame % 2 ? 0xFFFFFF : 0x000000);
          glClearColor(static_cast<float>(rgb >> 16 & 0xFF) / 255.0f, static_cast<float>(rgb >> 8 & 0xFF) / 255.0f,
                       static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f);
          glClear(GL_COLOR_BUFFER_BIT);
          if (!SwapBuffers(hwnd)) self.failed = true;
        }
        if (!WaitForPresented(hwnd)) self.failed = true;
        self.drawn = true;
        // The window must stay until its pixels have been read, as destroying it would take them
        // away.
        Await(self.read);
      }
      if (context) {
        // A context is current per thread, so this thread has to release it itself before deleting
        // it and its window.
        MakeGlContextCurrent(nullptr, nullptr);
        DeleteGlContext(context);
      }
      if (hwnd) DestroyWindow(hwnd);
    });
  }
  for (size_t i = 0; i < kCases.size(); ++i) {
    // While threads are running the checks are EXPECT, not ASSERT: an early return would destroy a
    // joinable std::thread, which ends the process.
    EXPECT_TRUE(Await(threads[i].made));
    EXPECT_NE(test::WaitUntilViewable(display, kCases[i].title), 0u) << kCases[i].title;
  }
  // Released once all the windows have been waited for, so that the threads draw at the same time
  // instead of one after another.
  for (Thread& thread : threads) thread.go = true;
  for (size_t i = 0; i < kCases.size(); ++i) {
    Thread& thread = threads[i];
    EXPECT_TRUE(Await(thread.drawn)) << kCases[i].title;
    EXPECT_FALSE(thread.failed) << kCases[i].title;
    // The top left pixel, the bottom right one and one in the middle of a 200 by 100 window
    // together show that the last frame covered it.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{199, 99}, std::pair{100, 50}}) {
      uint32_t rgb = 0;
      EXPECT_TRUE(test::ReadWindowPixel(display, kCases[i].title, x, y, &rgb));
      EXPECT_EQ(rgb, kCases[i].rgb) << kCases[i].title << " at " << x << ", " << y;
    }
  }
  for (Thread& thread : threads) {
    thread.read = true;
    thread.thread.join();
  }
  XCloseDisplay(display);
  EXPECT_EQ(GetGlConfigChoiceCount(), chosen);
  EXPECT_EQ(GetWindowingErrorCount(), errors);
}

// Top-level windows from the bottom up, as the server stacks them.
std::vector<::Window> Stacking(Display* display) {
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  std::vector<::Window> order;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    order.assign(children, children + count);
    // Xlib allocates the list and leaves it to the caller to free, which is why it is copied
    // first.
    XFree(children);
  }
  return order;
}

// Bringing a window forward keeps what it owns above it, in their own order, as Windows and a window manager
// do: a window that goes and hands the keyboard back to its owner does not bury the owner's other windows.
TEST_F(WindowTest, AWindowBroughtForwardStaysUnderTheWindowsItOwns) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  HWND owned = CreateWindowEx(0, "test/window", "owned", WS_OVERLAPPEDWINDOW, 100, 100, 120, 80, hwnd_);
  HWND owned_later = CreateWindowEx(0, "test/window", "owned later", WS_OVERLAPPEDWINDOW, 140, 140, 120, 80, hwnd_);
  // Owned by a window that is itself owned, so raising the fixture's window has to carry two
  // levels along.
  HWND second_level = CreateWindowEx(0, "test/window", "owned twice", WS_OVERLAPPEDWINDOW, 180, 180, 90, 60, owned);
  // Stays hidden for the whole test, so that the owner also has a window that is not on screen
  // while it is raised.
  HWND hidden = CreateWindowEx(0, "test/window", "owned hidden", WS_OVERLAPPEDWINDOW, 220, 220, 90, 60, hwnd_);
  HWND other = CreateWindowEx(0, "test/window", "someone else's", WS_OVERLAPPEDWINDOW, 60, 60, 300, 200, nullptr);
  ASSERT_TRUE(owned && owned_later && second_level && hidden && other);
  for (HWND hwnd : {hwnd_, owned, owned_later, second_level, other}) ShowWindow(hwnd, SW_SHOW);
  ::Window ids[5] = {};
  // The order of the titles fixes the meaning of the indices below: 0 is the owner, 1 and 2 what
  // it owns, 3 the second level and 4 the unrelated window.
  const char* titles[5] = {"window", "owned", "owned later", "owned twice", "someone else's"};
  for (int i = 0; i < 5; ++i) ASSERT_NE(ids[i] = test::WaitUntilViewable(display, titles[i]), 0u) << titles[i];
  // Compares positions in the stacking list, where a larger one is higher. The required order is
  // unrelated, owner, owned, owned later, with the second level somewhere above its own owner; its
  // place relative to the later window is left open.
  const auto expect_owned_above = [&](const char* how) {
    SCOPED_TRACE(how);
    XSync(display, False);
    const std::vector<::Window> order = Stacking(display);
    const auto place = [&order](::Window id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    EXPECT_LT(place(ids[4]), place(ids[0])) << "the window brought forward is over the one it does not own";
    EXPECT_LT(place(ids[0]), place(ids[1]));
    EXPECT_LT(place(ids[1]), place(ids[2])) << "the owned windows keep their order";
    EXPECT_LT(place(ids[1]), place(ids[3])) << "and what they own stays over them";
  };
  ASSERT_TRUE(SetForegroundWindow(hwnd_));
  expect_owned_above("brought forward");
  // Every other raise keeps them over it as well: a move that changes the order, and showing it again.
  ASSERT_TRUE(SetForegroundWindow(other));
  // A null window to insert after means the top, and since the flags don't include SWP_NOZORDER
  // the move raises the window as well. The unrelated window was brought forward just before, so
  // there is something to rise above.
  ASSERT_TRUE(SetWindowPos(hwnd_, nullptr, 210, 160, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE));
  expect_owned_above("moved to the top");
  ASSERT_TRUE(SetForegroundWindow(other));
  ShowWindow(hwnd_, SW_HIDE);
  ShowWindow(hwnd_, SW_SHOW);
  // Showing takes effect on the server with a delay, so the stacking is read after the window is
  // viewable again.
  ASSERT_NE(test::WaitUntilViewable(display, "window"), 0u);
  expect_owned_above("shown again");
  // The second level goes before its owner, so no handle is destroyed after the window that owns
  // it. The fixture's own window is left to TearDown.
  for (HWND hwnd : {second_level, owned, owned_later, hidden, other}) DestroyWindow(hwnd);
  XCloseDisplay(display);
}

// A thread's window and connection go with it, and the server hands the next thread's window the same
// number: that window is new to the driver all the same, so its first frame is swapped whole.
TEST_F(WindowTest, AWindowGivenTheNumberOfOneGoneIsSwappedWholeFirst) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const uint64_t errors = GetWindowingErrorCount();
  std::vector<::Window> numbers;
  // Each round has its own colour, so pixels left from an earlier window can't pass for the new
  // one's frame.
  for (const uint32_t rgb : {0x00FF00u, 0xFF00FFu, 0x0000FFu}) {
    SCOPED_TRACE(rgb);
    const std::string title = "numbered " + std::to_string(numbers.size());
    // The last flag starts as true, so a thread that fails before presenting doesn't look like one
    // whose first frame was swapped whole.
    std::atomic<bool> presented{false}, read{false}, failed{false}, first_kept{true};
    std::thread thread([&] {
      HWND hwnd = CreateWindowEx(0, "test/window", title.c_str(), WS_OVERLAPPEDWINDOW, 60, 60, 200, 100, nullptr);
      HGLRC context = hwnd ? CreateGlContext(hwnd, -1, -1, true, false) : nullptr;
      if (!context || !MakeGlContextCurrent(hwnd, context)) failed = true;
      if (hwnd) ShowWindow(hwnd, SW_SHOW);
      if (!failed) {
        glClearColor(static_cast<float>(rgb >> 16 & 0xFF) / 255.0f, static_cast<float>(rgb >> 8 & 0xFF) / 255.0f,
                     static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        const RECT whole{0, 0, 200, 100};
        bool kept = true;
        if (!PresentRectangles(hwnd, &whole, 1, &kept) || !WaitForPresented(hwnd)) failed = true;
        first_kept = kept;
      }
      // Set on failure as well, and a failed thread skips the wait below, so neither side waits
      // for the other in vain.
      presented = true;
      if (!failed) Await(read);
      if (context) {
        MakeGlContextCurrent(nullptr, nullptr);
        DeleteGlContext(context);
      }
      if (hwnd) DestroyWindow(hwnd);
    });
    EXPECT_TRUE(Await(presented));
    // Looked up while the thread still holds its window; the X number is gone from the server once
    // the thread ends.
    numbers.push_back(test::WaitUntilViewable(display, title));
    EXPECT_FALSE(failed);
    EXPECT_FALSE(first_kept) << "the first present of window " << numbers.back() << " was not a whole swap";
    uint32_t seen = 0;
    EXPECT_TRUE(test::ReadWindowPixel(display, title, 100, 50, &seen));
    EXPECT_EQ(seen, rgb);
    read = true;
    // Joined within the round, so that this window is gone before the next is made and its number
    // can be handed out again.
    thread.join();
  }
  // Without at least one number repeated between neighbouring rounds, the checks above would not
  // have exercised the case this test is about.
  EXPECT_TRUE(numbers[1] == numbers[0] || numbers[2] == numbers[1]) << "the server gave no number again";
  XCloseDisplay(display);
  EXPECT_EQ(GetWindowingErrorCount(), errors);
}

TEST_F(WindowTest, WindowsEndWithTheirThread) {
  HWND left_behind = nullptr;
  uint32_t owner = 0;
  // The thread ends without destroying its window or handling the message it posted, so both the
  // window and a filled queue are left for the thread's end to clear.
  std::thread([&] {
    left_behind = CreateWindowEx(0, "test/window", "left behind", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr);
    // Read on the thread itself, while the window still exists; after the join the handle no
    // longer names a window.
    owner = GetWindowThreadId(left_behind);
    PostMessage(left_behind, WM_USER, 0, 0);
  }).join();
  ASSERT_NE(owner, 0u);
  // After the join the handle is invalid, and posting is refused both to the window and to the
  // thread that owned it.
  EXPECT_FALSE(IsWindow(left_behind));
  EXPECT_FALSE(PostMessage(left_behind, WM_USER, 0, 0));
  EXPECT_FALSE(PostThreadMessage(owner, WM_USER, 0, 0));
}

}  // namespace
}  // namespace qel::platform
