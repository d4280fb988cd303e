#pragma once
// The tests' window fixture: the private X server, window classes, message and event pumps, a shown
// window whose pixels are read back from the server, an OpenGL device on one, and what a test reads
// and sends on the X server from a connection of its own, as a window manager would. Compiled once, in
// TestWindow.cpp.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Time.h"
#include "QelPlatform/Wait.h"
#include "QelPlatform/Window.h"
#include "support/PrivateXServer.h"
#include "support/ToolkitStart.h"

namespace qel::test {

// Starts the windowing layer and registers a window class of this name and procedure (a second
// registration of a name keeps the first); false when windowing cannot start.
bool RegisterTestWindowClass(const char* name, platform::WNDPROC procedure = platform::DefWindowProc,
                             uint32_t style = 0);

// Handles the calling thread's messages, translated and dispatched as a window thread does, until
// done(message) holds for one of them (true) or timeout_ms pass (false). Without done it handles
// whatever comes for timeout_ms.
bool PumpMessages(const std::function<bool(const platform::MSG&)>& done, uint32_t timeout_ms = 2000);

// The same until a condition holds, checked before each message and whenever the queue is empty
// (so a condition that another thread makes true is seen too); false when timeout_ms pass first.
bool PumpMessagesUntil(const std::function<bool()>& done, uint32_t timeout_ms = 2000);

// Polls the display until an event satisfies done (true) or timeout_ms pass (false); every event polled
// is appended to seen when given.
bool PumpEvents(GraphicsDisplay* display, const std::function<bool(const Event&)>& done,
                std::vector<Event>* seen = nullptr, uint32_t timeout_ms = 2000);

// The top-level window with this title (WM_NAME), or 0.
::Window FindWindowByTitle(Display* display, const std::string& title);

// Waits up to timeout_ms for the top-level window with this title to be shown; its id, or 0.
::Window WaitUntilViewable(Display* display, const std::string& title, uint32_t timeout_ms = 2000);

// The client pixel at (x, y) of the shown top-level window with this title, as 0xRRGGBB, read from the
// server; waits up to two seconds for the window to be shown. False when it cannot be read.
bool ReadWindowPixel(Display* display, const std::string& title, int32_t x, int32_t y, uint32_t* rgb);
// A block of client pixels of that window, row by row, as 0xRRGGBB; empty when it cannot be read.
std::vector<uint32_t> ReadWindowPixels(Display* display, const std::string& title, int32_t x, int32_t y,
                                       int32_t width, int32_t height);

// A format-32 property as longs; empty when it is missing.
std::vector<unsigned long> ReadProperty(Display* display, ::Window window, const char* name, Atom type);

// Sets the desktop's work area (x, y, width, height per desktop) on the root window; empty removes it.
void SetWorkArea(const std::vector<long>& area);

// Asks the window to close as a window manager does (WM_DELETE_WINDOW); false when it is not found.
bool SendCloseRequest(Display* display, const std::string& title);

// A shown window on the calling thread, and its pixels as the X server holds them.
class TestWindow {
 public:
  TestWindow(int32_t width, int32_t height, const std::string& title);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  platform::HWND hwnd() const { return hwnd_; }

  // The client pixel at (x, y) from the top left, as 0xRRGGBB; false when the window cannot be read.
  bool ReadPixel(int32_t x, int32_t y, uint32_t* rgb);

 private:
  std::string title_;
  platform::HWND hwnd_ = nullptr;
  Display* display_ = nullptr;
};

// A window and an OpenGL device on it, current on the calling thread; the device goes before the window.
class GlTestDevice {
 public:
  GlTestDevice(int32_t width, int32_t height, const std::string& title, int32_t major = -1, int32_t minor = -1);

  // Whether the device has its context.
  bool ok() const { return device_ && device_->HasContext(); }
  GpuDeviceOpenGL* device() const { return device_.get(); }
  TestWindow& window() { return window_; }

 private:
  TestWindow window_;
  std::unique_ptr<GpuDeviceOpenGL> device_;
};

}  // namespace qel::test
