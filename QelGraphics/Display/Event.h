#pragma once
// The toolkit event: the record a display fills from one window message, with its type numbers.
#include <cstdint>

namespace qel {

enum EventType : uint32_t {
  QEL_NO_EVENT = 0,
  QEL_MOUSE_PRESSED = 1,
  QEL_MOUSE_RELEASED = 2,
  QEL_MOUSE_MOVE = 3,
  QEL_MOUSE_DOUBLECLICK_EVENT = 4,
  QEL_MOUSE_WHEEL_EVENT = 5,
  QEL_KEYDOWN = 7,
  QEL_KEYUP = 8,
  QEL_SIZE_CONFIGURATION = 9,
  QEL_NC_WINDOW_CONFIGURATION = 12,
  QEL_WINDOW_ENTER_FOCUS = 13,
  QEL_WINDOW_EXIT_FOCUS = 14,
  QEL_WINDOW_DIRTY = 15,
  QEL_WINDOW_MOUSELEAVE = 16,
  QEL_WINDOW_CLOSE_EVENT = 17,
  QEL_TERMINATE_APP = 19,
  QEL_DND_MOVE_EVENT = 21,
  QEL_DND_DROP_EVENT = 22,
  QEL_DND_ENTER_EVENT = 25,
  QEL_REMOTE_COMMAND_EVENT = 31,
  QEL_CHARACTER_EVENT = 34,
};

// Modifier bits of GetKeyModifierState.
inline constexpr uint32_t kKeyModifierShift = 0x10000;
inline constexpr uint32_t kKeyModifierCapsLock = 0x20000;  // the toggle
inline constexpr uint32_t kKeyModifierControl = 0x40000;
inline constexpr uint32_t kKeyModifierAlt = 0x80000;
inline constexpr uint32_t kKeyModifierNumLock = 0x100000;  // the toggle
inline constexpr uint32_t kKeyModifierWindows = 0x200000;
inline constexpr uint32_t kKeyModifierScrollLock = 0x400000;  // the key held down, not its toggle

// Mouse-state bits; a button's bit is the value shifted left by the button (0 left, 1 middle, 2 right, 3 fourth).
inline constexpr uint32_t kMouseButtonReleased = 0x1000;
inline constexpr uint32_t kMouseButtonPressed = 0x10000;
inline constexpr uint32_t kMouseButtonHeld = 0x1000000;
inline constexpr uint32_t kMouseButtonDoubleClick = 0x10000000;
inline constexpr uint32_t kMouseWheel = 0x100000;
inline constexpr uint32_t kMouseHeldMask = 0xF000000;

struct Event {
  uint32_t key_states[256];  // by virtual key: 1 after a key press, 0 after its release
  int32_t width;             // client size of size and paint events
  int32_t height;
  uint32_t reserved_values[2];
  int32_t x;  // cursor in client coordinates; -1 after focus changes, leaving and non-client input
  int32_t y;
  int32_t origin_x;  // receivers subtract the origin from x and y
  int32_t origin_y;
  int32_t delta_x;
  int32_t delta_y;
  int32_t click_count;     // 0 on a press, one more with each double click
  int32_t pressed_before;  // 1 from the first press on: double-click messages become double clicks
  uint32_t reserved;
  uint32_t key_symbol;  // virtual key; left/right forms for control, alt and shift presses
  int32_t wheel_delta;
  char text[16];  // UTF-8 of a character event, zero-filled
  uint32_t modifiers;
  uint32_t mouse_state;
  uint16_t repeat_count;
  uint32_t type;  // EventType

  // Everything 0 but x and y (-1); width, height and type are left as they are.
  void Reset();
  // Type, text, reserved value, key symbol, repeat count and wheel delta become 0.
  void ClearTransientFields();

  // 1 left, 2 middle, 3 right, 4 fourth for a pressed or released bit; else 0.
  int GetEventButton() const;
  uint32_t GetKeyModifiers() const { return modifiers; }
  uint32_t GetMouseState() const { return mouse_state; }
  uint16_t GetRepeatCount() const { return repeat_count; }
  uint32_t GetKeySymbol() const { return key_symbol; }
  const char* GetText() const { return text; }
};

// The modifier bits now, from the calling thread's key state.
uint32_t GetKeyModifierState();

}  // namespace qel
