#pragma once
// The Help dialog: the keyboard shortcuts of the main window.
#include "Dialogs/MessageBoxDialog.h"

namespace dravolith {

class HelpDialog : public MessageBoxDialog {
 public:
  explicit HelpDialog(ImageController* controller);
  std::string GetText() const override;
};

}  // namespace dravolith
