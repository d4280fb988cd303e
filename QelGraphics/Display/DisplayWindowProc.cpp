// The display's window procedure: each window message becomes the one toolkit event record.
#include <algorithm>
#include <cstring>
#include <utility>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Display/DisplayState.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/Time.h"
#include "QelPlatform/Window.h"
#include "QelPlatform/WindowInput.h"
#include "QelPlatform/WindowKeys.h"
#include "QelPlatform/WindowMonitor.h"

namespace qel {

using namespace platform;

namespace {

// Casting through uint32_t stops a negative y from spreading its sign into x's half: (3, -1) packs
// to 0x00000003FFFFFFFF.
uint64_t PackPosition(int32_t x, int32_t y) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y);
}

// Button index of a client mouse message: 0 left, 1 middle, 2 right.
int ButtonOf(uint32_t message) {
  // The default stands for the right button, so callers must pass button messages only.
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK: return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK: return 1;
    default: return 2;
  }
}

// Writes one to four bytes and returns their number, without a terminator. The value is not
// checked, so surrogates must be joined beforehand. 0x20AC takes the three-byte branch and gives
// E2 82 AC.
size_t EncodeUtf8(uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace

// Takes at most one message per call. Dispatching it runs WindowProcedure, which fills event_, and
// the caller receives a copy. The result says whether a message was taken, not whether it produced
// an event: many messages leave the type unset.
bool GraphicsDisplay::PollEvent(Event* event) {
  event_.ClearTransientFields();
  // Held buttons last across calls, while pressed, released, double-click and wheel bits belong to
  // a single event.
  event_.mouse_state &= kMouseHeldMask;
  MSG msg;
  // The null handle sets no window filter, so the message may belong to another window; hence the
  // comparison with hwnd_ below.
  if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (event) *event = event_;
    return false;
  }
  if (msg.hwnd == hwnd_ && hwnd_) {
    // These message numbers are held in members, not constants, so they cannot be cases of the
    // window procedure's switch and are turned into events here.
    if (msg.message == drag_enter_message_ || msg.message == drag_over_message_ || msg.message == drop_message_) {
      event_.type = msg.message == drag_enter_message_  ? QEL_DND_ENTER_EVENT
                    : msg.message == drag_over_message_ ? QEL_DND_MOVE_EVENT
                                                        : QEL_DND_DROP_EVENT;
      POINT origin{0, 0};
      ClientToScreen(hwnd_, &origin);
      // The drop target posts screen coordinates. Narrowing to 32 bits restores a negative x that
      // was widened into wParam, and subtracting the client origin makes it local: 500 with the
      // origin at 120 gives 380.
      event_.x = static_cast<int32_t>(msg.wParam) - origin.x;
      event_.y = static_cast<int32_t>(msg.lParam) - origin.y;
    } else if (msg.message == hand_off_message_ && !hand_off_texts_.empty()) {
      event_.type = QEL_REMOTE_COMMAND_EVENT;
      hand_off_text_ = std::move(hand_off_texts_.front());
      hand_off_texts_.pop_front();
    }
  }
  TranslateMessage(&msg);
  DispatchMessage(&msg);
  // Copied after the dispatch, because the window procedure is what fills the record.
  if (event) *event = event_;
  // Quitting replaces whatever type the dispatch left, so the record is copied a second time.
  if (msg.message == WM_QUIT) {
    event_.type = QEL_TERMINATE_APP;
    if (event) *event = event_;
  }
  return true;
}

LRESULT GraphicsDisplay::DisplayWindowProc(HWND hwnd, uint32_t message, WPARAM wparam, LPARAM lparam) {
  // The user data is null until a display has been attached to the window; messages that come
  // before then get the default handling.
  auto* display = reinterpret_cast<GraphicsDisplay*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (!display) return DefWindowProc(hwnd, message, wparam, lparam);
  return display->WindowProcedure(hwnd, message, wparam, lparam);
}

// Hands the record to the callback from inside the window procedure. It is not cleared afterwards,
// so a PollEvent that dispatched the message returns the same event as well.
void GraphicsDisplay::SendAtOnce() {
  if (event_callback_) event_callback_(event_, callback_user_value_);
}

