// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "support/TestWindow.h"

#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

// POSIX leaves it to the program to declare environ; SetUp hands it to the spawned server.
extern char** environ;

namespace qel::test {
namespace {

// Starts one Xvfb for the whole test program, but only when a selected test comes from a file that
// was added. Files must therefore be added before GoogleTest runs SetUp, which reads the set once.
class PrivateXServer : public ::testing::Environment {
 public:
  // The process's one server, registered with GoogleTest on first use.
  static PrivateXServer& Get() {
    // GoogleTest owns and deletes a registered environment, so the static keeps only a plain
    // pointer to it.
    static auto* const server = static_cast<PrivateXServer*>(::testing::AddGlobalTestEnvironment(new PrivateXServer));
    return *server;
  }
  void AddFile(const char* file) { files_.insert(file); }

  void SetUp() override {
    if (!AnyTestToRun()) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd_text = std::to_string(fds[1]);
    // With -displayfd the server picks a free display number itself and writes it to the pipe, so
    // programs running side by side don't collide.
    const char* argv[] = {"Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1920x1080x24",
                          "-nolisten", "tcp", "-terminate", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this copy of the write end stayed open, a server that died early would not show up as
    // end of file, and the read loop would sit out its timeout.
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      return;
    }
    std::string number;
    // Each byte may take up to ten seconds; a timeout, end of file or the newline ends the loop.
    // The bytes "99" and a newline leave number as "99", which makes DISPLAY ":99".
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    // Thread-local connections close when exit() begins; atexit handlers run after that.
    Pid() = pid;
    // Registered before number is checked, so a server that started but never reported a display
    // is stopped too.
    atexit(Stop);
    if (number.empty()) return;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    // The server ends when its last client goes: a connection held for the process keeps it for the
    // tests after one that closed all of its own, and closes with the process, a crashed one too.
    static Display* const held = XOpenDisplay(nullptr);
    (void)held;
  }

 private:
  bool AnyTestToRun() const {
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
      const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
      for (int j = 0; j < suite.total_test_count(); ++j) {
        const ::testing::TestInfo& info = *suite.GetTestInfo(j);
        // should_run() already accounts for the test filter. The file is compared as text, so an
        // added name must be spelled the way __FILE__ gives it in the test's source.
        if (info.should_run() && files_.count(info.file())) return true;
      }
    }
    return false;
  }

  // Kept in a static rather than a member because atexit takes a plain function without arguments,
  // and Stop must still find the process id.
  static pid_t& Pid() {
    static pid_t pid = 0;
    return pid;
  }
  static void Stop() {
    if (Pid() > 0) {
      kill(Pid(), SIGTERM);
      int status = 0;
      // Waits for the server to end and reaps it, so no zombie is left; clearing the id afterwards
      // makes a second call do nothing.
      waitpid(Pid(), &status, 0);
      Pid() = 0;
    }
  }

  std::set<std::string> files_;
};

}  // namespace

// The constant result lets a call initialise a namespace-scope variable, which adds the file
// before main runs.
bool UsePrivateXServer(const char* file) {
  PrivateXServer::Get().AddFile(file);
  return true;
}

// The result speaks only of windowing having started; the outcome of RegisterClassEx is not passed
// on.
bool RegisterTestWindowClass(const char* name, platform::WNDPROC procedure, uint32_t style) {
  if (!StartWindowing()) return false;
  platform::WNDCLASSEX window_class;
  window_class.style = style;
  window_class.lpfnWndProc = procedure;
  window_class.lpszClassName = name;
  platform::RegisterClassEx(window_class);
  return true;
}

bool PumpMessages(const std::function<bool(const platform::MSG&)>& done, uint32_t timeout_ms) {
  const uint32_t start = platform::GetTickCount();
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it gives
  // 0x20, or 32 ms.
  while (platform::GetTickCount() - start < timeout_ms) {
    platform::MSG msg;
    if (platform::PeekMessage(&msg, nullptr, 0, 0, platform::PM_REMOVE)) {
      platform::TranslateMessage(&msg);
      platform::DispatchMessage(&msg);
      // Asked after the dispatch, so done can also test what the window procedure changed while
      // handling this message.
      if (done && done(msg)) return true;
    } else {
      // The 10 ms limit brings the loop back to its time check even if no message arrives.
      platform::MsgWaitForMultipleObjects(0, nullptr, false, 10);
    }
  }
  return false;
}

bool PumpMessagesUntil(const std::function<bool()>& done, uint32_t timeout_ms) {
  const uint32_t start = platform::GetTickCount();
  for (;;) {
    // Checked ahead of the deadline, so even a timeout of 0 tests the condition once. Unlike in
    // PumpMessages, done must not be empty.
    if (done()) return true;
    if (platform::GetTickCount() - start >= timeout_ms) return false;
    platform::MSG msg;
    if (platform::PeekMessage(&msg, nullptr, 0, 0, platform::PM_REMOVE)) {
      platform::TranslateMessage(&msg);
      platform::DispatchMessage(&msg);
    } else {
      platform::MsgWaitForMultipleObjects(0, nullptr, false, 10);
    }
  }
}

bool PumpEvents(GraphicsDisplay* display, const std::function<bool(const Event&)>& done, std::vector<Event>* seen,
                uint32_t timeout_ms) {
  const uint32_t start = platform::GetTickCount();
  while (platform::GetTickCount() - start < timeout_ms) {
    Event event;
    if (display->PollEvent(&event)) {
      // An event of type QEL_NO_EVENT is left out of seen, yet done is still asked about it.
      if (seen && event.type != QEL_NO_EVENT) seen->push_back(event);
      if (done(event)) return true;
    } else {
      platform::MsgWaitForMultipleObjects(0, nullptr, false, 20);
    }
  }
  return false;
}

