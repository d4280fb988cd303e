#pragma once
// The keyboard shortcuts of the main window: which key, with which modifiers, runs which command, and
// whether the key is consumed. The commands are reached through an interface, so that the table can be
// driven without a window.
#include <cstdint>
#include <string>

namespace dravolith {

// What the keys of the main window reach: the controller's commands and a few of the application's.
class MainWindowCommands {
 public:
  virtual ~MainWindowCommands() = default;

  // Controller.
  virtual void CancelPassInputSelection() = 0;
  virtual void ZoomIn() = 0;
  virtual void ZoomOut() = 0;
  virtual void LoadRawDynamicShaderFromText(const std::string& text) = 0;
  virtual void ExportCurrentImageAsTga() = 0;
  virtual void CloseCurrentImage() = 0;
  virtual void SelectPreviousImage() = 0;
  virtual void SelectNextImage() = 0;
  virtual void SelectFirstImage() = 0;
  virtual void SelectLastImage() = 0;
  virtual void NextMipLevel() = 0;
  virtual void PreviousMipLevel() = 0;
  virtual void NextLayer() = 0;
  virtual void PreviousLayer() = 0;
  virtual void CycleViewMode() = 0;
  virtual void ShowAllChannels() = 0;
  virtual void ShowRedChannel() = 0;
  virtual void ShowGreenChannel() = 0;
  virtual void ShowBlueChannel() = 0;
  virtual void ShowAlphaChannel() = 0;
  virtual void ToggleLinearFiltering() = 0;
  virtual void FitImageToCanvas() = 0;
  virtual void ShowImageActualSize() = 0;
  virtual void TogglePixelGrid() = 0;
  // Application.
  virtual void ShowOpenFileDialog() = 0;
  // False when the bar does not exist or another bar or the panel is sliding.
  virtual bool ToggleToolBar() = 0;
  virtual bool ToggleStatusBar() = 0;
  virtual bool IsMessagePopupVisible() = 0;
  virtual void HideMessagePopup() = 0;
  // The conversion window, the one dialog that leaves the main window usable.
  virtual bool IsFormatConversionVisible() = 0;
  virtual void HideFormatConversion() = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void SignalHelpEvent() = 0;
  virtual std::string ReadClipboardText() = 0;
};

// Platform virtual-key codes of the keys in the tables.
enum KeyCode : uint32_t {
  kKeyEnter = 13,
  kKeyEscape = 27,
  kKeySpace = 32,
  kKeyEnd = 35,
  kKeyHome = 36,
  kKeyLeft = 37,
  kKeyUp = 38,
  kKeyRight = 39,
  kKeyDown = 40,
  kKeyDigit1 = 49,
  kKeyDigit9 = 57,
  kKeyO = 79,
  kKeyS = 83,
  kKeyV = 86,
  kKeyNumpadPlus = 107,
  kKeyNumpadMinus = 109,
  kKeyF1 = 112,
  kKeyF4 = 115,
};

struct KeyPress {
  uint32_t type = 0;  // 7 pressed, 8 released
  uint32_t key = 0;
  uint32_t modifiers = 0;
  int32_t direction = 0;  // the compositor's navigation direction; 0 none
  bool has_focus = false;        // an area holds the key focus
  bool focus_navigates = false;  // and it is a text input or a button, which navigate by themselves
  bool focus_takes_key = false;  // and it is a text field that edits with this key
};

// Shader text from the clipboard larger than this is refused.
inline constexpr size_t kMaximumPastedShaderBytes = size_t(1) << 20;

// Runs the key's command; true when the key is consumed.
bool DispatchMainWindowKey(MainWindowCommands& commands, const KeyPress& press);

}  // namespace dravolith
