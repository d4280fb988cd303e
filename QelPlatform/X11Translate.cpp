// X events of a thread's connection become Windows messages with Windows' ids and parameter packing.
#include <X11/keysym.h>

#include <cstdlib>
#include <vector>

#include "QelPlatform/Window.h"
#include "QelPlatform/WindowInput.h"
#include "QelPlatform/WindowKeys.h"
#include "QelPlatform/Internal/X11Thread.h"

namespace qel::platform::x11 {
namespace {

// Both limits are inclusive, and the distance is taken for each axis on its own: a second press
// 500 ms later and 4 pixels off both ways still counts.
constexpr Time kDoubleClickMs = 500;
constexpr int kDoubleClickDistance = 4;

// X reports the state from just before the event, so a press has to add its own button and a
// release has to remove it. A left press with Shift held gives MK_SHIFT (4) here, and
// OnButtonPress makes it 5.
uint32_t MouseKeys(unsigned int state) {
  uint32_t keys = 0;
  if (state & Button1Mask) keys |= MK_LBUTTON;
  if (state & Button2Mask) keys |= MK_MBUTTON;
  if (state & Button3Mask) keys |= MK_RBUTTON;
  if (state & ShiftMask) keys |= MK_SHIFT;
  if (state & ControlMask) keys |= MK_CONTROL;
  return keys;
}

uint32_t ButtonKey(unsigned int button) {
  switch (button) {
    case Button1: return MK_LBUTTON;
    case Button2: return MK_MBUTTON;
    case Button3: return MK_RBUTTON;
    default: return 0;
  }
}

// Index 0 left, 1 middle, 2 right: the order of the message ids below.
int ButtonIndex(unsigned int button) {
  switch (button) {
    case Button1: return 0;
    case Button2: return 1;
    case Button3: return 2;
    default: return -1;
  }
}

constexpr uint32_t kDown[3] = {WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
constexpr uint32_t kUp[3] = {WM_LBUTTONUP, WM_MBUTTONUP, WM_RBUTTONUP};
constexpr uint32_t kDouble[3] = {WM_LBUTTONDBLCLK, WM_MBUTTONDBLCLK, WM_RBUTTONDBLCLK};
constexpr uint32_t kNcDown[3] = {WM_NCLBUTTONDOWN, WM_NCMBUTTONDOWN, WM_NCRBUTTONDOWN};
constexpr uint32_t kNcUp[3] = {WM_NCLBUTTONUP, WM_NCMBUTTONUP, WM_NCRBUTTONUP};
constexpr uint32_t kNcDouble[3] = {WM_NCLBUTTONDBLCLK, WM_NCMBUTTONDBLCLK, WM_NCRBUTTONDBLCLK};

// Code points above 0xFFFF become a surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives
// 0xD83D and 0xDE00. Values above 0x10FFFF add nothing.
void AppendUtf16(std::u16string& out, uint32_t cp) {
  if (cp >= 0x10000 && cp <= 0x10FFFF) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// UTF-8 from the input method to UTF-16 units; malformed bytes are skipped.
std::u16string Utf8ToUtf16(const char* text, size_t size) {
  std::u16string out;
  size_t i = 0;
  while (i < size) {
    // The leading bits tell how many continuation bytes follow, each adding six bits. E2 82 AC
    // starts with 2, becomes 0x82 and then 0x20AC, the euro sign.
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp = 0;
    size_t extra = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      ++i;
      continue;
    }
    bool ok = true;
    for (size_t k = 1; k <= extra; ++k) {
      if (i + k >= size || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    // Only the lead byte is skipped, so a byte that broke the sequence is looked at again: C3 41
    // still yields the letter A.
    if (!ok) {
      ++i;
      continue;
    }
    i += extra + 1;
    // Surrogates encoded as UTF-8 would leave unpaired units in the result. The index has already
    // passed them.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    AppendUtf16(out, cp);
  }
  return out;
}

// The point is in screen coordinates whatever lparam holds. The input flag marks mouse and key
// messages, which TakeFrom drops for a disabled window; messages about size, focus or closing pass
// false, as a disabled window still needs them.
QueuedMessage Make(HWND hwnd, uint32_t message, WPARAM wparam, LPARAM lparam, Time time, int x_root, int y_root,
                   bool input) {
  QueuedMessage m;
  m.msg.hwnd = hwnd;
  m.msg.message = message;
  m.msg.wParam = wparam;
  m.msg.lParam = lparam;
  m.msg.time = static_cast<uint32_t>(time);
  m.msg.pt = {x_root, y_root};
  m.input = input;
  return m;
}

// Writes the table that changes as events are read. Code 0 means no virtual key, and the upper
// bound keeps the index inside the 256 entries.
void SetKey(std::array<uint8_t, 256>& table, uint32_t vk, bool down) {
  if (vk == 0 || vk > 255) return;
  table[vk] = static_cast<uint8_t>(down ? (table[vk] | 0x80) : (table[vk] & ~0x80));
}

// The characters a key press makes: through the window's input method when it has one.
std::u16string KeyPressText(XIC input_context, XKeyEvent& k) {
  std::u16string text;
  char buffer[64];
  KeySym keysym = NoSymbol;
  int length = 0;
  uint32_t code_point = 0;
  if (input_context) {
    Status status = 0;
    std::vector<char> big;
    char* out = buffer;
    length = Xutf8LookupString(input_context, &k, buffer, sizeof(buffer), &keysym, &status);
    // On overflow the length returned is the size needed, so a second call with a buffer of that
    // size gets the whole text. No terminator is written, which is why the length is passed along.
    if (status == XBufferOverflow && length > 0) {
      big.resize(static_cast<size_t>(length));
      out = big.data();
      length = Xutf8LookupString(input_context, &k, out, length, &keysym, &status);
    }
    // The status says which results are valid. With any status not handled here the press makes no
    // text, for instance while a composition is still under way.
    if (status == XLookupChars || status == XLookupBoth) {
      text = Utf8ToUtf16(out, static_cast<size_t>(length));
    } else if (status == XLookupKeySym) {
      code_point = KeysymToCodePoint(keysym);  // a locale without the character still gets it
    }
  } else {
    // Without an input context only control characters are taken from the bytes, so Ctrl+C gives
    // 0x03. Other keys go through the keysym, which does not depend on the locale.
    length = XLookupString(&k, buffer, sizeof(buffer), &keysym, nullptr);
    code_point = (length == 1 && static_cast<unsigned char>(buffer[0]) < 0x20)
                     ? static_cast<unsigned char>(buffer[0])
                     : KeysymToCodePoint(keysym);
  }
  if (code_point) AppendUtf16(text, code_point);
  // Delete makes no character on Windows.
  if (text == u"\x7f") text.clear();
  return text;
}

}  // namespace

// Lock-key states come with every input event: keep the asynchronous table's toggle bits in step.
uint8_t ThreadState::NoteToggles(unsigned int state) {
  // Bit 0 is Caps Lock and bit 1 is Num Lock. The Num Lock bit differs between keyboards, so Open
  // looks it up, and with a mask of zero the toggle reads as off.
  uint8_t toggles =
      static_cast<uint8_t>(((state & LockMask) ? 1 : 0) | ((num_lock_mask_ && (state & num_lock_mask_)) ? 2 : 0));
  async_key_state[VK_CAPITAL] = static_cast<uint8_t>((async_key_state[VK_CAPITAL] & 0x80) | (toggles & 1));
  async_key_state[VK_NUMLOCK] = static_cast<uint8_t>((async_key_state[VK_NUMLOCK] & 0x80) | ((toggles >> 1) & 1));
  // Returned so that a key message can carry the toggles to Taken, which applies them to key_state
  // when the message is removed.
  return toggles;
}

// With a custom frame, each pointer event outside a capture asks the procedure where it is.
LRESULT ThreadState::HitTest(HWND hwnd, int x_root, int y_root) {
  // Send runs the window procedure right here, while events are still being drained and before the
  // mouse message it answers for is queued.
  if (!hwnd->custom_frame || capture) return HTCLIENT;
  return Send(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x_root, y_root));
}

void ThreadState::Translate(XEvent& event) {
  // Tools that type characters the keyboard lacks (xdotool, on-screen keyboards) bind them to a spare key
  // for a moment: without a fresh copy of the mapping that key would look up nothing.
  if (event.type == MappingNotify) {
    XRefreshKeyboardMapping(&event.xmapping);
    return;
  }
  // Events can still arrive for a window already removed from the map; they end here.
  auto found = windows.find(event.xany.window);
  if (found == windows.end()) return;
  HWND hwnd = found->second;
  switch (event.type) {
    case ButtonPress: return OnButtonPress(hwnd, event.xbutton);
    case ButtonRelease: return OnButtonRelease(hwnd, event.xbutton);
    case MotionNotify: return OnMotion(hwnd, event);
    case EnterNotify: return OnEnter(hwnd);
    case LeaveNotify: return OnLeave(hwnd, event.xcrossing);
    case KeyPress:
    case KeyRelease: return OnKey(hwnd, event.xkey, event.type == KeyPress);
    case FocusIn:
    case FocusOut: return OnFocus(hwnd, event.xfocus, event.type == FocusIn);
    // Only sets a flag; Take makes the WM_PAINT once nothing more urgent matches.
    case Expose: hwnd->needs_paint = true; return;
    case ConfigureNotify: return OnConfigure(hwnd, event.xconfigure);
    case ReparentNotify: return OnReparent(hwnd, event.xreparent);
    case MapNotify: return OnMap(hwnd, event.xmap);
    case UnmapNotify: return OnUnmap(hwnd, event.xunmap);
    case PropertyNotify: return OnProperty(hwnd, event.xproperty);
    case ClientMessage: return OnClientMessage(hwnd, event);
    default: return;
  }
}

void ThreadState::OnButtonPress(HWND hwnd, XButtonEvent& b) {
  NoteToggles(b.state);
  // A frame drag owns the pointer until the left button is released, so other presses during it
  // make no messages.
  if (dragging) return;
  hover = hwnd;
  if (b.button >= 4 && b.button <= 7) {
    // Wheel clicks: one notch is WHEEL_DELTA; the position is in screen coordinates.
    bool vertical = b.button <= 5;
    // Buttons 4 (up) and 7 (right) count as positive, 5 (down) and 6 (left) as negative. Button 5
    // gives WM_MOUSEWHEEL with -120 in the high word of wParam. The matching releases end in
    // OnButtonRelease, where ButtonIndex knows no such button.
    int delta = (b.button == 4 || b.button == 7) ? WHEEL_DELTA : -WHEEL_DELTA;
    if (b.button == 6) delta = -WHEEL_DELTA;
    PostInput(Make(hwnd, vertical ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL, MAKEWPARAM(MouseKeys(b.state), delta),
                   MAKELPARAM(b.x_root, b.y_root), b.time, b.x_root, b.y_root, true));
    return;
  }
  int index = ButtonIndex(b.button);
  if (index < 0) return;
  // Set at once, whereas key_state waits until the message is taken.
  SetKey(async_key_state, index == 0 ? VK_LBUTTON : index == 1 ? VK_MBUTTON : VK_RBUTTON, true);

  LRESULT hit = HitTest(hwnd, b.x_root, b.y_root);
  bool non_client = hit != HTCLIENT;
  // Example: left presses at 1000 ms on (100, 100) and at 1400 ms on (103, 98) are 400 ms and 3
  // and 2 pixels apart, so they pair. The window and the button must be the same too.
  bool same_place = last_click.valid && last_click.hwnd == hwnd && last_click.button == b.button &&
                    b.time - last_click.time <= kDoubleClickMs &&
                    std::abs(b.x_root - last_click.x_root) <= kDoubleClickDistance &&
                    std::abs(b.y_root - last_click.y_root) <= kDoubleClickDistance;
  // Frame presses can always double, while the client area needs CS_DBLCLKS, so the hit test has
  // to come first.
  bool is_double = same_place && (non_client || (hwnd->class_style & CS_DBLCLKS));
  if (is_double) {
    last_click.valid = false;  // a third press starts over, as on Windows
  } else {
    last_click = {hwnd, b.button, b.time, b.x_root, b.y_root, true};
  }

  // With no window manager nobody else moves the focus on a click, so the window is asked here and
  // activated unless it answers MA_NOACTIVATE. Popups are left out, so a click in one does not
  // take the focus from the window behind it.
  if (!HasWindowManager() && !hwnd->popup && focus != hwnd) {
    LRESULT answer = Send(hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(hwnd),
                          MAKELPARAM(static_cast<int32_t>(hit), static_cast<int32_t>(kDown[index])));
    if (answer != MA_NOACTIVATE) SetForegroundWindow(hwnd);
  }

  if (non_client) {
    // Kept for OnButtonRelease, so that the release is reported as a frame message even if the
    // pointer has moved into the client area by then.
    nc_press_hit[index] = static_cast<int32_t>(hit);
    // Frame messages carry the hit code and screen coordinates; the client message below carries
    // the key mask and client coordinates.
    PostInput(Make(hwnd, is_double ? kNcDouble[index] : kNcDown[index], static_cast<WPARAM>(hit),
                   MAKELPARAM(b.x_root, b.y_root), b.time, b.x_root, b.y_root, true));
    return;
  }
  PostInput(Make(hwnd, is_double ? kDouble[index] : kDown[index], MouseKeys(b.state) | ButtonKey(b.button),
                 MAKELPARAM(b.x, b.y), b.time, b.x_root, b.y_root, true));
}

void ThreadState::OnButtonRelease(HWND hwnd, XButtonEvent& b) {
  NoteToggles(b.state);
  int index = ButtonIndex(b.button);
  if (index < 0) return;
  // Done before the branches below, so the button reads as up whichever way the release is
  // handled.
  SetKey(async_key_state, index == 0 ? VK_LBUTTON : index == 1 ? VK_MBUTTON : VK_RBUTTON, false);
  if (dragging && b.button == Button1) {
    // The drag swallows this release. A hit code left behind would turn the next left release in
    // the client area into a frame message.
    nc_press_hit[0] = 0;
    EndFrameDrag(*this);
    return;
  }
  // Not zero means the press was in the frame. The code from the press is used again and then
  // cleared, so each press pairs with one release.
  if (nc_press_hit[index] != 0) {
    int32_t hit = nc_press_hit[index];
    nc_press_hit[index] = 0;
    PostInput(Make(hwnd, kNcUp[index], static_cast<WPARAM>(hit), MAKELPARAM(b.x_root, b.y_root), b.time,
                   b.x_root, b.y_root, true));
    return;
  }
  // X still lists the button as held, so it is taken out: a left release with Ctrl goes from 9 to
  // 8.
  PostInput(Make(hwnd, kUp[index], MouseKeys(b.state) & ~ButtonKey(b.button), MAKELPARAM(b.x, b.y), b.time,
                 b.x_root, b.y_root, true));
}

void ThreadState::OnMotion(HWND hwnd, XEvent& event) {
  // Only the latest of a run of moves matters.
  while (XEventsQueued(display_, QueuedAlready) > 0) {
    // Peeks before taking, so the first event that is not a move of this window stays queued in
    // its place: move, move, press becomes the second move and then the press. QueuedAlready looks
    // only at events Xlib has read, so this does no input of its own.
    XEvent next;
    XPeekEvent(display_, &next);
    if (next.type != MotionNotify || next.xmotion.window != event.xmotion.window) break;
    XNextEvent(display_, &event);
  }
  XMotionEvent& m = event.xmotion;
  NoteToggles(m.state);
  if (dragging) {
    // Screen coordinates, because client coordinates would shift along with the window being
    // dragged.
    ContinueFrameDrag(*this, m.x_root, m.y_root);
    return;
  }
  hover = hwnd;
  LRESULT hit = HitTest(hwnd, m.x_root, m.y_root);
  if (hit != HTCLIENT) {
    // The custom frame and the client area are one X window, so the server sends no leave event
    // when the pointer passes between them. The message is made here, and clearing track_leave
    // means one request gives one message.
    if (hwnd->pointer_in_client && hwnd->track_leave) {
      hwnd->track_leave = false;
      PostInput(Make(hwnd, WM_MOUSELEAVE, 0, 0, m.time, m.x_root, m.y_root, true));
    }
    hwnd->pointer_in_client = false;
    PostInput(Make(hwnd, WM_NCMOUSEMOVE, static_cast<WPARAM>(hit), MAKELPARAM(m.x_root, m.y_root), m.time,
                   m.x_root, m.y_root, true));
    return;
  }
  hwnd->pointer_in_client = true;
  PostInput(Make(hwnd, WM_MOUSEMOVE, MouseKeys(m.state), MAKELPARAM(m.x, m.y), m.time, m.x_root, m.y_root, true));
}

void ThreadState::OnEnter(HWND hwnd) {
  hover = hwnd;
  // X keeps a cursor for each window, but current_cursor belongs to the thread, so it is applied
  // whenever the pointer enters one of its windows.
  if (current_cursor) XDefineCursor(display_, hwnd->xid, current_cursor);
}

void ThreadState::OnLeave(HWND hwnd, XCrossingEvent& c) {
  // NotifyInferior means the pointer went into a child and is still inside. The start of a grab is
  // no movement either, but its end is kept, as the pointer may turn out to be elsewhere by then.
  if (c.detail == NotifyInferior || (c.mode != NotifyNormal && c.mode != NotifyUngrab)) return;
  if (capture == hwnd || dragging) return;
  if (hover == hwnd) hover = nullptr;
  // Without a custom frame the whole window is client area. This must be read before the flag is
  // cleared. If OnMotion has already reported the leave, track_leave is off and no second message
  // follows.
  bool was_in_client = hwnd->pointer_in_client || !hwnd->custom_frame;
  hwnd->pointer_in_client = false;
  if (hwnd->track_leave && was_in_client) {
    hwnd->track_leave = false;
    PostInput(Make(hwnd, WM_MOUSELEAVE, 0, 0, c.time, c.x_root, c.y_root, true));
  }
}

void ThreadState::OnKey(HWND hwnd, XKeyEvent& k, bool down) {
  uint8_t toggles = NoteToggles(k.state);
  KeyTranslation key = TranslateKey(k);
  if (key.vk == VK_CAPITAL && down) {
    // The event's state is from before the press, which flips the lock.
    toggles ^= 1;
    async_key_state[VK_CAPITAL] ^= 1;
  }
  // Read before SetKey, or each first press would look like a repeat.
  bool was_down = key.vk && (async_key_state[key.vk] & 0x80);
  SetKey(async_key_state, key.vk, down);
  SetKey(async_key_state, key.vk_specific, down);

  bool alt = (k.state & Mod1Mask) != 0;
  bool control = (k.state & ControlMask) != 0;
  // System keys are Alt itself, F10 (VK_F1 + 9) and keys pressed with Alt but not Control. Control
  // with Alt stays ordinary.
  bool system = key.vk == VK_MENU || key.vk == VK_F1 + 9 || (alt && !control);

  // Looked up only for presses, as Xlib defines the input method lookup for those alone.
  std::u16string text = down ? KeyPressText(hwnd->input_context, k) : std::u16string();
  // Text without a virtual key, such as a character bound to a spare key, is still sent, with code
  // 0. Only an event with neither is dropped.
  if (key.vk == 0 && text.empty()) return;

  // Packed as on Windows: repeat count 1, scan code in bits 16 to 23, extended flag in bit 24, Alt
  // in bit 29. Scan code 0x1E gives 0x001E0001 for a first press, 0x401E0001 for a repeat and
  // 0xC01E0001 for the release.
  LPARAM lparam = 1 | (static_cast<LPARAM>(key.scan_code & 0xFF) << 16) | (key.extended ? (1L << 24) : 0) |
                  (alt ? (1L << 29) : 0);
  if (!down) lparam |= (1L << 30) | (1L << 31);
  else if (was_down) lparam |= (1L << 30);
  uint32_t message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  QueuedMessage m = Make(hwnd, message, key.vk, lparam, k.time, k.x_root, k.y_root, true);
  // The text travels inside the key message and becomes last_key_text only when that message is
  // taken, so characters stay in step with their keys.
  m.text = std::move(text);
  m.vk_specific = static_cast<uint8_t>(key.vk_specific);
  m.toggles = toggles;
  PostInput(std::move(m));
}

void ThreadState::OnFocus(HWND hwnd, XFocusChangeEvent& f, bool focus_in) {
  // A grab takes the focus only for a moment, and reporting it would make windows flicker between
  // active and inactive.
  if (f.mode == NotifyGrab || f.mode == NotifyUngrab) return;
  // These details mean that the focus moved within the window's children or merely follows the
  // pointer, not that this window gained or lost it.
  if (f.detail == NotifyInferior || f.detail == NotifyPointer || f.detail == NotifyPointerRoot ||
      f.detail == NotifyDetailNone) {
    return;
  }
  if (focus_in) {
    // The focus may already be recorded here, and a second notice must not activate the window
    // twice.
    if (focus == hwnd) return;
    focus = hwnd;
    if (hwnd->input_context) XSetICFocus(hwnd->input_context);
    PostInput(Make(hwnd, WM_ACTIVATE, WA_ACTIVE, 0, CurrentTime, 0, 0, false));
    PostInput(Make(hwnd, WM_SETFOCUS, 0, 0, CurrentTime, 0, 0, false));
  } else {
    // A late notice for a window that no longer holds the focus must not clear the one that does.
    if (focus != hwnd) return;
    focus = nullptr;
    if (hwnd->input_context) XUnsetICFocus(hwnd->input_context);
    PostInput(Make(hwnd, WM_ACTIVATE, WA_INACTIVE, 0, CurrentTime, 0, 0, false));
    PostInput(Make(hwnd, WM_KILLFOCUS, 0, 0, CurrentTime, 0, 0, false));
  }
}

void ThreadState::OnConfigure(HWND hwnd, XConfigureEvent& c) {
  if (c.window != hwnd->xid) return;
  int x = c.x, y = c.y;
  // A real event gives the position inside the window manager's frame, while one sent by the
  // manager already uses screen coordinates. In a frame at (100, 50) a real event may say (4, 24),
  // which becomes (104, 74).
  if (!c.send_event && hwnd->frame_parent) {
    ::Window child = 0;
    XTranslateCoordinates(display_, hwnd->xid, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  }
  hwnd->x = x;
  hwnd->y = y;
  hwnd->width = c.width;
  hwnd->height = c.height;
  // Compared with the size last reported, so an event that only moves the window makes no WM_SIZE.
  if (c.width != hwnd->reported_width || c.height != hwnd->reported_height) {
    hwnd->reported_width = c.width;
    hwnd->reported_height = c.height;
    // Iconic is tested first because a minimized window can still be marked as maximized.
    WPARAM kind = hwnd->iconic ? SIZE_MINIMIZED : hwnd->zoomed ? SIZE_MAXIMIZED : SIZE_RESTORED;
    PostInput(Make(hwnd, WM_SIZE, kind, MAKELPARAM(c.width, c.height), CurrentTime, 0, 0, false));
    // X has no modal size loop: every size change also ends one.
    PostInput(Make(hwnd, WM_EXITSIZEMOVE, 0, 0, CurrentTime, 0, 0, false));
  }
  if (x != hwnd->reported_x || y != hwnd->reported_y) {
    hwnd->reported_x = x;
    hwnd->reported_y = y;
    PostInput(Make(hwnd, WM_MOVE, 0, MAKELPARAM(x, y), CurrentTime, 0, 0, false));
  }
}

void ThreadState::OnReparent(HWND hwnd, XReparentEvent& r) {
  if (r.window == hwnd->xid) {
    // Zero stands for a direct child of the root, whose coordinates OnConfigure can use as they
    // are.
    hwnd->frame_parent = r.parent == DefaultRootWindow(display_) ? 0 : r.parent;
  }
}

void ThreadState::OnMap(HWND hwnd, XMapEvent& m) {
  if (m.window != hwnd->xid) return;
  hwnd->mapped = true;
  hwnd->viewable = true;
  // Focus can only be given to a viewable window, so a request made earlier waits for this event.
  // The exchange reads and clears the flag in one step, so it is honoured once.
  if (hwnd->focus_on_map.exchange(false)) {
    XRaiseWindow(display_, hwnd->xid);
    XSetInputFocus(display_, hwnd->xid, RevertToParent, CurrentTime);
  }
}

void ThreadState::OnUnmap(HWND hwnd, XUnmapEvent& u) {
  if (u.window != hwnd->xid) return;
  hwnd->mapped = false;
  hwnd->viewable = false;
}

void ThreadState::OnProperty(HWND hwnd, XPropertyEvent& p) {
  // These properties are set by a window manager; without one there is nothing to follow.
  if (!HasWindowManager()) return;
  Atom atom = p.atom;
  if (atom != atoms_.net_wm_state && atom != atoms_.wm_state) return;
  bool was_iconic = hwnd->iconic;
  bool maximized_v = false, maximized_h = false, hidden = false, iconic_state = false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The event says only that a property changed, not its value. Both properties are read whichever
  // one it was, because the iconic state draws on both.
  if (XGetWindowProperty(display_, hwnd->xid, atoms_.net_wm_state, 0, 64, False, XA_ATOM, &type, &format, &count,
                         &after, &data) == Success && data && format == 32) {
    auto* states = reinterpret_cast<unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      if (states[i] == atoms_.net_wm_state_maximized_vert) maximized_v = true;
      if (states[i] == atoms_.net_wm_state_maximized_horz) maximized_h = true;
      if (states[i] == atoms_.net_wm_state_hidden) hidden = true;
    }
  }
  if (data) XFree(data);
  // Reset because a failed second request may leave the pointer alone, and the buffer just freed
  // would then be freed again.
  data = nullptr;
  if (XGetWindowProperty(display_, hwnd->xid, atoms_.wm_state, 0, 2, False, atoms_.wm_state, &type, &format,
                         &count, &after, &data) == Success && data && format == 32 && count >= 1) {
    iconic_state = reinterpret_cast<unsigned long*>(data)[0] == IconicState;
  }
  if (data) XFree(data);
  // Both directions have to be set; a window stretched only in height is not maximized.
  hwnd->zoomed = maximized_v && maximized_h;
  hwnd->iconic = hidden || iconic_state;
  // Only a change of the iconic state is posted here, with size 0 when minimized. Maximizing
  // changes the size and so is reported through OnConfigure.
  if (was_iconic != hwnd->iconic) {
    WPARAM kind = hwnd->iconic ? SIZE_MINIMIZED : hwnd->zoomed ? SIZE_MAXIMIZED : SIZE_RESTORED;
    LPARAM size = hwnd->iconic ? 0 : MAKELPARAM(hwnd->width, hwnd->height);
    PostInput(Make(hwnd, WM_SIZE, kind, size, CurrentTime, 0, 0, false));
  }
}

void ThreadState::OnClientMessage(HWND hwnd, XEvent& event) {
  XClientMessageEvent& c = event.xclient;
  if (c.message_type != atoms_.wm_protocols) return;
  Atom protocol = static_cast<Atom>(c.data.l[0]);
  if (protocol == atoms_.wm_delete_window) {
    // Only asks: the window stays until its procedure acts on the message.
    PostInput(Make(hwnd, WM_CLOSE, 0, 0, CurrentTime, 0, 0, false));
  } else if (protocol == atoms_.net_wm_ping) {
    // The ping goes back to the root with only its window field changed, as EWMH requires. It is
    // answered while events are drained, so the window procedure has no part in it.
    XEvent reply = event;
    reply.xclient.window = DefaultRootWindow(display_);
    XSendEvent(display_, reply.xclient.window, False, SubstructureRedirectMask | SubstructureNotifyMask, &reply);
  }
}

}  // namespace qel::platform::x11
