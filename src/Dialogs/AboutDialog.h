#pragma once
// The About dialog: the product's name and version from the program's version record, the maker's web
// address and a copyright line. Modal, centred over the main window whenever it is shown.
#include <string>

#include "Dialogs/DialogFrame.h"

namespace qel {
class StaticTextBox;
}  // namespace qel

namespace dravolith {

// "<product name> <product version>", then the two fixed lines, joined by line feeds.
std::string GetAboutText();

class AboutDialogView : public DialogView {
 public:
  AboutDialogView(ImageController* caller, std::shared_ptr<DialogLink> link);
  ~AboutDialogView() override;

  qel::StaticTextBox* GetTextBox() const { return text_; }

 private:
  qel::StaticTextBox* text_ = nullptr;
};

class AboutDialog : public DialogFrame {
 public:
  explicit AboutDialog(ImageController* caller);
};

}  // namespace dravolith
