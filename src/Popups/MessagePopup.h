#pragma once
// A short message shown for two seconds in a 400 x 200 floating window centred in the main window, with a
// thin bar that fills while the message stands, then faded out over 250 ms. Showing again restarts the
// cycle with the new text. Everything runs on the window thread that made the popup: a call from any other
// thread is refused, so a worker hands its message to that thread first.
#include <memory>
#include <string>

#include <sigc++/trackable.h>

#include "Qel/Animations/Animation.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelCore/Object.h"

namespace qel {
class Frame;
class StaticTextBox;
class WindowThread;
struct Geometry;
}  // namespace qel

namespace dravolith {

class ImageController;
class MessageTimeoutProgressBar;

class MessagePopup : public sigc::trackable {
 public:
  static constexpr int32_t kWidth = 400;
  static constexpr int32_t kHeight = 200;
  static constexpr int32_t kShowMs = 2000;
  static constexpr int32_t kProgressPeriodMs = 16;
  static constexpr int32_t kFadeMs = 250;
  // The message's font size, and the smallest it is made to fit the popup.
  static constexpr int32_t kFontPixels = 24;
  static constexpr int32_t kSmallestFontPixels = 8;

  // Hidden until shown; its text and bar are made when first shown or asked for. The controller is kept for
  // the application; the popup does not use it.
  explicit MessagePopup(ImageController* controller);
  ~MessagePopup();
  MessagePopup(const MessagePopup&) = delete;
  MessagePopup& operator=(const MessagePopup&) = delete;

  // Every line of the message is shown, wrapped at word boundaries and made smaller until it fits; a line feed
  // starts a new line.
  void Show(const std::string& message);
  // At once: the frame hidden, the fade stopped, both timers removed.
  void Hide();
  bool IsVisible() const;

  qel::Frame* GetFrame() const { return frame_.Get(); }
  // Make the popup's contents on the first call.
  qel::StaticTextBox* GetLabel();
  MessageTimeoutProgressBar* GetBar();
  // Whether the contents were made; makes nothing.
  bool HasContents() const { return label_ != nullptr; }
  float GetOpacity() const { return opacity_; }
  ImageController* GetController() const { return controller_; }

 private:
  // On the thread that made the popup; logs and answers false elsewhere.
  bool IsOwnerThread(const char* method) const;
  void MakeContents();
  void OnGeometryRequested(int window_width, int window_height, qel::Geometry& geometry, void* user_data);
  void OnProgressTick(void* user_data);
  void OnHideTimerTick(void* user_data);
  void OnFadeValue(const float& value);
  void OnFadeFinished();
  void SetOpacity(float opacity);
  void StopCycle();

  qel::ObjectRef<qel::Frame> frame_;
  qel::StaticTextBox* label_ = nullptr;
  MessageTimeoutProgressBar* bar_ = nullptr;
  std::unique_ptr<qel::AnimationType<float>> fade_;
  float opacity_ = 1.0f;
  ImageController* controller_ = nullptr;
  qel::WindowThread* owner_thread_ = nullptr;
  std::unique_ptr<qel::TimerFunctor> hide_functor_;
  qel::TimerHandle hide_timer_;
  std::unique_ptr<qel::TimerFunctor> progress_functor_;
  qel::TimerHandle progress_timer_;
};

}  // namespace dravolith
