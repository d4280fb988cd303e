#pragma once
// The scroll bars of a ScrollView: a dark track with a lighter slider whose length is the visible share of
// the content and whose place is the scroll position. A bar scrolls nothing itself: dragging the slider,
// pressing the track (a page every 10 ms until the slider covers the press) and the wheel over it become
// requests to the owner, which answers by telling the bar the new offset. The slider brightens while the
// pointer is within 15 pixels of the bar and, on the vertical bar, for three seconds after a wheel scroll.
//
// The two bars are one design on two axes: ScrollBar holds it, told its axis, and HScrollBar and
// VScrollBar give the requests and paging their names.
#include <cstdint>
#include <memory>

#include <sigc++/signal.h>

#include "Qel/Animations/Animation.h"
#include "Qel/Areas/View.h"
#include "Qel/Controls/InputAreaProximity.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelCore/Color.h"

namespace qel {

class BasicView;

// The slider's and track's colours and the slider's fade, owned by one bar.
class ScrollBarHighlight {
 public:
  static constexpr uint32_t kRestColor = 0xff333333u;
  static constexpr uint32_t kHighlightColor = 0xffbbbbbbu;
  static constexpr uint32_t kTrackColor = 0xff111111u;
  static constexpr int32_t kProximityMargin = 15;
  static constexpr int32_t kFadeMs = 300;
  static constexpr int32_t kFadeBackDelayMs = 3000;

  explicit ScrollBarHighlight(View* bar);
  // The fade and a pending fade-back end with it.
  ~ScrollBarHighlight();
  ScrollBarHighlight(const ScrollBarHighlight&) = delete;
  ScrollBarHighlight& operator=(const ScrollBarHighlight&) = delete;

  const Color& GetSliderColor() const { return slider_colour_; }
  const Color& GetTrackColor() const { return track_colour_; }
  const AnimationType<Color>& GetAnimation() const { return animation_; }
  bool IsFadeBackPending() const { return fade_back_handle_.IsActive(); }

  void OnPointerNear();
  void OnPointerFar();
  // Back to rest unless a fade runs or the pointer is near the bar.
  void OnFadeBackTimer();
  void OnColorUpdated(const Color& colour);
  // Brightens and fades back 3000 ms later; nothing while a fade runs, so that wheel events during it do
  // not push the fade-back further.
  void HighlightForWheel();

 private:
  void FadeTo(const Color& target);

  Color slider_colour_{kRestColor};
  Color track_colour_{kTrackColor};
  AnimationType<Color> animation_;
  View* bar_;
  InputAreaProximity proximity_;
  TimerFunctor fade_back_functor_;
  TimerHandle fade_back_handle_;
};

class ScrollBar : public View {
 public:
  // Pixels at the interface scale.
  static constexpr float kThickness = 7.0f;
  static constexpr int32_t kMinimumSliderLength = 15;
  static constexpr int32_t kPagingPeriodMs = 10;

  // The paging repeats and the slider go with the bar.
  ~ScrollBar() override;

  bool AcceptsKeyFocus(KeyNavDirection) override { return false; }
  // Caps, slider and track before the bar; a wheel event stops at the bar only when it takes the wheel.
  Area* FindInputAreaAt(const Point& point, uint32_t event_type) override;
  // The track, then the slider blended over it.
  void Draw(GraphicsEngine& engine, bool force) override;
  void PaintContent(GraphicsEngine&, bool) override {}
  int32_t PostLayout(int32_t size_change) override;

  // The viewport's size (the position is not kept).
  void SetContainerGeometry(int32_t x, int32_t y, int32_t width, int32_t height);
  void SetContentSize(int32_t x, int32_t y, int32_t width, int32_t height);
  // Both offsets are 0 or less.
  void SetContentOffset(float x, float y);
  // Sizes and places the slider from the visible share and the offset; draws nothing.
  void UpdateSlider();

