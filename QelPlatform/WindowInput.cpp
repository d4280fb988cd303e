/*
 * Answers Win32-style calls for mouse capture, pointer position, cursor shape and key state on top
 * of an X11 connection. The calls work on the calling thread's x11::ThreadState, so capture,
 * cursor and key state belong to one thread and its windows. Requests are followed by XFlush or
 * XSync because Xlib otherwise keeps them in its output buffer. A cursor handle from LoadCursor
 * points into a constant table, and SetCursor turns it into an X cursor cached in the thread
 * state. The key queries only read tables in that state.
 */
#include "QelPlatform/WindowInput.h"

#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include "QelPlatform/Thread.h"
#include "QelPlatform/Window.h"
#include "QelPlatform/WindowKeys.h"
#include "QelPlatform/WindowMessages.h"
#include "QelPlatform/Internal/X11Thread.h"

namespace qel::platform {

struct CursorRecord {
  uint32_t id;
  unsigned int font_shape;
};

namespace {

// HCURSOR values are the addresses of these entries, so they stay valid for the whole run, need no
// release, and two loads of one id compare equal. IDC_WAIT and IDC_APPSTARTING are distinct
// handles that share one font shape.
const CursorRecord kShapes[] = {
    {IDC_ARROW, XC_left_ptr},          {IDC_IBEAM, XC_xterm},         {IDC_WAIT, XC_watch},
    {IDC_CROSS, XC_crosshair},         {IDC_UPARROW, XC_sb_up_arrow}, {IDC_SIZENWSE, XC_bottom_right_corner},
    {IDC_SIZENESW, XC_bottom_left_corner}, {IDC_SIZEWE, XC_sb_h_double_arrow}, {IDC_SIZENS, XC_sb_v_double_arrow},
    {IDC_SIZEALL, XC_fleur},           {IDC_NO, XC_pirate},           {IDC_HAND, XC_hand2},
    {IDC_APPSTARTING, XC_watch},
};

// The last handle given to SetCursor on this thread. ThreadState::current_cursor holds the X
// cursor id instead, from which the handle could not be told.
thread_local HCURSOR t_cursor = nullptr;

}  // namespace

namespace x11 {

void ReleaseCaptureOf(ThreadState& state) {
  HWND previous = state.capture;
  if (!previous) return;
  // Cleared before the message goes out, so a window procedure that asks GetCapture sees null and
  // a nested ReleaseCapture stops at the check above.
  state.capture = nullptr;
  if (Display* display = state.ConnectionIfOpen()) {
    XUngrabPointer(display, CurrentTime);
    XFlush(display);
  }
  // A zero lParam means no window takes over; SetCapture passes the new window there.
  Send(previous, WM_CAPTURECHANGED, 0, 0);
}

}  // namespace x11

HWND SetCapture(HWND hwnd) {
  x11::ThreadState& state = x11::Current();
  HWND previous = state.capture;
  std::shared_ptr<WindowObject> window = x11::Acquire(hwnd);
  Display* display = state.Connection();
  // The previous window is returned on failure as well as on success, so a caller that must know
  // whether the capture was taken has to ask GetCapture.
  if (!window || window->thread_id != GetCurrentThreadId() || !display) return previous;
  if (previous == hwnd) return previous;
  state.capture = hwnd;
  // With owner_events False the pointer events are reported relative to this window, even while
  // the pointer is over another one.
  XGrabPointer(display, window->xid, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
               GrabModeAsync, None, None, CurrentTime);
  XFlush(display);
  // Sent after state.capture has changed, so the losing window already sees the new owner.
  if (previous) x11::Send(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return previous;
}

bool ReleaseCapture() {
  x11::ThreadState& state = x11::Current();
  x11::ReleaseCaptureOf(state);
  return true;
}

HWND GetCapture() {
  x11::ThreadState* state = x11::CurrentIfAny();
  return state ? state->capture : nullptr;
}

bool TrackMouseEvent(HWND hwnd, uint32_t flags) {
  std::shared_ptr<WindowObject> window = x11::Acquire(hwnd);
  if (!window || window->thread_id != GetCurrentThreadId()) return false;
  if (flags & TME_LEAVE) window->track_leave = true;
  return true;
}

bool GetCursorPos(POINT* point) {
  Display* display = x11::Current().Connection();
  if (!display || !point) return false;
  ::Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int mask = 0;
  // XQueryPointer returns False when the pointer is on another X screen; the caller's point is
  // then left untouched.
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &x, &y, &mask)) return false;
  *point = {root_x, root_y};
  return true;
}

