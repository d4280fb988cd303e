// The colour wheels: picks on the disc (hue by angle, saturation by distance, the marker held on the
// full-saturation circle), the disc's pixels agreeing with the pick, the marker's place, and the grading
// control's fields, slider, signals and reset, with colours whose largest component is 0 or below.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Qel/Controls/Button.h"
#include "Qel/Controls/FieldFixtures.h"
#include "Qel/Controls/RangeValue.h"
#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Controls/ThreeWayColorWheel.h"
#include "Qel/Text/TextInput.h"
#include "Qel/Views/BasicView.h"
#include "QelCore/StringUtilities.h"
#include "QelPlatform/WindowKeys.h"

namespace qel {
namespace {

using test::Near;
using test::Rgba;
using WheelLog = test::Log;

// Drives a bare hue wheel, or the grading control around one, in a test window and checks both the
// state it ends in and the signals it sent on the way. The Add helpers place and lay out a control
// first and then connect slots that append one line per signal to the shared log. Tests call Take
// to empty that log before the step they examine and again to compare what the step sent, so both
// the number and the order of signals are tested. Marker, field, slider and pixel checks then show
// which parts followed the colour.
class ColorWheelTest : public test::FieldsWindow {
 protected:
  // At 131 by 131 the disc's centre falls at 65.5. The three slots write lines starting with
  // "picked", "color" and "value", so one log shows which signals a call sent and in which order.
  HueColorWheel* AddHueWheel() {
    auto* wheel = Add(new HueColorWheel(__FILE__, __LINE__), 0, 0, 131, 131);
    LayOut(wheel);
    wheel->hsv_picked.connect([this](float h, float s, float v) { Note("picked", h, s, v); });
    wheel->color_changed.connect([this](const ColorRGB& c) { Note("color", c.red, c.green, c.blue); });
    wheel->value_changed.connect([this](float v) { log_.push_back("value " + Short(v)); });
    return wheel;
  }
  // The ends a and b are handed on in the order given; one test passes them reversed.
  ThreeWayColorWheel* AddWheel(const char* title, float a, float b) {
    auto* wheel = Add(new ThreeWayColorWheel(title, a, b, __FILE__, __LINE__), 0, 0, 200, 260);
    LayOut(wheel);
    wheel->changed.connect([this] { log_.push_back("changed"); });
    // The slot reads the wheel while the signal is being sent, so the logged numbers prove that
    // the colour was already reset by then.
    wheel->reset.connect([this, wheel] {
      const ColorHSV hsv = wheel->GetWheel()->GetHSV();
      Note("reset", hsv.hue, hsv.saturation, hsv.value);
    });
    return wheel;
  }
  void Note(const char* what, float a, float b, float c) {
    log_.push_back(std::string(what) + " " + Short(a) + " " + Short(b) + " " + Short(c));
  }
  // Four significant digits hide float noise: 0.123456 becomes "0.1235" and 3.0 becomes "3".
  // Expected lines must be built with this same function, or written as it would print them.
  static std::string Short(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", v);
    return text;
  }
  // Gives the texts shown, which can differ from the colour held: they carry two decimals, and
  // SetRGB leaves them as they were.
  static std::vector<std::string> FieldTexts(ThreeWayColorWheel* wheel) {
    return {wheel->GetRedField()->GetText(), wheel->GetGreenField()->GetText(), wheel->GetBlueField()->GetText()};
  }
  // Puts the text straight into the engine of the focused field and commits it with Return. The
  // field keeps the focus afterwards, so the next change of focus commits it a second time.
  void Commit(TextInputLineFramed* field, const std::string& text) {
    TextInput* input = field->GetTextInput();
    Focus(input);
    input->GetTextEngine()->SetText(text);
    Press(platform::VK_RETURN);
  }
};

TEST_F(ColorWheelTest, PicksReadTheAngleFromStraightUpAndTheDistance) {
  struct Case {
    const char* name;
    int32_t x, y;
    float hue, saturation;
  };
  // The centre lies between pixels (65.5): a pick on an axis is half a pixel off it.
  const Case cases[] = {
      {"up", 65, 5, 0.0f, 1.0f},
      {"left", 5, 65, 0.25f, 1.0f},
      {"down", 65, 125, 0.5f, 1.0f},
      {"right", 125, 65, 0.75f, 1.0f},
      {"far beyond, right", 5000, 65, 0.75f, 1.0f},
      {"far beyond, up and left", -4000, -4000, 0.125f, 1.0f},
      {"inside, halfway down", 65, 90, 0.5f, 24.5f / 49.22f},
  };
  for (const Case& c : cases) {
    HueColorWheel* wheel = AddHueWheel();
    // A start colour that differs from every expected result, so hue and saturation must come from
    // the pick, while the value of 0.5 has to survive it.
    wheel->SetHSV(0.3f, 0.3f, 0.5f);
    Take();
    wheel->PickAt(c.x, c.y);
    const ColorHSV hsv = wheel->GetHSV();
    EXPECT_NEAR(hsv.hue, c.hue, 0.005f) << c.name;
    if (c.saturation == 1.0f) {
      EXPECT_EQ(hsv.saturation, 1.0f) << c.name;
      // The marker's coordinates read 57 when it is centred, so the differences from 57 are its
      // offset from the middle of the disc. The 1.5 pixels of tolerance leave room for whole-pixel
      // positions.
      const double distance = std::hypot(wheel->GetMarkerX() - 57, wheel->GetMarkerY() - 57);
      EXPECT_NEAR(distance, wheel->GetFullSaturationRadius(), 1.5) << c.name;
    } else {
      EXPECT_NEAR(hsv.saturation, c.saturation, 0.01f) << c.name;
    }
    EXPECT_EQ(hsv.value, 0.5f) << c.name;
    const ColorRGB rgb(hsv);
    const WheelLog log = Take();
    // Exactly two lines: a pick keeps the value, so no "value" line may appear.
    ASSERT_EQ(log.size(), 2u) << c.name;
    EXPECT_EQ(log[0], "picked " + Short(hsv.hue) + " " + Short(hsv.saturation) + " 0.5") << c.name;
    EXPECT_EQ(log[1], "color " + Short(rgb.red) + " " + Short(rgb.green) + " " + Short(rgb.blue)) << c.name;
    main_->RemoveChild(wheel);
  }
}

// The wheel is painted once before the loop, so the picks that follow cannot alter the pixels they
// are compared with. Step 0 has the angle 0.1, which gives pixel (60, 15) and a hue of about
// 0.017.
TEST_F(ColorWheelTest, TheRingShowsTheHueThatAPickThereGives) {
  test::DrawTarget target(engine(), 131, 131);
  ASSERT_TRUE(target.ok());
  HueColorWheel* wheel = AddHueWheel();
  wheel->DrawIfNeeded(engine(), true);
  for (int32_t step = 0; step < 12; ++step) {
    // Twelve steps of 30 degrees go once round; the extra 0.1 radian keeps the samples off the
    // vertical and horizontal axes.
    const double angle = step * 3.14159265358979 / 6.0 + 0.1;
    // Half-way across the ring, counter-clockwise from straight up.
    const auto x = static_cast<int32_t>(65.5 - 50.5 * std::sin(angle));
    const auto y = static_cast<int32_t>(65.5 - 50.5 * std::cos(angle));
    wheel->PickAt(x, y);
    // Only the hue is taken from the pick. Saturation and value are set to 1, since the ring shows
    // pure hues whatever value the wheel holds.
    const ColorRGB expected(ColorHSV(wheel->GetHSV().hue, 1.0f, 1.0f));
    EXPECT_TRUE(Near(target.Pixel(x, y), {expected.red, expected.green, expected.blue, 1.0f}, 0.08f))
        << "step " << step << " at " << x << "," << y;
  }
  // The dark circle outside the ring and the transparent corner.
  const Rgba circle = target.Pixel(65, 4);
  // The expected component is about 0.067, so the tolerance accepts roughly 0.047 to 0.087.
  EXPECT_NEAR(circle[0], 0.85f * 20.0f / 255.0f, 0.02f);
  EXPECT_TRUE(Near(target.Pixel(2, 2), {0.0f, 0.0f, 0.0f, 0.0f}, 0.01f));
}

// Colours that are set, unlike picks, may put the marker beyond the full-saturation circle. With a
// radius of about 49.2, saturation 0.5 at hue 0.5 gives 57 + 24.6, near 81, and saturation 2 at
// hue 0.75 gives 57 + 98.4, near 155.
TEST_F(ColorWheelTest, TheMarkerSitsWhereTheColourPutsIt) {
  test::DrawTarget target(engine(), 131, 131);
  ASSERT_TRUE(target.ok());
  HueColorWheel* wheel = AddHueWheel();
  // New: at the centre although the colour is a saturated red.
  EXPECT_EQ(wheel->GetMarkerX(), 57);
  EXPECT_EQ(wheel->GetMarkerY(), 57);
  wheel->DrawIfNeeded(engine(), true);
  const float marker = 0x50 / 255.0f;
  // The marker's middle lies 8.5 pixels from its own corner, so at 57 it is centred on 65.5 and
  // this pixel, about 5 to the right, falls on its ring.
  EXPECT_TRUE(Near(target.Pixel(70, 65), {marker, marker, marker, 1.0f}, 0.06f));

  struct Case {
    float hue, saturation;
    int32_t x, y;
  };
  const Case cases[] = {{0.0f, 1.0f, 57, 7}, {0.25f, 1.0f, 7, 57}, {0.5f, 0.5f, 57, 81}, {0.75f, 2.0f, 155, 57}};
  for (const Case& c : cases) {
    wheel->SetHSV(c.hue, c.saturation, 1.0f);
    EXPECT_NEAR(wheel->GetMarkerX(), c.x, 1) << c.hue;
    EXPECT_NEAR(wheel->GetMarkerY(), c.y, 1) << c.hue;
  }
  wheel->SetHSV(0.25f, 1.0f, 1.0f);
  // Without clearing, pixels of the first paint could remain and the marker would seem to be in
  // two places.
  target.Clear();
  wheel->DrawIfNeeded(engine(), true);
  // The centre shows the cross lines again; the marker rings the left of the ring.
  EXPECT_LT(target.Pixel(70, 65)[0], 0.25f);
  EXPECT_TRUE(Near(target.Pixel(20, 65), {marker, marker, marker, 1.0f}, 0.06f));
}

// Values outside 0 to 1 are stored as given. SetHSV tells the colour and then the value; SetRGB
// tells only the value, which is the largest component, here 0 for (0, -0.2, -0.2).
TEST_F(ColorWheelTest, SetsAreDroppedWhileOneRunsAndTellWhatTheyShould) {
  HueColorWheel* wheel = AddHueWheel();
  // A slot that sets again from inside a set changes nothing.
  wheel->value_changed.connect([wheel](float) { wheel->SetHSV(0.9f, 0.9f, 0.9f); });
  Take();
  // The slot above answers this call's value signal with a set of its own. Were that one not
  // dropped, the hue read below would be 0.9 instead of 2, and the log would hold further lines.
  wheel->SetHSV(2.0f, -1.0f, 3.0f);
  const ColorRGB rgb(ColorHSV(2.0f, -1.0f, 3.0f));
  EXPECT_EQ(Take(), (WheelLog{"color " + Short(rgb.red) + " " + Short(rgb.green) + " " + Short(rgb.blue), "value 3"}));
  EXPECT_EQ(wheel->GetHSV().hue, 2.0f);
  EXPECT_EQ(wheel->GetHSV().saturation, -1.0f);
  wheel->SetRGB(0.0f, -0.2f, -0.2f);
  EXPECT_EQ(Take(), (WheelLog{"value 0"}));
  EXPECT_EQ(wheel->GetRGB().green, -0.2f);
  // Non-finite saturations keep the marker inside the int range.
  wheel->SetHSV(0.1f, std::numeric_limits<float>::infinity(), 1.0f);
  // No expectation follows, because the point is only that both calls return: converting an
  // infinite or NaN position to an integer is undefined in C++.
  wheel->SetHSV(0.1f, std::numeric_limits<float>::quiet_NaN(), 1.0f);
}

// The marker starts in the centre although the saturation is 1; it moves to match the colour only
// once one is picked or set. The slider starts at 1, the value of that red, which lies inside the
// given range.
TEST_F(ColorWheelTest, ANewGammaWheelHoldsRedAtFullValue) {
  ThreeWayColorWheel* wheel = AddWheel("Gamma", 0.1f, 3.4f);
  EXPECT_STREQ(wheel->GetTypeInfo().name, "ThreeWayColorWheel");
  EXPECT_STREQ(wheel->GetWheel()->GetTypeInfo().name, "HueColorWheel");
  const ColorHSV hsv = wheel->GetWheel()->GetHSV();
  EXPECT_EQ(hsv.hue, 0.0f);
  EXPECT_EQ(hsv.saturation, 1.0f);
  EXPECT_EQ(hsv.value, 1.0f);
  EXPECT_EQ(wheel->GetWheel()->GetMarkerX(), 57);
  EXPECT_EQ(FieldTexts(wheel), (std::vector<std::string>{"1.00", "0.00", "0.00"}));
  EXPECT_EQ(wheel->GetRangeValue()->GetValue(), 1.0f);
  EXPECT_EQ(wheel->GetRangeValue()->GetMinimum(), 0.1f);
  EXPECT_EQ(wheel->GetRangeValue()->GetMaximum(), 3.4f);
  EXPECT_EQ(wheel->GetRedField()->GetWidth(), 47);
  EXPECT_EQ(wheel->GetRangeValue()->GetWidth(), 143);
  EXPECT_EQ(wheel->GetWheel()->GetWidth(), 131);
}

TEST_F(ColorWheelTest, ReversedRangeEndsGiveTheSameSlider) {
  for (const auto& [a, b] : {std::pair{-1.0f, 1.0f}, std::pair{1.0f, -1.0f}}) {
    ThreeWayColorWheel* wheel = AddWheel("Lift", a, b);
    EXPECT_EQ(wheel->GetRangeValue()->GetMinimum(), -1.0f) << a;
    EXPECT_EQ(wheel->GetRangeValue()->GetMaximum(), 1.0f) << a;
    main_->RemoveChild(wheel);
  }
}

// The slider clamps but the colour does not: with the range 0.01 to 16, a value of -0.5 leaves the
// slider at 0.01 while the colour keeps its negative components. The slider's clamped value must
// therefore not be written back to the wheel.
TEST_F(ColorWheelTest, SetHSVGivesItsRGBConversionWithAlphaOneBeyondZeroToOne) {
  ThreeWayColorWheel* wheel = AddWheel("Gain", 0.01f, 16.0f);
  const ColorHSV cases[] = {{0.5f, 0.5f, 2.5f}, {0.25f, 1.0f, -0.5f}, {0.9f, 0.3f, 12.0f}, {1.0f, 0.0f, 0.0f}};
  for (const ColorHSV& hsv : cases) {
    Take();
    wheel->SetHSV(hsv.hue, hsv.saturation, hsv.value);
    const ColorRGB rgb(hsv);
    const Color colour = wheel->GetColor();
    EXPECT_EQ(colour.red, rgb.red);
    EXPECT_EQ(colour.green, rgb.green);
    EXPECT_EQ(colour.blue, rgb.blue);
    EXPECT_EQ(colour.alpha, 1.0f);
    EXPECT_EQ(wheel->GetRedField()->GetText(), DoubleToString(rgb.red, 2));
    EXPECT_EQ(wheel->GetRangeValue()->GetValue(), ClampToRange(hsv.value, 0.01f, 16.0f));
    // Field update, then slider update.
    EXPECT_EQ(Take(), (WheelLog{"changed", "changed"}));
  }
}

// SetRGB stores the components themselves, because a trip through HSV could not be relied on to
// return (0, -0.2, -0.2) exactly. The fields still show the initial red afterwards, so they are no
// source for the current colour.
TEST_F(ColorWheelTest, AnOffsetColourComesBackExactlyAndMovesOnlyTheSliderAndMarker) {
  ThreeWayColorWheel* wheel = AddWheel("Offset", -1.5f, 1.5f);
  Take();
  wheel->SetRGB(0.0f, -0.2f, -0.2f);
  const Color colour = wheel->GetColor();
  EXPECT_EQ(colour.red, 0.0f);
  EXPECT_EQ(colour.green, -0.2f);
  EXPECT_EQ(colour.blue, -0.2f);
  EXPECT_EQ(FieldTexts(wheel), (std::vector<std::string>{"1.00", "0.00", "0.00"}));
  EXPECT_EQ(wheel->GetRangeValue()->GetValue(), 0.0f);
  EXPECT_EQ(wheel->GetWheel()->GetMarkerX(), 57);
  EXPECT_EQ(Take(), (WheelLog{"changed"}));

  // Far outside the slider's range: the slider stops at its end, the colour stays.
  wheel->SetRGB(50.0f, 0.5f, 0.0f);
  EXPECT_EQ(wheel->GetColor().red, 50.0f);
  EXPECT_EQ(wheel->GetRangeValue()->GetValue(), 1.5f);
  EXPECT_NE(wheel->GetWheel()->GetMarkerX(), 57);
}

// A commit must combine the one new number with the stored components, not with the rounded or
// outdated texts of the other two fields. Green therefore stays 0.654321 and does not become 0.65.
TEST_F(ColorWheelTest, CommittingAFieldChangesOnlyItsComponent) {
  ThreeWayColorWheel* wheel = AddWheel("Lift", -1.0f, 1.0f);
  wheel->SetRGB(0.123456f, 0.654321f, -0.333333f);
  Take();
  Commit(wheel->GetRedField(), "0.5");
  Color colour = wheel->GetColor();
  EXPECT_EQ(colour.red, 0.5f);
  EXPECT_EQ(colour.green, 0.654321f);
  EXPECT_EQ(colour.blue, -0.333333f);
  // Slider update, then the commit's own.
  EXPECT_EQ(Take(), (WheelLog{"changed", "changed"}));

  // The focus moving on commits the red field again, which changes nothing.
  Commit(wheel->GetBlueField(), "-0.25");
  colour = wheel->GetColor();
  EXPECT_EQ(colour.red, 0.5f);
  EXPECT_EQ(colour.green, 0.654321f);
  EXPECT_EQ(colour.blue, -0.25f);
  EXPECT_EQ(Take(), (WheelLog{"changed", "changed"}));

  // A field shown with two decimals and left without a change keeps the full value.
  wheel->SetHSV(0.3f, 0.7f, 0.9f);
  const Color before = wheel->GetColor();
  Take();
  // Return commits each field and moving the focus commits it again, both with unchanged text. If
  // the shown text were parsed back, the components would be rounded to two decimals and the exact
  // comparisons below would fail.
  for (TextInputLineFramed* field : {wheel->GetRedField(), wheel->GetGreenField(), wheel->GetBlueField()}) {
    Focus(field->GetTextInput());
    Press(platform::VK_RETURN);
  }
  Focus(nullptr);
  EXPECT_EQ(wheel->GetColor().red, before.red);
  EXPECT_EQ(wheel->GetColor().green, before.green);
  EXPECT_EQ(wheel->GetColor().blue, before.blue);
  EXPECT_EQ(Take(), WheelLog{});

  // Beyond the float range: refused, the field shows the component again.
  Commit(wheel->GetGreenField(), "1e999");
  EXPECT_EQ(wheel->GetColor().green, before.green);
  EXPECT_EQ(wheel->GetGreenField()->GetText(), DoubleToString(before.green, 2));
  // Text the field refuses never reaches the wheel.
  Commit(wheel->GetGreenField(), "abc");
  Focus(nullptr);
  EXPECT_EQ(wheel->GetColor().green, before.green);
  // The log was last emptied before "1e999", so this covers both rejected entries: neither may
  // send a signal.
  EXPECT_EQ(Take(), WheelLog{});
}

// The pick leaves the value at 1 and tells one change, whereas the slider move changes the value
// and tells three. The fields must show the picked colour straight away, before the button is
// released.
TEST_F(ColorWheelTest, APickAndASliderMoveTellTheirChanges) {
  ThreeWayColorWheel* wheel = AddWheel("Gain", 0.0f, 2.0f);
  HueColorWheel* hue = wheel->GetWheel();
  // Absolute coordinates are needed because the grading control decides where the disc lies. The
  // offset (5, 65) is the same point as the "left" pick in the first test, hence the hue of 0.25.
  Take();
  // A press at the left of the disc, routed to the wheel's area.
  const Geometry area = hue->GetWheelArea()->GetAbsoluteGeometry();
  Mouse(QEL_MOUSE_PRESSED, area.x + 5, area.y + 65);
  EXPECT_NEAR(hue->GetHSV().hue, 0.25f, 0.005f);
  const ColorRGB picked(hue->GetHSV());
  EXPECT_EQ(FieldTexts(wheel), (std::vector<std::string>{DoubleToString(picked.red, 2), DoubleToString(picked.green, 2),
                                                         DoubleToString(picked.blue, 2)}));
  EXPECT_EQ(Take(), (WheelLog{"changed"}));
  Mouse(QEL_MOUSE_RELEASED, area.x + 5, area.y + 65);
  Take();

  // The slider's bar at three quarters: a value above 1 with hue and saturation kept.
  RangeValue* slider = wheel->GetRangeValue();
  slider->OnSliderMouse(slider->GetSlider()->GetWidth() * 3 / 4);
  const float value = slider->GetValue();
  EXPECT_GT(value, 1.0f);
  EXPECT_LT(value, 2.0f);
  EXPECT_EQ(hue->GetHSV().value, value);
  EXPECT_NEAR(hue->GetHSV().hue, 0.25f, 0.005f);
  EXPECT_EQ(Take(), (WheelLog{"changed", "changed", "changed"}));
}

// The reset value of 0 lies below this slider's minimum of 0.1, yet the wheel must report 0, so
// the clamped slider may not push its own value back. Saturation 0 brings the marker to the
// centre, from where the earlier SetHSV had moved it.
TEST_F(ColorWheelTest, ResetGoesToHueOneSaturationAndValueZeroThenTells) {
  ThreeWayColorWheel* wheel = AddWheel("Gamma", 0.1f, 3.4f);
  wheel->SetHSV(0.3f, 0.7f, 2.0f);
  Take();
  Button* reset = wheel->GetWheel()->GetResetButton();
  const Geometry button = reset->GetAbsoluteGeometry();
  EXPECT_EQ(button.width, 20);
  EXPECT_EQ(reset->GetX(), 0);
  EXPECT_EQ(reset->GetY(), 0);
  Mouse(QEL_MOUSE_PRESSED, button.x + 10, button.y + 10);
  Mouse(QEL_MOUSE_RELEASED, button.x + 10, button.y + 10);
  // The reset line has to come last: a listener that reads the colour on that signal then sees the
  // final state.
  EXPECT_EQ(Take(), (WheelLog{"changed", "changed", "reset 1 0 0"}));
  EXPECT_EQ(wheel->GetWheel()->GetMarkerX(), 57);
  EXPECT_EQ(wheel->GetWheel()->GetMarkerY(), 57);
  EXPECT_EQ(FieldTexts(wheel), (std::vector<std::string>{"0.00", "0.00", "0.00"}));
}

}  // namespace
}  // namespace qel
