#include "Dialogs/MessageBoxDialog.h"

#include "QelCore/OutputDevice.h"

namespace dravolith {

MessageBoxDialog::MessageBoxDialog(ImageController* controller, std::string caption)
    : controller_(controller), caption_(std::move(caption)) {}

MessageBoxDialog::~MessageBoxDialog() { Join(); }

bool MessageBoxDialog::Show() {
  if (shown_) return false;
  Join();
  shown_ = true;
  thread_ = std::thread([this, text = GetText()] {
    // Information icon, OK only, modal to nothing: the main window stays usable.
    qel::ShowMessageBox(nullptr, caption_.c_str(), 0, 2, 0, "%s", text.c_str());
    shown_ = false;
  });
  return true;
}

void MessageBoxDialog::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace dravolith