LRESULT GraphicsDisplay::WindowProcedure(HWND hwnd, uint32_t message, WPARAM wparam, LPARAM lparam) {
  Event& e = event_;
  // The insets are non-zero only while a window with a custom frame is maximized beyond the work
  // area; HandleSize sets them.
  auto client_position = [&] {
    e.x = GET_X_LPARAM(lparam) - inset_x_;
    e.y = GET_Y_LPARAM(lparam) - inset_y_;
  };
  // A focus change drops the held buttons, since their release may go to another window. The
  // position -1, -1 stands for no position.
  auto focus_fields = [&](bool with_modifiers) {
    e.mouse_state = 0;
    e.x = e.y = -1;
    e.origin_x = e.origin_y = 0;
    e.delta_x = e.delta_y = 0;
    e.reserved_values[0] = e.reserved_values[1] = 0;
    e.reserved = 0;
    if (with_modifiers) e.modifiers = GetKeyModifierState();
  };

  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK: {
      // The index is also the shift for the pressed, held, released and double-click bits, so each
      // of these groups must keep the order left, middle, right.
      int button = ButtonOf(message);
      // A double-click message with no earlier press on record counts as a plain press.
      bool is_double = (message == WM_LBUTTONDBLCLK || message == WM_MBUTTONDBLCLK || message == WM_RBUTTONDBLCLK) &&
                       e.pressed_before;
      client_position();
      // Pressing another button keeps the held bits but not the other pressed bits.
      e.mouse_state = (e.mouse_state & kMouseHeldMask) | (kMouseButtonPressed << button) | (kMouseButtonHeld << button);
      if (is_double) {
        e.type = QEL_MOUSE_DOUBLECLICK_EVENT;
        e.mouse_state |= kMouseButtonDoubleClick << button;
        // Counts double-clicks since the last plain press, so the first one reports 1 and a plain
        // press 0.
        e.click_count += 1;
      } else {
        e.type = QEL_MOUSE_PRESSED;
        e.click_count = 0;
      }
      // With the capture, the button's release arrives here even when the pointer has left the
      // window.
      SetCapture(hwnd);
      e.pressed_before = 1;
      // Recorded so that a move message repeating the press position is not reported as a move.
      display_state::last_mouse_position = PackPosition(e.x, e.y);
      return button == 0 ? 0 : DefWindowProc(hwnd, message, wparam, lparam);
    }

    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP: {
      int button = ButtonOf(message);
      e.type = QEL_MOUSE_RELEASED;
      client_position();
      e.mouse_state = (e.mouse_state & ~(kMouseButtonHeld << button)) | (kMouseButtonReleased << button);
      ReleaseCapture();
      return button == 0 ? 0 : DefWindowProc(hwnd, message, wparam, lparam);
    }

    case WM_MOUSEMOVE: {
      client_position();
      uint64_t position = PackPosition(e.x, e.y);
      // The exchange stores the new position and compares the old one in a single atomic step. A
      // repeated position leaves the type unset, so no move is reported.
      if (display_state::last_mouse_position.exchange(position) != position) e.type = QEL_MOUSE_MOVE;
      // Leave tracking ends once it has fired, so every move asks for it again.
      TrackMouseEvent(hwnd, TME_LEAVE);
      return DefWindowProc(hwnd, message, wparam, lparam);
    }

    case WM_MOUSEWHEEL: {
      HWND popup = display_state::active_popup;
      // An open popup gets the wheel even when the pointer is over another window. The comparison
      // with hwnd stops the popup from posting the message to itself for ever.
      if (popup && popup != hwnd) {
        PostMessage(popup, message, wparam, lparam);
        return DefWindowProc(hwnd, message, wparam, lparam);
      }
      e.type = QEL_MOUSE_WHEEL_EVENT;
      // Wheel messages carry screen coordinates, unlike the button and move messages, so
      // client_position cannot be used.
      POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ScreenToClient(hwnd, &point);
      e.x = point.x;
      e.y = point.y;
      e.mouse_state |= kMouseWheel;
      e.wheel_delta = GET_WHEEL_DELTA_WPARAM(wparam);
      return 0;
    }

    case WM_MOUSELEAVE:
      e.type = QEL_WINDOW_MOUSELEAVE;
      e.x = e.y = -1;
      return DefWindowProc(hwnd, message, wparam, lparam);

    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lparam) == hwnd) {
        e.mouse_state = 0;
        return 0;
      }
      return DefWindowProc(hwnd, message, wparam, lparam);

    case WM_KEYDOWN: {
      e.type = QEL_KEYDOWN;
      e.modifiers = GetKeyModifierState();
      e.key_symbol = static_cast<uint32_t>(wparam);
      // The table is indexed by the key code as it came, before Ctrl, Alt and Shift are split into
      // left and right below; the bound guards its 256 entries.
      if (wparam < 256) e.key_states[wparam] = 1;
      // Bit 24 is the extended-key flag, which tells the right Ctrl and Alt from the left ones.
      // Shift does not use it, so the live key state is asked; if neither side is down, the symbol
      // stays VK_SHIFT.
      bool extended = (lparam >> 24) & 1;
      if (wparam == VK_CONTROL) {
        e.key_symbol = extended ? VK_RCONTROL : VK_LCONTROL;
      } else if (wparam == VK_MENU) {
        e.key_symbol = extended ? VK_RMENU : VK_LMENU;
      } else if (wparam == VK_SHIFT) {
        if (GetAsyncKeyState(VK_LSHIFT) < 0) e.key_symbol = VK_LSHIFT;
        else if (GetAsyncKeyState(VK_RSHIFT) < 0) e.key_symbol = VK_RSHIFT;
      }
      return 0;
    }

    case WM_KEYUP:
      e.type = QEL_KEYUP;
      e.modifiers = GetKeyModifierState();
      e.key_symbol = static_cast<uint32_t>(wparam);
      if (wparam < 256) e.key_states[wparam] = 0;
      return 0;

    // Only the fields are filled and no event type is set. The default procedure must still see
    // these keys, as it handles the Alt combinations of the system.
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      e.modifiers = GetKeyModifierState();
      e.key_symbol = static_cast<uint32_t>(wparam);
      if (wparam == VK_MENU) e.key_symbol = ((lparam >> 24) & 1) ? VK_RMENU : VK_LMENU;
      return DefWindowProc(hwnd, message, wparam, lparam);

    case WM_CHAR:
    case WM_DEADCHAR:
      // Control characters such as Backspace (8), Tab (9) and Enter (13) make no text event; they
      // are reported through WM_KEYDOWN alone.
      if (wparam > 31) HandleCharacter(static_cast<uint16_t>(wparam), lparam);
      return 0;

    case WM_SYSCHAR:
    case WM_SYSDEADCHAR:
    case WM_UNICHAR:
      return 0;

    case WM_ACTIVATE:
      // Only the low word tells activation; the high word holds the minimized state.
      e.type = LOWORD(wparam) != 0 ? QEL_WINDOW_ENTER_FOCUS : QEL_WINDOW_EXIT_FOCUS;
      focus_fields(true);
      return 0;

    case WM_ACTIVATEAPP:
      e.type = wparam != 0 ? QEL_WINDOW_ENTER_FOCUS : QEL_WINDOW_EXIT_FOCUS;
      focus_fields(true);
      return 0;

    case WM_SETFOCUS:
      e.type = QEL_WINDOW_ENTER_FOCUS;
      focus_fields(false);
      return IsPopup() ? 0 : DefWindowProc(hwnd, message, wparam, lparam);

    case WM_KILLFOCUS:
      e.type = QEL_WINDOW_EXIT_FOCUS;
      focus_fields(false);
      SendAtOnce();
      return 0;

    case WM_SIZE:
      HandleSize(wparam, lparam);
      return DefWindowProc(hwnd, message, wparam, lparam);

    case WM_EXITSIZEMOVE: {
      e.type = QEL_SIZE_CONFIGURATION;
      // HandleSize has already clipped the stored size to the work area, whereas the client
      // rectangle of a maximized window may be larger.
      if (maximized_) {
        e.width = client_width_;
        e.height = client_height_;
      } else {
        RECT client{};
        GetClientRect(hwnd, &client);
        e.width = client.right - client.left;
        e.height = client.bottom - client.top;
      }
      if (backend_ && !IsOpenGL()) backend_->ResizeSwapChain(e.width, e.height);
      return 0;
    }

    case WM_WINDOWPOSCHANGED:
      maximizing_ = false;
      return DefWindowProc(hwnd, message, wparam, lparam);

    case WM_PAINT:
      e.type = QEL_WINDOW_DIRTY;
      e.width = client_width_;
      e.height = client_height_;
      if (IsPopup()) {
        SendAtOnce();
        ValidateRect(hwnd, nullptr);
      }
      if (IsOpenGL()) SendAtOnce();
      // Nothing here calls BeginPaint, so without this the region would stay dirty and WM_PAINT
      // would keep coming.
      ValidateRect(hwnd, nullptr);
      return 0;

    case WM_ERASEBKGND: {
      e.type = QEL_WINDOW_DIRTY;
      RECT client{};
      GetClientRect(hwnd, &client);
      e.width = client.right - client.left;
      e.height = client.bottom - client.top;
      // A non-zero result reports the background as erased, which keeps the default fill from
      // being painted.
      return 1;
    }

    case WM_CLOSE:
      e.type = QEL_WINDOW_CLOSE_EVENT;  // the window stays: the application decides
      return 0;

    case WM_NCLBUTTONDOWN:
      e.type = QEL_NC_WINDOW_CONFIGURATION;
      e.x = e.y = -1;
      // The default procedure may run a whole move or size loop before it returns, so the event
      // goes out ahead of it.
      SendAtOnce();
      return DefWindowProc(hwnd, message, wparam, lparam);

    case WM_NCLBUTTONUP:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
    case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONUP:
    case WM_NCMBUTTONDBLCLK:
      e.type = QEL_NC_WINDOW_CONFIGURATION;
      e.x = e.y = -1;
      return DefWindowProc(hwnd, message, wparam, lparam);

    case WM_MOUSEACTIVATE:
      // A click on a popup is still processed, but does not take the activation from the window
      // behind it.
      if (IsPopup()) return MA_NOACTIVATE;
      return DefWindowProc(hwnd, message, wparam, lparam);

    case WM_NCHITTEST:
      if (custom_frame_) return HitTest(hwnd, message, wparam, lparam);
      return DefWindowProc(hwnd, message, wparam, lparam);

    case WM_NCACTIVATE:
      if (custom_frame_) return 1;  // no composition: nothing to repaint
      return DefWindowProc(hwnd, message, wparam, lparam);

    case WM_COPYDATA: {
      auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      // Any length but none: longer texts (deep paths) are not dropped.
      if (copy && copy->dwData == 1 && copy->cbData >= 1 && copy->lpData) {
        const char* bytes = static_cast<const char*>(copy->lpData);
        // The sender's memory is valid only during this call, so the text is copied. It ends at
        // the first null byte or at cbData, whichever comes first, and so needs no terminator.
        hand_off_texts_.emplace_back(bytes, strnlen(bytes, copy->cbData));
        // The text waits in the queue until PollEvent meets this message and turns it into a
        // remote command event.
        PostMessage(hwnd, hand_off_message_, 0, static_cast<LPARAM>(GetTickCount()));
      }
      return 1;
    }

    default:
      return DefWindowProc(hwnd, message, wparam, lparam);
  }
}

