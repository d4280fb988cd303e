/*
 * Keeps a slider in step with the visible part of some content and fades its colour when the
 * pointer comes near or the wheel turns. The owner passes in container size, content size and
 * offset, and each of these calls places the slider anew. Drags and track presses do not move the
 * slider themselves: they emit scroll_towards_start or scroll_towards_end, and the slider follows
 * when the owner reports the new offset. Paging repeats through one-shot timers, each armed by the
 * page before it, until the slider reaches the press point or the button is released.
 */
#include "Qel/Scrolling/ScrollBars.h"

#include <algorithm>
#include <cmath>

#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Views/BasicView.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

namespace {

// Truncated toward zero into the int range: sizes near INT_MAX must not overflow the conversion.
int32_t TruncateToInt(double value) {
  // Only NaN differs from itself; clamp would let it through to an undefined cast. Otherwise 3.9
  // gives 3, -3.9 gives -3 and 5e9 gives 2147483647.
  if (!(value == value)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(value), double{INT32_MIN}, double{INT32_MAX}));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// ScrollBarHighlight

ScrollBarHighlight::ScrollBarHighlight(View* bar) : bar_(bar), proximity_(bar, kProximityMargin) {
  animation_.updated.connect(sigc::mem_fun(*this, &ScrollBarHighlight::OnColorUpdated));
  fade_back_functor_.tick.connect([this](void*) { OnFadeBackTimer(); });
  proximity_.mouse_near.connect([this](const Point&) { OnPointerNear(); });
  proximity_.mouse_far.connect([this](const Point&) { OnPointerFar(); });
}

// A pending timer holds the address of fade_back_functor_, a member, so it must be removed before
// the members go.
ScrollBarHighlight::~ScrollBarHighlight() { RemoveTimer(fade_back_handle_); }

void ScrollBarHighlight::FadeTo(const Color& target) {
  animation_.Stop();
  // Starting from the colour shown now lets a fade interrupted halfway turn round without a jump.
  animation_.SetStartValue(slider_colour_);
  animation_.SetEndValue(target);
  animation_.SetDuration(kFadeMs);
  animation_.Start();
}

void ScrollBarHighlight::OnPointerNear() {
  FadeTo(Color(kHighlightColor));
  // A fade-back left over from the wheel is dropped; from here on the pointer's leaving does that
  // job.
  RemoveTimer(fade_back_handle_);
}

void ScrollBarHighlight::OnPointerFar() { FadeTo(Color(kRestColor)); }

void ScrollBarHighlight::OnFadeBackTimer() {
  // The pointer near the bar keeps it bright: its leaving fades it back.
  if (animation_.GetState() == ANIMATION_RUNNING || proximity_.IsNear()) return;
  FadeTo(Color(kRestColor));
}

void ScrollBarHighlight::OnColorUpdated(const Color& colour) {
  slider_colour_ = colour;
  bar_->RequestRedraw();
}

void ScrollBarHighlight::HighlightForWheel() {
  // Wheel events during a fade are ignored, otherwise a quick series of them would keep restarting
  // it.
  if (animation_.GetState() == ANIMATION_RUNNING) return;
  FadeTo(Color(kHighlightColor));
  // Removing the old timer before adding a new one makes each wheel event handled here put off the
  // fade-back by the full delay.
  RemoveTimer(fade_back_handle_);
  if (TimerHandler* handler = GetCurrentTimerHandler()) {
    handler->AddOneShotTimer(fade_back_handle_, kFadeBackDelayMs, &fade_back_functor_, nullptr);
  }
}

// ---------------------------------------------------------------------------------------------------------
// ScrollBar

ScrollBar::ScrollBar(bool vertical, const char* file, int line) : vertical_(vertical) {
  highlight_ = std::make_unique<ScrollBarHighlight>(this);
  Layout* layout = vertical ? static_cast<Layout*>(new VLayout) : static_cast<Layout*>(new HLayout);
  slider_ = new BasicView(file, line);
  start_cap_ = new BasicView(file, line);
  end_cap_ = new BasicView(file, line);
  track_ = new BasicView(file, line);
  // The slider is not part of the layout: it hangs directly on the bar and UpdateSlider places it,
  // while the layout arranges the caps and the track.
  slider_->AttachToParent(this);

  const int32_t thickness = static_cast<int32_t>(kThickness * UIScale());
  if (vertical) {
    SetMinimumSize(thickness, 1);
    SetMaximumSize(thickness, kMaximumSize);
  } else {
    SetMinimumSize(1, thickness);
    SetMaximumSize(kMaximumSize, thickness);
  }

  slider_->mouse_down.connect(sigc::mem_fun(*this, &ScrollBar::OnSliderMouseDown));
  slider_->mouse_drag.connect(sigc::mem_fun(*this, &ScrollBar::OnSliderMouseDrag));
  track_->mouse_down.connect(sigc::mem_fun(*this, &ScrollBar::OnTrackMouseDown));
  track_->mouse_up.connect(sigc::mem_fun(*this, &ScrollBar::OnTrackMouseUp));

  // The caps are zero-length spacers: the toolkit draws no arrows.
  constexpr int32_t kCapLength = 0;
  // With a thickness of 10, a vertical bar gets caps of 10 by 0. They still matter, because
  // UpdateSlider takes the slider's position and size across the bar from the start cap.
  for (BasicView* cap : {start_cap_, end_cap_}) {
    const int32_t width = vertical ? thickness : kCapLength;
    const int32_t height = vertical ? kCapLength : thickness;
    cap->SetMinimumSize(width, height);
    cap->SetMaximumSize(width, height);
    cap->SetGeometry(0, 0, width, height);
  }
  layout->AppendView(start_cap_, 0, MINOR_POSITION_CENTER, MINOR_SIZE_OWN, 100.0f);
  layout->AppendView(track_, 1, MINOR_POSITION_CENTER, MINOR_SIZE_FULL, 100.0f);
  layout->AppendView(end_cap_, 0, MINOR_POSITION_CENTER, MINOR_SIZE_OWN, 100.0f);

  page_start_functor_.tick.connect([this](void*) { PageTowardsStart(); });
  page_end_functor_.tick.connect([this](void*) { PageTowardsEnd(); });

  SetLayout(layout);
  SetMouseWheelEnabled(true);
}

ScrollBar::~ScrollBar() {
  RemoveTimer(page_start_handle_);
  RemoveTimer(page_end_handle_);
  // The highlight keeps a raw pointer to this bar, so it goes while the bar is still intact.
  highlight_.reset();
  if (slider_) slider_->DetachFromParent();
}

void ScrollBar::SetContainerGeometry(int32_t, int32_t, int32_t width, int32_t height) {
  container_width_ = width;
  container_height_ = height;
  UpdateSlider();
}

void ScrollBar::SetContentSize(int32_t, int32_t, int32_t width, int32_t height) {
  content_width_ = width;
  content_height_ = height;
  UpdateSlider();
}

void ScrollBar::SetContentOffset(float x, float y) {
  offset_x_ = x;
  offset_y_ = y;
  UpdateSlider();
}

// With a container of 200, a content of 800 and a track of 200 at position 0, 25 percent is
// visible and the slider is 50 long, provided kMinimumSliderLength is not larger. Offsets are
// negative once scrolled: -300 gives f = 300 / 600 = 0.5 and a position of (200 - 50) * 0.5 = 75.
void ScrollBar::UpdateSlider() {
  const double content = ContentLength();
  const double container = ContainerLength();
  // An empty content counts as fully visible, which also avoids dividing by zero; a content
  // shorter than the container is clamped to 100.
  visible_percent_ =
      content == 0 ? 100.0f : std::clamp(static_cast<float>(container * 100.0 / content), 0.0f, 100.0f);
  track_length_ = AlongSize(track_);
  const int32_t length =
      std::max(TruncateToInt(track_length_ * static_cast<double>(visible_percent_) / 100.0), kMinimumSliderLength);
  const double offset = vertical_ ? offset_y_ : offset_x_;
  // The offset arrives as a float: the scrollable length is taken at the same precision, so that the end of
  // a content longer than 2^24 pixels still puts the slider at the end of the track.
  const double f = content > container ? -offset / static_cast<float>(content - container) : 0.0;
  const int32_t position = TruncateToInt((static_cast<double>(track_length_) - length) * f + AlongPosition(track_));
  if (vertical_) {
    slider_->SetGeometry(start_cap_->GetX(), position, start_cap_->GetWidth(), length);
  } else {
    slider_->SetGeometry(position, start_cap_->GetY(), length, start_cap_->GetHeight());
  }
}

int32_t ScrollBar::PostLayout(int32_t size_change) {
  const int32_t change = View::PostLayout(size_change);
  // The track and caps have their new sizes only after the layout pass, and the layout does not
  // place the slider.
  UpdateSlider();
  return change;
}

void ScrollBar::OnSliderMouseDown(int x, int y, unsigned long, unsigned long) { slider_press_ = {x, y}; }

void ScrollBar::OnSliderMouseDrag(int x, int y, int dx, int dy, unsigned long, unsigned long) {
  const int32_t slider_length = AlongSize(slider_);
  // A slider that fills the track has nowhere to go. The subtraction is done in 64 bits so that it
  // cannot overflow.
  if (int64_t{track_length_} - slider_length <= 0) return;
  const double room = static_cast<double>(AlongSize(track_)) - slider_length;
  // The ratio is content pixels per pixel of slider travel: content 800, container 200, track 200
  // and slider 50 give 600 / 150 = 4. The track is measured afresh here, unlike track_length_,
  // hence the second check for room.
  drag_ratio_ = room > 0 ? static_cast<float>((static_cast<double>(ContentLength()) - ContainerLength()) / room) : 0.0f;
  // Movement and drift must point the same way: pressed at 10 and now at 7 after moving by 2, the
  // pointer is on its way back and nothing is emitted.
  const int32_t at = Along(x, y), moved = Along(dx, dy), press = Along(slider_press_.x, slider_press_.y);
  // The owner moves the slider under the pointer, so each event asks for the drift from the press point.
  if (moved > 0 && at > press) {
    scroll_towards_end.emit(drag_ratio_, at - press);
  } else if (moved < 0 && at < press) {
    scroll_towards_start.emit(drag_ratio_, press - at);
  }
  if (vertical_) RequestRedraw();
}

void ScrollBar::OnTrackMouseDown(int x, int y, unsigned long, unsigned long) {
  track_press_ = {x, y};
  // Subtracting the track's position puts the slider into the track's coordinates, those of the
  // press: a slider at 45 on a track at 5 starts at 40, so a press at 30 pages towards the start.
  // A press on the slider's own span falls to PageTowardsEnd, which then does nothing.
  if (Along(x, y) < AlongPosition(slider_) - AlongPosition(track_)) {
    PageTowardsStart();
  } else {
    PageTowardsEnd();
  }
}

void ScrollBar::OnTrackMouseUp(int, int, unsigned long, unsigned long) {
  RemoveTimer(page_start_handle_);
  RemoveTimer(page_end_handle_);
}

void ScrollBar::SchedulePage(TimerHandle& handle, TimerFunctor& functor) {
  // A repeat already pending would page twice as fast.
  RemoveTimer(handle);
  if (TimerHandler* handler = GetCurrentTimerHandler()) {
    handler->AddOneShotTimer(handle, kPagingPeriodMs, &functor, nullptr);
  }
}

void ScrollBar::PageTowardsStart() {
  // Tested again on every repeat, so paging stops once the slider's start has reached the press
  // point.
  if (Along(track_press_.x, track_press_.y) >= AlongPosition(slider_) - AlongPosition(track_)) return;
  scroll_towards_start.emit(static_cast<float>(ContainerLength()), 1);
  SchedulePage(page_start_handle_, page_start_functor_);
  RequestRedraw();
}

void ScrollBar::PageTowardsEnd() {
  // For a slider at 40 of length 50 on a track at 5 the end is 85: a press at 85 does nothing, one
  // at 86 pages. Position plus length is summed in 64 bits because it may exceed an int.
  const int64_t slider_end = int64_t{AlongPosition(slider_)} + AlongSize(slider_) - AlongPosition(track_);
  if (slider_end >= Along(track_press_.x, track_press_.y)) return;
  scroll_towards_end.emit(static_cast<float>(ContainerLength()), 1);
  SchedulePage(page_end_handle_, page_end_functor_);
  RequestRedraw();
}

Area* ScrollBar::FindInputAreaAt(const Point& point, uint32_t event_type) {
  if (!Area::HitTest(point, event_type)) return nullptr;
  // The slider lies over the track, so it must be asked first, or the track would take its
  // presses.
  for (BasicView* part : {end_cap_, start_cap_, slider_, track_}) {
    if (part->InputArea::HitTest(point, event_type)) return part;
  }
  if (event_type == QEL_MOUSE_WHEEL_EVENT && !mouse_wheel_enabled_) return nullptr;
  return this;
}

void ScrollBar::Draw(GraphicsEngine& engine, bool) {
  const Geometry r = GetLocalGeometry();
  if (BasePainter* painter = GetCurrentPainter()) painter->PaintBackground(engine, r);
  engine.DrawColorQuad(r.x, r.y, r.width, r.height, highlight_->GetTrackColor());
  // Draw works in the bar's own coordinates, so the slider's geometry is converted to them.
  const Geometry s = slider_->GetGeometryInAncestor(this);
  // These factors expect a slider colour already multiplied by its alpha. The scope opens after
  // the track quad, so it applies to the slider alone.
  AlphaBlendScope blend(engine, true, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA);
  engine.DrawColorQuad(s.x, s.y, s.width, s.height, highlight_->GetSliderColor());
}

}  // namespace qel
