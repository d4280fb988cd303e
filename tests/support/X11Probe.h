#pragma once
// What a test reads and sends on the X server from a connection of its own, as a window manager would:
// windows by title, properties, the desktop's work area, close requests.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace qel::test {

// The top-level window with this title (WM_NAME), or 0.
inline ::Window FindWindowByTitle(Display* display, const std::string& title) {
  ::Window root = DefaultRootWindow(display), parent = 0, *children = nullptr, found = 0;
  unsigned int count = 0;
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

// A format-32 property as longs; empty when it is missing.
inline std::vector<unsigned long> ReadProperty(Display* display, ::Window window, const char* name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, type, &actual, &format,
                         &count, &after, &data) == Success && data && format == 32) {
    auto* longs = reinterpret_cast<unsigned long*>(data);
    values.assign(longs, longs + count);
  }
  if (data) XFree(data);
  return values;
}

// Sets the desktop's work area (x, y, width, height per desktop) on the root window; empty removes it.
inline void SetWorkArea(const std::vector<long>& area) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  Atom atom = XInternAtom(display, "_NET_WORKAREA", False);
  if (area.empty()) {
    XDeleteProperty(display, DefaultRootWindow(display), atom);
  } else {
    XChangeProperty(display, DefaultRootWindow(display), atom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(area.data()), static_cast<int>(area.size()));
  }
  XCloseDisplay(display);
}

// Asks the window to close as a window manager does (WM_DELETE_WINDOW); false when it is not found.
inline bool SendCloseRequest(Display* display, const std::string& title) {
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = FindWindowByTitle(display, title);
  if (!close.xclient.window) return false;
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  XSendEvent(display, close.xclient.window, False, NoEventMask, &close);
  XSync(display, False);
  return true;
}

}  // namespace qel::test
