// The main window's keyboard shortcuts against a recording set of commands: every row of the Ctrl, Shift
// and plain tables runs its command once with the stated answer; what a focused control keeps for itself;
// Escape; F1; and the clipboard's text on its way to the shader compiler.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "Application/KeyDispatch.h"
#include "QelGraphics/Display/Event.h"

namespace dravolith {
namespace {

// Each test sets this recorder's public fields to stand for the window's state, hands a KeyPress
// to DispatchMainWindowKey, then compares both the returned answer and the recorded calls. A
// command appends its own name, so a missing, repeated, wrong or misordered command makes the
// vectors differ. Calls pile up until a test clears them, which matters wherever one recorder
// takes several presses.
class RecordingCommands : public MainWindowCommands {
 public:
  void CancelPassInputSelection() override { calls.push_back("CancelPassInputSelection"); }
  void ZoomIn() override { calls.push_back("ZoomIn"); }
  void ZoomOut() override { calls.push_back("ZoomOut"); }
  // The text goes into its own field, so the entry in calls stays a fixed name whatever the
  // clipboard held, and the bytes can be compared separately.
  void LoadRawDynamicShaderFromText(const std::string& text) override {
    calls.push_back("LoadRawDynamicShaderFromText");
    shader_text = text;
  }
  void ExportCurrentImageAsTga() override { calls.push_back("ExportCurrentImageAsTga"); }
  void CloseCurrentImage() override { calls.push_back("CloseCurrentImage"); }
  void SelectPreviousImage() override { calls.push_back("SelectPreviousImage"); }
  void SelectNextImage() override { calls.push_back("SelectNextImage"); }
  void SelectFirstImage() override { calls.push_back("SelectFirstImage"); }
  void SelectLastImage() override { calls.push_back("SelectLastImage"); }
  void NextMipLevel() override { calls.push_back("NextMipLevel"); }
  void PreviousMipLevel() override { calls.push_back("PreviousMipLevel"); }
  void NextLayer() override { calls.push_back("NextLayer"); }
  void PreviousLayer() override { calls.push_back("PreviousLayer"); }
  void CycleViewMode() override { calls.push_back("CycleViewMode"); }
  void ShowAllChannels() override { calls.push_back("ShowAllChannels"); }
  void ShowRedChannel() override { calls.push_back("ShowRedChannel"); }
  void ShowGreenChannel() override { calls.push_back("ShowGreenChannel"); }
  void ShowBlueChannel() override { calls.push_back("ShowBlueChannel"); }
  void ShowAlphaChannel() override { calls.push_back("ShowAlphaChannel"); }
  void ToggleLinearFiltering() override { calls.push_back("ToggleLinearFiltering"); }
  void FitImageToCanvas() override { calls.push_back("FitImageToCanvas"); }
  void ShowImageActualSize() override { calls.push_back("ShowImageActualSize"); }
  void TogglePixelGrid() override { calls.push_back("TogglePixelGrid"); }
  void ShowOpenFileDialog() override { calls.push_back("ShowOpenFileDialog"); }
  // The attempt is recorded before the result is returned, so a toggle that reports false still
  // leaves its entry in calls.
  bool ToggleToolBar() override {
    calls.push_back("ToggleToolBar");
    return bars_toggle;
  }
  bool ToggleStatusBar() override {
    calls.push_back("ToggleStatusBar");
    return bars_toggle;
  }
  // Asking for visibility records nothing. If it did, the Escape cases that expect an empty list
  // would fail just because the dispatcher had looked.
  bool IsMessagePopupVisible() override { return popup_visible; }
  void HideMessagePopup() override { calls.push_back("HideMessagePopup"); }
  bool IsFormatConversionVisible() override { return conversion_visible; }
  void HideFormatConversion() override { calls.push_back("HideFormatConversion"); }
  // The message is joined to the name with one space, so a test can match the start of the entry
  // and leave the rest of the wording open.
  void ShowMessage(const std::string& text) override { calls.push_back("ShowMessage " + text); }
  void SignalHelpEvent() override { calls.push_back("SignalHelpEvent"); }
  std::string ReadClipboardText() override { return clipboard; }

