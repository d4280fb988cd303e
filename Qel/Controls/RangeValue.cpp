/*
 * Turns pointer positions and typed text into a clamped number, and that number back into a field
 * text, a fill and a marker. Mouse events on the bar go through ValueAtBarPosition, committed text
 * through a validator; both end in a stored value, an updated field, signals and a redraw request.
 * Setting a value or range from code takes the same clamping path but emits no signals. The
 * arithmetic between bounds runs in double, and the free helpers deal with NaN, infinities and
 * empty ranges before any narrowing cast. Drawing reads the stored value and the bar's current
 * geometry, so nothing about pixels is kept.
 */
#include "Qel/Controls/RangeValue.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Text/TextInput.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Views/BasicView.h"
#include "QelCore/StringUtilities.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {
namespace {

// The field three font heights wide and one high, the bar six wide and one text line high.
int32_t FontHeights(float count) { return static_cast<int32_t>(FontPointsToPixels(count * kDefaultFontPoints)); }
// Converts the default font size to pixels first, since the line height is computed from pixels.
int32_t TextLinePixels() { return static_cast<int32_t>(TextLineHeight(FontPointsToPixels(kDefaultFontPoints))); }

// The bar's rectangle, its fill left of the value, the field when given (drawn over the bar's paint), and the
// marker.
void DrawBar(GraphicsEngine& engine, const Geometry& slider, int32_t margin, double fill_fraction,
             double marker_fraction, const Color& bar, const Color& second_bar, const Color& fill,
             const Color& outer_marker, const Color& inner_marker, View* field) {
  BasePainter* painter = GetCurrentPainter();
  if (!painter) return;
  Geometry r = slider;
  r.y += margin;
  // The margin comes off at top and bottom: a slider 30 pixels high with margin 8 leaves a bar of
  // 14. One lower than 16 would go negative, hence the floor at 0.
  r.height = std::max(r.height - 2 * margin, 0);
  r.width = std::max(r.width, 0);
  painter->DrawGradientQuad(engine, r, bar, bar, second_bar, second_bar);
  // Reuses the bar's rectangle, so the fill shares its left edge and height. A fraction of 0.25 on
  // 101 pixels gives 25.
  r.width = TruncateToPixel(fill_fraction * r.width);
  painter->DrawColorQuad(engine, r, fill);
  if (field) field->DrawIfNeeded(engine, true);

  // Takes the whole slider rectangle, not the inset one, so with a margin the marker stands at the
  // slider's bottom edge. Drawn last, it lies over the fill.
  DrawValueMarker(engine, slider, marker_fraction, outer_marker, inner_marker);
}

// Setting a field's text renders it again; most drag steps land on the number already shown.
void ShowInField(TextInput* field, const std::string& text) {
  if (field->GetText() != text) field->SetText(text);
}

}  // namespace

HLayout* MakeValueBarLayout(Area* field, Area* bar, int32_t minor_size_policy) {
  field->SetMinimumSize(FontHeights(3), FontHeights(1));
  bar->SetMinimumSize(FontHeights(6), TextLinePixels());
  auto* layout = new HLayout;
  // Stretch 0 here against 4 for the bar leaves the spare width to the bar.
  layout->AddChild(static_cast<size_t>(-1), field, 0, MINOR_POSITION_CENTER, minor_size_policy, 100.0f);
  layout->AddChild(static_cast<size_t>(-1), bar, 4, MINOR_POSITION_CENTER, minor_size_policy, 100.0f);
  layout->SetHorizontalPadding(0);
  layout->SetVerticalPadding(0);
  layout->SetSpaceBetweenChildren(2);
  return layout;
}

float ClampToRange(float value, float bound_a, float bound_b) {
  const float low = std::min(bound_a, bound_b), high = std::max(bound_a, bound_b);
  // Every comparison with NaN is false, so without the explicit test a NaN would pass this line
  // and come out as the larger bound.
  if (std::isnan(value) || value < low) return low;
  return value < high ? value : high;
}

