// Displays: one per thread, window kinds as the window manager sees them, placement, concurrent
// creation, the custom frame's caption, and the hand-off from a second instance.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelPlatform/InstanceGuard.h"
#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Window.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"
#include "support/TestWindow.h"
#include "support/XTestInput.h"

// Tests displays made through the access controller: one per thread, the X properties of each
// window kind, placement, creation on two threads at once, dragging by a custom caption, and
// taking over a path from a second process. A display belongs to the thread that made it, so tests
// that need several at once put them on threads of their own, mostly through DisplayThread. Window
// properties are read back over a separate X connection held by the fixture. The hand-off tests
// listen as the first instance and pump the display while a helper process waits for its answer.
extern char** environ;

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

// A display living on a thread of its own until the object goes.
class DisplayThread {
 public:
  // Returns only after the thread has tried to create the display, so display() can be used at
  // once. It is null if creation was refused.
  DisplayThread(const std::string& title, int32_t width, int32_t height, int kind, GraphicsDisplay* parent) {
    thread_ = std::thread([=, this] {
      display_ = GetDisplayAccessController().CreateGraphicsDisplayOpenGL(title, width, height, kind, parent);
      // Set after display_ is written. The atomic store is what makes the plain pointer visible to
      // the constructor, which waits on this flag.
      ready_ = true;
      while (!stop_) platform::Sleep(5);
      // Deleted here rather than in the destructor, so that the display goes on the thread that
      // created it.
      delete display_;
    });
    while (!ready_) platform::Sleep(5);
  }
  // Once join returns the display has been deleted, so a later window can reuse the thread's place
  // in a test without the old one still around.
  ~DisplayThread() {
    stop_ = true;
    thread_.join();
  }
  GraphicsDisplay* display() const { return display_; }

 private:
  // Started in the constructor's body, not in an initialiser: the flags and display_ are declared
  // after it and must be set up before the thread touches them.
  std::thread thread_;
  std::atomic<bool> ready_{false}, stop_{false};
  GraphicsDisplay* display_ = nullptr;
};

class GraphicsDisplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(test::StartToolkit()); }
  void SetUp() override { ASSERT_NE(x_, nullptr); }
  void TearDown() override {
    // Undoes the work area that the placement test sets, so that it does not affect the tests
    // after it.
    test::SetWorkArea({});
    XCloseDisplay(x_);
  }
  // Opened when the fixture object is built, which happens for each test after the suite's toolkit
  // setup. SetUp then checks that it worked.
  Display* x_ = XOpenDisplay(nullptr);
};

TEST_F(GraphicsDisplayTest, OneDisplayPerThreadAndKnownInterfacesOnly) {
  DisplayAccessController& controller = GetDisplayAccessController();
  // An unknown interface number is refused and leaves the thread without a display, so the
  // creation that follows can succeed.
  EXPECT_EQ(controller.CreateGraphicsDisplay(7, "unknown", 100, 100, 0, nullptr), nullptr);
  EXPECT_EQ(GetThreadGraphicsDisplay(), nullptr);

  GraphicsDisplay* first = controller.CreateGraphicsDisplayOpenGL("first", 320, 200, 0, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetThreadGraphicsDisplay(), first);
  EXPECT_TRUE(first->IsOpenGL());
  EXPECT_EQ(first->GetWindowWidth(), 320);
  // The thread's place is taken whichever interface is asked for, and a refused request leaves the
  // first display registered.
  EXPECT_EQ(controller.CreateGraphicsDisplayOpenGL("second", 100, 100, 0, nullptr), nullptr);
  EXPECT_EQ(controller.CreateGraphicsDisplayVulkan("second", 100, 100, 0, nullptr), nullptr);
  EXPECT_EQ(GetThreadGraphicsDisplay(), first);
  EXPECT_TRUE(platform::IsWindow(first->GetWindowHandle()));

  // Starts as the first display rather than null, so a null afterwards can only have been written
  // by the worker.
  GraphicsDisplay* worker_display = first;
  std::thread([&] { worker_display = GetThreadGraphicsDisplay(); }).join();
  EXPECT_EQ(worker_display, nullptr);

  // Deleting the display frees the thread's place.
  delete first;
  EXPECT_EQ(GetThreadGraphicsDisplay(), nullptr);
}

