#pragma once
// The texture conversion window: format, filter and options, kept as named presets, and "Convert!" for the
// current image. The only dialog that is not modal: the main window stays usable while it is open, and
// Escape there hides it. Conversions run on a worker; the status line under "Convert!" shows each one's
// outcome.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Conversion/ConversionJob.h"
#include "Conversion/ConversionPreset.h"
#include "Dialogs/DialogFrame.h"

namespace qel {
class Button;
class CheckBox;
class ComboBox;
class Frame;
class FolderSelectorView;
class HLayout;
class RadioButton;
class RadioButtonGroup;
class StaticTextLine;
class TextInput;
}  // namespace qel

namespace dravolith {

inline constexpr const char* kFormatConversionTitle = "DDS Conversion";

// Where presets are kept: the user data folder's "Preset"; empty when there is none.
std::string GetConversionPresetFolder();

class FormatConversionDialogView : public DialogView {
 public:
  FormatConversionDialogView(ImageController* caller, std::shared_ptr<DialogLink> link, std::string preset_folder);
  ~FormatConversionDialogView() override;

  // The controls' present options (the item fields left empty).
  ConversionJobInput ReadControls() const;
  // Sets every control from the options; a format or filter of -1 leaves its combo box without a choice.
  void ApplyToControls(const ConversionJobInput& options);

  // Handlers, public so that tests and the benchmark drive them as a click would.
  void OnPresetSelected();
  void OnNewPreset();
  void OnSavePreset();
  void OnDeletePreset();
  void OnPresetNameAccepted();
  void OnPresetNameCancelled();
  void OnConvert();
  // On the window's thread: the job's outcome into the status line.
  void ShowOutcome(const ConversionJobOutcome& outcome);

  ConversionPresetStore& GetStore() { return *store_; }
  bool IsBuilt() const { return built_; }
  int GetFormatIndex() const { return format_index_; }
  int GetFilterIndex() const { return filter_index_; }
  // The key of the chosen preset; empty when none is chosen.
  std::string GetSelectedPresetKey() const;
  // Jobs started and not yet reported.
  int GetRunningJobs() const { return running_jobs_; }

  qel::ComboBox* GetPresetCombo() const { return preset_combo_; }
  qel::ComboBox* GetFormatCombo() const { return format_combo_; }
  qel::ComboBox* GetFilterCombo() const { return filter_combo_; }
  qel::Button* GetConvertButton() const { return convert_; }
  qel::StaticTextLine* GetStatusLine() const { return status_; }
  qel::Frame* GetPrompt() const;
  qel::TextInput* GetPromptInput() const;
  qel::StaticTextLine* GetPromptError() const { return prompt_error_; }
  qel::TextInput* GetMipInput() const { return mip_input_; }
  qel::TextInput* GetPrefixInput() const { return prefix_input_; }
  qel::TextInput* GetSuffixInput() const { return suffix_input_; }
  qel::FolderSelectorView* GetFolderSelector() const { return folder_; }
  qel::RadioButton* GetSrgbButton(ConversionSrgbMode mode) const { return srgb_[static_cast<size_t>(mode)]; }
  qel::RadioButton* GetAddressButton(ConversionAddressMode mode) const { return address_[static_cast<size_t>(mode)]; }
  enum CheckBoxIndex { kHorizontalFlip, kVerticalFlip, kPremultipliedAlpha, kSeparateAlpha, kDx10Header, kUseGpu,
                       kPreserveExisting, kCheckBoxCount };
  qel::CheckBox* GetCheckBox(CheckBoxIndex index) const { return checks_[index]; }

 private:
  void BuildView();
  void BuildOptionsColumn(qel::VLayout* column);
  void BuildOutputColumn(qel::VLayout* column);
  void BuildPresetNamePrompt();
  void MakePresetCombo();
  void AddPresetItem(const ConversionPresetEntry& entry);
  void ShowPrompt(bool take_focus);
  void HidePrompt();
  void LoadPresetFile(const std::string& key);

  std::unique_ptr<ConversionPresetStore> store_;
  bool controls_ready_ = false;
  bool built_ = false;
  int format_index_ = 0;
  int filter_index_ = 0;
  int running_jobs_ = 0;
  Json::Value current_preset_;

  qel::HLayout* preset_slot_ = nullptr;
  qel::ComboBox* preset_combo_ = nullptr;
  std::vector<ConversionPresetEntry> preset_items_;  // the combo box's items, in their order
  qel::ComboBox* format_combo_ = nullptr;
  qel::ComboBox* filter_combo_ = nullptr;
  qel::Button* save_ = nullptr;
  qel::Button* delete_ = nullptr;
  qel::Button* new_preset_ = nullptr;
  qel::Button* convert_ = nullptr;
  qel::StaticTextLine* status_ = nullptr;
  qel::StaticTextLine* prompt_error_ = nullptr;
  qel::TextInput* mip_input_ = nullptr;
  qel::TextInput* prefix_input_ = nullptr;
  qel::TextInput* suffix_input_ = nullptr;
  qel::FolderSelectorView* folder_ = nullptr;
  std::array<qel::RadioButton*, 4> srgb_{};
  std::array<qel::RadioButton*, 3> address_{};
  std::array<qel::CheckBox*, kCheckBoxCount> checks_{};
  struct Owned;
  std::unique_ptr<Owned> owned_;
};

class FormatConversionDialog : public DialogFrame {
 public:
  // An empty folder: GetConversionPresetFolder().
  explicit FormatConversionDialog(ImageController* caller, std::string preset_folder = {});
};

}  // namespace dravolith