::Window FindWindowByTitle(Display* display, const std::string& title) {
  ::Window root = DefaultRootWindow(display), parent = 0, *children = nullptr, found = 0;
  unsigned int count = 0;
  // Only direct children of the root are listed, so a window that a window manager has put inside
  // a frame is not found. The list runs from the bottom of the stacking order up, so of two equal
  // titles the lower window wins.
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

::Window WaitUntilViewable(Display* display, const std::string& title, uint32_t timeout_ms) {
  const uint32_t start = platform::GetTickCount();
  for (;;) {
    const ::Window window = FindWindowByTitle(display, title);
    XWindowAttributes attributes;
    // IsViewable means that the window and its ancestors are all mapped; finding the title alone
    // would be too early for XGetImage, which fails on a window that is not viewable.
    if (window && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
      return window;
    }
    if (platform::GetTickCount() - start > timeout_ms) return 0;
    platform::Sleep(10);
  }
}

bool ReadWindowPixel(Display* display, const std::string& title, int32_t x, int32_t y, uint32_t* rgb) {
  const ::Window window = WaitUntilViewable(display, title);
  if (!window) return false;
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return false;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  // Scales one channel to 0..255 with rounding, whatever its width. For mask 0xF800 the shift is
  // 11 and max is 31, so a value of 16 gives (16 * 255 + 15) / 31 = 132; an 8-bit channel comes
  // out unchanged.
  auto channel = [pixel](unsigned long mask) -> uint32_t {
    // An empty mask has no lowest set bit, and the search for the shift would not end.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<uint32_t>((((pixel & mask) >> shift) * 255 + max / 2) / max);
  };
  *rgb = channel(image->red_mask) << 16 | channel(image->green_mask) << 8 | channel(image->blue_mask);
  XDestroyImage(image);
  return true;
}

std::vector<uint32_t> ReadWindowPixels(Display* display, const std::string& title, int32_t x, int32_t y,
                                       int32_t width, int32_t height) {
  std::vector<uint32_t> pixels;
  const ::Window window = WaitUntilViewable(display, title);
  XImage* image = window ? XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap) : nullptr;
  if (!image) return pixels;
  pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t column = 0; column < width; ++column) {
      // Takes the value as stored, without the mask scaling of ReadWindowPixel, so it relies on a
      // visual with eight bits per channel and red highest. The mask drops whatever lies above the
      // 24 colour bits.
      pixels.push_back(static_cast<uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFFu);
    }
  }
  XDestroyImage(image);
  return pixels;
}

std::vector<unsigned long> ReadProperty(Display* display, ::Window window, const char* name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  // The length of 64 counts 32-bit units, so a longer property yields its first 64 values. A
  // property of another type than asked for returns no items.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, type, &actual, &format,
                         &count, &after, &data) == Success && data && format == 32) {
    // Xlib delivers format-32 data as an array of C long, eight bytes each on 64-bit Linux, so
    // reading it as uint32_t would split the values.
    auto* longs = reinterpret_cast<unsigned long*>(data);
    values.assign(longs, longs + count);
  }
  if (data) XFree(data);
  return values;
}

void SetWorkArea(const std::vector<long>& area) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  Atom atom = XInternAtom(display, "_NET_WORKAREA", False);
  if (area.empty()) {
    XDeleteProperty(display, DefaultRootWindow(display), atom);
  } else {
    // Format 32 makes Xlib read the elements as long, which is why area holds long; one desktop
    // takes four, such as {0, 0, 1920, 1040}.
    XChangeProperty(display, DefaultRootWindow(display), atom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(area.data()), static_cast<int>(area.size()));
  }
  // Closing also flushes the queued request, so no XFlush is needed before it.
  XCloseDisplay(display);
}

bool SendCloseRequest(Display* display, const std::string& title) {
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = FindWindowByTitle(display, title);
  if (!close.xclient.window) return false;
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  // With an empty event mask the server sends the event to the client that created the window,
  // whatever events that client selected.
  XSendEvent(display, close.xclient.window, False, NoEventMask, &close);
  // Returns once the server has processed the event; the receiving client may not have handled it
  // yet, so a test still has to pump messages.
  XSync(display, False);
  return true;
}

namespace {
constexpr const char* kTestWindowClass = "test/gl_window";
}  // namespace

TestWindow::TestWindow(int32_t width, int32_t height, const std::string& title) : title_(title) {
  // Registration runs once per process and its result is kept: after a failure, every later
  // TestWindow has a null hwnd() too.
  static const bool registered = RegisterTestWindowClass(kTestWindowClass);
  if (!registered) return;
  hwnd_ = platform::CreateWindowEx(0, kTestWindowClass, title, platform::WS_OVERLAPPEDWINDOW, 0, 0, width, height,
                                   nullptr);
  if (hwnd_) platform::ShowWindow(hwnd_, platform::SW_SHOW);
}

TestWindow::~TestWindow() {
  if (hwnd_) platform::DestroyWindow(hwnd_);
  if (display_) XCloseDisplay(display_);
}

bool TestWindow::ReadPixel(int32_t x, int32_t y, uint32_t* rgb) {
  // This connection is opened on the first read and reused until the destructor closes it.
  if (!display_) display_ = XOpenDisplay(nullptr);
  return display_ && ReadWindowPixel(display_, title_, x, y, rgb);
}

GlTestDevice::GlTestDevice(int32_t width, int32_t height, const std::string& title, int32_t major, int32_t minor)
    : window_(width, height, title) {
  // Without a window no device is made, so ok() is false and device() is null.
  if (window_.hwnd()) {
    device_ = std::make_unique<GpuDeviceOpenGL>(window_.hwnd(), width, height, RGBA8_UNORM, major, minor, false);
  }
}

}  // namespace qel::test
