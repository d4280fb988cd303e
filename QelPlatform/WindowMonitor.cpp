/*
 * Finds monitors, their work areas and screen metrics through RandR and properties of the X root
 * window. The monitor list is read anew for each lookup and nothing is cached, so a handle is just
 * a position in that list plus one and may mean another monitor after the setup changes. The
 * MonitorFrom calls reduce their argument to a rectangle and let Choose pick an entry;
 * GetMonitorInfo turns the handle back into an index and adds the work area.
 */
#include "QelPlatform/WindowMonitor.h"

#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <vector>

#include "QelPlatform/Window.h"
#include "QelPlatform/Internal/X11Thread.h"

namespace qel::platform {
namespace {

// Root-window coordinates, with right and bottom just outside the monitor.
struct Monitor {
  RECT rect;
  bool primary = false;
};

// The result holds at least one monitor and at least one primary, so callers may use front() and
// index 0 without a check.
std::vector<Monitor> QueryMonitors(Display* display) {
  std::vector<Monitor> monitors;
  ::Window root = DefaultRootWindow(display);
  int event_base = 0, error_base = 0;
  if (XRRQueryExtension(display, &event_base, &error_base)) {
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count);
    for (int i = 0; info && i < count; ++i) {
      monitors.push_back({{info[i].x, info[i].y, info[i].x + info[i].width, info[i].y + info[i].height},
                          info[i].primary != 0});
    }
    if (info) XRRFreeMonitors(info);
  }
  // Without RandR, or when it reports nothing, the whole X screen stands in as one primary
  // monitor.
  if (monitors.empty()) {
    int screen = DefaultScreen(display);
    monitors.push_back({{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)}, true});
  }
  // RandR may name no primary; the first entry then takes the role, so that
  // MONITOR_DEFAULTTOPRIMARY has an answer.
  if (std::none_of(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; })) {
    monitors.front().primary = true;
  }
  return monitors;
}

// Shared area in pixels. {0, 0, 1920, 1080} and {1900, 100, 2100, 300} share 20 by 200, so 4000.
// Both sides must be positive, or two negative gaps would multiply into a false area.
int64_t Overlap(const RECT& a, const RECT& b) {
  int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
  int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return (w > 0 && h > 0) ? w * h : 0;
}

// Zero exactly when the point lies inside. As right and bottom are exclusive, they need the extra
// 1: for right = 1920, x = 1920 is 1 away and x = 1925 is 6 away.
int64_t DistanceSquared(const RECT& r, POINT p) {
  int64_t dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
  int64_t dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
  return dx * dx + dy * dy;
}

// Offset by one so that the first monitor does not become a null handle.
HMONITOR Handle(size_t index) { return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(index + 1)); }

HMONITOR Choose(Display* display, const RECT& rect, uint32_t flags) {
  std::vector<Monitor> monitors = QueryMonitors(display);
  size_t best = 0;
  int64_t best_overlap = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    int64_t overlap = Overlap(monitors[i].rect, rect);
    // A strict comparison, so equal overlaps go to the earlier monitor.
    if (overlap > best_overlap) {
      best_overlap = overlap;
      best = i;
    }
  }
  if (best_overlap > 0) return Handle(best);
  if (flags == MONITOR_DEFAULTTONULL) return nullptr;
  if (flags == MONITOR_DEFAULTTONEAREST) {
    POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    int64_t nearest = INT64_MAX;
    for (size_t i = 0; i < monitors.size(); ++i) {
      int64_t d = DistanceSquared(monitors[i].rect, centre);
      if (d < nearest) {
        nearest = d;
        best = i;
      }
    }
    return Handle(best);
  }
  for (size_t i = 0; i < monitors.size(); ++i) {
    if (monitors[i].primary) return Handle(i);
  }
  return Handle(0);
}

