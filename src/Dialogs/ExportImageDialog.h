#pragma once
// The export dialog; until it is built, a box that says so.
#include "Dialogs/MessageBoxDialog.h"

namespace dravolith {

class ExportImageDialog : public MessageBoxDialog {
 public:
  explicit ExportImageDialog(ImageController* controller);
  std::string GetText() const override;
};

}  // namespace dravolith
