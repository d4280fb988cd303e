#pragma once
// Monitors, their work areas and the system metrics.
#include <cstdint>

#include "QelPlatform/WindowMessages.h"
#include "QelPlatform/WindowTypes.h"

namespace qel::platform {

struct MonitorTag;
using HMONITOR = const MonitorTag*;

struct MONITORINFO {
  RECT rcMonitor;
  RECT rcWork;  // the monitor less panels and docks (_NET_WORKAREA), the monitor itself when none is set
  uint32_t dwFlags = 0;
};

// The monitor holding most of the rectangle; otherwise by flags: null, the primary or the nearest one.
HMONITOR MonitorFromRect(const RECT& rect, uint32_t flags);
HMONITOR MonitorFromWindow(HWND hwnd, uint32_t flags);
HMONITOR MonitorFromPoint(POINT point, uint32_t flags);
bool GetMonitorInfo(HMONITOR monitor, MONITORINFO* info);
// SM_*: frame, border and caption sizes are 0 (the window manager's frame lies outside the window);
// screen sizes come from the X screen; double clicks are 4 pixels wide.
int GetSystemMetrics(int index);

}  // namespace qel::platform
