// Range value sliders: values from presses, drags and releases on the bar, typed values with their signals,
// silent setters, bad input (far presses, equal and inverted bounds, NaN, overflowing texts), the integer
// slider's rounding over positive, negative and full 32-bit ranges, and the bar drawn into a target.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Qel/Controls/FieldFixtures.h"
#include "Qel/Controls/RangeValue.h"
#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Views/BasicView.h"
#include "QelPlatform/WindowKeys.h"

namespace qel {
namespace {

using test::ArgbToRgba;
using test::Near;

// Fixture for the float slider. With a bar 100 pixels wide, a press position reads as a percentage
// of the range: on a slider from 0 to 10, x = 25 means 2.5.
class RangeValueTest : public test::FieldsWindow {
 protected:
  // The control at (0, 0), its bar 100 pixels wide, its signals logged.
  RangeValue* AddSlider(float value, float minimum, float maximum) {
    auto* slider = Add(new RangeValue(value, minimum, maximum, __FILE__, __LINE__), 0, 0, 149, 30);
    LayOut(slider);
    // Placed after the layout pass, which would otherwise decide the bar's size itself. The bar
    // ends at 49 + 100 = 149, the control's right edge.
    slider->GetSlider()->SetGeometry(49, 4, 100, 22);
    // The slots are connected after construction, so setting the initial value cannot appear in
    // the log. The order of log entries is the order in which the slider emits, not the order of
    // these connections.
    slider->changed.connect([this](RangeValue*) { log_.push_back("changed"); });
    slider->value_changed.connect([this](float v) { log_.push_back("value_changed " + Short(v)); });
    slider->value_entered.connect([this](float v) { log_.push_back("value_entered " + Short(v)); });
    return slider;
  }
  // "%g" keeps six significant digits and drops trailing zeros, so 2.5 gives "2.5", 10 gives "10"
  // and a 30-digit number gives "1.23457e+29". The logs are compared as these texts, not as exact
  // floats.
  static std::string Short(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
  }
  static std::string FieldText(RangeValue* slider) { return slider->GetValueField()->GetText(); }
  // Replaces the whole text of the field and commits it with Return, which goes to the focused
  // input; hence the focus first.
  void Enter(RangeValue* slider, const std::string& text) {
    TextInput* input = slider->GetValueField()->GetTextInput();
    Focus(input);
    // Straight into the engine: a key event carries only a few characters.
    input->GetTextEngine()->SetText(text);
    Press(platform::VK_RETURN);
  }
};

TEST_F(RangeValueTest, PressAndDragsSetTheValueAndTellIt) {
  RangeValue* slider = AddSlider(0, 0, 10);
  BasicView* bar = slider->GetSlider();
  struct Step {
    const char* what;
    int x;
    float value;
    const char* text;
  };
  // The steps run on one slider. Positions outside the bar clamp to its ends (-3 gives 0, 140
  // gives 10), and the drag to 100 tells both signals again although the value is already 10.
  const Step steps[] = {{"press", 25, 2.5f, "2.50"},  {"drag", -3, 0.0f, "0.00"}, {"drag", 140, 10.0f, "10.00"},
                        {"drag", 100, 10.0f, "10.00"}, {"drag", 1, 0.1f, "0.10"},  {"release", 50, 5.0f, "5.00"},
                        {"press far left", -100000, 0.0f, "0.00"}, {"press far right", 2147483647, 10.0f, "10.00"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    Take();
    const std::string what = s.what;
    // A prefix test, so that "press far left" and "press far right" are sent as presses too.
    if (what.rfind("press", 0) == 0) bar->EmitMouseDown(s.x, 5, 1, 0);
    if (what == "drag") bar->EmitMouseDrag(s.x, 5, 1, 0, 1, 0);
    if (what == "release") bar->EmitMouseUp(s.x, 5, 1, 0);
    EXPECT_FLOAT_EQ(slider->GetValue(), s.value);
    EXPECT_EQ(FieldText(slider), s.text);
    // Pointer input tells "changed" before "value_changed"; a typed value tells them the other way
    // round, as TypedValues expects.
    EXPECT_EQ(Take(), (test::Log{"changed", "value_changed " + Short(s.value)}));
  }
}

// Setting the field renders its text again: a drag that stays on the shown number leaves the field alone.
TEST_F(RangeValueTest, FieldIsSetOnlyWhenItsTextChanges) {
  RangeValue* slider = AddSlider(0, 0, 10);
  BasicView* bar = slider->GetSlider();
  int sets = 0;
  slider->GetValueField()->GetTextInput()->text_set.connect([&](TextInput*) { ++sets; });
  struct Step {
    int x;  // below 0: SetValue(-x / 10)
    const char* text;
    int sets;
  };
  // The counts are running totals. The second 25 renders "2.50" again and adds nothing, 26 makes
  // it two, SetValue(2.6) through -26 shows the same "2.60", and -27 makes it three.
  const Step steps[] = {{25, "2.50", 1}, {25, "2.50", 1}, {26, "2.60", 2}, {-26, "2.60", 2}, {-27, "2.70", 3}};
  for (const Step& s : steps) {
    if (s.x >= 0) {
      bar->EmitMouseDrag(s.x, 5, 1, 0, 1, 0);
    } else {
      slider->SetValue(static_cast<float>(-s.x) / 10.0f);
    }
    EXPECT_EQ(FieldText(slider), s.text) << s.x;
    EXPECT_EQ(sets, s.sets) << s.x;
  }
}

TEST_F(RangeValueTest, PressRoutedThroughTheWindow) {
  RangeValue* slider = AddSlider(0, 0, 10);
  // Window events carry window coordinates, so the bar's position is taken relative to main_
  // before adding the offset within the bar.
  const Geometry bar = slider->GetSlider()->GetGeometryInAncestor(main_.Get());
  Mouse(QEL_MOUSE_PRESSED, bar.x + 25, bar.y + 5);
  // With the button held, the move reaches the bar as a drag and gives 7.5. The release at the
  // same place then tells 7.5 once more.
  Mouse(QEL_MOUSE_MOVE, bar.x + 75, bar.y + 5);
  Mouse(QEL_MOUSE_RELEASED, bar.x + 75, bar.y + 5);
  EXPECT_FLOAT_EQ(slider->GetValue(), 7.5f);
  EXPECT_EQ(Take(), (test::Log{"changed", "value_changed 2.5", "changed", "value_changed 7.5", "changed",
                               "value_changed 7.5"}));
}

TEST_F(RangeValueTest, TypedValues) {
  struct Case {
    const char* typed;
    float value;
    const char* text;
    test::Log log;
  };
  const float big = std::numeric_limits<float>::max();
  // value_entered carries the number as typed, value_changed the one after clamping: "15" gives 15
  // and then 10. 2.125 is exact in binary, so its two-decimal text is a tie that goes to the even
  // digit, "2.12", while the value keeps 2.125. "-0" is entered as minus zero and stored as plain
  // zero. "1e999" is beyond a double and is told as the largest float.
  const Case cases[] = {
      {"15", 10, "10.00", {"value_entered 15", "value_changed 10", "changed"}},
      {"2.125", 2.125f, "2.12", {"value_entered 2.125", "value_changed 2.125", "changed"}},
      {"-0", 0, "0.00", {"value_entered -0", "value_changed 0", "changed"}},
      {"1e999", 10, "10.00", {"value_entered " + Short(big), "value_changed 10", "changed"}},
      {"123456789012345678901234567890", 10, "10.00", {"value_entered 1.23457e+29", "value_changed 10", "changed"}},
      // Refused by the field itself: the value stays and nothing is told.
      {"abc", 4, "4.00", {}},
      {"+", 4, "4.00", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // A fresh slider at 4 for each text, inside the bounds and away from both ends, so a refused
    // text is seen to leave the value alone instead of clamping it.
    RangeValue* slider = AddSlider(4, 0, 10);
    Take();
    Enter(slider, c.typed);
    EXPECT_FLOAT_EQ(slider->GetValue(), c.value);
    EXPECT_EQ(FieldText(slider), c.text);
    EXPECT_EQ(Take(), c.log);
    // Focus leaves the field before its control is removed. Whatever that logs is dropped by the
    // Take() of the next pass.
    Focus(nullptr);
    main_->RemoveChild(slider);
  }
  // A text longer than the matcher takes is refused too.
  RangeValue* slider = AddSlider(4, 0, 10);
  Take();
  TextInput* input = slider->GetValueField()->GetTextInput();
  Focus(input);
  // Length decides here, not size: the 30-digit number above is accepted and clamped to 10, while
  // this one changes nothing and sends no signal.
  input->GetTextEngine()->SetText(std::string(5000, '1'));  // more than one key event carries
  Press(platform::VK_RETURN);
  EXPECT_FLOAT_EQ(slider->GetValue(), 4.0f);
  EXPECT_EQ(Take(), test::Log{});
}

TEST_F(RangeValueTest, SettersAreSilentAndClamp) {
  RangeValue* slider = AddSlider(3, 0, 10);
  EXPECT_EQ(FieldText(slider), "3.00");
  struct Case {
    float set;
    float value;
    const char* text;
  };
  // NaN falls to the minimum instead of spreading into the value and the text; the infinities
  // clamp to the bound on their side.
  const Case cases[] = {{-1, 0, "0.00"},
                        {0.5f, 0.5f, "0.50"},
                        {std::nanf(""), 0, "0.00"},
                        {std::numeric_limits<float>::infinity(), 10, "10.00"},
                        {-std::numeric_limits<float>::infinity(), 0, "0.00"}};
  for (const Case& c : cases) {
    slider->SetValue(c.set);
    EXPECT_FLOAT_EQ(slider->GetValue(), c.value) << c.set;
    EXPECT_EQ(FieldText(slider), c.text) << c.set;
  }
  slider->SetValue(8);
  // The bounds are sorted to 2 and 5, and the current 8 is pulled down to 5 along with the field's
  // text.
  slider->SetRange(5, 2);  // either order
  EXPECT_FLOAT_EQ(slider->GetMinimum(), 2);
  EXPECT_FLOAT_EQ(slider->GetMaximum(), 5);
  EXPECT_FLOAT_EQ(slider->GetValue(), 5);
  EXPECT_EQ(FieldText(slider), "5.00");
  // The log was not emptied since the slider was added, so this covers every setter call above.
  EXPECT_EQ(Take(), test::Log{});
}

TEST_F(RangeValueTest, DegenerateBoundsAndBars) {
  struct Case {
    const char* name;
    float minimum, maximum;
    int32_t bar_width;
    int press_x;
    float value;
  };
  const float big = std::numeric_limits<float>::max();
  // A zero-width bar has no fraction to compute: x = 0 gives the minimum and x = 1, already past
  // its end, the maximum. Across the whole float range 75 of 100 gives -big + 0.75 * 2 * big = big
  // / 2, and the span 2 * big does not fit a float, so the arithmetic has to be wider. Infinite
  // bounds become the largest finite floats, and NaN bounds end at 0.
  const Case cases[] = {
      {"equal bounds", 5, 5, 100, 50, 5},
      {"inverted bounds", 10, 0, 100, 25, 2.5f},
      {"zero-width bar", 0, 10, 0, 0, 0},
      {"zero-width bar, right of it", 0, 10, 0, 1, 10},
      {"the whole float range", -big, big, 100, 75, big / 2},
      {"infinite bounds", -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), 100,
       0, -big},
      {"NaN bounds", std::nanf(""), std::nanf(""), 100, 30, 0},
  };
  test::DrawTarget target(engine(), 160, 40);
  ASSERT_TRUE(target.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RangeValue* slider = AddSlider(c.minimum, c.minimum, c.maximum);
    // The minimum size is cleared first so that it cannot keep the zero-width bar wider than
    // asked.
    slider->GetSlider()->SetMinimumSize(0, 0);
    slider->GetSlider()->SetGeometry(49, 4, c.bar_width, 22);
    std::vector<float> told;
    // The slot refers to a local of this pass, so the slider has to be removed before the pass
    // ends.
    slider->value_changed.connect([&](float v) { told.push_back(v); });
    slider->GetSlider()->EmitMouseDown(c.press_x, 5, 1, 0);
    EXPECT_FLOAT_EQ(slider->GetValue(), c.value);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(std::isnan(told[0]));
    EXPECT_LE(slider->GetMinimum(), slider->GetMaximum());
    const double fraction = slider->GetFraction();
    // Written as two comparisons that a NaN fails, so a fraction from 0 / 0 would be caught too.
    EXPECT_TRUE(fraction >= 0.0 && fraction <= 1.0) << fraction;
    target.Clear();
    slider->DrawIfNeeded(engine(), true);  // no NaN reaches the engine (the sanitizers watch the casts)
    main_->RemoveChild(slider);
  }
}

TEST_F(RangeValueTest, BarFillAndMarkerPixels) {
  test::DrawTarget target(engine(), 160, 40);
  ASSERT_TRUE(target.ok());
  struct Case {
    float minimum, maximum, value;
    int32_t marker_x;  // in the bar
  };
  // Marker position is the fraction times 100: 2.5 of 10 gives 25. Equal bounds count as fraction
  // 0, so that marker sits at the left end.
  const Case cases[] = {{0, 10, 2.5f, 25}, {0, 10, 0, 0}, {5, 5, 5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RangeValue* slider = AddSlider(c.value, c.minimum, c.maximum);
    target.Clear();
    slider->DrawIfNeeded(engine(), true);
    const int32_t x = 49, top = 4, bottom = 4 + 22;
    // The bar lies between the margins; the fill covers the part left of the value.
    if (c.marker_x > 2) {
      EXPECT_TRUE(Near(target.Pixel(x + 2, top + 11), ArgbToRgba(0xFF606060u)));
    }
    // Pixel 90 lies right of all three markers, so it shows the unfilled bar.
    EXPECT_TRUE(Near(target.Pixel(x + 90, top + 11), ArgbToRgba(0xFF141414u)));
    EXPECT_FALSE(Near(target.Pixel(x + 90, top + 4), ArgbToRgba(0xFF141414u))) << "the margin stays clear";
    // The marker: a light core in a black outline, pointing up from the bottom edge.
    const int32_t mx = x + c.marker_x;
    EXPECT_TRUE(Near(target.Pixel(mx, bottom - 2), ArgbToRgba(0xFFB2B2B2u)));
    bool outlined = false;
    // The outline may lie anywhere within five pixels of the marker's centre on the lowest row.
    for (int32_t dx = -5; dx <= 5; ++dx) outlined |= Near(target.Pixel(mx + dx, bottom - 1), {0, 0, 0, 1}, 0.02f);
    EXPECT_TRUE(outlined) << "a black edge around the core";
    main_->RemoveChild(slider);
  }
}

TEST(ClampToRange, EitherOrderOfBounds) {
  struct Case {
    float value, a, b, clamped;
  };
  // NaN gives the lower bound, whichever argument holds it: with 2 and 1 the result is 1.
  const Case cases[] = {{5, 10, 0, 5}, {-1, 10, 0, 0}, {12, 0, 10, 10}, {3, 3, 3, 3}, {std::nanf(""), 2, 1, 1}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(ClampToRange(c.value, c.a, c.b), c.clamped) << c.value;
}

// The arguments are position, width, minimum, maximum for the value, and value, minimum, maximum
// for the fraction. Equal bounds and NaN both give fraction 0, which avoids a division by zero.
TEST(BarPositions, ValueAndFraction) {
  EXPECT_DOUBLE_EQ(ValueAtBarPosition(25, 100, 0, 10), 2.5);
  EXPECT_DOUBLE_EQ(ValueAtBarPosition(0, 0, 3, 7), 3);
  EXPECT_DOUBLE_EQ(ValueAtBarPosition(101, 100, 3, 7), 7);
  EXPECT_DOUBLE_EQ(FractionInRange(5, 5, 5), 0);
  EXPECT_DOUBLE_EQ(FractionInRange(std::nan(""), 0, 1), 0);
  EXPECT_DOUBLE_EQ(FractionInRange(2, 0, 1), 1);
  // Converting a double outside the int32 range is undefined in C++, so the helper saturates
  // first. Values in range are cut toward zero: -2.7 gives -2, not -3.
  EXPECT_EQ(TruncateToPixel(1e300), INT32_MAX);
  EXPECT_EQ(TruncateToPixel(-1e300), INT32_MIN);
  EXPECT_EQ(TruncateToPixel(-2.7), -2);
  EXPECT_EQ(SaturateToFloat(1e300), std::numeric_limits<float>::max());
}

// ---------------------------------------------------------------------------------------------------------
// The integer slider

class RangeValueIntegerTest : public test::FieldsWindow {
 protected:
  // Same geometry as the float slider. Here GetValueField() is itself the text input, with no
  // framed field around it.
  RangeValueInteger* AddIntegerSlider(int32_t value, int32_t minimum, int32_t maximum) {
    auto* slider = Add(new RangeValueInteger(value, minimum, maximum, __FILE__, __LINE__), 0, 0, 149, 30);
    LayOut(slider);
    slider->GetSlider()->SetGeometry(49, 4, 100, 22);
    slider->changed.connect([this](RangeValueInteger*) { log_.push_back("changed"); });
    slider->value_changed.connect([this](int32_t v) { log_.push_back("value_changed " + std::to_string(v)); });
    slider->value_entered.connect([this](int32_t v) { log_.push_back("value_entered " + std::to_string(v)); });
    return slider;
  }
};

TEST_F(RangeValueIntegerTest, PressesAndReleasesRoundToTheNearestValue) {
  struct Step {
    bool release;
    int x;
    int32_t value;
    float float_value;
  };
  struct Case {
    const char* name;
    int32_t minimum, maximum;
    std::vector<Step> steps;
  };
  // A press keeps the unrounded position in GetFloatValue(), and a release snaps it to the
  // integer: pressing at 26 gives 3 with 2.6 behind it, releasing at 24 gives 2 and 2.0. Halves go
  // away from zero, so 2.5 becomes 3 and -6.5 becomes -7. The full range spans 4294967295, more
  // than an int32 holds; its middle is -0.5, which rounds to -1.
  const Case cases[] = {
      {"0 to 10",
       0, 10,
       {{false, 26, 3, 2.6f}, {true, 24, 2, 2.0f}, {false, 25, 3, 2.5f}, {true, 35, 4, 4.0f}, {true, 150, 10, 10}}},
      {"-10 to 0",
       -10, 0,
       {{false, 26, -7, -7.4f}, {false, 35, -7, -6.5f}, {true, 35, -7, -7.0f}, {true, 64, -4, -4.0f},
        {true, -5, -10, -10}}},
      {"the full 32-bit range",
       INT32_MIN, INT32_MAX,
       {{true, 0, INT32_MIN, -2147483648.0f},
        {true, 100, INT32_MAX, 2147483647.0f},
        {true, 50, -1, -1.0f},
        {true, 25, -1073741824, -1073741824.0f},
        {false, 75, 1073741823, 1073741823.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RangeValueInteger* slider = AddIntegerSlider(c.minimum, c.minimum, c.maximum);
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.x);
      Take();
      if (s.release) {
        slider->GetSlider()->EmitMouseUp(s.x, 5, 1, 0);
      } else {
        slider->GetSlider()->EmitMouseDown(s.x, 5, 1, 0);
      }
      EXPECT_EQ(slider->GetValue(), s.value);
      EXPECT_FLOAT_EQ(slider->GetFloatValue(), s.float_value);
      EXPECT_EQ(slider->GetValueField()->GetText(), std::to_string(s.value));
      // The value first, then the sender: the reverse of the float slider.
      EXPECT_EQ(Take(), (test::Log{"value_changed " + std::to_string(s.value), "changed"}));
    }
    main_->RemoveChild(slider);
  }
}

TEST_F(RangeValueIntegerTest, TypedValuesAndSetters) {
  struct Case {
    const char* typed;
    int32_t value;
    test::Log log;
  };
  // A number too large for 32 bits is entered as 2147483647 and then clamped to 10. "4.5" is
  // refused as a whole, not rounded or cut to 4.
  const Case cases[] = {
      {"7", 7, {"value_entered 7", "value_changed 7", "changed"}},
      {"-3", 0, {"value_entered -3", "value_changed 0", "changed"}},
      {"123456789012345678901234567890", 10,
       {"value_entered 2147483647", "value_changed 10", "changed"}},
      {"4.5", 5, {}},
      {"x", 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    RangeValueInteger* slider = AddIntegerSlider(5, 10, 0);  // bounds in either order
    EXPECT_EQ(slider->GetMinimum(), 0);
    EXPECT_EQ(slider->GetMaximum(), 10);
    Take();
    Focus(slider->GetValueField());
    // Without the selection the typed characters would join the "5" already in the field.
    slider->GetValueField()->GetTextEngine()->SelectAll();
    Type(c.typed);
    Press(platform::VK_RETURN);
    EXPECT_EQ(slider->GetValue(), c.value);
    EXPECT_EQ(slider->GetValueField()->GetText(), std::to_string(c.value));
    EXPECT_EQ(Take(), c.log);
    Focus(nullptr);
    Take();
    main_->RemoveChild(slider);
  }
  RangeValueInteger* slider = AddIntegerSlider(5, 0, 10);
  slider->SetValue(-4);
  EXPECT_EQ(slider->GetValue(), 0);
  // The value 0 now lies below the range and is raised to 20, the field with it, still without a
  // signal.
  slider->SetRange(20, 30);
  EXPECT_EQ(slider->GetValue(), 20);
  EXPECT_EQ(slider->GetValueField()->GetText(), "20");
  EXPECT_EQ(Take(), test::Log{});
}

TEST_F(RangeValueIntegerTest, FieldIsSetOnlyWhenItsTextChanges) {
  RangeValueInteger* slider = AddIntegerSlider(0, 0, 10);
  BasicView* bar = slider->GetSlider();
  int sets = 0;
  slider->GetValueField()->text_set.connect([&](TextInput*) { ++sets; });
  // 10 pixels per value: 21 and 24 both round to 2.
  bar->EmitMouseDown(21, 5, 1, 0);
  bar->EmitMouseDrag(24, 5, 1, 0, 1, 0);
  bar->EmitMouseUp(24, 5, 1, 0);
  slider->SetValue(2);
  EXPECT_EQ(slider->GetValueField()->GetText(), "2");
  EXPECT_EQ(sets, 1);
  // 35 is 3.5 and rounds to 4, so the text changes and the second set follows.
  bar->EmitMouseDrag(35, 5, 1, 0, 1, 0);
  EXPECT_EQ(slider->GetValueField()->GetText(), "4");
  EXPECT_EQ(sets, 2);
}

TEST_F(RangeValueIntegerTest, EqualBoundsDrawAtTheLeft) {
  test::DrawTarget target(engine(), 160, 40);
  ASSERT_TRUE(target.ok());
  RangeValueInteger* slider = AddIntegerSlider(4, 4, 4);
  // With one possible value a press in the middle of the bar still gives 4, and the marker stays
  // at the left.
  slider->GetSlider()->EmitMouseDown(60, 5, 1, 0);
  EXPECT_EQ(slider->GetValue(), 4);
  EXPECT_FLOAT_EQ(slider->GetFloatValue(), 4.0f);
  slider->DrawIfNeeded(engine(), true);
  // No margin: the marker's light core sits at the bar's left end, on its bottom edge.
  EXPECT_TRUE(Near(target.Pixel(49, 4 + 22 - 2), {0.7f, 0.7f, 0.7f, 1.0f}));
  // One row below the top is already the bar's colour, whereas the float slider keeps its margin
  // clear there.
  EXPECT_TRUE(Near(target.Pixel(49 + 50, 4 + 1), ArgbToRgba(0xFF202020u)));
}

}  // namespace
}  // namespace qel
