#pragma once
// The dialog that starts a new composition: its name and folder, an optional description and author, and
// whether it starts empty. It checks the name and that the folder holds no composition of that name yet,
// and hands the answers to the image controller, which makes the item and writes its folder.
#include <memory>
#include <string>

#include "Composition/CompositionFolder.h"
#include "Dialogs/DialogFrame.h"
#include "QelCore/FileDialogs.h"

namespace qel {
class Button;
class CheckBox;
class StaticTextLine;
class TextInputLineFramed;
}  // namespace qel

namespace dravolith {

inline constexpr const char* kSuggestedCompositionName = "VorrelCompositor";
inline constexpr const char* kInvalidNameStatus = "invalid file name.";
inline constexpr const char* kProjectExistsStatus = "another project is already exists in the folder";

// Whether "<folder>/<name>/" holds a composition file.
bool FolderHoldsComposition(const std::string& folder, const std::string& name);
// "VorrelCompositor<N>" for the first N whose folder in folder holds no composition file.
std::string SuggestCompositionName(const std::string& folder);

class CreateVorrelCompositorView : public DialogView {
 public:
  CreateVorrelCompositorView(ImageController* caller, std::shared_ptr<DialogLink> link);
  ~CreateVorrelCompositorView() override;

  // The folder picker's folder and the first free name, with "Ok" enabled.
  void Suggest();
  void OnNameEdited();
  void OnFolderEdited();
  void OnBrowse();
  void OnOk();
  void OnCancel();

  qel::TextInputLineFramed* GetNameField() const { return name_; }
  qel::TextInputLineFramed* GetFolderField() const { return folder_; }
  qel::TextInputLineFramed* GetDescriptionField() const { return description_; }
  qel::TextInputLineFramed* GetAuthorField() const { return author_; }
  qel::CheckBox* GetEmptyBox() const { return empty_; }
  qel::Button* GetOkButton() const { return ok_; }
  qel::StaticTextLine* GetStatusLine() const { return status_; }
  qel::FileDialog& GetFolderPicker() { return picker_; }

 private:
  void SetStatus(const std::string& text);
  void ClearFields();

  qel::TextInputLineFramed* name_ = nullptr;
  qel::TextInputLineFramed* folder_ = nullptr;
  qel::TextInputLineFramed* description_ = nullptr;
  qel::TextInputLineFramed* author_ = nullptr;
  qel::StaticTextLine* status_ = nullptr;
  qel::CheckBox* empty_ = nullptr;
  qel::Button* browse_ = nullptr;
  qel::Button* ok_ = nullptr;
  qel::Button* cancel_ = nullptr;
  std::string last_folder_;
  qel::FileDialog picker_{qel::FileDialog::kKindFolderPicker};
};

class CreateVorrelCompositorDialog : public DialogFrame {
 public:
  static constexpr size_t kCancelEvent = 0;
  static constexpr size_t kOkEvent = 1;

  explicit CreateVorrelCompositorDialog(ImageController* caller);
  // Shows the window; shown again, it suggests a fresh name.
  void Show();
};

}  // namespace dravolith