void GraphicsDisplay::HandleCharacter(uint16_t unit, LPARAM lparam) {
  // A character beyond the Basic Multilingual Plane comes as two messages: the pair makes one event,
  // a lone half makes none.
  uint32_t code_point = unit;
  // The first half is only stored; the event waits for the second.
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    pending_high_surrogate_ = static_cast<char16_t>(unit);
    return;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (!pending_high_surrogate_) return;
    // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    code_point = 0x10000 + ((static_cast<uint32_t>(pending_high_surrogate_) - 0xD800) << 10) + (unit - 0xDC00);
  }
  // Also forgets a stored first half when an ordinary character follows, so it cannot pair with a
  // later second half.
  pending_high_surrogate_ = 0;
  Event& e = event_;
  e.type = QEL_CHARACTER_EVENT;
  e.modifiers = GetKeyModifierState();
  // Bit 31 is set when the key is being released, which gives a count of 0. Otherwise the low
  // eight bits of the repeat count are used.
  e.repeat_count = (static_cast<uint64_t>(lparam) >> 31) == 0 ? static_cast<uint16_t>(lparam & 0xFF) : 0;
  // EncodeUtf8 adds no terminator; the zeroes behind its bytes end the text and remove the rest of
  // a longer earlier character.
  memset(e.text, 0, sizeof(e.text));
  EncodeUtf8(code_point, e.text);
}

