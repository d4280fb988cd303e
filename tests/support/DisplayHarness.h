#pragma once
// Shared by the display tests: toolkit start-up, pumping a display's events, finding a window on the
// server by its title, and running a display on a thread of its own.
#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "QelCore/Platform.h"
#include "QelGraphics/GraphicsDisplay.h"
#include "QelGraphics/GraphicsGlobals.h"
#include "QelPlatform/Time.h"
#include "QelPlatform/Wait.h"
#include "QelPlatform/Window.h"

namespace qel::test {

inline bool StartToolkitForDisplays() {
  InitializeCore();
  InitializeGraphics();
  return platform::InitializeWindowing();
}

// Polls the display until an event satisfies done (true) or two seconds pass (false); every event
// polled is appended to seen when given.
inline bool PumpEvents(GraphicsDisplay* display, const std::function<bool(const Event&)>& done,
                       std::vector<Event>* seen = nullptr, uint32_t timeout_ms = 2000) {
  uint32_t start = platform::GetTickCount();
  while (platform::GetTickCount() - start < timeout_ms) {
    Event event;
    if (display->PollEvent(&event)) {
      if (seen && event.type != QEL_NO_EVENT) seen->push_back(event);
      if (done(event)) return true;
    } else {
      platform::MsgWaitForMultipleObjects(0, nullptr, false, 20);
    }
  }
  return false;
}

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

}  // namespace qel::test