// One window kind and what the window manager should find on it. Kind 4 is tried with and without
// a parent: the transient hint is the only property expected to differ.
struct KindCase {
  int kind;
  bool with_parent;
  const char* type;
  bool transient;
  bool override_redirect;
  bool borderless;
  bool modal;
};

TEST_F(GraphicsDisplayTest, WindowKindsAsTheWindowManagerSeesThem) {
  DisplayThread parent("parent", 800, 600, 0, nullptr);
  ASSERT_NE(parent.display(), nullptr);
  ::Window parent_xid = test::FindWindowByTitle(x_, "parent");
  const KindCase cases[] = {
      {0, false, "_NET_WM_WINDOW_TYPE_NORMAL", false, false, false, false},
      {1, true, "_NET_WM_WINDOW_TYPE_DIALOG", true, false, false, true},
      {2, true, "_NET_WM_WINDOW_TYPE_DIALOG", true, false, false, true},
      {3, true, "_NET_WM_WINDOW_TYPE_UTILITY", true, false, false, false},
      {4, false, "_NET_WM_WINDOW_TYPE_NORMAL", false, false, true, false},
      {4, true, "_NET_WM_WINDOW_TYPE_NORMAL", true, false, true, false},
      {5, false, "_NET_WM_WINDOW_TYPE_POPUP_MENU", false, true, false, false},
  };
  for (const KindCase& c : cases) {
    // The suffix keeps the two windows of kind 4 apart by title, since the title is how the window
    // is looked up.
    std::string title = "kind " + std::to_string(c.kind) + (c.with_parent ? " child" : "");
    SCOPED_TRACE(title);
    DisplayThread window(title, 300, 200, c.kind, c.with_parent ? parent.display() : nullptr);
    ASSERT_NE(window.display(), nullptr);
    XSync(x_, False);
    ::Window xid = test::FindWindowByTitle(x_, title);
    ASSERT_NE(xid, 0u);

    std::vector<unsigned long> type = test::ReadProperty(x_, xid, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    ASSERT_EQ(type.size(), 1u);
    EXPECT_EQ(type[0], XInternAtom(x_, c.type, False));
    ::Window transient_for = 0;
    bool has_transient = XGetTransientForHint(x_, xid, &transient_for);
    EXPECT_EQ(has_transient, c.transient);
    if (c.transient) {
      EXPECT_EQ(transient_for, parent_xid);
    }
    XWindowAttributes attributes;
    XGetWindowAttributes(x_, xid, &attributes);
    EXPECT_EQ(attributes.override_redirect != 0, c.override_redirect);
    std::vector<unsigned long> motif = test::ReadProperty(x_, xid, "_MOTIF_WM_HINTS", AnyPropertyType);
    // The Motif hints are five values: bit 2 of the first says that the third, the decorations, is
    // in use, and a zero there asks for none. A window without the property gives an empty list
    // and counts as having a border.
    bool borderless = motif.size() == 5 && (motif[0] & 2) && motif[2] == 0;
    EXPECT_EQ(borderless, c.borderless);
    std::vector<unsigned long> state = test::ReadProperty(x_, xid, "_NET_WM_STATE", XA_ATOM);
    // A window with no state property gives an empty list, which counts as not modal.
    bool modal = std::find(state.begin(), state.end(), XInternAtom(x_, "_NET_WM_STATE_MODAL", False)) != state.end();
    EXPECT_EQ(modal, c.modal);
    EXPECT_EQ(window.display()->HasCustomFrame(), c.kind == 4);
  }
}

TEST_F(GraphicsDisplayTest, ChildrenCentreOnTheirParentAndOthersInTheWorkArea) {
  // Position 100,50 and size 1600 by 900, so the 800 by 600 parent should land at 500,200.
  test::SetWorkArea({100, 50, 1600, 900});
  DisplayThread parent("parent", 800, 600, 0, nullptr);
  platform::RECT rect;
  ASSERT_TRUE(platform::GetWindowRect(parent.display()->GetWindowHandle(), &rect));
  EXPECT_EQ(rect.left, 100 + (1600 - 800) / 2);
  EXPECT_EQ(rect.top, 50 + (900 - 600) / 2);

  {
    // Odd sizes make the halves inexact: 399 / 2 gives 199 and 299 / 2 gives 149, so the child
    // should sit at 699,349.
    DisplayThread child("child", 401, 301, 2, parent.display());
    platform::RECT child_rect;
    platform::GetWindowRect(child.display()->GetWindowHandle(), &child_rect);
    EXPECT_EQ(child_rect.left, rect.left + (800 - 401) / 2);
    EXPECT_EQ(child_rect.top, rect.top + (600 - 301) / 2);
  }
  // Centred on the parent even where that leaves the screen; halves truncate toward zero.
  platform::MoveWindow(parent.display()->GetWindowHandle(), -700, 20, 800, 600, false);
  DisplayThread child("child", 1001, 201, 1, parent.display());
  platform::RECT child_rect;
  platform::GetWindowRect(child.display()->GetWindowHandle(), &child_rect);
  // The difference is -201, and C++ division makes half of it -100, hence -800. Rounding down
  // would give -101 and put the window at -801.
  EXPECT_EQ(child_rect.left, -700 + (800 - 1001) / 2);
  EXPECT_EQ(child_rect.left, -800);
  EXPECT_EQ(child_rect.top, 20 + (600 - 201) / 2);
}

TEST_F(GraphicsDisplayTest, TwoThreadsCreateTheirDisplaysAtOnce) {
  // Taken before the rounds and compared after them, so errors from earlier tests do not count
  // here.
  uint64_t errors = platform::GetWindowingErrorCount();
  for (int round = 0; round < 3; ++round) {
    std::atomic<int> waiting{2};
    std::atomic<int> made{0};
    auto body = [&](int index) {
      // Each thread counts itself in and spins until the other has too, so both ask for a display
      // at nearly the same moment.
      --waiting;
      while (waiting > 0) {
      }
      GraphicsDisplay* display = GetDisplayAccessController().CreateGraphicsDisplayOpenGL(
          "thread " + std::to_string(index), 200, 150, 0, nullptr);
      if (display) {
        ++made;
        display->ShowWindow();
        test::PumpEvents(display, [](const Event& e) { return e.type == QEL_WINDOW_DIRTY; }, nullptr, 1000);
        // Deleted on its own thread before that thread ends, so each round starts with both
        // displays gone.
        delete display;
      }
    };
    std::thread a(body, 1), b(body, 2);
    a.join();
    b.join();
    EXPECT_EQ(made, 2);
  }
  EXPECT_EQ(platform::GetWindowingErrorCount(), errors);
}

TEST_F(GraphicsDisplayTest, CaptionPressMovesACustomFrameWindowAsNonClientInput) {
  test::XTestInput input;
  ASSERT_TRUE(input.ok());
  GraphicsDisplay* display = GetDisplayAccessController().CreateGraphicsDisplayOpenGL("frame", 400, 300, 4, nullptr);
  ASSERT_NE(display, nullptr);
  display->SetCustomFrameRect(GraphicsDisplay::FrameRect::kCaption, 0, 0, 400, 30);
  // The button lies over the right end of the caption, x 360 to 399. A press there must go to the
  // button, as the last part of the test shows.
  display->SetCustomFrameRect(GraphicsDisplay::FrameRect::kCaptionButton0, 360, 0, 40, 30);
  std::vector<Event> immediate;
  // Collects the events handed over at once, apart from those that come through the pump. The
  // vector is passed by address, so it has to outlive the callback's use.
  display->SetEventCallback([](const Event& e, void* seen) { static_cast<std::vector<Event>*>(seen)->push_back(e); },
                            &immediate);
  display->ShowWindow();
  ASSERT_TRUE(test::PumpEvents(display, [](const Event& e) { return e.type == QEL_WINDOW_ENTER_FOCUS; }));
  platform::RECT before;
  platform::GetWindowRect(display->GetWindowHandle(), &before);

  std::vector<Event> seen;
  input.MoveTo(before.left + 100, before.top + 10);
  input.Button(Button1, true);
  // The press has to be taken as a caption press before the pointer moves, so the pump runs up to
  // that event first.
  test::PumpEvents(display, [](const Event& e) { return e.type == QEL_NC_WINDOW_CONFIGURATION; }, &seen, 1000);
  input.MoveTo(before.left + 170, before.top + 50);
  // The predicate is false for every event, so this pumps for its full time and lets the move be
  // handled while the button is still down.
  test::PumpEvents(display, [](const Event&) { return false; }, &seen, 100);
  input.Button(Button1, false);
  ASSERT_TRUE(test::PumpEvents(display, [](const Event& e) { return e.type == QEL_SIZE_CONFIGURATION; }, &seen));

  platform::RECT after;
  platform::GetWindowRect(display->GetWindowHandle(), &after);
  // The window should follow the pointer exactly: from 100,10 to 170,50 is 70 across and 40 down.
  EXPECT_EQ(after.left, before.left + 70);
  EXPECT_EQ(after.top, before.top + 40);
  bool non_client = false, press = false;
  for (const Event& e : seen) {
    non_client |= e.type == QEL_NC_WINDOW_CONFIGURATION;
    press |= e.type == QEL_MOUSE_PRESSED;
  }
  EXPECT_TRUE(non_client);
  EXPECT_FALSE(press);
  // The non-client press is also handed over at once (as paints are on OpenGL).
  auto at_once = std::find_if(immediate.begin(), immediate.end(),
                              [](const Event& e) { return e.type == QEL_NC_WINDOW_CONFIGURATION; });
  ASSERT_NE(at_once, immediate.end());
  // This event carries -1 for x, not the pointer's client position of 100.
  EXPECT_EQ(at_once->x, -1);

  // A caption button is client area: a press there is a press.
  seen.clear();
  // Measured from the window's new place, since the drag has moved it. Client x 380 is within the
  // button.
  input.MoveTo(after.left + 380, after.top + 10);
  input.Click(Button1);
  ASSERT_TRUE(test::PumpEvents(display, [](const Event& e) { return e.type == QEL_MOUSE_RELEASED; }, &seen));
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const Event& e) { return e.type == QEL_MOUSE_PRESSED; }));
  EXPECT_FALSE(std::any_of(seen.begin(), seen.end(),
                           [](const Event& e) { return e.type == QEL_NC_WINDOW_CONFIGURATION; }));
  delete display;
}