double ValueAtBarPosition(int32_t x, int32_t width, double minimum, double maximum) {
  if (x < 0) return minimum;
  if (x > width) return maximum;
  // Only x 0 on a bar of width 0 gets this far; it must not reach the division.
  if (width <= 0) return minimum;
  // On a bar 200 wide with bounds 0 and 10, x 50 gives 2.5.
  return minimum + (maximum - minimum) * static_cast<double>(x) / static_cast<double>(width);
}

double FractionInRange(double value, double minimum, double maximum) {
  const double range = maximum - minimum;
  // Written as a negated comparison so that a NaN range is caught together with equal or reversed
  // bounds.
  if (!(range > 0.0) || !std::isfinite(range)) return 0.0;
  const double fraction = (value - minimum) / range;
  // Also catches a NaN fraction. In range, 30 between 20 and 60 gives 0.25.
  if (!(fraction > 0.0)) return 0.0;
  return fraction < 1.0 ? fraction : 1.0;
}

float SaturateToFloat(double value) {
  // Checked before the cast because converting a double outside the float range is undefined. A
  // NaN fails both tests and is passed on by the cast.
  constexpr double kLargest = std::numeric_limits<float>::max();
  if (value > kLargest) return std::numeric_limits<float>::max();
  if (value < -kLargest) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

void DrawValueMarker(GraphicsEngine& engine, const Geometry& bar, double fraction, const Color& outer,
                     const Color& inner) {
  BasePainter* painter = GetCurrentPainter();
  if (!painter) return;
  const int32_t width = std::max(bar.width, 0);
  // At fraction 0 or 1 half of the triangle would stick out of the bar; the clip cuts it off. The
  // push needs its pop below.
  engine.PushClippingRectangle(GpuRect{bar.x, bar.y, width, std::max(bar.height, 0)});
  const int32_t mx = TruncateToPixel(bar.x + fraction * width);
  const int32_t my = bar.y + bar.height;
  // Outer first, inner over it, both on the same base line. For a bar at x 10, 100 wide, fraction
  // 0.5 puts the tip at 60 and the outer base from 55 to 65.
  for (auto [size, colour] : {std::pair{RangeValue::kOuterMarkerSize, outer}, std::pair{RangeValue::kInnerMarkerSize, inner}}) {
    painter->DrawTriangle(engine, mx - size, my, mx, my - size, mx + size, my, colour);
  }
  engine.PopClippingRectangle();
}

int32_t TruncateToPixel(double value) {
  if (std::isnan(value)) return 0;
  // Both limits are exact in double, and a cast beyond them would be undefined. Between them the
  // cast drops the fraction toward zero: -2.7 gives -2.
  if (value <= -2147483648.0) return INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(value);
}

float FiniteBound(float bound) {
  if (std::isnan(bound)) return 0.0f;
  return SaturateToFloat(bound);
}

// ---------------------------------------------------------------------------------------------------------
// RangeValue

RangeValue::RangeValue(float value, float minimum, float maximum, const char* file, int line) {
  // Bounds given the wrong way round would pin every value to the first one.
  minimum_ = std::min(FiniteBound(minimum), FiniteBound(maximum));
  maximum_ = std::max(FiniteBound(minimum), FiniteBound(maximum));
  value_ = minimum_;

  field_ = new TextInputLineUI("", 1, "", file, line);
  field_->GetTextInput()->SetDoubleValidator(-1.7e308, 1.7e308);
  slider_ = new BasicView(file, line);
  // Press, drag and release share one handler, so a plain click stores and signals twice, once for
  // each end.
  slider_->mouse_down.connect([this](int x, int, unsigned long, unsigned long) { OnSliderMouse(x); });
  slider_->mouse_up.connect([this](int x, int, unsigned long, unsigned long) { OnSliderMouse(x); });
  slider_->mouse_drag.connect([this](int x, int, int, int, unsigned long, unsigned long) { OnSliderMouse(x); });
  field_->GetTextInput()->text_committed.connect(sigc::mem_fun(*this, &RangeValue::OnValueEntered));

  SetLayout(MakeValueBarLayout(field_, slider_, MINOR_SIZE_FIT));

  // Needs the field and the bounds in place, as it clamps and writes the text.
  SetValue(value);
  // Passes the field's redraw requests on as this view's own. Connected after SetValue, so the
  // first text does not go through it.
  field_->queue_draw.connect([this](View*) { queue_draw.Fire(this); });
}

RangeValue::~RangeValue() = default;

void RangeValue::StoreAndShow(double value) {
  // NaN is sorted out first because std::clamp would hand it back unchanged.
  double clamped = std::isnan(value) ? minimum_ : std::clamp(value, double{minimum_}, double{maximum_});
  // No "-0.00" in the field.
  value_ = static_cast<float>(clamped) + 0.0f;
  ShowInField(field_->GetTextInput(), DoubleToString(value_, kDecimals));
  RequestRedraw();
}

void RangeValue::SetValue(float value) { StoreAndShow(value); }

void RangeValue::SetRange(float bound_a, float bound_b) {
  minimum_ = std::min(FiniteBound(bound_a), FiniteBound(bound_b));
  maximum_ = std::max(FiniteBound(bound_a), FiniteBound(bound_b));
  // Setting the current value again clamps it into the new bounds: 80 with new bounds 50 and 10
  // becomes 50.
  SetValue(value_);
}

void RangeValue::SetColors(const Color& bar, const Color& fill, const Color& outer_marker, const Color& inner_marker) {
  bar_colour_ = bar;
  second_bar_colour_ = bar;
  fill_colour_ = fill;
  outer_marker_colour_ = outer_marker;
  inner_marker_colour_ = inner_marker;
}

void RangeValue::SetEditBackgroundColor(const Color& colour) {
  field_->SetBackgroundColor(colour);
  RequestRedraw();
}

void RangeValue::SetEditTextColor(const Color& colour) {
  field_->GetTextInput()->SetTextColor(colour);
  RequestRedraw();
}

void RangeValue::SetEditMinimumSize(int32_t width, int32_t height) { field_->SetMinimumSize(width, height); }

void RangeValue::HideEditField() { field_->Hide(); }

double RangeValue::GetFraction() const { return FractionInRange(value_, minimum_, maximum_); }

void RangeValue::OnSliderMouse(int32_t x) {
  // x is relative to the bar, so only the bar's width matters. A drag beyond either end stays at
  // that bound.
  StoreAndShow(ValueAtBarPosition(x, slider_->GetGeometry().width, minimum_, maximum_));
  changed.emit(this);
  value_changed.emit(value_);
  RequestRedraw();
}

void RangeValue::OnValueEntered(TextInput*, const std::string& text) {
  if (validator_.Validate(text) != Validator::kAccepted) {
    // Rejected text is replaced by the current value, without signals.
    SetValue(value_);
    return;
  }
  const double typed = validator_.ToDouble(text);
  StoreAndShow(typed);
  // With bounds 0 and 100, typing 250 emits 250 here and 100 through value_changed.
  value_entered.emit(SaturateToFloat(typed));
  value_changed.emit(value_);
  changed.emit(this);
  RequestRedraw();
}

void RangeValue::Draw(GraphicsEngine& engine, bool) {
  const double fraction = GetFraction();
  // Fill and marker share one fraction here. The field is handed over to be drawn between them,
  // since the bar's paint comes first.
  DrawBar(engine, slider_->GetGeometry(), kBarMargin, fraction, fraction, bar_colour_, second_bar_colour_,
          fill_colour_, outer_marker_colour_, inner_marker_colour_, field_);
}

void RangeValue::PaintContent(GraphicsEngine& engine, bool force) { field_->DrawIfNeeded(engine, force); }

// ---------------------------------------------------------------------------------------------------------
// RangeValueInteger

RangeValueInteger::RangeValueInteger(int32_t value, int32_t minimum, int32_t maximum, const char* file, int line)
    : minimum_(std::min(minimum, maximum)), maximum_(std::max(minimum, maximum)) {
  value_ = minimum_;
  // The exact position starts equal to the whole value; the two differ only while the bar is
  // pressed or dragged.
  float_value_ = static_cast<float>(minimum_);
  field_ = new TextInput("", false);
  slider_ = new BasicView(file, line);
  slider_->mouse_down.connect([this](int x, int, unsigned long, unsigned long) { OnSliderMouse(x); });
  slider_->mouse_drag.connect([this](int x, int, int, int, unsigned long, unsigned long) { OnSliderMouse(x); });
  slider_->mouse_up.connect([this](int x, int, unsigned long, unsigned long) { OnSliderRelease(x); });
  field_->text_committed.connect(sigc::mem_fun(*this, &RangeValueInteger::OnValueEntered));

  // Unlike RangeValue, the release has its own handler, which snaps the fill to the whole value.
  SetMinimumSize(32, 18);
  SetLayout(MakeValueBarLayout(field_, slider_, MINOR_SIZE_FULL));

  SetValue(value);
  field_->queue_draw.connect([this](View*) { queue_draw.Fire(this); });
}

RangeValueInteger::~RangeValueInteger() = default;

void RangeValueInteger::SetValue(int32_t value) {
  value_ = std::clamp(value, minimum_, maximum_);
  float_value_ = static_cast<float>(value_);
  ShowInField(field_, std::to_string(value_));
  RequestRedraw();
}

void RangeValueInteger::SetRange(int32_t bound_a, int32_t bound_b) {
  minimum_ = std::min(bound_a, bound_b);
  maximum_ = std::max(bound_a, bound_b);
  SetValue(value_);
}

double RangeValueInteger::ValueAt(int32_t x) const {
  // The int bounds widen to double exactly, so even the full int range is subtracted without
  // overflow.
  return ValueAtBarPosition(x, slider_->GetGeometry().width, minimum_, maximum_);
}

void RangeValueInteger::OnSliderMouse(int32_t x) {
  const double at = ValueAt(x);
  // With bounds 0 and 10 on a bar 100 wide, x 26 stores 2.6 here and 3 in value_; releasing there
  // makes both 3.
  float_value_ = static_cast<float>(at);
  // Halves away from zero; the value lies between two ints, so the rounded one does too.
  value_ = static_cast<int32_t>(std::round(at));
  ShowAndTell();
}

void RangeValueInteger::OnSliderRelease(int32_t x) {
  value_ = static_cast<int32_t>(std::round(ValueAt(x)));
  float_value_ = static_cast<float>(value_);
  ShowAndTell();
}

void RangeValueInteger::ShowAndTell() {
  // Value and field are updated before the signals, so a slot that reads them sees the new number.
  ShowInField(field_, std::to_string(value_));
  value_changed.emit(value_);
  changed.emit(this);
  RequestRedraw();
}

void RangeValueInteger::OnValueEntered(TextInput*, const std::string& text) {
  if (validator_.Validate(text) != Validator::kAccepted) {
    SetValue(value_);
    return;
  }
  const int32_t typed = validator_.ToInteger(text);
  // Clamps, and also moves the exact position to the whole value, so fill and marker agree after
  // typing.
  SetValue(typed);
  value_entered.emit(typed);
  value_changed.emit(value_);
  changed.emit(this);
  RequestRedraw();
}

void RangeValueInteger::Draw(GraphicsEngine& engine, bool) {
  // The fill follows the exact pointer position while the marker stands at the rounded value. No
  // field is passed, so it is drawn by PaintContent alone.
  DrawBar(engine, slider_->GetGeometry(), 0, FractionInRange(float_value_, minimum_, maximum_),
          FractionInRange(value_, minimum_, maximum_), bar_colour_, second_bar_colour_, fill_colour_,
          Color(0xFF000000u), Color(0.7f, 0.7f, 0.7f, 1.0f), nullptr);
}

void RangeValueInteger::PaintContent(GraphicsEngine& engine, bool force) { field_->DrawIfNeeded(engine, force); }

}  // namespace qel
