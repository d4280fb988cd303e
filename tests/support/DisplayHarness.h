#pragma once
// Shared by the display tests: toolkit start-up and pumping a display's events.
#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

#include "QelCore/Platform.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelPlatform/Time.h"
#include "QelPlatform/Wait.h"
#include "QelPlatform/Window.h"
#include "support/X11Probe.h"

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

}  // namespace qel::test
