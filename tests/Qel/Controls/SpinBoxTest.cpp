// Spin boxes on a window thread whose loop never runs, their repeat timers on a clock the test moves: steps
// from presses and repeats, the repeat's timing and its end at the bound or the release, typed values, the
// double box keeping its precision, bad input, and the arrow shapes drawn into a target.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Qel/Controls/FieldFixtures.h"
#include "Qel/Controls/SpinBox.h"
#include "Qel/Text/TextInput.h"
#include "Qel/Views/BasicView.h"
#include "QelPlatform/WindowKeys.h"

namespace qel {
namespace {

using test::ArgbToRgba;
using test::Near;

// The fixture lays a box out in the test window, drives it through its arrow areas or its text
// field, and compares the value, the shown text and the log of signals. PressArea and ReleaseArea
// emit mouse signals straight on an area, while Mouse and Route go through the window. Time moves
// through RunAt, so a held arrow can be checked to the millisecond.
class SpinBoxTest : public test::FieldsWindow {
 protected:
  // The slots are connected after construction and layout, so nothing emitted while the box is
  // built reaches log_.
  SpinBox* AddSpin(int32_t value, int32_t step, int32_t minimum, int32_t maximum) {
    auto* box = Add(new SpinBox(value, step, minimum, maximum, __FILE__, __LINE__), 10, 10, 80, 20);
    LayOut(box);
    box->changed.connect([this](SpinBox*) { log_.push_back("changed"); });
    box->value_changed.connect([this](int32_t v) { log_.push_back("value " + std::to_string(v)); });
    box->incremented.connect([this](SpinBox*) { log_.push_back("incremented"); });
    box->decremented.connect([this](SpinBox*) { log_.push_back("decremented"); });
    return box;
  }
  SpinBoxDouble* AddSpinDouble(double value, double step, double minimum, double maximum) {
    auto* box = Add(new SpinBoxDouble(value, step, minimum, maximum, __FILE__, __LINE__), 10, 10, 80, 20);
    LayOut(box);
    return box;
  }
  static void PressArea(BasicView* area) { area->EmitMouseDown(2, 2, 1, 0); }
  static void ReleaseArea(BasicView* area) { area->EmitMouseUp(2, 2, 1, 0); }
  // Takes the base type so that integer and double boxes share it. The field must hold the focus
  // for the closing Return to reach it and commit the text.
  void TypeInto(SpinBox_Logic* box, const std::string& text) {
    Focus(box->GetTextField());
    // Straight into the engine: a key event carries only a few characters.
    box->GetTextField()->GetTextEngine()->SetText(text);
    Press(platform::VK_RETURN);
  }
};

// The first repeat comes 800 ms after the press, later ones 100 ms apart. For "up by 3" the press
// gives 3, 800 ms gives 6, 900 ms gives 9, and at 1000 ms the sum 12 is cut to the bound 10. The
// samples at 799 and 899 would catch a timer firing early.
TEST_F(SpinBoxTest, HoldingAnArrowRepeatsUntilTheBound) {
  struct Case {
    const char* name;
    int32_t value, step, minimum, maximum;
    bool up;
    // The value after the press and after the runs at 799, 800, 899, 900, 1000, 1100 and 5000 ms.
    std::vector<int32_t> values;
  };
  const Case cases[] = {
      {"up by 3", 0, 3, 0, 10, true, {3, 3, 6, 6, 9, 10, 10, 10}},
      {"down by 4", 10, 4, 0, 10, false, {6, 6, 2, 2, 0, 0, 0, 0}},
      {"step 0 becomes 1", 5, 0, 0, 10, true, {6, 6, 7, 7, 8, 9, 10, 10}},
      {"at the maximum", 10, 1, 0, 10, true, {10, 10, 10, 10, 10, 10, 10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunAt(0);
    SpinBox* box = AddSpin(c.value, c.step, c.minimum, c.maximum);
    BasicView* arrow = c.up ? box->GetUpArea() : box->GetDownArea();
    PressArea(arrow);
    std::vector<int32_t> values{box->GetValue()};
    for (double t : {799.0, 800.0, 899.0, 900.0, 1000.0, 1100.0, 5000.0}) {
      RunAt(t);
      values.push_back(box->GetValue());
    }
    EXPECT_EQ(values, c.values);
    // This covers the box that starts at its maximum too: its press changes nothing and must leave
    // no timer behind.
    EXPECT_FALSE(box->IsRepeatPending()) << "no timer is left at the bound";
    EXPECT_EQ(box->GetTextField()->GetText(), std::to_string(values.back()));
    ReleaseArea(arrow);
    main_->RemoveChild(box);
    // The table's times count from a press at 0, so the clock goes back before the next case.
    now_ = 0;
  }
}

TEST_F(SpinBoxTest, ReleaseStopsTheRepeat) {
  RunAt(0);
  SpinBox* box = AddSpin(0, 1, 0, 100);
  PressArea(box->GetUpArea());
  RunAt(800);
  RunAt(900);
  EXPECT_EQ(box->GetValue(), 3);
  ReleaseArea(box->GetUpArea());
  EXPECT_FALSE(box->IsRepeatPending());
  // The next repeat would have been due at 1000, so a timer that outlived the release would show
  // as a further step here.
  RunAt(5000);
  EXPECT_EQ(box->GetValue(), 3);
  // The next press waits 800 ms again.
  PressArea(box->GetDownArea());
  EXPECT_EQ(box->GetValue(), 2);
  // The press came at 5000, so its first repeat is due at 5800; the 100 ms pace of the earlier
  // hold must not carry over.
  RunAt(5799);
  EXPECT_EQ(box->GetValue(), 2);
  RunAt(5800);
  EXPECT_EQ(box->GetValue(), 1);
  // A click on either arrow ends it too.
  box->GetUpArea()->EmitMouseClick(2, 2, 1, 0);
  EXPECT_FALSE(box->IsRepeatPending());
}

TEST_F(SpinBoxTest, TheWindowLosingTheFocusStopsTheRepeat) {
  RunAt(0);
  SpinBox* box = AddSpin(0, 1, 0, 100);
  const Geometry up = box->GetUpArea()->GetAbsoluteGeometry();
  // Routed at the arrow's centre in window coordinates, so the window handles both the press and
  // the later loss of focus.
  Mouse(QEL_MOUSE_PRESSED, up.x + up.width / 2, up.y + up.height / 2);
  RunAt(800);
  ASSERT_EQ(box->GetValue(), 2);
  // Another window takes the focus while the button is held; its release goes there.
  Event lost;
  lost.type = QEL_WINDOW_EXIT_FOCUS;
  Route(lost);
  EXPECT_FALSE(box->IsRepeatPending());
  RunAt(5000);
  EXPECT_EQ(box->GetValue(), 2);
}

// A step sends value_changed three times with the same number, but incremented or decremented
// once, between the last "changed" and its value. A slot that counted value_changed as steps would
// count three for one press.
TEST_F(SpinBoxTest, OnePressTellsTheValueThreeTimes) {
  SpinBox* box = AddSpin(5, 1, 0, 10);
  Take();
  PressArea(box->GetUpArea());
  // The field's commit of the new text, SetValue, then the step itself.
  EXPECT_EQ(Take(), (test::Log{"changed", "value 6", "changed", "value 6", "changed", "incremented", "value 6"}));
  PressArea(box->GetDownArea());
  EXPECT_EQ(Take(), (test::Log{"changed", "value 5", "changed", "value 5", "changed", "decremented", "value 5"}));
}

// Numbers outside 0 to 10 are clamped, even those too long for 64 bits. Text without a number
// leaves the value at 5 and is replaced in the field by "5".
TEST_F(SpinBoxTest, TypedValues) {
  struct Case {
    const char* typed;
    int32_t value;
  };
  const Case cases[] = {{"7", 7},
                        {"25", 10},
                        {"-4", 0},
                        {"010", 10},  // base 10: no octal
                        {"99999999999", 10},
                        {"123456789012345678901234567890", 10},
                        {"-123456789012345678901234567890", 0},
                        {"x", 5},
                        {"", 5},
                        {"+", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    SpinBox* box = AddSpin(5, 1, 0, 10);
    Take();
    if (*c.typed) {
      TypeInto(box, c.typed);
    } else {
      // The empty text is made with keys: select all, erase, then Return to commit.
      Focus(box->GetTextField());
      box->GetTextField()->GetTextEngine()->SelectAll();
      Press(platform::VK_BACK);
      Press(platform::VK_RETURN);
    }
    EXPECT_EQ(box->GetValue(), c.value);
    EXPECT_EQ(box->GetTextField()->GetText(), std::to_string(c.value));
    // A typed value sends one pair of signals, against three for an arrow step.
    if (c.value != 5) {
      EXPECT_EQ(Take(), (test::Log{"changed", "value " + std::to_string(c.value)}));
    }
    // The focus is dropped while the field is still in the window, so it does not stay on a
    // removed view.
    Focus(nullptr);
    main_->RemoveChild(box);
  }
}

TEST_F(SpinBoxTest, BoundsAndStepsThatOverflow) {
  // Bounds in the wrong order are swapped, 10 and 0 becoming 0 to 10, and the value 20 is then
  // clamped to 10.
  SpinBox* inverted = AddSpin(20, 1, 10, 0);
  EXPECT_EQ(inverted->GetMinimum(), 0);
  EXPECT_EQ(inverted->GetMaximum(), 10);
  EXPECT_EQ(inverted->GetValue(), 10);

  SpinBox* top = AddSpin(INT32_MAX - 1, INT32_MAX, INT32_MIN, INT32_MAX);
  // 2147483646 + 2147483647 does not fit an int32_t; the step must end on the bound instead of
  // wrapping to a negative number.
  top->Increment();
  EXPECT_EQ(top->GetValue(), INT32_MAX);
  top->Increment();
  EXPECT_EQ(top->GetValue(), INT32_MAX);
  SpinBox* bottom = AddSpin(INT32_MIN + 1, INT32_MAX, INT32_MIN, INT32_MAX);
  bottom->Decrement();
  EXPECT_EQ(bottom->GetValue(), INT32_MIN);
  EXPECT_EQ(bottom->GetTextField()->GetText(), std::to_string(INT32_MIN));
  bottom->StopRepeat();
  top->StopRepeat();
}

// The text is a two-decimal view of a value kept in full: 0.125 shows as "0.12", and ten steps of
// 0.001 reach 0.135, shown as "0.14".
TEST_F(SpinBoxTest, DoubleBoxKeepsItsPrecision) {
  SpinBoxDouble* box = AddSpinDouble(0.125, 0.001, 0, 1);
  EXPECT_DOUBLE_EQ(box->GetValue(), 0.125);
  EXPECT_EQ(box->GetTextField()->GetText(), "0.12");
  std::vector<double> told;
  box->value_changed.connect([&](double v) { told.push_back(v); });
  for (int i = 0; i < 10; ++i) box->Increment();
  EXPECT_NEAR(box->GetValue(), 0.135, 1e-12);
  EXPECT_EQ(box->GetTextField()->GetText(), "0.14");
  // The band from 0.1249 to 0.1351 holds the true values 0.126 to 0.135 but shuts out 0.12 and
  // 0.14, the numbers the text shows at the start and the end.
  for (double v : told) EXPECT_NEAR(v, 0.13, 0.0051) << "no value read back from the rounded text";
  // Increment was called directly, with no release to follow, so any repeat is ended here before
  // the typing.
  box->StopRepeat();

  // The text feeds the value when the user typed it.
  TypeInto(box, "0.5625");
  EXPECT_DOUBLE_EQ(box->GetValue(), 0.5625);
  EXPECT_EQ(box->GetTextField()->GetText(), "0.56");
  Focus(nullptr);
  // Reading "0.56" back from the field would lose 0.0025 of the typed value.
  EXPECT_DOUBLE_EQ(box->GetValue(), 0.5625) << "leaving the field commits its shown text, which is the value";
}

// A negative or NaN step falls back to 0.1, and an infinite maximum becomes the largest finite
// double.
TEST_F(SpinBoxTest, DoubleBoxBadInput) {
  const double inf = std::numeric_limits<double>::infinity();
  SpinBoxDouble* box = AddSpinDouble(0.5, -1, 0, 1);
  EXPECT_DOUBLE_EQ(box->GetStep(), 0.1);
  PressArea(box->GetUpArea());
  EXPECT_EQ(box->GetTextField()->GetText(), "0.60");
  ReleaseArea(box->GetUpArea());
  struct Case {
    double set, value;
    const char* text;
  };
  // NaN compares false with both bounds, so a plain clamp could let it through. EXPECT_DOUBLE_EQ
  // holds -0.0 and 0 equal; it is the text "0.00" that shows the sign is gone.
  const Case cases[] = {{std::nan(""), 0, "0.00"}, {inf, 1, "1.00"}, {-inf, 0, "0.00"}, {-0.0, 0, "0.00"}};
  for (const Case& c : cases) {
    box->SetValue(c.set);
    EXPECT_DOUBLE_EQ(box->GetValue(), c.value) << c.set;
    EXPECT_EQ(box->GetTextField()->GetText(), c.text) << c.set;
  }
  SpinBoxDouble* nan_step = AddSpinDouble(0, std::nan(""), -inf, inf);
  EXPECT_DOUBLE_EQ(nan_step->GetStep(), 0.1);
  EXPECT_DOUBLE_EQ(nan_step->GetMaximum(), std::numeric_limits<double>::max());
  SpinBoxDouble* huge = AddSpinDouble(std::numeric_limits<double>::max(), 1e308, -1e308, 1e308);
  // 1e308 + 1e308 exceeds the range of a double and gives infinity, yet the value must stay at the
  // bound.
  huge->Increment();
  EXPECT_DOUBLE_EQ(huge->GetValue(), 1e308);
  huge->StopRepeat();
  TypeInto(huge, "1e999");
  EXPECT_DOUBLE_EQ(huge->GetValue(), 1e308);
}

TEST_F(SpinBoxTest, ArrowShapesLightUnderThePointer) {
  test::DrawTarget target(engine(), 120, 40);
  ASSERT_TRUE(target.ok());
  SpinBox* box = AddSpin(5, 1, 0, 10);
  const Geometry up = box->GetUpArea()->GetGeometryInAncestor(main_.Get());
  const Geometry down = box->GetDownArea()->GetGeometryInAncestor(main_.Get());
  // The pixel sampled at x + 1 and the pointer at (x + 2, y + 1) must both fall inside the arrow
  // area.
  ASSERT_GT(up.width, 4);
  ASSERT_GT(up.height, 2);
  // The left edge of each arrow area is square and flat; the arrow picture sits in the middle.
  auto shape_pixel = [&](const Geometry& g) { return target.Pixel(g.x + 1, g.y + g.height / 2); };
  box->DrawIfNeeded(engine(), true);
  EXPECT_TRUE(Near(shape_pixel(up), ArgbToRgba(0xFF4D4D4Du)));
  EXPECT_TRUE(Near(shape_pixel(down), ArgbToRgba(0xFF4D4D4Du)));

  // The pointer enters the up arrow alone, yet both shapes are expected to change colour.
  Mouse(QEL_MOUSE_MOVE, up.x + 2, up.y + 1);
  ASSERT_TRUE(box->GetUpArea()->IsMouseInside());
  EXPECT_TRUE(box->IsDrawQueued()) << "entering an arrow asks for a paint";
  // Clearing first means the new colours can come from the second draw alone. That draw is not
  // forced, so it relies on the paint queued by the pointer's entry.
  target.Clear();
  box->DrawIfNeeded(engine(), false);
  EXPECT_TRUE(Near(shape_pixel(up), ArgbToRgba(0xFF222222u)));
  EXPECT_TRUE(Near(shape_pixel(down), ArgbToRgba(0xFF222222u)));
  // Drawing asked for nothing more.
  EXPECT_FALSE(box->IsDrawQueued());
  // The field is checked as well, since a child that queued a paint while being drawn would keep
  // the window repainting.
  EXPECT_FALSE(box->GetTextField()->IsDrawQueued());
}

}  // namespace
}  // namespace qel
