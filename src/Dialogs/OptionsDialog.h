#pragma once
// The Options dialog: six boolean settings on two tabs, "Application" and "Rendering". Every click writes
// its setting through the settings store at once (which rewrites the whole file) and asks the canvas to
// redraw; a setting that could not be saved still holds for the run, and the main window says so.
#include <span>

#include "Dialogs/DialogFrame.h"

namespace qel {
class AbstractButton;
class TabView;
}  // namespace qel

namespace dravolith {

struct OptionControl {
  const char* tab;
  const char* label;
  bool radio;
  const char* section;
  const char* key;
  // For a radio button, the value its click writes; a check box writes its state.
  bool radio_value;
};

// The controls in the order shown.
std::span<const OptionControl> GetOptionControls();

// The popup's text when a change could not be written to the settings file.
inline constexpr const char* kSettingsNotSavedMessage =
    "The setting could not be saved to the settings file; it holds until the viewer ends.";

class OptionsDialogView : public DialogView {
 public:
  OptionsDialogView(ImageController* caller, std::shared_ptr<DialogLink> link);
  ~OptionsDialogView() override;

  qel::TabView* GetTabView() const { return tabs_; }
  // The control of GetOptionControls()[index]; null for an index out of range.
  qel::AbstractButton* GetControl(size_t index) const;

 private:
  void OnClicked(size_t index);

  qel::TabView* tabs_ = nullptr;
  std::vector<qel::AbstractButton*> controls_;
  struct Group;
  std::unique_ptr<Group> group_;
};

class OptionsDialog : public DialogFrame {
 public:
  explicit OptionsDialog(ImageController* caller);
};

}  // namespace dravolith
