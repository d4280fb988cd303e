#include "Dialogs/ExportImageDialog.h"

namespace dravolith {

ExportImageDialog::ExportImageDialog(ImageController* controller) : MessageBoxDialog(controller, "Export") {}

std::string ExportImageDialog::GetText() const { return "The export dialog is not built yet."; }

}  // namespace dravolith