  void OnSliderMouseDown(int x, int y, unsigned long buttons, unsigned long keys);
  void OnSliderMouseDrag(int x, int y, int dx, int dy, unsigned long buttons, unsigned long keys);
  void OnTrackMouseDown(int x, int y, unsigned long buttons, unsigned long keys);
  // Ends the paging repeat in both directions.
  void OnTrackMouseUp(int x, int y, unsigned long buttons, unsigned long keys);

  // Container length x 100 / content length, within 0..100; 100 for no content.
  float GetVisiblePercent() const { return visible_percent_; }
  int32_t GetTrackLength() const { return track_length_; }
  BasicView* GetSlider() const { return slider_; }
  BasicView* GetTrack() const { return track_; }
  BasicView* GetStartCap() const { return start_cap_; }
  BasicView* GetEndCap() const { return end_cap_; }
  ScrollBarHighlight& GetHighlight() const { return *highlight_; }
  bool IsPaging() const { return page_start_handle_.IsActive() || page_end_handle_.IsActive(); }
  bool IsVertical() const { return vertical_; }

  // The requests of either axis, (content pixels per unit, units); the bars name them by their axis.
  sigc::signal<void, float, int> scroll_towards_start;
  sigc::signal<void, float, int> scroll_towards_end;

 protected:
  ScrollBar(bool vertical, const char* file, int line);

  // A page towards the start or end while the press lies beyond the slider, repeated every 10 ms.
  void PageTowardsStart();
  void PageTowardsEnd();


 private:
  // Along the bar's axis, and across it.
  int32_t Along(int32_t x, int32_t y) const { return vertical_ ? y : x; }
  int32_t AlongSize(const Area* area) const { return vertical_ ? area->GetHeight() : area->GetWidth(); }
  int32_t AlongPosition(const Area* area) const { return vertical_ ? area->GetY() : area->GetX(); }
  int32_t ContentLength() const { return vertical_ ? content_height_ : content_width_; }
  int32_t ContainerLength() const { return vertical_ ? container_height_ : container_width_; }
  void SchedulePage(TimerHandle& handle, TimerFunctor& functor);

  const bool vertical_;
  float visible_percent_ = 100.0f;
  BasicView* slider_ = nullptr;
  BasicView* start_cap_ = nullptr;
  BasicView* end_cap_ = nullptr;
  BasicView* track_ = nullptr;
  int32_t content_width_ = 0;
  int32_t content_height_ = 0;
  float offset_x_ = 0;
  float offset_y_ = 0;
  int32_t container_width_ = 0;
  int32_t container_height_ = 0;
  int32_t track_length_ = 0;
  float drag_ratio_ = 0;
  Point slider_press_;
  Point track_press_;
  TimerFunctor page_start_functor_;
  TimerFunctor page_end_functor_;
  TimerHandle page_start_handle_;
  TimerHandle page_end_handle_;
  std::unique_ptr<ScrollBarHighlight> highlight_;
};

class HScrollBar : public ScrollBar {
 public:
  explicit HScrollBar(const char* file = nullptr, int line = 0) : ScrollBar(false, file, line) {}

  void PageLeft() { PageTowardsStart(); }
  void PageRight() { PageTowardsEnd(); }

  // (amount, count): scroll by amount x count pixels.
  sigc::signal<void, float, int>& scroll_left = scroll_towards_start;
  sigc::signal<void, float, int>& scroll_right = scroll_towards_end;
};

class VScrollBar : public ScrollBar {
 public:
  explicit VScrollBar(const char* file = nullptr, int line = 0) : ScrollBar(true, file, line) {}

  void PageUp() { PageTowardsStart(); }
  void PageDown() { PageTowardsEnd(); }
  // Called by the owner after every wheel event.
  void HighlightForWheel() { GetHighlight().HighlightForWheel(); }

  sigc::signal<void, float, int>& scroll_up = scroll_towards_start;
  sigc::signal<void, float, int>& scroll_down = scroll_towards_end;
};

}  // namespace qel
