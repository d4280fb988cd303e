#pragma once
// What the dialogs of the main window share until each has a window of its own: Show puts up a message
// box on a thread of the dialog's, so that the main window keeps drawing while it stands; a second Show
// while the box stands does nothing. The destructor waits for a box still standing.
#include <atomic>
#include <string>
#include <thread>

namespace dravolith {

class ImageController;

class MessageBoxDialog {
 public:
  MessageBoxDialog(ImageController* controller, std::string caption);
  virtual ~MessageBoxDialog();
  MessageBoxDialog(const MessageBoxDialog&) = delete;
  MessageBoxDialog& operator=(const MessageBoxDialog&) = delete;

  // False when the box of an earlier Show still stands.
  bool Show();
  bool IsShown() const { return shown_; }
  // Waits until the box is closed.
  void Join();
  ImageController* GetController() const { return controller_; }
  virtual std::string GetText() const = 0;
  const std::string& GetCaption() const { return caption_; }

 private:
  ImageController* controller_;
  std::string caption_;
  std::thread thread_;
  std::atomic<bool> shown_{false};
};

}  // namespace dravolith
