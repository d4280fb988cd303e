#include "Dialogs/AboutDialog.h"

#include "VersionInfo.h"

namespace dravolith {

AboutDialog::AboutDialog(ImageController* controller) : MessageBoxDialog(controller, "About") {}

std::string AboutDialog::GetText() const {
  return std::string(kProductName) + " " + kProductVersion + "\nA GPU image and texture viewer for graphics developers.";
}

}  // namespace dravolith