void GraphicsDisplay::HandleSize(WPARAM wparam, LPARAM lparam) {
  Event& e = event_;
  // Minimizing, and the notices about other windows, keep this type and so report no size change.
  e.type = QEL_NO_EVENT;
  // Width is the low word and height the high word: 0x02D00500 is 1280 by 720.
  e.width = client_width_ = LOWORD(static_cast<uintptr_t>(lparam));
  e.height = client_height_ = HIWORD(static_cast<uintptr_t>(lparam));
  minimized_ = wparam == SIZE_MINIMIZED || wparam == SIZE_MAXHIDE;
  if (wparam != SIZE_RESTORED) maximized_ = false;
  if (wparam == SIZE_RESTORED || wparam == SIZE_MAXIMIZED) {
    e.type = QEL_SIZE_CONFIGURATION;
    maximized_ = wparam == SIZE_MAXIMIZED;
    if (backend_ && api_ != kGraphicsApiOpenGL && (api_ == kGraphicsApiD3D12 || !minimized_)) {
      // The swap chain gets the full client size, before the clipping below reduces the size that
      // the event reports.
      backend_->ResizeSwapChain(client_width_, client_height_);
    }
  }
  inset_x_ = inset_y_ = 0;
  // A maximized custom-frame window can reach past the work area on both sides. With a client
  // width of 1936 and a work width of 1920 the inset is 8 and the reported width 1920, and client
  // x 8 is then reported as 0.
  if (wparam == SIZE_MAXIMIZED && custom_frame_) {
    MONITORINFO info;
    if (GetMonitorInfo(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONULL), &info)) {
      int32_t work_width = info.rcWork.right - info.rcWork.left;
      int32_t work_height = info.rcWork.bottom - info.rcWork.top;
      if (client_width_ > work_width) {
        inset_x_ = (client_width_ - work_width) / 2;
        e.width = client_width_ = work_width;
      }
      if (client_height_ > work_height) {
        inset_y_ = (client_height_ - work_height) / 2;
        e.height = client_height_ = work_height;
      }
    }
  }
  // Popups, and size changes during a maximize in progress, go to the callback at once instead of
  // only waiting for PollEvent's return.
  if (IsPopup() || (maximize_in_progress_ && e.type == QEL_SIZE_CONFIGURATION)) SendAtOnce();
}