  std::vector<std::string> calls;
  std::string shader_text, clipboard;
  bool popup_visible = false;
  bool conversion_visible = false;
  // True by default, so the Space rows of the table answer true; a test sets it to false to play a
  // bar that refuses.
  bool bars_toggle = true;
};

constexpr uint32_t kCtrl = qel::kKeyModifierControl, kShift = qel::kKeyModifierShift;

// Builds a key-down with no control in focus. The last member of KeyPress is left to its default,
// and tests that need focus write the whole KeyPress out instead.
KeyPress Press(uint32_t key, uint32_t modifiers = 0) { return {qel::QEL_KEYDOWN, key, modifiers, 0, false, false}; }

TEST(KeyDispatch, EveryRowRunsItsCommandOnceWithItsAnswer) {
  struct Row {
    uint32_t key, modifiers;
    const char* call;  // empty: none
    // Independent of call: key 112 runs SignalHelpEvent and still answers false.
    bool answer;
  };
  // One key code can appear under several modifiers. Key 38 gives NextLayer alone and NextMipLevel
  // with Shift, but nothing with Ctrl and Shift together: the press doesn't fall back to the Shift
  // row.
  const Row rows[] = {
      {109, kCtrl, "ZoomOut", true},
      {107, kCtrl, "ZoomIn", true},
      {79, kCtrl, "ShowOpenFileDialog", true},
      {83, kCtrl, "ExportCurrentImageAsTga", true},
      {115, kCtrl, "CloseCurrentImage", true},
      {37, kCtrl, "SelectPreviousImage", true},
      {39, kCtrl, "SelectNextImage", true},
      {32, kCtrl, "ToggleToolBar", true},
      {38, kCtrl | kShift, "", false},  // Ctrl wins, and Ctrl+Up is no shortcut
      {65, kCtrl, "", false},
      {38, kShift, "NextMipLevel", true},
      {40, kShift, "PreviousMipLevel", true},
      {39, kShift, "", false},
      {36, 0, "SelectFirstImage", true},
      {35, 0, "SelectLastImage", true},
      {13, 0, "CycleViewMode", true},
      {49, 0, "ShowAllChannels", true},
      {50, 0, "ShowRedChannel", true},
      {51, 0, "ShowGreenChannel", true},
      {52, 0, "ShowBlueChannel", true},
      {53, 0, "ShowAlphaChannel", true},
      {54, 0, "ToggleLinearFiltering", true},
      {55, 0, "FitImageToCanvas", true},
      {56, 0, "ShowImageActualSize", true},
      {57, 0, "TogglePixelGrid", true},
      {112, 0, "SignalHelpEvent", false},
      {32, 0, "ToggleStatusBar", true},
      {38, 0, "NextLayer", true},
      {40, 0, "PreviousLayer", true},
      {37, 0, "", false},   // Left and Right need Ctrl
      {97, 0, "", false},   // a numpad digit is no channel key
      {27, 0, "", false},   // Escape without a message on screen
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.key) + " with " + std::to_string(row.modifiers));
    RecordingCommands commands;
    EXPECT_EQ(DispatchMainWindowKey(commands, Press(row.key, row.modifiers)), row.answer);
    // An empty call has to become an empty vector. A vector holding one empty string has size 1
    // and would never equal a list with no calls.
    EXPECT_EQ(commands.calls, std::string(row.call).empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{row.call});
    // A release runs nothing.
    commands.calls.clear();
    // The recorder is reused, hence the clearing just before. Only the type differs from the
    // press, so a different result can only come from the key going up.
    KeyPress release = Press(row.key, row.modifiers);
    release.type = qel::QEL_KEYUP;
    EXPECT_FALSE(DispatchMainWindowKey(commands, release));
    EXPECT_TRUE(commands.calls.empty());
  }
}

TEST(KeyDispatch, BarsThatCannotToggleLeaveTheKeyAndEscapeHidesAStandingMessage) {
  RecordingCommands commands;
  commands.bars_toggle = false;
  EXPECT_FALSE(DispatchMainWindowKey(commands, Press(kKeySpace)));
  EXPECT_FALSE(DispatchMainWindowKey(commands, Press(kKeySpace, kCtrl)));
  // Both toggles were attempted, plain Space first, although both answers were false: the answer
  // follows the toggle's result, not the fact that a command ran.
  EXPECT_EQ(commands.calls, (std::vector<std::string>{"ToggleStatusBar", "ToggleToolBar"}));

  commands.calls.clear();
  commands.popup_visible = true;
  // With both on screen, one Escape hides just one of them, and the message comes first.
  commands.conversion_visible = true;
  EXPECT_TRUE(DispatchMainWindowKey(commands, Press(kKeyEscape)));
  EXPECT_EQ(commands.calls, std::vector<std::string>{"HideMessagePopup"});
}

TEST(KeyDispatch, EscapeHidesTheConversionWindowWhenNoMessageStands) {
  // (popup, conversion window) visible -> what Escape hides; nothing visible leaves the key.
  const std::tuple<bool, bool, bool, std::vector<std::string>> cases[] = {
      {false, true, true, {"HideFormatConversion"}},
      {true, true, true, {"HideMessagePopup"}},
      {false, false, false, {}},
  };
  for (const auto& [popup, conversion, consumed, calls] : cases) {
    RecordingCommands commands;
    commands.popup_visible = popup;
    commands.conversion_visible = conversion;
    EXPECT_EQ(DispatchMainWindowKey(commands, Press(kKeyEscape)), consumed);
    EXPECT_EQ(commands.calls, calls);
  }
}

