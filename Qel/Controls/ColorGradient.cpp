/*
 * Keeps a number within a range and shows it as text, as a marker position and against a gradient
 * painted through sorted colour marks. Input from the bar and from the text field ends in the same
 * setter, which clamps, stores and rewrites the text without a signal; the two input handlers emit
 * the signals afterwards. The display mode changes how the number is written and read, while the
 * stored value stays a float in the range's own units.
 */
#include "Qel/Controls/ColorGradient.h"

#include <algorithm>
#include <cmath>

#include "Qel/Controls/RangeValue.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Text/TextInput.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Views/BasicView.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/StringUtilities.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

// The value starts at the minimum because SetMode formats the current value before the requested
// one is set. The field's redraw requests are forwarded last, once the initial text is in place.
ColorGradient::ColorGradient(float value, float minimum, float maximum, const char* file, int line) {
  // Bounds given the wrong way round would pin every value to the first one.
  minimum_ = std::min(FiniteBound(minimum), FiniteBound(maximum));
  maximum_ = std::max(FiniteBound(minimum), FiniteBound(maximum));
  value_ = minimum_;

  input_ = new TextInput("", false);
  bar_ = new BasicView(file, line);
  // A plain click picks twice, on press and on release, so changed and value_changed are emitted
  // both times.
  bar_->mouse_down.connect([this](int x, int, unsigned long, unsigned long) { PickValue(x); });
  bar_->mouse_up.connect([this](int x, int, unsigned long, unsigned long) { PickValue(x); });
  bar_->mouse_drag.connect([this](int x, int, int, int, unsigned long, unsigned long) { PickValue(x); });
  input_->text_committed.connect(sigc::mem_fun(*this, &ColorGradient::CommitText));

  SetContentLayout(MakeValueBarLayout(input_, bar_, MINOR_SIZE_FIT));

  SetMode(kModeFloat);
  SetValue(value);
  input_->queue_draw.connect([this](View*) { queue_draw.Fire(this); });
}

ColorGradient::~ColorGradient() = default;

void ColorGradient::AddMark(double position, const Color& colour, bool flag) {
  // A NaN would break the ordering that the sort below depends on, and an infinite position has no
  // usable pixel distance.
  if (!std::isfinite(position)) {
    LogPrintf(0, "[ColorGradient::AddMark] The position %f is no number.", position);
    RequestRedraw();
    return;
  }
  // Positions match by exact equality, so two marks a tiny fraction apart stay separate.
  auto same = std::find_if(marks_.begin(), marks_.end(), [&](const Mark& m) { return m.position == position; });
  if (same == marks_.end()) {
    marks_.push_back(Mark{position, colour, static_cast<uint8_t>(flag), 0});
    // DrawMarks pairs neighbouring entries and takes the first and last as the outermost, so the
    // list has to stay in ascending order.
    std::sort(marks_.begin(), marks_.end(), [](const Mark& a, const Mark& b) { return a.position < b.position; });
  } else if (!(same->colour == colour)) {
    same->colour = colour;
    same->flag = static_cast<uint8_t>(flag);
  }
  RequestRedraw();
}

void ColorGradient::SetRange(float bound_a, float bound_b) {
  minimum_ = std::min(FiniteBound(bound_a), FiniteBound(bound_b));
  maximum_ = std::max(FiniteBound(bound_a), FiniteBound(bound_b));
  // Clamps the old value into the new bounds and rewrites the text: 0.8 becomes 0.5 when the range
  // shrinks to 0 to 0.5. No signal tells of it.
  SetValue(value_);
}

// The mode is stored first because the final SetValue formats the text by it. An unknown mode
// leaves the field's validator and prefix as they were.
void ColorGradient::SetMode(int32_t mode) {
  mode_ = mode;
  if (mode == kModeFloat) {
    input_->SetDoubleValidator(-1.7e308, 1.7e308);
    input_->SetPrefix("");
  } else if (mode == kModeInteger) {
    input_->SetIntegerValidator(INT32_MIN, INT32_MAX);
    input_->SetPrefix("");
  } else if (mode == kModeHex) {
    input_->SetHexValidator(INT32_MIN, INT32_MAX);
    input_->SetPrefix("0x");
  }
  SetValue(value_);
}

std::string ColorGradient::FormatValue(float value) const {
  // A byte's worth of the value; truncated, and kept inside the int range for values far beyond 1.
  const int32_t byte = TruncateToPixel(static_cast<double>(value) * 255.0);
  // For 0.5 the byte is 127.5 cut to 127, shown as 127 or 0x7f; the float mode shows the value
  // itself. Small bytes are padded to two hexadecimal digits, so 5 becomes 0x05.
  switch (mode_) {
    case kModeFloat:
      return DoubleToString(value, 3);
    case kModeInteger:
      return std::to_string(byte);
    case kModeHex:
      return FormatString("0x%02x", static_cast<unsigned>(byte));
    default:
      return {};
  }
}