LRESULT GraphicsDisplay::HitTest(HWND hwnd, uint32_t message, WPARAM wparam, LPARAM lparam) {
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  // Brings the screen point into the space of frame_rects_: client coordinates less the insets, as
  // for the mouse events.
  int32_t px = GET_X_LPARAM(lparam) - origin.x - inset_x_;
  int32_t py = GET_Y_LPARAM(lparam) - origin.y - inset_y_;
  auto inside = [&](FrameRect which) { return frame_rects_[static_cast<int>(which)].Contains(px, py); };

  // Tested first, so a button that overlaps the caption or a border is not taken for either.
  if (inside(FrameRect::kCaptionButton0) || inside(FrameRect::kCaptionButton1) || inside(FrameRect::kCaptionButton2)) {
    return DefWindowProc(hwnd, message, wparam, lparam);
  }
  // A maximized window offers no borders to resize by.
  if (!maximized_) {
    // Edges come before the top corners, so a top-edge hit inside a top corner is the top edge.
    static const struct {
      FrameRect rect;
      int32_t code;
    } kBorders[] = {{FrameRect::kBottomRightCorner, HTBOTTOMRIGHT}, {FrameRect::kBottomLeftCorner, HTBOTTOMLEFT},
                    {FrameRect::kTopEdge, HTTOP},                   {FrameRect::kBottomEdge, HTBOTTOM},
                    {FrameRect::kLeftEdge, HTLEFT},                 {FrameRect::kRightEdge, HTRIGHT},
                    {FrameRect::kTopLeftCorner, HTTOPLEFT},         {FrameRect::kTopRightCorner, HTTOPRIGHT}};
    // The first match wins. The bottom corners lead the table, so where they overlap an edge the
    // diagonal resize is chosen.
    for (const auto& border : kBorders) {
      if (inside(border.rect)) return border.code;
    }
  }
  // Comes before the caption test, so that this part of the title bar does not drag the window as
  // HTCAPTION does.
  if (inside(FrameRect::kCaptionClient)) return DefWindowProc(hwnd, message, wparam, lparam);
  if (inside(FrameRect::kCaption)) return HTCAPTION;
  return DefWindowProc(hwnd, message, wparam, lparam);
}

}  // namespace qel
