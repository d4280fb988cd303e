// Moving and sizing a custom-frame window from a press on its caption or edge: the window manager does
// it when one runs (_NET_WM_MOVERESIZE); without one the window follows the pointer under a grab.
#include <algorithm>

#include "QelPlatform/Internal/PlatformLog.h"
#include "QelPlatform/Window.h"
#include "QelPlatform/Internal/X11Thread.h"

namespace qel::platform::x11 {
namespace {

// _NET_WM_MOVERESIZE directions by hit code.
long Direction(int32_t hit) {
  switch (hit) {
    case HTTOPLEFT: return 0;
    case HTTOP: return 1;
    case HTTOPRIGHT: return 2;
    case HTRIGHT: return 3;
    case HTBOTTOMRIGHT: return 4;
    case HTBOTTOM: return 5;
    case HTBOTTOMLEFT: return 6;
    case HTLEFT: return 7;
    default: return 8;  // move
  }
}

void PostOwn(ThreadState& state, HWND hwnd, uint32_t message) {
  QueuedMessage m;
  m.msg.hwnd = hwnd;
  m.msg.message = message;
  state.PostInput(std::move(m));
}

}  // namespace

void StartFrameDrag(ThreadState& state, HWND hwnd, int32_t hit, int32_t x_root, int32_t y_root) {
  Display* display = state.ConnectionIfOpen();
  if (!display || state.dragging) return;
  if (state.HasWindowManager()) {
    // The manager takes over the pointer; it needs our implicit grab released first.
    XUngrabPointer(display, CurrentTime);
    state.nc_press_hit[0] = 0;
    SendRootMessage(display, hwnd->xid, state.atoms().net_wm_moveresize, x_root, y_root, Direction(hit), Button1, 1);
    XFlush(display);
    return;
  }
  state.drag.hwnd = hwnd;
  state.drag.hit = hit;
  state.drag.start_x = x_root;
  state.drag.start_y = y_root;
  state.drag.start_rect = {hwnd->x, hwnd->y, hwnd->x + hwnd->width, hwnd->y + hwnd->height};
  state.dragging = true;
  XGrabPointer(display, hwnd->xid, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync, None,
               None, CurrentTime);
  XFlush(display);
  PostOwn(state, hwnd, WM_ENTERSIZEMOVE);
}

void ContinueFrameDrag(ThreadState& state, int32_t x_root, int32_t y_root) {
  Display* display = state.ConnectionIfOpen();
  if (!display || !state.dragging) return;
  const FrameDrag& drag = state.drag;
  int32_t dx = x_root - drag.start_x, dy = y_root - drag.start_y;
  RECT r = drag.start_rect;
  switch (drag.hit) {
    case HTCAPTION:
      r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
      break;
    default:
      if (drag.hit == HTLEFT || drag.hit == HTTOPLEFT || drag.hit == HTBOTTOMLEFT) r.left = std::min(r.left + dx, r.right - 1);
      if (drag.hit == HTRIGHT || drag.hit == HTTOPRIGHT || drag.hit == HTBOTTOMRIGHT) r.right = std::max(r.right + dx, r.left + 1);
      if (drag.hit == HTTOP || drag.hit == HTTOPLEFT || drag.hit == HTTOPRIGHT) r.top = std::min(r.top + dy, r.bottom - 1);
      if (drag.hit == HTBOTTOM || drag.hit == HTBOTTOMLEFT || drag.hit == HTBOTTOMRIGHT) r.bottom = std::max(r.bottom + dy, r.top + 1);
      break;
  }
  HWND hwnd = drag.hwnd;
  XMoveResizeWindow(display, hwnd->xid, r.left, r.top, static_cast<unsigned>(r.right - r.left),
                    static_cast<unsigned>(r.bottom - r.top));
  hwnd->x = r.left;
  hwnd->y = r.top;
  hwnd->width = r.right - r.left;
  hwnd->height = r.bottom - r.top;
  XFlush(display);
}

void EndFrameDrag(ThreadState& state) {
  if (!state.dragging) return;
  state.dragging = false;
  if (Display* display = state.ConnectionIfOpen()) {
    // Synchronous, so that a press right after the drag is not taken by the grab that is ending.
    XUngrabPointer(display, CurrentTime);
    XSync(display, False);
  }
  PostOwn(state, state.drag.hwnd, WM_EXITSIZEMOVE);
  state.drag = {};
}

}  // namespace qel::platform::x11