void ColorGradient::SetValue(float value) {
  // Adding 0.0f turns a negative zero into plain zero and changes no other number.
  value_ = ClampToRange(value, minimum_, maximum_) + 0.0f;
  input_->SetText(FormatValue(value_));
  RequestRedraw();
}

// The value is stored before the signals are emitted, so slots that call GetValue read the new,
// clamped one.
void ColorGradient::PickValue(int32_t x) {
  SetValue(static_cast<float>(ValueAtBarPosition(x, bar_->GetGeometry().width, minimum_, maximum_)));
  changed.emit(this);
  value_changed.emit(value_);
  RequestRedraw();
}

// In the byte modes an accepted text is divided by 255, so a typed 51 means 0.2. Text the mode's
// validator does not accept is read as a decimal number and used undivided.
void ColorGradient::CommitText(TextInput*, const std::string& text) {
  double typed;
  if (mode_ == kModeHex && hex_validator_.Validate(text) == Validator::kAccepted) {
    typed = hex_validator_.ToInteger(text) / 255.0;
  } else if (mode_ == kModeInteger && integer_validator_.Validate(text) == Validator::kAccepted) {
    typed = integer_validator_.ToInteger(text) / 255.0;
  } else {
    typed = double_validator_.ToDouble(text);
  }
  const float number = SaturateToFloat(typed);
  SetValue(number);
  changed.emit(this);
  value_changed.emit(value_);
  // With a range of 0 to 1, typing 7 in float mode sends 1 through value_changed and 7 through
  // value_entered.
  value_entered.emit(number);
  RequestRedraw();
}

void ColorGradient::DrawMarks(GraphicsEngine& engine, const Geometry& bar) {
  BasePainter* painter = GetCurrentPainter();
  if (!painter) return;
  const int32_t height = std::max(bar.height, 0);
  // A gradient needs two ends, so with no mark or a single one the bar is filled with the
  // background colour.
  if (marks_.size() < 2) {
    painter->DrawColorQuad(engine, Geometry{bar.x, bar.y, std::max(bar.width, 0), height}, background_);
    return;
  }
  const auto width = static_cast<float>(bar.width);
  auto along = [&](const Mark& mark) { return width * static_cast<float>(mark.position); };
  const Mark& first = marks_.front();
  const Mark& last = marks_.back();
  int32_t a = bar.x;
  // The stretch before the first mark is filled with its colour. On a bar at x 10 and 200 wide
  // with marks at 0.25 and 0.75, this fill covers 10 to 60, the gradient 60 to 160 and the closing
  // fill 160 to 210.
  if (first.position > 0.0) {
    painter->DrawColorQuad(engine, Geometry{a, bar.y, std::max(TruncateToPixel(along(first)), 0), height},
                           first.colour);
    a = TruncateToPixel(static_cast<double>(a) + along(first));
  }
  for (size_t i = 0; i + 1 < marks_.size(); ++i) {
    const Mark& left = marks_[i];
    const Mark& right = marks_[i + 1];
    const float span = along(right) - along(left);
    int32_t span_width = std::max(TruncateToPixel(span), 0);
    // The last gradient ends flush with the bar when the last mark is at its end.
    if (i + 2 == marks_.size() && right.position == 1.0) {
      // Truncation at every step loses fractions: on a 100 pixel bar at x 0 with marks at 0, 1/3,
      // 2/3 and 1, the last piece starts at 66 and needs 34 pixels, not 33.
      span_width = TruncateToPixel(static_cast<double>(bar.x) + bar.width - a);
    }
    painter->DrawGradientQuad(engine, Geometry{a, bar.y, span_width, height}, left.colour, left.colour,
                              right.colour, right.colour);
    a = TruncateToPixel(static_cast<double>(a) + span);
  }
  if (last.position < 1.0) {
    // Measured from where the last gradient really ended, so pixels lost to truncation are covered
    // as well.
    const int32_t rest = TruncateToPixel(static_cast<double>(bar.x) + bar.width - a);
    painter->DrawColorQuad(engine, Geometry{a, bar.y, std::max(rest, 0), height}, last.colour);
  }
}

void ColorGradient::Draw(GraphicsEngine& engine, bool) {
  const Geometry bar = bar_->GetGeometry();
  // Marks outside 0 to 1 would paint beside the bar.
  engine.PushClippingRectangle(GpuRect{bar.x, bar.y, std::max(bar.width, 0), std::max(bar.height, 0)});
  DrawMarks(engine, bar);
  // The clip is lifted before the field and the marker are drawn, since both lie outside the bar's
  // rectangle.
  engine.PopClippingRectangle();
  input_->DrawIfNeeded(engine, true);
  DrawValueMarker(engine, bar, FractionInRange(value_, minimum_, maximum_), Color(0xFF000000u),
                  Color(0.7f, 0.7f, 0.7f, 1.0f));
}

// Passes the force flag on to the text field; the bar and its marker are painted in Draw.
void ColorGradient::PaintContent(GraphicsEngine& engine, bool force) { input_->DrawIfNeeded(engine, force); }

}  // namespace qel
