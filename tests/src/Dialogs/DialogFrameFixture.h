#pragma once
// Dialog frames owned by a window thread that stands in for the main window: the frame is made, shown,
// hidden and destroyed on that thread, the dialog's window is found and driven through X, and code runs
// on the dialog's own thread through the frame.
#include <gtest/gtest.h>
// Before Xlib, whose Bool macro would break the store's value types.
#include "Settings/DravolithConfig.h"
#include <X11/Xlib.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Dialogs/AboutDialog.h"
#include "Dialogs/CreateVorrelCompositorDialog.h"
#include "Dialogs/DialogFrame.h"
#include "Dialogs/HelpDialog.h"
#include "Dialogs/OptionsDialog.h"
#include "Documents/ImageController.h"
#include "Qel/Threads/ThreadEvent.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Windows/ChildWindowLauncher.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelPlatform/Window.h"
#include "support/SettingsHome.h"
#include "support/TestWindow.h"
#include "support/WindowThreadHarness.h"
#include "support/XTestInput.h"

namespace dravolith::test {

// The settings store of these tests lives in a scratch folder.
[[maybe_unused]] inline const auto* const kDialogSettingsHome =
    ::testing::AddGlobalTestEnvironment(new qel::test::SettingsHome);

// Keeps the messages the dialogs hand to the main window.
class MessageRecordingController : public ImageController {
 public:
  void ShowMessage(const std::string& text) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(text);
  }
  std::vector<std::string> Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

enum class DialogKind { kAbout, kHelp, kOptions, kCreateCompositor };

class DialogOwner {
 public:
  static constexpr int kOwnerX = 100, kOwnerY = 50, kOwnerWidth = 900, kOwnerHeight = 800;

  DialogOwner() : harness_({.title = "dialog owner", .width = kOwnerWidth, .height = kOwnerHeight}) {
    if (!harness_.ok() || !input_.ok()) return;
    harness_.Call([this] {
      main_thread_ = std::this_thread::get_id();
      controller_ = std::make_unique<MessageRecordingController>();
      harness_.thread()->GetGraphicsDisplay()->SetWindowPosition(kOwnerX, kOwnerY);
    });
    int x = 0, y = 0, width = 0, height = 0;
    ready_ = qel::test::WaitFor([&] {
      return qel::test::FindShownWindow(input_.display(), "dialog owner", &x, &y, &width, &height) &&
             x == kOwnerX && y == kOwnerY;
    });
  }
  ~DialogOwner() {
    harness_.Call([this] {
      frame_.reset();
      controller_.reset();
    });
  }

  bool ok() const { return ready_; }
  qel::test::WindowThreadHarness& harness() { return harness_; }
  qel::test::XTestInput& input() { return input_; }
  Display* display() { return input_.display(); }
  std::thread::id main_thread() const { return main_thread_; }
  MessageRecordingController* controller() const { return controller_.get(); }
  DialogFrame* frame() const { return frame_.get(); }

  // Makes the frame on the owner's thread; its events' firings are counted with the thread they ran on.
  void Make(DialogKind kind) {
    harness_.Call([this, kind] {
      switch (kind) {
        case DialogKind::kAbout: frame_ = std::make_unique<AboutDialog>(controller_.get()); break;
        case DialogKind::kHelp: frame_ = std::make_unique<HelpDialog>(controller_.get()); break;
        case DialogKind::kOptions: frame_ = std::make_unique<OptionsDialog>(controller_.get()); break;
        case DialogKind::kCreateCompositor:
          frame_ = std::make_unique<CreateVorrelCompositorDialog>(controller_.get());
          break;
      }
      frame_->GetEvent(0)->fired.connect([this](void*) {
        if (std::this_thread::get_id() != main_thread_) off_main_thread_ = true;
        ++cancels_;
      });
    });
  }
  // Makes a frame of another kind on the owner's thread, with the owner's controller.
  void MakeWith(std::function<std::unique_ptr<DialogFrame>(ImageController*)> make) {
    harness_.Call([&] { frame_ = make(controller_.get()); });
  }
  void Show() {
    harness_.Call([this] { frame_->Show(); });
  }
  bool OwnerEnabled() {
    return qel::platform::IsWindowEnabled(harness_.thread()->GetGraphicsDisplay()->GetWindowHandle());
  }
  size_t ChildCount() {
    size_t count = 0;
    harness_.Call([&] { count = harness_.thread()->GetChildren().size(); });
    return count;
  }

  // Runs fn on the dialog's thread and waits for it; false when it did not run.
  bool OnDialog(std::function<void(DialogView&)> fn) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> future = done->get_future();
    if (!frame_->PostToDialog([fn = std::move(fn), done](DialogView& view) {
          fn(view);
          done->set_value();
        })) {
      return false;
    }
    return future.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  }
  // Waits until the dialog's window thread has nothing left to do.
  bool WaitForIdle() {
    return qel::test::WaitForIdle(*frame_->GetWindowThread(), [this](std::function<void()> fn) {
      return OnDialog([fn = std::move(fn)](DialogView&) { fn(); });
    });
  }
  // Waits for the view; true once it exists.
  bool WaitForView() {
    return qel::test::WaitFor([&] { return OnDialog([](DialogView&) {}); });
  }

  bool Shown(const std::string& title, int* x, int* y, int* width, int* height) {
    return qel::test::WaitFor([&] { return qel::test::FindShownWindow(display(), title, x, y, width, height); });
  }
  bool Hidden(const std::string& title) {
    int x, y, w, h;
    return qel::test::WaitFor([&] { return !qel::test::FindShownWindow(display(), title, &x, &y, &w, &h); });
  }
  // Gives the dialog's window the keyboard and taps the key there.
  void TapIn(const std::string& title, KeySym key) {
    input_.Focus(qel::test::FindWindowByTitle(display(), title));
    input_.Tap(key);
  }

  std::atomic<int> cancels_{0};
  std::atomic<bool> off_main_thread_{false};

 private:
  qel::test::WindowThreadHarness harness_;
  qel::test::XTestInput input_;
  bool ready_ = false;
  std::thread::id main_thread_;
  std::unique_ptr<MessageRecordingController> controller_;
  std::unique_ptr<DialogFrame> frame_;
};

}  // namespace dravolith::test
