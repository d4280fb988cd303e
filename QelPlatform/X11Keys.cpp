// Keysym to virtual-key translation. Letters, digits and punctuation are named by the key's unshifted
// symbol (so Shift+1 is still VK '1'); punctuation follows the US layout's VK_OEM_* positions; keypad keys
// follow Num Lock as on Windows; character keys of non-Latin layouts fall back to their US position.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <iterator>

#include "QelPlatform/WindowKeys.h"
#include "QelPlatform/Internal/X11Thread.h"

namespace qel::platform::x11 {
namespace {

// A vk of 0 means the keysym has no entry, which makes TranslateKey try the key's position.
struct KeyEntry {
  uint32_t vk;
  bool extended;
};

// Letters, digits, function keys and keypad digits are contiguous in both numberings, so an offset
// is enough: XK_c gives 'A' + 2 = 'C', XK_F5 gives 0x70 + 4 = 0x74, and XK_KP_7 gives 0x60 + 7 =
// 0x67. Both letter cases lead to the same code.
KeyEntry FromKeysym(KeySym keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return {static_cast<uint32_t>('A' + (keysym - XK_a)), false};
  if (keysym >= XK_A && keysym <= XK_Z) return {static_cast<uint32_t>('A' + (keysym - XK_A)), false};
  if (keysym >= XK_0 && keysym <= XK_9) return {static_cast<uint32_t>('0' + (keysym - XK_0)), false};
  if (keysym >= XK_F1 && keysym <= XK_F24) return {static_cast<uint32_t>(VK_F1 + (keysym - XK_F1)), false};
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return {static_cast<uint32_t>(VK_NUMPAD0 + (keysym - XK_KP_0)), false};
  switch (keysym) {
    case XK_BackSpace: return {VK_BACK, false};
    case XK_Tab:
    case XK_ISO_Left_Tab: return {VK_TAB, false};
    case XK_Clear:
    case XK_KP_Begin: return {VK_CLEAR, false};
    case XK_Return: return {VK_RETURN, false};
    // Shares VK_RETURN with the main Enter key; only the extended flag tells them apart.
    case XK_KP_Enter: return {VK_RETURN, true};
    case XK_Pause: return {VK_PAUSE, false};
    case XK_Caps_Lock: return {VK_CAPITAL, false};
    case XK_Escape: return {VK_ESCAPE, false};
    case XK_space: return {VK_SPACE, false};
    // The separate navigation keys are extended. Their keypad twins further down give the same
    // codes without the flag, so dropping it would make the two groups look alike.
    case XK_Prior: return {VK_PRIOR, true};
    case XK_Next: return {VK_NEXT, true};
    case XK_End: return {VK_END, true};
    case XK_Home: return {VK_HOME, true};
    case XK_Left: return {VK_LEFT, true};
    case XK_Up: return {VK_UP, true};
    case XK_Right: return {VK_RIGHT, true};
    case XK_Down: return {VK_DOWN, true};
    case XK_Insert: return {VK_INSERT, true};
    case XK_Delete: return {VK_DELETE, true};
    // Keypad with Num Lock off: the navigation keys, not extended.
    case XK_KP_Prior: return {VK_PRIOR, false};
    case XK_KP_Next: return {VK_NEXT, false};
    case XK_KP_End: return {VK_END, false};
    case XK_KP_Home: return {VK_HOME, false};
    case XK_KP_Left: return {VK_LEFT, false};
    case XK_KP_Up: return {VK_UP, false};
    case XK_KP_Right: return {VK_RIGHT, false};
    case XK_KP_Down: return {VK_DOWN, false};
    case XK_KP_Insert: return {VK_INSERT, false};
    case XK_KP_Delete: return {VK_DELETE, false};
    case XK_KP_Multiply: return {VK_MULTIPLY, false};
    case XK_KP_Add: return {VK_ADD, false};
    case XK_KP_Separator: return {VK_SEPARATOR, false};
    case XK_KP_Subtract: return {VK_SUBTRACT, false};
    case XK_KP_Decimal: return {VK_DECIMAL, false};
    // The one keypad operator that is extended, as on PC keyboards, where its scan code carries a
    // prefix.
    case XK_KP_Divide: return {VK_DIVIDE, true};
    case XK_Select: return {VK_SELECT, false};
    case XK_Print: return {VK_SNAPSHOT, true};
    case XK_Execute: return {VK_EXECUTE, false};
    case XK_Help: return {VK_HELP, false};
    case XK_Super_L: return {VK_LWIN, true};
    case XK_Super_R: return {VK_RWIN, true};
    case XK_Menu: return {VK_APPS, true};
    case XK_Num_Lock: return {VK_NUMLOCK, true};
    case XK_Scroll_Lock: return {VK_SCROLL, false};
    // Neither Shift key is extended, so left and right differ only in vk_specific. For Control and
    // Alt the flag differs as well.
    case XK_Shift_L:
    case XK_Shift_R: return {VK_SHIFT, false};
    case XK_Control_L: return {VK_CONTROL, false};
    case XK_Control_R: return {VK_CONTROL, true};
    case XK_Alt_L:
    case XK_Meta_L: return {VK_MENU, false};
    case XK_Alt_R:
    case XK_Meta_R:
    // AltGr on many layouts; it counts as the right Alt key here and in SpecificForm.
    case XK_ISO_Level3_Shift: return {VK_MENU, true};
    case XK_semicolon: return {VK_OEM_1, false};
    case XK_equal: return {VK_OEM_PLUS, false};
    case XK_comma: return {VK_OEM_COMMA, false};
    case XK_minus: return {VK_OEM_MINUS, false};
    case XK_period: return {VK_OEM_PERIOD, false};
    case XK_slash: return {VK_OEM_2, false};
    case XK_grave: return {VK_OEM_3, false};
    case XK_bracketleft: return {VK_OEM_4, false};
    case XK_backslash: return {VK_OEM_5, false};
    case XK_bracketright: return {VK_OEM_6, false};
    case XK_apostrophe: return {VK_OEM_7, false};
    case XK_less: return {VK_OEM_102, false};
    default: return {0, false};
  }
}

// US positions by evdev key code (the X key code less 8), for layouts whose symbols are not Latin: the
// character keys of the main block, 0 where a position holds no character key.
uint32_t FromPosition(unsigned int code) {
  // Indexed by key code. The key right of Tab has X key code 24, so index 24 - 8 = 16 gives 'Q'
  // whatever letter the layout puts there. The zeros must stay, since they keep the later entries
  // at their positions.
  static constexpr uint8_t kMainBlock[] = {
      0, 0, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', VK_OEM_MINUS, VK_OEM_PLUS, 0, 0,     // 0-15
      'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', VK_OEM_4, VK_OEM_6, 0, 0,                   // 16-29
      'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', VK_OEM_1, VK_OEM_7, VK_OEM_3, 0, VK_OEM_5,       // 30-43
      'Z', 'X', 'C', 'V', 'B', 'N', 'M', VK_OEM_COMMA, VK_OEM_PERIOD, VK_OEM_2,                     // 44-53
  };
  if (code < std::size(kMainBlock)) return kMainBlock[code];
  return code == 86 ? VK_OEM_102 : 0;  // the key between left Shift and Z on 102-key boards
}

// The left or right code of a modifier, next to the common one from FromKeysym: XK_Control_R gives
// VK_RCONTROL here and VK_CONTROL there. Other keys give 0. A modifier keysym added to one switch
// belongs in the other too.
uint32_t SpecificForm(KeySym keysym) {
  switch (keysym) {
    case XK_Shift_L: return VK_LSHIFT;
    case XK_Shift_R: return VK_RSHIFT;
    case XK_Control_L: return VK_LCONTROL;
    case XK_Control_R: return VK_RCONTROL;
    case XK_Alt_L:
    case XK_Meta_L: return VK_LMENU;
    case XK_Alt_R:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift: return VK_RMENU;
    default: return 0;
  }
}

}  // namespace

// Names the key by its symbol first and by its position only when the symbol has no entry. If both
// fail, vk stays 0, while the scan code is still filled in.
KeyTranslation TranslateKey(XKeyEvent& event) {
  // Index 0 is the symbol without modifiers, so holding Shift does not change the key's code.
  KeySym keysym = XLookupKeysym(&event, 0);
  // Keypad keys depend on Num Lock, so they are named by the symbol the modifiers select.
  if (keysym >= XK_KP_Space && keysym <= XK_KP_9) {
    KeySym shifted = NoSymbol;
    char ignored[8];
    // Only the keysym is wanted; the text goes into a scratch buffer. With Num Lock on, XK_KP_Home
    // becomes XK_KP_7 and ends as VK_NUMPAD7; with it off, it stays XK_KP_Home and ends as
    // VK_HOME.
    XLookupString(&event, ignored, sizeof(ignored), &shifted, nullptr);
    // When the modifiers select no symbol, the plain one from the first lookup is kept.
    if (shifted != NoSymbol) keysym = shifted;
  }
  KeyTranslation result;
  KeyEntry entry = FromKeysym(keysym);
  // The check for 8 keeps the unsigned subtraction from wrapping. The extended flag is already
  // false here, as the keysym had no entry.
  if (entry.vk == 0 && event.keycode >= 8) entry.vk = FromPosition(event.keycode - 8);
  result.vk = entry.vk;
  result.extended = entry.extended;
  result.vk_specific = SpecificForm(keysym);
  // The key code less 8, kept only below 0x80: key code 38 gives 30, while 136 would give 128 and
  // so yields 0.
  result.scan_code = event.keycode >= 8 && event.keycode - 8 < 0x80 ? event.keycode - 8 : 0;
  return result;
}

// Returns the character a keysym stands for, or 0 when there is none, as for arrows and modifiers.
uint32_t KeysymToCodePoint(KeySym keysym) {
  // Latin-1 keysyms equal their code points, so 0xE9 is returned as it is. The gap from 0x7F to
  // 0x9F holds control codes and is left out.
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return static_cast<uint32_t>(keysym);
  // Keysyms of this form carry the code point in their low 24 bits: 0x010020AC gives 0x20AC, the
  // euro sign.
  if ((keysym & 0xFF000000) == 0x01000000) return static_cast<uint32_t>(keysym & 0x00FFFFFF);
  // These keys have keysyms outside both ranges but still stand for ASCII control characters; both
  // Enter keys give a carriage return.
  switch (keysym) {
    case XK_BackSpace: return 0x08;
    case XK_Tab:
    case XK_ISO_Left_Tab: return 0x09;
    case XK_Return:
    case XK_KP_Enter: return 0x0D;
    case XK_Escape: return 0x1B;
    default: return 0;
  }
}

}  // namespace qel::platform::x11