// The desktop's work area from the window manager, when it publishes one.
bool ReadWorkArea(Display* display, RECT* out) {
  const x11::Atoms& atoms = x11::Current().atoms();
  ::Window root = DefaultRootWindow(display);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long desktop = 0;
  // Xlib delivers format 32 data as an array of long, even where long has 64 bits, hence the cast
  // to long* here and below.
  if (XGetWindowProperty(display, root, atoms.net_current_desktop, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success && data && format == 32 && count == 1) {
    desktop = reinterpret_cast<long*>(data)[0];
  }
  if (data) XFree(data);
  // Reset after the free, so that the XFree at the end cannot get the first buffer again.
  data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, root, atoms.net_workarea, 0, 4096, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success && data && format == 32 && count >= 4) {
    auto* values = reinterpret_cast<long*>(data);
    // The property holds x, y, width and height for each desktop. With 8 values, desktop 1 needs 1
    // * 4 + 4 = 8 and starts at 4; desktop 2 would need 12, so the first desktop's area is used.
    unsigned long base = (desktop >= 0 && static_cast<unsigned long>(desktop) * 4 + 4 <= count) ? desktop * 4 : 0;
    *out = {static_cast<int32_t>(values[base]), static_cast<int32_t>(values[base + 1]),
            static_cast<int32_t>(values[base] + values[base + 2]), static_cast<int32_t>(values[base + 1] + values[base + 3])};
    found = true;
  }
  if (data) XFree(data);
  return found;
}

}  // namespace

namespace x11 {

RECT WorkAreaFor(Display* display, const RECT& rect) {
  MONITORINFO info;
  HMONITOR monitor = Choose(display, rect, MONITOR_DEFAULTTONEAREST);
  if (!GetMonitorInfo(monitor, &info)) return rect;
  return info.rcWork;
}

}  // namespace x11

HMONITOR MonitorFromRect(const RECT& rect, uint32_t flags) {
  Display* display = x11::Current().Connection();
  return display ? Choose(display, rect, flags) : nullptr;
}

HMONITOR MonitorFromWindow(HWND hwnd, uint32_t flags) {
  RECT rect;
  if (!GetWindowRect(hwnd, &rect)) return nullptr;
  return MonitorFromRect(rect, flags);
}

HMONITOR MonitorFromPoint(POINT point, uint32_t flags) {
  // One pixel in size, because an empty rectangle would overlap no monitor.
  return MonitorFromRect({point.x, point.y, point.x + 1, point.y + 1}, flags);
}

bool GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
  Display* display = x11::Current().Connection();
  size_t index = reinterpret_cast<uintptr_t>(monitor);
  if (!display || !info || index == 0) return false;
  std::vector<Monitor> monitors = QueryMonitors(display);
  // A handle can outlive its monitor; once the list has become shorter the call fails and leaves
  // info unchanged.
  if (index > monitors.size()) return false;
  const Monitor& m = monitors[index - 1];
  info->rcMonitor = m.rect;
  info->rcWork = m.rect;
  info->dwFlags = m.primary ? MONITORINFOF_PRIMARY : 0;
  RECT work;
  // The published area covers the whole desktop, so it is cut to this monitor: {0, 30, 3840, 1080}
  // on {1920, 0, 3840, 1080} gives {1920, 30, 3840, 1080}. An empty cut keeps the full monitor.
  if (ReadWorkArea(display, &work)) {
    RECT clipped{std::max(work.left, m.rect.left), std::max(work.top, m.rect.top), std::min(work.right, m.rect.right),
                 std::min(work.bottom, m.rect.bottom)};
    if (clipped.right > clipped.left && clipped.bottom > clipped.top) info->rcWork = clipped;
  }
  return true;
}

int GetSystemMetrics(int index) {
  // These fixed answers come first because they need no connection.
  switch (index) {
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
    case SM_CXDRAG:
    case SM_CYDRAG:
      return 4;
    case SM_CYCAPTION:
    case SM_CXBORDER:
    case SM_CYBORDER:
    case SM_CXFRAME:
    case SM_CYFRAME:
    case SM_CXPADDEDBORDER:
      return 0;
    default:
      break;
  }
  Display* display = x11::Current().Connection();
  if (!display) return 0;
  int screen = DefaultScreen(display);
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN:
      return DisplayWidth(display, screen);
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
      return DisplayHeight(display, screen);
    // The virtual screen is the X screen, whose origin is (0, 0).
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN:
      return 0;
    case SM_CMONITORS:
      return static_cast<int>(QueryMonitors(display).size());
    default:
      return 0;
  }
}

}  // namespace qel::platform
