#pragma once
// The About dialog: the product's name and version.
#include "Dialogs/MessageBoxDialog.h"

namespace dravolith {

class AboutDialog : public MessageBoxDialog {
 public:
  explicit AboutDialog(ImageController* controller);
  std::string GetText() const override;
};

}  // namespace dravolith