class HandOff : public GraphicsDisplayTest {
 protected:
  void SetUp() override {
    GraphicsDisplayTest::SetUp();
    // The directory becomes XDG_RUNTIME_DIR, which by convention only its owner may enter.
    chmod(scratch_.Root().c_str(), 0700);
    display_ = GetDisplayAccessController().CreateGraphicsDisplayOpenGL("main", 300, 200, 4, nullptr);
    ASSERT_NE(display_, nullptr);
    ASSERT_TRUE(guard_.IsFirstInstance());
    // Listening needs a window to deliver to, so the display is created first. TearDown goes the
    // other way and stops listening before the window is deleted.
    ASSERT_TRUE(guard_.StartListening(display_->GetWindowHandle()));
  }
  void TearDown() override {
    guard_.StopListening();
    delete display_;
    GraphicsDisplayTest::TearDown();
  }

  // Runs the helper as a second process; its exit code.
  int RunHelper(const std::vector<std::string>& arguments) {
    // The helper is looked for next to the running test program, so the working directory does not
    // matter.
    std::string helper = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "HandOffHelper").string();
    std::vector<char*> argv{helper.data()};
    // posix_spawn wants pointers to writable strings, so the arguments are copied. The copies must
    // not be resized once their pointers are in argv.
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    // The first instance serves the hand-off while the helper waits for its answer.
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the helper still runs. A blocking wait would hang,
    // because the helper waits for an answer that only this thread's pumping can give.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      test::PumpEvents(display_, [](const Event& e) { return e.type == QEL_REMOTE_COMMAND_EVENT; }, &seen_, 20);
    }
    // The helper may exit before its event has been taken from the queue, so one more pump picks
    // up a late one.
    test::PumpEvents(display_, [](const Event& e) { return e.type == QEL_REMOTE_COMMAND_EVENT; }, &seen_, 200);
    // A helper ended by a signal gives -1, the same as one that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int RemoteEvents() const {
    int count = 0;
    for (const Event& e : seen_) count += e.type == QEL_REMOTE_COMMAND_EVENT;
    return count;
  }

  test::ScratchDir scratch_;
  // The order of these members matters: the directory must exist before its path goes into the
  // environment, and the variable must be set before guard_ is built. They are destroyed in
  // reverse.
  test::ScopedEnv runtime_{"XDG_RUNTIME_DIR", scratch_.Root().c_str()};
  platform::InstanceGuard guard_{"brennolt-dravolith"};
  GraphicsDisplay* display_ = nullptr;
  // Grows over successive RunHelper calls, so a test clears it before counting anew.
  std::vector<Event> seen_;
};

