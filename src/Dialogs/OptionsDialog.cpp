#include "Dialogs/OptionsDialog.h"

namespace dravolith {

OptionsDialog::OptionsDialog(ImageController* controller) : MessageBoxDialog(controller, "Preferences") {}

std::string OptionsDialog::GetText() const { return "The options dialog is not built yet."; }

}  // namespace dravolith
