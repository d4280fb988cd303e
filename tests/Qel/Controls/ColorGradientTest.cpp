// The colour gradient control: its marks and the bar they paint (read back from a target), the value's text
// in each mode, values from the bar and from typed texts with their signals, and degenerate bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Qel/Controls/ColorGradient.h"
#include "Qel/Controls/FieldFixtures.h"
#include "Qel/Text/TextInput.h"
#include "Qel/Views/BasicView.h"
#include "QelPlatform/WindowKeys.h"

namespace qel {
namespace {

using test::ArgbToRgba;
using test::Near;

// Gradient controls are built with a bar of fixed geometry, fed with marks, typed text, pointer
// events and odd bounds, and checked through their value, text, signals and painted pixels.
// AddGradient prepares each control and connects its signals to the log, which Take hands over and
// empties, so a test calls Take before the step it wants to observe. The bar covers columns 49 to
// 148 and is 100 pixels wide, so with bounds 0 and 1 one pixel stands for 0.01 of the value.
constexpr int32_t kGradientBarX = 49, kGradientBarY = 4, kGradientBarW = 100, kGradientBarH = 22;

class ColorGradientTest : public test::FieldsWindow {
 protected:
  ColorGradient* AddGradient(float value, float minimum, float maximum) {
    auto* gradient = Add(new ColorGradient(value, minimum, maximum, __FILE__, __LINE__), 0, 0, 149, 30);
    LayOut(gradient);
    // Set after the layout pass so that these numbers are the ones in force; the pointer and pixel
    // checks depend on them.
    gradient->GetBar()->SetGeometry(kGradientBarX, kGradientBarY, kGradientBarW, kGradientBarH);
    gradient->changed.connect([this](ColorGradient*) { log_.push_back("changed"); });
    gradient->value_changed.connect([this](float v) { log_.push_back("value_changed " + Short(v)); });
    gradient->value_entered.connect([this](float v) { log_.push_back("value_entered " + Short(v)); });
    return gradient;
  }
  static std::string Short(double v) {
    char text[32];
    // Six significant digits are kept, so 128 / 255 is logged as 0.501961. The expected texts in
    // the tests rely on this format.
    std::snprintf(text, sizeof text, "%g", v);
    return text;
  }
  // A row of the bar, one pixel per column, above the marker.
  std::vector<test::Rgba> BarRow(test::DrawTarget& target) {
    std::vector<test::Rgba> row;
    for (int32_t x = 0; x < kGradientBarW; ++x) row.push_back(target.Pixel(kGradientBarX + x, kGradientBarY + 2));
    return row;
  }
};

TEST_F(ColorGradientTest, MarksPaintFlatGradientFlat) {
  test::DrawTarget target(engine(), 160, 40);
  ASSERT_TRUE(target.ok());
  const Color red(0xFFFF0000u), blue(0xFF0000FFu), green(0xFF00FF00u);
  ColorGradient* gradient = AddGradient(0, 0, 1);

  // No mark or one mark: the background colour only.
  for (int marks = 0; marks < 2; ++marks) {
    // The first pass draws without marks, the second with a single one, which has no partner to
    // blend with.
    if (marks == 1) gradient->AddMark(0.5, red, false);
    target.Clear();
    gradient->DrawIfNeeded(engine(), true);
    for (int32_t x : {1, 50, 98}) EXPECT_TRUE(Near(BarRow(target)[x], ArgbToRgba(0xff202020u))) << marks;
  }

  // Removes the mark at 0.5 left by the loop, which would otherwise be a third one between the two
  // added next.
  gradient->ClearMarks();
  gradient->AddMark(0.75, blue, false);
  gradient->AddMark(0.25, red, true);  // kept sorted
  ASSERT_EQ(gradient->GetMarks().size(), 2u);
  EXPECT_EQ(gradient->GetMarks()[0].position, 0.25);
  target.Clear();
  gradient->DrawIfNeeded(engine(), true);
  const std::vector<test::Rgba> row = BarRow(target);
  // The marks fall at columns 25 and 75. Before the first and after the last the colour stays
  // flat, so columns 0 to 24 are pure red and 76 to 99 pure blue.
  for (int32_t x : {0, 12, 24}) EXPECT_TRUE(Near(row[x], {1, 0, 0, 1})) << x;
  for (int32_t x : {76, 88, 99}) EXPECT_TRUE(Near(row[x], {0, 0, 1, 1})) << x;
  EXPECT_TRUE(Near(row[50], {0.5f, 0, 0.5f, 1}, 0.03f)) << "halfway between the marks";
  // Blue grows by about 1 / 50 = 0.02 per column between the marks. The 0.005 allowance lets
  // rounding pass while a real step backwards fails.
  for (int32_t x = 26; x < 75; ++x) {
    EXPECT_GT(row[x][2], row[x - 1][2] - 0.005f) << "the blue rises from left to right at " << x;
  }

  // Marks at 0, 0.5 and 1: two gradients meeting in the middle, flush with both ends.
  gradient->ClearMarks();
  gradient->AddMark(0, red, false);
  gradient->AddMark(1, blue, false);
  // Added last although it belongs in the middle, so the picture is right only if the marks are
  // ordered by position and not by insertion.
  gradient->AddMark(0.5, green, false);
  target.Clear();
  gradient->DrawIfNeeded(engine(), true);
  const std::vector<test::Rgba> three = BarRow(target);
  // A column's centre lies half a pixel off its mark, which mixes in about 0.5 / 50 = 0.01 of the
  // neighbouring colour; the tolerance of 0.03 covers that.
  EXPECT_TRUE(Near(three[0], {1, 0, 0, 1}, 0.03f));
  EXPECT_TRUE(Near(three[50], {0, 1, 0, 1}, 0.03f));
  EXPECT_TRUE(Near(three[99], {0, 0, 1, 1}, 0.03f));
  EXPECT_FALSE(Near(target.Pixel(kGradientBarX + kGradientBarW, kGradientBarY + 2), {0, 0, 1, 1}))
      << "nothing beyond the bar";
}

TEST_F(ColorGradientTest, AddMarkReplacesAtTheSamePosition) {
  ColorGradient* gradient = AddGradient(0, 0, 1);
  const Color red(0xFFFF0000u), blue(0xFF0000FFu);
  gradient->AddMark(0.5, red, false);
  gradient->AddMark(0, blue, false);
  // Clears the request left by the earlier calls, so the check below shows that adding an
  // identical mark queues a draw by itself.
  gradient->ResetDrawQueued();
  gradient->AddMark(0.5, red, true);  // same colour: the flag stays as it was
  EXPECT_TRUE(gradient->IsDrawQueued());
  ASSERT_EQ(gradient->GetMarks().size(), 2u);
  // The mark at 0 was sorted in front, so the one at 0.5 has index 1. Its flag is still 0 although
  // true was passed, because the colour did not change; with a new colour, below, the flag is
  // taken over too.
  EXPECT_EQ(gradient->GetMarks()[1].flag, 0);
  gradient->AddMark(0.5, blue, true);
  ASSERT_EQ(gradient->GetMarks().size(), 2u);
  EXPECT_EQ(gradient->GetMarks()[1].colour, blue);
  EXPECT_EQ(gradient->GetMarks()[1].flag, 1);
  EXPECT_EQ(gradient->GetMarks()[1].second_flag, 0);
  // Not a position at all: refused, the order stays sound.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) gradient->AddMark(bad, red, false);
  // NaN is neither less nor greater than any number, so it would have no place in a sorted list.
  // The count shows that both bad positions were turned away.
  EXPECT_EQ(gradient->GetMarks().size(), 2u);
  // Marks far outside the bar draw inside it.
  gradient->AddMark(-1e30, red, false);
  gradient->AddMark(1e30, red, false);
  test::DrawTarget target(engine(), 160, 40);
  ASSERT_TRUE(target.ok());
  gradient->DrawIfNeeded(engine(), true);
  EXPECT_TRUE(Near(target.Pixel(kGradientBarX + 50, kGradientBarY + 2), {1, 0, 0, 1}, 0.05f));
  // This is the column directly left of the bar, where paint from the mark at -1e30 would land if
  // it ran over the edge.
  EXPECT_FALSE(Near(target.Pixel(kGradientBarX - 1, kGradientBarY + 2), {1, 0, 0, 1}, 0.05f));
}

TEST_F(ColorGradientTest, TextByMode) {
  struct Case {
    int32_t mode;
    float value;
    const char* text;
  };
  // Mode 1 shows three decimals, mode 2 a hexadecimal byte and mode 4 a decimal byte. The byte is
  // the value times 255 with the fraction dropped: 0.5 gives 127.5 and shows 127, and 0.04 gives
  // 10.2 and shows 0x0a.
  const Case cases[] = {{1, 0.5f, "0.500"}, {1, 1, "1.000"}, {2, 1, "0xff"},  {2, 0.04f, "0x0a"}, {2, 0, "0x00"},
                        {4, 0.5f, "127"},   {4, 1, "255"},   {4, 0, "0"}};
  ColorGradient* gradient = AddGradient(0, 0, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.value));
    // Going back to mode 1 first makes the cases independent of the mode the previous one ended
    // in.
    gradient->SetMode(1);
    gradient->SetMode(c.mode);
    gradient->SetValue(c.value);
    EXPECT_EQ(gradient->GetMode(), c.mode);
    EXPECT_EQ(gradient->GetTextInput()->GetText(), c.text);
  }
  EXPECT_EQ(Take(), test::Log{}) << "SetValue and SetMode tell nothing";
}

