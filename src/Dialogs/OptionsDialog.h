#pragma once
// The options dialog; until it is built, a box that says so.
#include "Dialogs/MessageBoxDialog.h"

namespace dravolith {

class OptionsDialog : public MessageBoxDialog {
 public:
  explicit OptionsDialog(ImageController* controller);
  std::string GetText() const override;
};

}  // namespace dravolith
