/*
 * Each cell pairs a label with a ranged slider and relays the slider's changes through its own
 * signal as a double. The integer cell takes float arguments and truncates them before they reach
 * its slider, so its range and its value are rounded alike.
 */
#include "Qel/Lists/SliderCells.h"

#include <cmath>

#include "Qel/Controls/RangeValue.h"
#include "Qel/Text/StaticTextLine.h"

namespace qel {

namespace {

// Truncation towards zero that is defined for every float: a NaN is 0 and values past the int range
// become its ends.
int32_t TruncateToInt(float value) {
  if (std::isnan(value)) return 0;
  // The float 2147483648 is the first value past INT32_MAX, which a float cannot hold exactly, so
  // the upper test includes equality. Thus -2.7 gives -2 and 3e9 gives INT32_MAX.
  if (value <= -2147483648.0f) return INT32_MIN;
  if (value >= 2147483648.0f) return INT32_MAX;
  return static_cast<int32_t>(value);
}

}  // namespace

CellFloatSlider::CellFloatSlider(const std::string& label, bool expanded, const char* file, int line)
    : ListEntry(expanded, file, line) {
  slider_ = new RangeValue(0.0f, 0.0f, 1.0f);
  RelayRedraw(slider_);
  slider_->value_changed.connect([this](float value) { value_changed.emit(value); });
  label_ = MakeCellLabel(label);
  PlaceCells(label_, 1, slider_, 1);
}

CellFloatSlider::~CellFloatSlider() = default;

void CellFloatSlider::SetRange(float bound_a, float bound_b) {
  slider_->SetRange(bound_a, bound_b);
  // Setting the value again pulls it into the new bounds: a value of 1 becomes 0.5 when the range
  // shrinks to 0 to 0.5.
  slider_->SetValue(slider_->GetValue());
}

void CellFloatSlider::SetValue(float value) { slider_->SetValue(value); }

float CellFloatSlider::GetValue() const { return slider_->GetValue(); }

CellIntegerSlider::CellIntegerSlider(const std::string& label, bool expanded, const char* file, int line)
    : ListEntry(expanded, file, line) {
  slider_ = new RangeValueInteger(0, 0, 1);
  RelayRedraw(slider_);
  slider_->value_changed.connect([this](int32_t value) { value_changed.emit(value); });
  label_ = MakeCellLabel(label);
  PlaceCells(label_, 1, slider_, 1);
}

CellIntegerSlider::~CellIntegerSlider() = default;

void CellIntegerSlider::SetRange(float bound_a, float bound_b) {
  slider_->SetRange(TruncateToInt(bound_a), TruncateToInt(bound_b));
  slider_->SetValue(slider_->GetValue());
}

void CellIntegerSlider::SetValue(float value) { slider_->SetValue(TruncateToInt(value)); }

int32_t CellIntegerSlider::GetValue() const { return slider_->GetValue(); }

}  // namespace qel