TEST_F(ColorGradientTest, TypedValuesByMode) {
  struct Case {
    int32_t mode;
    const char* typed;
    float value;
    test::Log log;
  };
  // The value is limited to the bounds, but value_entered reports the number as typed: "1ff" is
  // 511 / 255 = 2.00392 while the value becomes 1. "1e999" does not fit a float and is reported as
  // the largest one. Text that the mode cannot read, such as "abc" or a fraction in mode 4, leaves
  // the value at 0.5 and sends nothing.
  const Case cases[] = {
      {2, "0x80", 128 / 255.0f, {"changed", "value_changed 0.501961", "value_entered 0.501961"}},
      {2, "1ff", 1, {"changed", "value_changed 1", "value_entered 2.00392"}},
      {4, "51", 0.2f, {"changed", "value_changed 0.2", "value_entered 0.2"}},
      {4, "-51", 0, {"changed", "value_changed 0", "value_entered -0.2"}},
      {1, "0.25", 0.25f, {"changed", "value_changed 0.25", "value_entered 0.25"}},
      {1, "1e999", 1, {"changed", "value_changed 1", "value_entered " + Short(std::numeric_limits<float>::max())}},
      {1, "abc", 0.5f, {}},
      {4, "0.5", 0.5f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Each case gets a fresh control at 0.5, a value that none of the accepted texts produces, so
    // every accepted text counts as a change.
    ColorGradient* gradient = AddGradient(0.5f, 0, 1);
    gradient->SetMode(c.mode);
    Take();
    TextInput* input = gradient->GetTextInput();
    Focus(input);
    // With the old text selected, typing replaces it instead of adding to it.
    input->GetTextEngine()->SelectAll();
    Type(c.typed);
    Press(platform::VK_RETURN);
    EXPECT_FLOAT_EQ(gradient->GetValue(), c.value);
    EXPECT_EQ(Take(), c.log);
    // Focus is taken off the input before the control that holds it is removed.
    Focus(nullptr);
    main_->RemoveChild(gradient);
  }
}

TEST_F(ColorGradientTest, PointerOnTheBar) {
  ColorGradient* gradient = AddGradient(0.5f, 0, 1);
  BasicView* bar = gradient->GetBar();
  // Positions count from the bar's left edge and are limited to its width: -10 gives 0, 30 gives
  // 0.3, 500 gives 1 and 25 gives 0.25. Press, drag and release each set the value and send both
  // change signals, but not value_entered, which typed text sends.
  bar->EmitMouseDown(-10, 3, 1, 0);
  EXPECT_FLOAT_EQ(gradient->GetValue(), 0);
  bar->EmitMouseDrag(30, 3, 1, 0, 1, 0);
  bar->EmitMouseDrag(500, 3, 1, 0, 1, 0);
  bar->EmitMouseUp(25, 3, 1, 0);
  EXPECT_FLOAT_EQ(gradient->GetValue(), 0.25f);
  EXPECT_EQ(Take(), (test::Log{"changed", "value_changed 0", "changed", "value_changed 0.3", "changed",
                               "value_changed 1", "changed", "value_changed 0.25"}));
  gradient->SetValue(2);
  EXPECT_FLOAT_EQ(gradient->GetValue(), 1);
  EXPECT_EQ(gradient->GetTextInput()->GetText(), "1.000");
  // NaN cannot be limited by comparing it with the bounds; the control is expected to fall back to
  // 0, the minimum here.
  gradient->SetValue(std::nanf(""));
  EXPECT_FLOAT_EQ(gradient->GetValue(), 0);
  EXPECT_EQ(Take(), test::Log{});
}

TEST_F(ColorGradientTest, DegenerateBounds) {
  test::DrawTarget target(engine(), 160, 40);
  ASSERT_TRUE(target.ok());
  // With equal bounds the range is zero, and a plain division by it would yield NaN or infinity.
  // The click must leave the value at 3.
  ColorGradient* equal = AddGradient(3, 3, 3);
  equal->GetBar()->EmitMouseDown(40, 3, 1, 0);
  EXPECT_FLOAT_EQ(equal->GetValue(), 3);
  equal->DrawIfNeeded(engine(), true);
  // The marker stands at the bar's left end.
  EXPECT_TRUE(Near(target.Pixel(kGradientBarX + 1, kGradientBarY + kGradientBarH - 2), {0.7f, 0.7f, 0.7f, 1}));
  main_->RemoveChild(equal);

  ColorGradient* inverted = AddGradient(0.5f, 1, 0);
  EXPECT_FLOAT_EQ(inverted->GetMinimum(), 0);
  EXPECT_FLOAT_EQ(inverted->GetMaximum(), 1);
  EXPECT_FLOAT_EQ(inverted->GetValue(), 0.5f);
  // The reversed bounds are swapped to 2 and 4, and the old value of 0.5 is raised to the new
  // minimum of 2.
  inverted->SetRange(4, 2);
  EXPECT_FLOAT_EQ(inverted->GetValue(), 2);
  inverted->SetMode(4);
  inverted->SetValue(std::numeric_limits<float>::max());  // far beyond a byte: no overflow in the text
  inverted->SetRange(-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity());
  inverted->SetValue(std::numeric_limits<float>::max());
  // The largest float times 255 is far outside a 32-bit integer, so the text stops at the greatest
  // one, 2147483647.
  EXPECT_EQ(inverted->GetTextInput()->GetText(), "2147483647");
  // A bar without width makes position divided by width 0 / 0, which must not reach the value as
  // NaN.
  inverted->GetBar()->SetGeometry(kGradientBarX, kGradientBarY, 0, kGradientBarH);
  inverted->GetBar()->EmitMouseDown(0, 3, 1, 0);
  EXPECT_FALSE(std::isnan(inverted->GetValue()));
  target.Clear();
  inverted->DrawIfNeeded(engine(), true);
}

}  // namespace
}  // namespace qel
