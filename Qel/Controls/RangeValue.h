#pragma once
// Horizontal sliders with a value field beside them: a press or drag on the bar picks a value between the
// minimum and the maximum, or the user types it. RangeValue works with floats, RangeValueInteger with ints;
// both draw the bar, the part left of the value and a small upward marker under the value.
#include <cstdint>
#include <string>

#include <sigc++/signal.h>

#include "Qel/Areas/View.h"
#include "Qel/Text/Validators.h"
#include "QelCore/Color.h"

namespace qel {

class Area;
class BasicView;
class HLayout;
class TextInput;
class TextInputLineUI;

// The field (three font heights by one at least) and the bar (six font heights by a text line) side by side,
// 2 pixels apart, the bar taking the width.
HLayout* MakeValueBarLayout(Area* field, Area* bar, int32_t minor_size_policy);
// The smaller bound when the value is below it, else the value when it is below the larger bound, else the
// larger bound; the bounds may come in either order. A NaN value gives the smaller bound.
float ClampToRange(float value, float bound_a, float bound_b);
// The value at x on a bar of this width: below 0 the minimum, beyond the width the maximum, linear between;
// a bar of no width gives the minimum.
double ValueAtBarPosition(int32_t x, int32_t width, double minimum, double maximum);
// Where the value lies between the bounds, clamped to 0 to 1; 0 for equal bounds and for a NaN.
double FractionInRange(double value, double minimum, double maximum);
// Beyond the float range the largest float of its sign; a NaN stays NaN.
float SaturateToFloat(double value);
// The upward marker under the bar at the fraction of its width, clipped to the bar: a triangle of 5 pixels in
// the outer colour with one of 4 in the inner colour over it.
void DrawValueMarker(GraphicsEngine& engine, const Geometry& bar, double fraction, const Color& outer,
                     const Color& inner);
// The whole part of a pixel position, kept inside the int range; a NaN gives 0.
int32_t TruncateToPixel(double value);
// A float bound made usable: a NaN becomes 0, an infinity the largest float of its sign.
float FiniteBound(float bound);

class RangeValue : public View {
  QEL_OBJECT_TYPE(RangeValue, View)

 public:
  static constexpr int32_t kOuterMarkerSize = 5;
  static constexpr int32_t kInnerMarkerSize = 4;
  static constexpr int32_t kBarMargin = 8;
  static constexpr int32_t kDecimals = 2;

  // The bounds in either order.
  RangeValue(float value, float minimum, float maximum, const char* file = nullptr, int line = 0);
  ~RangeValue() override;

  // After the user changed the value by the mouse or by typing.
  sigc::signal<void, RangeValue*> changed;
  sigc::signal<void, float> value_changed;
  // The number typed, before clamping.
  sigc::signal<void, float> value_entered;

  // Clamped (a NaN gives the minimum) and shown; no signal.
  void SetValue(float value);
  float GetValue() const { return value_; }
  float GetMinimum() const { return minimum_; }
  float GetMaximum() const { return maximum_; }
  // The bounds in either order; the value is clamped into them. No signal.
  void SetRange(float bound_a, float bound_b);
  // The bar gets the first colour at both ends.
  void SetColors(const Color& bar, const Color& fill, const Color& outer_marker, const Color& inner_marker);
  void SetEditBackgroundColor(const Color& colour);
  void SetEditTextColor(const Color& colour);
  void SetEditMinimumSize(int32_t width, int32_t height);
  void HideEditField();

  TextInputLineUI* GetValueField() const { return field_; }
  BasicView* GetSlider() const { return slider_; }
  const Color& GetBarColor() const { return bar_colour_; }
  const Color& GetFillColor() const { return fill_colour_; }
  const Color& GetOuterMarkerColor() const { return outer_marker_colour_; }
  const Color& GetInnerMarkerColor() const { return inner_marker_colour_; }
  // Where the value lies between the bounds, 0 to 1; 0 for equal bounds.
  double GetFraction() const;

  void Draw(GraphicsEngine& engine, bool force) override;
  void PaintContent(GraphicsEngine& engine, bool force) override;

  // Press, drag and release on the bar, x in the bar's coordinates.
  void OnSliderMouse(int32_t x);
  void OnValueEntered(TextInput* input, const std::string& text);

 private:
  // Clamps in double, so that bounds near the largest float do not overflow.
  void StoreAndShow(double value);

  TextInputLineUI* field_ = nullptr;
  BasicView* slider_ = nullptr;
  Color bar_colour_{0xFF141414u};
  Color second_bar_colour_{0xFF141414u};
  Color fill_colour_{0xFF606060u};
  Color outer_marker_colour_{0xFF000000u};
  Color inner_marker_colour_{0xFFB2B2B2u};
  float value_ = 0.0f;
  float minimum_ = 0.0f;
  float maximum_ = 0.0f;
  DoubleValidator validator_{-1.7e308, 1.7e308};
};

class RangeValueInteger : public View {
 public:
  static constexpr int32_t kOuterMarkerSize = 5;
  static constexpr int32_t kInnerMarkerSize = 4;

  // The bounds in either order.
  RangeValueInteger(int32_t value, int32_t minimum, int32_t maximum, const char* file = nullptr, int line = 0);
  ~RangeValueInteger() override;

  sigc::signal<void, RangeValueInteger*> changed;
  sigc::signal<void, int32_t> value_changed;
  sigc::signal<void, int32_t> value_entered;

  // Clamped and shown; no signal.
  void SetValue(int32_t value);
  int32_t GetValue() const { return value_; }
  // Where the last press or drag put the bar, between two whole values.
  float GetFloatValue() const { return float_value_; }
  int32_t GetMinimum() const { return minimum_; }
  int32_t GetMaximum() const { return maximum_; }
  void SetRange(int32_t bound_a, int32_t bound_b);

  TextInput* GetValueField() const { return field_; }
  BasicView* GetSlider() const { return slider_; }

  void Draw(GraphicsEngine& engine, bool force) override;
  void PaintContent(GraphicsEngine& engine, bool force) override;

  // Press and drag: the bar follows the pointer, the value is the nearest whole one.
  void OnSliderMouse(int32_t x);
  // The value nearest the release position; the bar snaps to it.
  void OnSliderRelease(int32_t x);
  void OnValueEntered(TextInput* input, const std::string& text);

 private:
  // The value at x on the bar, in double so that the full 32-bit range neither overflows nor loses digits.
  double ValueAt(int32_t x) const;
  void ShowAndTell();

  TextInput* field_ = nullptr;
  BasicView* slider_ = nullptr;
  Color bar_colour_{0xFF202020u};
  Color second_bar_colour_{0xFF202020u};
  Color fill_colour_{0xFF606060u};
  float float_value_ = 0.0f;
  int32_t value_ = 0;
  int32_t minimum_ = 0;
  int32_t maximum_ = 0;
  IntegerValidator validator_{INT32_MIN, INT32_MAX};
};

}  // namespace qel
