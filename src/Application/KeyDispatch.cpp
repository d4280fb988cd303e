/*
 * Turns a key event into calls on MainWindowCommands and reports whether the key was consumed.
 * DispatchMainWindowKey lets the focused area claim the event first, then drops releases and picks
 * one of three tables by modifier. The tables do not fall through to one another, so a key missing
 * from the chosen one stays unconsumed. No state is kept here: whether a popup or window is open
 * is asked of the commands at each event.
 */
#include "Application/KeyDispatch.h"

#include "QelGraphics/Display/Event.h"

namespace dravolith {
namespace {

bool PasteShaderText(MainWindowCommands& commands) {
  const std::string text = commands.ReadClipboardText();
  // An empty clipboard still consumes the key, without a message.
  if (text.empty()) return true;
  // The limit is inclusive and counts bytes, not characters: 1048576 passes, 1048577 is refused.
  if (text.size() > kMaximumPastedShaderBytes) {
    commands.ShowMessage("The clipboard holds " + std::to_string(text.size()) +
                         " bytes:\na shader pass may have at most 1 MiB.");
    return true;
  }
  commands.LoadRawDynamicShaderFromText(text);
  return true;
}

bool DispatchControlKey(MainWindowCommands& c, uint32_t key) {
  switch (key) {
    case kKeyNumpadMinus: c.ZoomOut(); return true;
    case kKeyNumpadPlus: c.ZoomIn(); return true;
    case kKeyV: return PasteShaderText(c);
    case kKeyO: c.ShowOpenFileDialog(); return true;
    case kKeyS: c.ExportCurrentImageAsTga(); return true;
    case kKeyF4: c.CloseCurrentImage(); return true;
    case kKeyLeft: c.SelectPreviousImage(); return true;
    case kKeyRight: c.SelectNextImage(); return true;
    // The command decides here: a toggle it turns down leaves the key unconsumed.
    case kKeySpace: return c.ToggleToolBar();
    default: return false;
  }
}

bool DispatchShiftKey(MainWindowCommands& c, uint32_t key) {
  switch (key) {
    case kKeyUp: c.NextMipLevel(); return true;
    case kKeyDown: c.PreviousMipLevel(); return true;
    default: return false;
  }
}

bool DispatchPlainKey(MainWindowCommands& c, uint32_t key) {
  switch (key) {
    case kKeyEscape:
      // The message popup first; then the conversion window, which stays open beside the main window.
      if (c.IsMessagePopupVisible()) {
        c.HideMessagePopup();
        return true;
      }
      // One press closes one thing, so with both open Escape is needed twice; with neither open
      // the key passes on.
      if (!c.IsFormatConversionVisible()) return false;
      c.HideFormatConversion();
      return true;
    case kKeyHome: c.SelectFirstImage(); return true;
    case kKeyEnd: c.SelectLastImage(); return true;
    case kKeyEnter: c.CycleViewMode(); return true;
    case kKeyDigit1: c.ShowAllChannels(); return true;
    // Digit codes are consecutive: 49 + 1 = 50 is the 2 key, and 49 + 7 = 56 the 8 key.
    case kKeyDigit1 + 1: c.ShowRedChannel(); return true;
    case kKeyDigit1 + 2: c.ShowGreenChannel(); return true;
    case kKeyDigit1 + 3: c.ShowBlueChannel(); return true;
    case kKeyDigit1 + 4: c.ShowAlphaChannel(); return true;
    case kKeyDigit1 + 5: c.ToggleLinearFiltering(); return true;
    case kKeyDigit1 + 6: c.FitImageToCanvas(); return true;
    case kKeyDigit1 + 7: c.ShowImageActualSize(); return true;
    case kKeyDigit9: c.TogglePixelGrid(); return true;
    // The help opens when the loop sees its event; the key goes on to the focus.
    case kKeyF1: c.SignalHelpEvent(); return false;
    case kKeySpace: return c.ToggleStatusBar();
    case kKeyUp: c.NextLayer(); return true;
    case kKeyDown: c.PreviousLayer(); return true;
    default: return false;
  }
}

}  // namespace

bool DispatchMainWindowKey(MainWindowCommands& commands, const KeyPress& press) {
  if (press.has_focus) {
    // On press and release alike.
    if (press.key == kKeyEscape) commands.CancelPassInputSelection();
    // Tested before the event type, so the focus gets both halves of a navigation key.
    if (press.focus_navigates && press.direction != 0) return false;
    // What the user types into a field is the field's alone, on press and release.
    if (press.focus_takes_key) return false;
  }
  if (press.type != qel::QEL_KEYDOWN) return false;
  // Control is tested before Shift, so Control+Shift+V still pastes.
  if (press.modifiers & qel::kKeyModifierControl) return DispatchControlKey(commands, press.key);
  if (press.modifiers & qel::kKeyModifierShift) return DispatchShiftKey(commands, press.key);
  return DispatchPlainKey(commands, press.key);
}

}  // namespace dravolith