TEST_F(HandOff, PathsFromASecondProcessArriveWhole) {
  for (int length : {1, 200, 4096}) {
    SCOPED_TRACE(length);
    seen_.clear();
    // The last argument is the length of the text to send, and the received text is checked
    // against it.
    ASSERT_EQ(RunHelper({"brennolt-dravolith", "1", std::to_string(length)}), 0);
    EXPECT_EQ(RemoteEvents(), 1);
    std::string text = display_->GetHandOffText();
    EXPECT_EQ(text.size(), static_cast<size_t>(length));
    EXPECT_EQ(text.front(), '/');
  }
  // Empty texts and other data kinds are answered but start nothing.
  seen_.clear();
  EXPECT_EQ(RunHelper({"brennolt-dravolith", "1", "0", ""}), 0);
  EXPECT_EQ(RunHelper({"brennolt-dravolith", "2", "10"}), 0);
  // Covers both helper runs above, since seen_ was not cleared between them.
  EXPECT_EQ(RemoteEvents(), 0);
}

TEST_F(HandOff, AnotherUsersProcessIsRefused) {
  // The helper really runs as the same user, so the reader is replaced by one that reports a
  // different id. Returning true says that the id could be read.
  guard_.SetPeerUidReader([](int, uint32_t* uid) {
    *uid = getuid() + 1000;
    return true;
  });
  // Exit code 1 shows that the helper was told of the refusal, unlike the 0 it gives when a kind
  // of data is merely ignored.
  EXPECT_EQ(RunHelper({"brennolt-dravolith", "1", "20"}), 1);
  EXPECT_EQ(RemoteEvents(), 0);
  EXPECT_EQ(display_->GetHandOffText(), "");
}