TEST(KeyDispatch, AFocusedControlKeepsItsNavigationAndEscapeClearsTheFocusFirst) {
  struct Case {
    const char* name;
    // Written out in full because the flags decide the outcome: the fifth member says whether a
    // control has focus, the sixth whether it navigates, and the seventh, where given, whether it
    // is editing text.
    KeyPress press;
    bool answer;
    std::vector<std::string> calls;
  };
  // Escape differs from the table keys here. With a control in focus, both its press and its
  // release run CancelPassInputSelection, and both answer false; without focus the release does
  // nothing.
  const Case cases[] = {
      {"tab in a text input", {qel::QEL_KEYDOWN, 9, 0, 5, true, true}, false, {}},
      {"enter on a button", {qel::QEL_KEYDOWN, kKeyEnter, 0, 7, true, true}, false, {}},
      {"up in a text input", {qel::QEL_KEYDOWN, kKeyUp, 0, 1, true, true}, false, {}},
      // A focused view that does not navigate leaves the keys to the tables.
      {"up on a canvas", {qel::QEL_KEYDOWN, kKeyUp, 0, 1, true, false}, true, {"NextLayer"}},
      {"a digit beside a field that does not edit", {qel::QEL_KEYDOWN, 50, 0, 0, true, true}, true, {"ShowRedChannel"}},
      // What a field types, pastes or moves its caret with is the field's alone.
      {"a digit typed into a field", {qel::QEL_KEYDOWN, 50, 0, 0, true, true, true}, false, {}},
      {"ctrl+v into a field", {qel::QEL_KEYDOWN, kKeyV, kCtrl, 0, true, true, true}, false, {}},
      {"ctrl+o beside a field", {qel::QEL_KEYDOWN, kKeyO, kCtrl, 0, true, true, false}, true, {"ShowOpenFileDialog"}},
      {"escape pressed", {qel::QEL_KEYDOWN, kKeyEscape, 0, 0, true, true}, false, {"CancelPassInputSelection"}},
      {"escape released", {qel::QEL_KEYUP, kKeyEscape, 0, 0, true, false}, false, {"CancelPassInputSelection"}},
      {"escape without focus", {qel::QEL_KEYUP, kKeyEscape, 0, 0, false, false}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCommands commands;
    EXPECT_EQ(DispatchMainWindowKey(commands, c.press), c.answer);
    EXPECT_EQ(commands.calls, c.calls);
  }
}

TEST(KeyDispatch, ClipboardTextReachesTheShaderCompilerWhole) {
  struct Case {
    const char* name;
    std::string clipboard;
    // compiled and refused are never both true. Both false is the empty clipboard, which runs no
    // command.
    bool compiled;
    bool refused;
  };
  // The length 16 is passed explicitly because a string built from the bare literal would end at
  // the NUL, after 11 bytes. The limit itself is still accepted; one byte more is refused.
  const Case cases[] = {
      {"empty", "", false, false},
      {"with a NUL and invalid UTF-8", std::string("pass main {\0 \xff\xfe}", 16), true, false},
      {"at the limit", std::string(kMaximumPastedShaderBytes, 'x'), true, false},
      {"over the limit", std::string(kMaximumPastedShaderBytes + 1, 'x'), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCommands commands;
    commands.clipboard = c.clipboard;
    // The key is consumed in every case, even when nothing is compiled.
    EXPECT_TRUE(DispatchMainWindowKey(commands, Press(kKeyV, kCtrl)));
    // std::string compares by length, so bytes lost after the NUL would show. For the empty and
    // refused cases the field must still be empty.
    EXPECT_EQ(commands.shader_text, c.compiled ? c.clipboard : std::string());
    EXPECT_EQ(commands.calls.size(), c.compiled || c.refused ? 1u : 0u);
    if (c.refused) {
      // Stops the test here if no call was recorded, since calls[0] on an empty vector is
      // undefined.
      ASSERT_EQ(commands.calls.size(), 1u);
      // rfind from position 0 can match only at the very start, so this is a prefix test. The
      // count is the limit plus one: 1048576 + 1 = 1048577.
      EXPECT_EQ(commands.calls[0].rfind("ShowMessage The clipboard holds 1048577 bytes", 0), 0u) << commands.calls[0];
    }
  }
}

}  // namespace
}  // namespace dravolith
