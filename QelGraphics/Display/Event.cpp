/*
 * Clears the event record and reads buttons and modifiers. Reset also forgets cursor, held keys
 * and click history. ClearTransientFields keeps those and drops what belongs to one message.
 */
#include "QelGraphics/Display/Event.h"

#include <cstring>

#include "QelPlatform/WindowKeys.h"

namespace qel {

void Event::Reset() {
  memset(key_states, 0, sizeof(key_states));
  reserved_values[0] = reserved_values[1] = 0;
  x = y = -1;
  origin_x = origin_y = 0;
  delta_x = delta_y = 0;
  click_count = 0;
  pressed_before = 0;
  reserved = 0;
  key_symbol = 0;
  wheel_delta = 0;
  memset(text, 0, sizeof(text));
  modifiers = 0;
  mouse_state = 0;
  repeat_count = 0;
}

void Event::ClearTransientFields() {
  type = QEL_NO_EVENT;
  memset(text, 0, sizeof(text));
  reserved = 0;
  key_symbol = 0;
  repeat_count = 0;
  wheel_delta = 0;
}

int Event::GetEventButton() const {
  // Each mask joins a button's released and pressed bits, 0x1000 and 0x10000 shifted left by the
  // button, so 0x20000 gives 2.
  if (mouse_state & 0x11000) return 1;
  if (mouse_state & 0x22000) return 2;
  if (mouse_state & 0x44000) return 3;
  if (mouse_state & 0x88000) return 4;
  return 0;
}

uint32_t GetKeyModifierState() {
  using namespace platform;
  uint32_t state = 0;
  // A negative value means the key is down; bit 0 means its toggle is on.
  if (GetKeyState(VK_SHIFT) < 0) state |= kKeyModifierShift;
  if (GetKeyState(VK_CAPITAL) & 1) state |= kKeyModifierCapsLock;
  if (GetKeyState(VK_CONTROL) < 0) state |= kKeyModifierControl;
  if (GetKeyState(VK_MENU) < 0) state |= kKeyModifierAlt;
  if (GetKeyState(VK_NUMLOCK) & 1) state |= kKeyModifierNumLock;
  if ((GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0) &&
      (GetAsyncKeyState(VK_LWIN) < 0 || GetAsyncKeyState(VK_RWIN) < 0)) {
    state |= kKeyModifierWindows;
  }
  if (GetKeyState(VK_SCROLL) < 0) state |= kKeyModifierScrollLock;
  return state;
}

}  // namespace qel
