#pragma once
// A shown window on the calling thread for OpenGL tests, its pixels as the X server holds them, and an
// OpenGL device on it. The windowing layer is started on first use; message boxes answer at once
// instead of showing.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <memory>
#include <string>

#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelPlatform/MessageBox.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Time.h"
#include "QelPlatform/Window.h"
#include "support/X11Probe.h"

namespace qel::test {

// The client pixel at (x, y) of the shown top-level window with this title, as 0xRRGGBB, read from the
// server; waits up to two seconds for the window to be shown. False when it cannot be read.
inline bool ReadWindowPixel(Display* display, const std::string& title, int32_t x, int32_t y, uint32_t* rgb) {
  ::Window window = 0;
  const uint32_t start = platform::GetTickCount();
  for (;;) {
    window = FindWindowByTitle(display, title);
    XWindowAttributes attributes;
    if (window && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) break;
    if (platform::GetTickCount() - start > 2000) return false;
    platform::Sleep(10);
  }
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return false;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  auto channel = [pixel](unsigned long mask) -> uint32_t {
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

class GlTestWindow {
 public:
  GlTestWindow(int32_t width, int32_t height, const std::string& title) : title_(title) {
    if (!Start()) return;
    hwnd_ = platform::CreateWindowEx(0, kClassName, title, platform::WS_OVERLAPPEDWINDOW, 0, 0, width, height,
                                     nullptr);
    if (hwnd_) platform::ShowWindow(hwnd_, platform::SW_SHOW);
  }
  ~GlTestWindow() {
    if (hwnd_) platform::DestroyWindow(hwnd_);
    if (display_) XCloseDisplay(display_);
  }
  GlTestWindow(const GlTestWindow&) = delete;
  GlTestWindow& operator=(const GlTestWindow&) = delete;

  platform::HWND hwnd() const { return hwnd_; }

  // The client pixel at (x, y) from the top left, as 0xRRGGBB; false when the window cannot be read.
  bool ReadPixel(int32_t x, int32_t y, uint32_t* rgb) {
    if (!display_) display_ = XOpenDisplay(nullptr);
    return display_ && ReadWindowPixel(display_, title_, x, y, rgb);
  }

 private:
  static constexpr const char* kClassName = "test/gl_window";

  static bool Start() {
    static const bool started = [] {
      if (!platform::InitializeWindowing()) return false;
      platform::SetMessageBoxHandlerForTesting(
          [](const std::string&, const std::string&, uint32_t style) {
            return platform::GetMessageBoxFallbackAnswer(style);
          });
      platform::WNDCLASSEX window_class;
      window_class.lpfnWndProc = platform::DefWindowProc;
      window_class.lpszClassName = kClassName;
      return platform::RegisterClassEx(window_class);
    }();
    return started;
  }

  std::string title_;
  platform::HWND hwnd_ = nullptr;
  Display* display_ = nullptr;
};

// A window and an OpenGL device on it, current on the calling thread; the device goes before the window.
class GlTestDevice {
 public:
  GlTestDevice(int32_t width, int32_t height, const std::string& title, int32_t major = -1, int32_t minor = -1)
      : window_(width, height, title) {
    if (window_.hwnd()) {
      device_ = std::make_unique<GpuDeviceOpenGL>(window_.hwnd(), width, height, RGBA8_UNORM, major, minor, false);
    }
  }

  // Whether the device has its context.
  bool ok() const { return device_ && device_->HasContext(); }
  GpuDeviceOpenGL* device() const { return device_.get(); }
  GlTestWindow& window() { return window_; }

 private:
  GlTestWindow window_;
  std::unique_ptr<GpuDeviceOpenGL> device_;
};

}  // namespace qel::test
