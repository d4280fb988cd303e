// Random edits through the text engine: keys with modifiers, typed units, points and drags, pastes, appended and
// replaced texts, selections and layout changes. Nothing crashes, and after every step the caret and the
// selection anchor lie in [0, length], never between the halves of a surrogate pair or between CR and LF.
// Input: the steps, each read as it is needed; texts are UTF-16 units or UTF-8 bytes taken from the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>

#include "Qel/Text/TextEditor.h"
#include "QelGraphics/Display/Event.h"
#include "QelPlatform/WindowKeys.h"

namespace {

using namespace qel;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void CheckPosition(const std::u16string& text, uint32_t position) {
  Check(position <= text.size());
  if (position == 0 || position == text.size()) return;
  const char16_t before = text[position - 1], after = text[position];
  Check(!(IsHigh(before) && IsLow(after)));
  Check(!(before == u'\r' && after == u'\n'));
}

// Units that make clusters: pairs and their halves, line breaks, a combining mark, NUL.
char16_t PickUnit(FuzzedDataProvider& in) {
  static const char16_t kUnits[] = {u'a', u' ', u'\r', u'\n', 0xD83D, 0xDE00, 0x0301, 0, u'\t', 0xFFFD, u'.'};
  if (in.ConsumeBool()) return kUnits[in.ConsumeIntegralInRange<size_t>(0, std::size(kUnits) - 1)];
  return in.ConsumeIntegral<char16_t>();
}

std::u16string PickUnits(FuzzedDataProvider& in) {
  std::u16string units(in.ConsumeIntegralInRange<size_t>(0, 24), u'\0');
  for (char16_t& unit : units) unit = PickUnit(in);
  return units;
}

float PickCoordinate(FuzzedDataProvider& in) {
  static const float kOdd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), -1e30f, 1e30f, 0.0f};
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) return kOdd[in.ConsumeIntegralInRange<size_t>(0, 5)];
  return in.ConsumeFloatingPointInRange<float>(-40.0f, 340.0f);
}

unsigned PickKey(FuzzedDataProvider& in) {
  using namespace platform;
  static const unsigned kKeys[] = {VK_BACK, VK_DELETE, VK_RETURN, VK_LEFT, VK_RIGHT, VK_UP,     VK_DOWN, VK_PRIOR,
                                   VK_NEXT, VK_HOME,   VK_END,    'A',     'C',      VK_INSERT, 'V',     'X',
                                   VK_ESCAPE, VK_TAB};
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) return in.ConsumeIntegral<unsigned>();
  return kKeys[in.ConsumeIntegralInRange<size_t>(0, std::size(kKeys) - 1)];
}

}  // namespace

// Font caches of the system libraries live until exit, as in the tests' suppressions.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libpango\nleak:libglib\nleak:libgobject\n";
}

// The clipboard keys would reach the desktop's clipboard; pastes come from the input instead.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  unsetenv("DISPLAY");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  FuzzedDataProvider in(data, size);
  TextEditor editor;
  editor.SetLayoutSize(in.ConsumeIntegralInRange<int>(0, 300), in.ConsumeIntegralInRange<int>(0, 100));
  editor.SetWordWrap(in.ConsumeBool());
  editor.SetFocus(true);

  for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange<int>(0, 12)) {
      case 0:
      case 1: {
        uint32_t modifiers = 0;
        if (in.ConsumeBool()) modifiers |= kKeyModifierShift;
        if (in.ConsumeBool()) modifiers |= kKeyModifierControl;
        const unsigned key = PickKey(in);
        // A held key repeats.
        const int repeats = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(1, 40) : 1;
        for (int i = 0; i < repeats; ++i) editor.OnKeyDown(key, modifiers);
        break;
      }
      case 2:
      case 3:
        editor.InsertChar(PickUnit(in));
        break;
      case 4: {
        std::u16string units = PickUnits(in);
        // A long run now and then, but the text stays short enough that every edit's new layout is cheap:
        // repeated long pastes make each step cost seconds and read as hangs.
        if (in.ConsumeIntegralInRange<int>(0, 15) == 0 && editor.GetTextLength() < 1024)
          units.append(in.ConsumeIntegralInRange<size_t>(0, 1500), u'w');
        editor.PasteText(units);
        break;
      }
      case 5: {
        const int button = in.ConsumeIntegralInRange<int>(0, 3);
        const float x = PickCoordinate(in), y = PickCoordinate(in);
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
          case 0: editor.OnMouseDown(button, x, y, in.ConsumeBool() ? kKeyModifierShift : 0); break;
          case 1: editor.OnMouseMove(x, y); break;
          case 2: editor.OnMouseUp(button, x, y); break;
          default: editor.CancelMouseDrag(); break;
        }
        break;
      }
      case 6:
        editor.SetText(in.ConsumeRandomLengthString(64));
        break;
      case 7:
        editor.InsertText(in.ConsumeRandomLengthString(32));
        break;
      case 8:
        switch (in.ConsumeIntegralInRange<int>(0, 6)) {
          case 0: editor.SelectWord(); break;
          case 1: editor.SelectLine(); break;
          case 2: editor.SelectAll(); break;
          case 3: editor.MoveCaretToLineStart(); break;
          case 4: editor.MoveCaretToLineEnd(); break;
          case 5: editor.ResetCaret(); break;
          default: editor.DeleteSelection(); break;
        }
        break;
      case 9:
        editor.SetScrollOffset(in.ConsumeIntegralInRange<int>(-500, 50), in.ConsumeIntegralInRange<int>(-500, 50));
        break;
      case 10:
        if (in.ConsumeBool()) {
          editor.SetLayoutSize(in.ConsumeIntegralInRange<int>(-5, 300), in.ConsumeIntegralInRange<int>(-5, 100));
        } else {
          editor.SetWordWrap(!editor.GetWordWrap());
        }
        break;
      case 11: {
        const RectF caret = editor.GetCaretRect();
        const TextBox selection = editor.GetSelectionRect();
        Check(!(caret.right < caret.left) && !(selection.width < 0));
        const std::string selected = editor.GetSelectedText();
        Check(editor.HasSelection() || selected.empty());
        break;
      }
      default:
        editor.Render();
        break;
    }
    const std::u16string& text = editor.GetWideText();
    CheckPosition(text, editor.GetCaretPosition());
    CheckPosition(text, editor.GetSelectionAnchor());
  }
  return 0;
}
