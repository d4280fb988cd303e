#pragma once
// A shown window on the calling thread for OpenGL tests, and its pixels as the X server holds them.
// The windowing layer is started on first use; message boxes answer at once instead of showing.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <string>

#include "QelPlatform/MessageBox.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Time.h"
#include "QelPlatform/Window.h"

namespace qel::test {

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
    ::Window window = display_ ? FindByTitle() : 0;
    if (!window) return false;
    XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    *rgb = Channel(pixel, image->red_mask) << 16 | Channel(pixel, image->green_mask) << 8 |
           Channel(pixel, image->blue_mask);
    XDestroyImage(image);
    return true;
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

  static uint32_t Channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long value = (pixel & mask) >> shift;
    const unsigned long max = mask >> shift;
    return static_cast<uint32_t>((value * 255 + max / 2) / max);
  }

  // The window is mapped asynchronously; wait until the server shows it.
  ::Window FindByTitle() {
    const uint32_t start = platform::GetTickCount();
    do {
      ::Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr, found = 0;
      unsigned int count = 0;
      if (XQueryTree(display_, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
          char* name = nullptr;
          if (XFetchName(display_, children[i], &name) && name) {
            if (title_ == name) found = children[i];
            XFree(name);
          }
        }
        if (children) XFree(children);
      }
      XWindowAttributes attributes;
      if (found && XGetWindowAttributes(display_, found, &attributes) && attributes.map_state == IsViewable) {
        return found;
      }
      platform::Sleep(10);
    } while (platform::GetTickCount() - start < 2000);
    return 0;
  }

  std::string title_;
  platform::HWND hwnd_ = nullptr;
  Display* display_ = nullptr;
};

}  // namespace qel::test
