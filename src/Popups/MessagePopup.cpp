/*
 * Runs a message through one cycle: Show sets the text and starts two timers, a periodic one that
 * moves the bar and a one-shot one that starts the fade, and the end of the fade hides the frame.
 * Show, Hide and the end of the fade all go through StopCycle, so the timers of one message do not
 * run on into the next. The label and the bar are made together, by the first Show or the first
 * request for either.
 */
#include "Popups/MessagePopup.h"

#include "Popups/MessageTimeoutProgressBar.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Text/StaticTextBox.h"
#include "Qel/Text/TextEngine.h"
#include "Qel/Text/TextFit.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/OutputDevice.h"

namespace dravolith {

using namespace qel;

// Wires the signals but starts nothing; the timers wait for Show. The window thread current here
// is the one from which Show and Hide are accepted.
MessagePopup::MessagePopup(ImageController* controller)
    : controller_(controller), owner_thread_(GetCurrentWindowThread()) {
  frame_ = ObjectRef<Frame>::Adopt(new Frame(std::string(), __FILE__, __LINE__));
  frame_->Hide();
  frame_->SetBackgroundColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
  frame_->geometry_request.connect(sigc::mem_fun(*this, &MessagePopup::OnGeometryRequested));
  frame_->SetUserData(this);

  fade_ = std::make_unique<AnimationType<float>>();
  fade_->SetEasingType(EASING_LINEAR);
  fade_->updated.connect(sigc::mem_fun(*this, &MessagePopup::OnFadeValue));
  fade_->finished.connect(sigc::mem_fun(*this, &MessagePopup::OnFadeFinished));

  hide_functor_ = std::make_unique<TimerFunctor>();
  hide_functor_->tick.connect(sigc::mem_fun(*this, &MessagePopup::OnHideTimerTick));
  progress_functor_ = std::make_unique<TimerFunctor>();
  progress_functor_->tick.connect(sigc::mem_fun(*this, &MessagePopup::OnProgressTick));
}

void MessagePopup::MakeContents() {
  // label_ stands for the whole contents, since bar_ and the layouts are made in the same call.
  if (label_) return;
  label_ = new StaticTextBox("", __FILE__, __LINE__);
  label_->SetFontSize(kFontPixels);
  label_->SetTextPlacement(StaticText::kPlaceRight);
  label_->SetTextAlignmentCenter();
  label_->SetParagraphAlignmentCenter();

  bar_ = new MessageTimeoutProgressBar(__FILE__, __LINE__);
  // Show takes these 2 pixels off the height it fits the text in, 200 - 2 = 198, so both change
  // together.
  bar_->SetFixedHeight(2);

  auto* row = new HLayout();
  row->AppendView(label_, 1, MINOR_POSITION_CENTER, MINOR_SIZE_FULL, 100.0f);
  row->SetSpaceBetweenChildren(0);
  row->SetContentStacking(STACK_CENTER);

  auto* column = new VLayout();
  column->AppendView(bar_, 1, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
  column->AppendLayout(row, 1, MINOR_POSITION_CENTER, MINOR_SIZE_FULL, 100.0f);

  auto* outer = new HLayout("OptionLayout");
  outer->AppendLayout(column, 1, MINOR_POSITION_CENTER, MINOR_SIZE_FULL, 100.0f);
  outer->SetHorizontalPadding(0);
  outer->SetContentStacking(STACK_CENTER);
  frame_->SetLayout(outer);
}

StaticTextBox* MessagePopup::GetLabel() {
  MakeContents();
  return label_;
}

MessageTimeoutProgressBar* MessagePopup::GetBar() {
  MakeContents();
  return bar_;
}

MessagePopup::~MessagePopup() {
  // No tick may reach a popup that is gone.
  RemoveTimer(hide_timer_);
  RemoveTimer(progress_timer_);
  hide_functor_.reset();
  progress_functor_.reset();
  fade_.reset();
  frame_.Release();
}

bool MessagePopup::IsOwnerThread(const char* method) const {
  // The null test refuses a popup made without a window thread; otherwise null would match null.
  if (owner_thread_ && GetCurrentWindowThread() == owner_thread_) return true;
  LogPrintf(0, "[MessagePopup::%s] Refused: called outside the window thread that made the popup.", method);
  return false;
}

bool MessagePopup::IsVisible() const { return frame_->IsVisible(); }

void MessagePopup::Show(const std::string& message) {
  if (!IsOwnerThread("Show")) return;
  MakeContents();
  label_->SetText(message);
  // A long message (several files that did not open) is made smaller until it fits, never cut.
  label_->SetFontSize(static_cast<int32_t>(
      FitTextInBox(message, label_->GetTextEngine()->GetFontName(), kFontPixels, kSmallestFontPixels, kWidth, kHeight - 2)
          .font_pixels));
  frame_->Show();
  // A hide tick left from a message shown at 0 ms would come at 2000 ms and fade one shown at 1500
  // ms after only 500 ms. The fade also has to stop before the opacity goes back to 1, or its next
  // step would overwrite it.
  StopCycle();
  SetOpacity(1.0f);
  bar_->SetFraction(0.0f);
  bar_->RequestRedraw();
  TimerHandler* timers = GetCurrentTimerHandler();
  timers->AddOneShotTimer(hide_timer_, kShowMs, hide_functor_.get(), this);
  timers->AddPeriodicTimer(progress_timer_, kProgressPeriodMs, kShowMs, progress_functor_.get(), this);
}

void MessagePopup::Hide() {
  if (!IsOwnerThread("Hide")) return;
  frame_->Hide();
  StopCycle();
}

void MessagePopup::StopCycle() {
  fade_->Stop();
  RemoveTimer(hide_timer_);
  RemoveTimer(progress_timer_);
}

void MessagePopup::SetOpacity(float opacity) {
  opacity_ = opacity;
  frame_->SetOpacity(opacity);
}

// A 1000 x 700 window puts the corner at (300, 250); a window 300 wide gives x = -50.
void MessagePopup::OnGeometryRequested(int window_width, int window_height, Geometry& geometry, void* user_data) {
  if (!user_data) return;
  // Not scaled; a window narrower than the popup cuts it at both sides.
  geometry = Geometry{(window_width - kWidth) / 2, (window_height - kHeight) / 2, kWidth, kHeight};
}

void MessagePopup::OnProgressTick(void*) {
  if (!bar_) return;
  bar_->SetFraction(progress_timer_.GetProgress());
  bar_->RequestRedraw();
}

void MessagePopup::OnHideTimerTick(void*) {
  // Starts from the opacity in force and falls evenly: from 1 it is near 0.5 after 125 ms.
  fade_->SetStartValue(opacity_);
  fade_->SetEndValue(0.0f);
  fade_->SetDuration(kFadeMs);
  fade_->Start();
}

void MessagePopup::OnFadeValue(const float& value) { SetOpacity(value); }

void MessagePopup::OnFadeFinished() {
  frame_->Hide();
  StopCycle();
}

}  // namespace dravolith
