/*
 * Lets the user change a bounded number by typing or by pressing one of two arrows. Presses and
 * timer ticks both run the virtual Increment or Decrement, which stores the clamped value through
 * SetValue and has ScheduleRepeat arm the next one-shot tick until a bound or StopRepeat ends the
 * chain. Typed text arrives through the field's changed signal in CommitText, which writes the
 * accepted value back into the field. The base constructor wires the signals; each derived
 * constructor must then set the validator, build the layout and show the start value.
 */
#include "Qel/Controls/SpinBox.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Text/TextInput.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Views/BasicView.h"
#include "QelCore/StringUtilities.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/PainterImageList.h"

namespace qel {
namespace {

// Whole pixels of a number of font heights (12 points each).
int32_t FontHeightPixels(float count) {
  return static_cast<int32_t>(FontPointsToPixels(count * kDefaultFontPoints));
}

// A NaN bound becomes 0 and an infinite one the largest double of its sign, so that every clamp is finite.
double FiniteDoubleBound(double bound) {
  // NaN compares false with both limits, so std::clamp would hand it back unchanged; it has to be
  // caught first.
  if (std::isnan(bound)) return 0.0;
  return std::clamp(bound, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
}

void AppendFull(Layout* layout, Area* child, int32_t stretch) {
  layout->AddChild(static_cast<size_t>(-1), child, stretch, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// SpinBox_Logic

SpinBox_Logic::SpinBox_Logic(const char* file, int line)
    : up_functor_(std::make_unique<TimerFunctor>()), down_functor_(std::make_unique<TimerFunctor>()) {
  up_ = new BasicView(file, line);
  down_ = new BasicView(file, line);
  field_ = new TextInputLine("");
  field_->SetPrefix("");
  field_->SetSuffix("");

  // Draw picks the hover colour from the pointer being inside any of the three children, so
  // entering or leaving one of them repaints the whole box.
  auto redraw = [this](int, int, unsigned long, unsigned long) { RequestRedraw(); };
  auto stop = [this](int, int, unsigned long, unsigned long) { StopRepeat(); };
  up_->mouse_down.connect([this](int, int, unsigned long, unsigned long) { Increment(); });
  up_->mouse_double_click.connect([this](int, int, unsigned long, unsigned long) { Increment(); });
  down_->mouse_down.connect([this](int, int, unsigned long, unsigned long) { Decrement(); });
  down_->mouse_double_click.connect([this](int, int, unsigned long, unsigned long) { Decrement(); });
  for (BasicView* arrow : {up_, down_}) {
    arrow->mouse_up.connect(stop);
    arrow->mouse_click.connect(stop);
    // The release may never come to this window once another one has the focus.
    arrow->window_focus_lost.connect([this] { StopRepeat(); });
    arrow->mouse_enter.connect(redraw);
    arrow->mouse_leave.connect(redraw);
  }
  // CommitText is still pure virtual while this constructor runs, so nothing here may make the
  // field report a change; the derived constructors touch the field once their override and
  // validator exist.
  field_->changed.connect([this](TextInput*) { CommitText(); });
  field_->editing_started.connect([this](TextInput*) { RequestRedraw(); });
  field_->editing_finished.connect([this](TextInput*) { RequestRedraw(); });
  field_->mouse_enter.connect(redraw);
  field_->mouse_leave.connect(redraw);
  // A tick runs the same method as a press, and that method arms the next tick: the repeat is a
  // chain of one-shot timers.
  up_functor_->tick.connect([this](void*) { Increment(); });
  down_functor_->tick.connect([this](void*) { Decrement(); });
  // A child's redraw request is passed on as one for the box itself, because the arrows have no
  // picture of their own: Draw paints them.
  for (View* child : {static_cast<View*>(field_), static_cast<View*>(up_), static_cast<View*>(down_)}) {
    child->queue_draw.connect([this](View*) { queue_draw.Fire(this); });
  }
}

// The timers were given raw pointers to the functors, so they are removed here, before the members
// holding the functors are destroyed.
SpinBox_Logic::~SpinBox_Logic() {
  // The handler may be gone already; the free function asks each timer for its handler.
  RemoveTimer(up_timer_);
  RemoveTimer(down_timer_);
}

void SpinBox_Logic::BuildLayout(int32_t field_min_width) {
  field_->SetMinimumSize(field_min_width, FontHeightPixels(1));
  const int32_t arrow_width = FontHeightPixels(1);
  // Halved before the fraction is dropped, so two stacked arrows need no more height than the
  // field: 17 pixels give 8 for each arrow.
  const auto arrow_height = static_cast<int32_t>(FontPointsToPixels(kDefaultFontPoints) / 2.0f);
  up_->SetMinimumSize(arrow_width, arrow_height);
  down_->SetMinimumSize(arrow_width, arrow_height);
  SetMinimumSize(32, 18);
  auto* layout = new HLayout;
  AppendFull(layout, field_, 1);
  auto* arrows = new VLayout;
  AppendFull(arrows, up_, 1);
  AppendFull(arrows, down_, 1);
  AppendFull(layout, arrows, 0);
  SetLayout(layout);
}

// One press may end in both a release and a click, and the caller does not say which arrow it was,
// so both timers are checked before they are removed.
void SpinBox_Logic::StopRepeat() {
  if (up_timer_.IsActive()) RemoveTimer(up_timer_);
  if (down_timer_.IsActive()) RemoveTimer(down_timer_);
  RequestRedraw();
}

void SpinBox_Logic::ScheduleRepeat(bool up, bool bound_reached) {
  // Not arming a new timer is what ends the chain: with a maximum of 10, the step from 9 to 10 is
  // the last one.
  if (bound_reached) return;
  TimerHandle& handle = up ? up_timer_ : down_timer_;
  TimerFunctor* functor = up ? up_functor_.get() : down_functor_.get();
  // A handle is still listed while its own timer fires: then this step is a repeat.
  const int32_t delay = handle.IsActive() ? kRepeatMs : kFirstRepeatMs;
  WindowThread* thread = LiveOwnerThread();
  // Without a live thread or its timer handler the step already made stands, and only the repeat
  // is left out.
  if (TimerHandler* timers = thread ? thread->GetTimerHandler() : nullptr) {
    timers->AddOneShotTimer(handle, delay, functor, nullptr);
  }
  RequestRedraw();
}

void SpinBox_Logic::Draw(GraphicsEngine& engine, bool) {
  BasePainter* painter = GetCurrentPainter();
  if (!painter) return;
  painter->PaintBackground(engine, GetLocalGeometry());
  const bool hover = field_->IsMouseInside() || up_->IsMouseInside() || down_->IsMouseInside();
  const Color shape(hover ? kShapeHoverColor : kShapeColor);
  const Geometry up = up_->GetGeometryInAncestor(this);
  const Geometry down = down_->GetGeometryInAncestor(this);
  // Only the outer corners are rounded, the top right of the upper arrow and the bottom right of
  // the lower, so that the two look like one shape.
  painter->PaintShapeCorners(engine, up, shape, eSHAPE_CORNER_ROUND4, kCornerTopRight, true);
  painter->PaintShapeCorners(engine, down, shape, eSHAPE_CORNER_ROUND4, kCornerBottomRight, true);

  PainterImageList* images = painter->GetPainterImageList();
  for (auto [area, style] : {std::pair{up, eSPINER_UP}, std::pair{down, eSPINER_DOWN}}) {
    const GpuRect size = images ? images->GetImageSize(style) : GpuRect{};
    // The style is moved into the call below, so each arrow needs a new one.
    auto centred = std::make_unique<TextureAlignmentStyle>(0, 0, false, false, 0, 0);
    const Geometry at = ComputeAlignedTextureGeometry(area, Geometry{0, 0, size.width, size.height}, std::move(centred));
    painter->PaintShape(engine, at, Color(0xFFFFFFFFu), style, true);
  }
}

void SpinBox_Logic::PaintContent(GraphicsEngine& engine, bool force) {
  // The box's full paint covered the field: it draws again, without asking for a frame of its own.
  field_->DrawIfNeeded(engine, force || IsFullRedraw());
}

// ---------------------------------------------------------------------------------------------------------
// SpinBox

SpinBox::SpinBox(int32_t value, int32_t step, int32_t minimum, int32_t maximum, const char* file, int line)
    : SpinBox_Logic(file, line), validator_(minimum, maximum), step_(std::max(step, 1)) {
  // The strict field refuses its empty text, which commits once: the value becomes the clamp of 0.
  field_->SetValidator(&validator_);
  field_->SetPrefix("");
  field_->SetSuffix("");
  // This text lasts only until SetValue below replaces it with the clamped start value: 500 within
  // 0 to 100 ends as 100.
  field_->SetText(std::to_string(GetMinimum()));
  BuildLayout(FontHeightPixels(2));
  SetValue(value);
}

SpinBox::~SpinBox() = default;

int32_t SpinBox::Stepped(int64_t delta) const {
  // With a value of 2147483000, a step of 1000 and the largest int as maximum, the sum 2147484000
  // still fits here and clamps to 2147483647.
  const int64_t next = int64_t{value_} + delta;
  return static_cast<int32_t>(std::clamp<int64_t>(next, GetMinimum(), GetMaximum()));
}

// The value is stored before the signals go out, so a listener that calls GetValue sees the new
// one. They are emitted even when the value stays the same.
void SpinBox::SetValue(int32_t value) {
  value_ = validator_.Clamp(value);
  field_->SetText(std::to_string(value_));
  changed.emit(this);
  value_changed.emit(value_);
  RequestRedraw();
}

// SetValue emits changed and value_changed itself, so listeners hear both twice for one step. At
// the maximum, incremented is still emitted although the value stays.
void SpinBox::Increment() {
  SetValue(Stepped(step_));
  ScheduleRepeat(true, value_ >= GetMaximum());
  changed.emit(this);
  incremented.emit(this);
  value_changed.emit(value_);
}

void SpinBox::Decrement() {
  SetValue(Stepped(-int64_t{step_}));
  ScheduleRepeat(false, value_ <= GetMinimum());
  changed.emit(this);
  decremented.emit(this);
  value_changed.emit(value_);
}

void SpinBox::CommitText() {
  // Base 10: a leading zero is no octal prefix; beyond the 64-bit range the parse saturates.
  const int64_t typed = DecimalStringToInt64(field_->GetValueText());
  value_ = static_cast<int32_t>(std::clamp<int64_t>(typed, GetMinimum(), GetMaximum()));
  // The field is rewritten from the value, so 007 turns into 7 and a number beyond a bound into
  // that bound.
  field_->ApplyText(std::to_string(value_));
  changed.emit(this);
  value_changed.emit(value_);
}

// ---------------------------------------------------------------------------------------------------------
// SpinBoxDouble

SpinBoxDouble::SpinBoxDouble(double value, double step, double minimum, double maximum, const char* file, int line)
    : SpinBox_Logic(file, line),
      validator_(FiniteDoubleBound(minimum), FiniteDoubleBound(maximum)),
      step_(step > 0.0 ? std::min(step, std::numeric_limits<double>::max()) : 0.1) {
  field_->SetValidator(&validator_);
  field_->SetPrefix("");
  field_->SetSuffix("");
  // This format writes six decimals; SetValue below replaces the text with the form of two
  // decimals that CommitText compares against.
  field_->SetText(FormatString("%f", GetMinimum()));
  BuildLayout(FontHeightPixels(3));
  SetValue(value);
}

SpinBoxDouble::~SpinBoxDouble() = default;

double SpinBoxDouble::Clamped(double value) const {
  if (std::isnan(value)) return GetMinimum();
  return validator_.Clamp(value);
}

void SpinBoxDouble::SetValue(double value) {
  // No "-0.00" in the field.
  value_ = Clamped(value) + 0.0;
  field_->SetText(DoubleToString(value_, kDecimals));
  changed.emit(this);
  value_changed.emit(value_);
  RequestRedraw();
}

// The constructor leaves step_ positive and finite. From 0.95 with a step of 0.1 and a maximum of
// 1, the sum clamps to 1 and no repeat follows.
void SpinBoxDouble::Increment() {
  // Past the largest double the sum is infinite, which clamps to the maximum.
  SetValue(value_ + step_);
  ScheduleRepeat(true, value_ >= GetMaximum());
  changed.emit(this);
  incremented.emit(this);
  value_changed.emit(value_);
}

void SpinBoxDouble::Decrement() {
  SetValue(value_ - step_);
  ScheduleRepeat(false, value_ <= GetMinimum());
  changed.emit(this);
  decremented.emit(this);
  value_changed.emit(value_);
}

void SpinBoxDouble::CommitText() {
  // The text that shows the value is rounded: only another text, which the user typed, becomes the value.
  const std::string text = field_->GetValueText();
  // A value of 0.126 is shown as 0.13; committing that text unchanged keeps 0.126, while typing
  // 0.5 stores 0.5 and shows 0.50.
  if (text != DoubleToString(value_, kDecimals)) {
    value_ = Clamped(StringToDouble(text)) + 0.0;
    field_->ApplyText(DoubleToString(value_, kDecimals));
  }
  changed.emit(this);
  value_changed.emit(value_);
}

}  // namespace qel