TEST_F(HandOff, CopyDataRulesOfTheWindowProcedure) {
  struct Case {
    uintptr_t data;
    std::string bytes;
    bool starts;
    std::string text;
  };
  const Case cases[] = {
      {1, std::string(256, 'q'), true, std::string(256, 'q')},  // longer than 255 bytes is kept
      {1, std::string("a\0b", 3), true, "a"},                    // up to the first zero byte
      {1, "", false, ""},
      {2, "other", false, ""},
  };
  for (const Case& c : cases) {
    seen_.clear();
    platform::COPYDATASTRUCT copy;
    copy.dwData = c.data;
    copy.cbData = static_cast<uint32_t>(c.bytes.size());
    copy.lpData = c.bytes.data();
    // SendMessage returns only after the window procedure has handled the message, so the local
    // structure and its bytes live long enough. The answer is 1 even for the rows that start
    // nothing.
    EXPECT_EQ(platform::SendMessage(display_->GetWindowHandle(), platform::WM_COPYDATA, 0,
                                    reinterpret_cast<platform::LPARAM>(&copy)),
              1);
    // For a row that starts nothing, this runs to its time limit and gives an unwanted event the
    // chance to show up.
    test::PumpEvents(display_, [](const Event& e) { return e.type == QEL_REMOTE_COMMAND_EVENT; }, &seen_, 200);
    EXPECT_EQ(RemoteEvents(), c.starts ? 1 : 0);
    // The text is compared only where an event is expected; the other rows say nothing about what
    // the display still holds.
    if (c.starts) {
      EXPECT_EQ(display_->GetHandOffText(), c.text);
    }
  }
}

}  // namespace
}  // namespace qel