bool SetCursorPos(int32_t x, int32_t y) {
  Display* display = x11::Current().Connection();
  if (!display) return false;
  // With no source window and the root as destination, x and y are absolute positions rather than
  // offsets.
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
  XFlush(display);
  return true;
}

HCURSOR LoadCursor(uint32_t id) {
  for (const CursorRecord& shape : kShapes) {
    if (shape.id == id) return &shape;
  }
  return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR previous = t_cursor;
  // Recorded even when there is no connection, so the next call still returns the right previous
  // handle.
  t_cursor = cursor;
  x11::ThreadState& state = x11::Current();
  Display* display = state.Connection();
  if (!display) return previous;
  Cursor x_cursor = None;
  if (cursor) {
    // Each font shape is created at most once per thread state; later calls reuse the X cursor
    // from the map.
    auto found = state.font_cursors.find(cursor->font_shape);
    if (found == state.font_cursors.end()) {
      found = state.font_cursors.emplace(cursor->font_shape, XCreateFontCursor(display, cursor->font_shape)).first;
    }
    x_cursor = found->second;
  }
  state.current_cursor = x_cursor;
  for (auto& [xid, hwnd] : state.windows) {
    if (x_cursor) XDefineCursor(display, xid, x_cursor);
    else XUndefineCursor(display, xid);
  }
  XFlush(display);
  return previous;
}

int ShowCursor(bool show) {
  x11::ThreadState& state = x11::Current();
  int before = state.cursor_show_count;
  state.cursor_show_count += show ? 1 : -1;
  Display* display = state.Connection();
  // Only a crossing between 0 and -1 reaches the server. From 0, two hides give -1 and -2 and send
  // one round of hide requests; two shows then give -1 and 0 and send one round of show requests
  // at the second.
  if (display && (before < 0) != (state.cursor_show_count < 0)) {
    for (auto& [xid, hwnd] : state.windows) {
      if (state.cursor_show_count < 0) XFixesHideCursor(display, xid);
      else XFixesShowCursor(display, xid);
    }
    XFlush(display);
  }
  return state.cursor_show_count;
}

uint32_t GetDoubleClickTime() { return 500; }

int16_t GetKeyState(uint32_t vk) {
  if (vk > 255) return 0;
  x11::ThreadState& state = x11::Current();
  uint8_t value = state.key_state[vk];
  // Moves the down bit 0x80 to bit 15, so a held key reads as negative: a stored 0x81 becomes
  // 0x8001.
  return static_cast<int16_t>(((value & 0x80) ? 0x8000 : 0) | (value & 1));
}

int16_t GetAsyncKeyState(uint32_t vk) {
  if (vk > 255) return 0;
  // As of the input read so far: a procedure asking while it handles a key sees that key's moment.
  x11::ThreadState& state = x11::Current();
  uint8_t value = state.async_key_state[vk];
  return static_cast<int16_t>(((value & 0x80) ? 0x8000 : 0) | (value & 1));
}

void DropPressesMadeDuringModal() {
  x11::ThreadState* state = x11::CurrentIfAny();
  Display* display = state ? state->ConnectionIfOpen() : nullptr;
  if (!display) return;
  // A round trip: every event the server made until now is in the connection's queue.
  XSync(display, False);
  // Brings the waiting events into state->input, where the filter below can see them; left in the
  // connection's queue they would turn up later as fresh presses.
  state->DrainX(false);
  std::erase_if(state->input, [](const x11::QueuedMessage& queued) {
    // Messages not marked as input are kept, even when their id is in the list below.
    if (!queued.input) return false;
    switch (queued.msg.message) {
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONDBLCLK:
      case WM_MBUTTONDOWN:
      case WM_MBUTTONDBLCLK:
      case WM_NCLBUTTONDOWN:
      case WM_NCLBUTTONDBLCLK:
      case WM_NCRBUTTONDOWN:
      case WM_NCRBUTTONDBLCLK:
      case WM_NCMBUTTONDOWN:
      case WM_NCMBUTTONDBLCLK:
      case WM_MOUSEWHEEL:
      case WM_MOUSEHWHEEL:
        return true;
      default:
        return false;
    }
  });
}

}  // namespace qel::platform
