/*
 * Lets the user choose a colour with a hue and saturation disc, a value slider and three number
 * fields, and keeps all of them in step. HueColorWheel owns the colour in both HSV and RGB and
 * turns pointer positions into colours and colours into marker positions. ThreeWayColorWheel sends
 * edits from the slider and the fields to the wheel, and the wheel's signals bring the results
 * back to the other controls. Since those signals can lead back into the setters, the setting_
 * flag ends such a loop at its second entry.
 */
#include "Qel/Controls/ThreeWayColorWheel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Qel/Controls/Button.h"
#include "Qel/Controls/ControlPictures.h"
#include "Qel/Controls/RangeValue.h"
#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Painter/PaintLayer.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextInput.h"
#include "Qel/Views/BasicView.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/StringUtilities.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/RawDataTextures.h"

namespace qel {
namespace {

const Color kCrossLines(0xFF2D2D2Du);
const Color kMarkerTint(0xFF505050u);
const Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// 12-point text at 96 DPI taken three times, truncated: the fields' and the slider's widths.
constexpr int32_t kFieldWidth = 47;
constexpr int32_t kSliderWidth = 143;
constexpr int32_t kSpacing = 4;
constexpr int32_t kDecimals = 2;

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// HueColorWheel

HueColorWheel::HueColorWheel(const char* file, int line) {
  wheel_texture_ = CreateDeviceTextureFromRawData(kColorWheelPicture.block, kColorWheelPicture.size);
  marker_texture_ = CreateDeviceTextureFromRawData(kColorWheelMarkerPicture.block, kColorWheelMarkerPicture.size);
  // The pictures' sizes, which hold without a device too.
  diameter_ = kDiameter;
  radius_ = static_cast<float>(diameter_) * 0.5f - 12.0f;
  // The marker's top left corner when it is centred on the disc. PlaceMarker and PickAt add their
  // offsets to this corner, so half the marker's size never comes up there.
  marker_left_ = (diameter_ - kMarkerSize) / 2;
  marker_top_ = (diameter_ - kMarkerSize) / 2;
  marker_x_ = marker_left_;
  marker_y_ = marker_top_;
  rgb_ = ColorRGB(hsv_);

  auto* layout = new VLayout;
  wheel_area_ = new BasicView(file, line);
  wheel_area_->SetFixedSize(diameter_, diameter_);
  layout->AddChild(static_cast<size_t>(-1), wheel_area_, 0, MINOR_POSITION_CENTER, 2, 100.0f);
  // Press, release and drag all pick the same way; the drag signal merely carries two more
  // numbers, which its wrapper drops.
  auto pick = [this](int x, int y, unsigned long, unsigned long) {
    PickAt(x, y);
    RequestRedraw();
  };
  wheel_area_->mouse_down.connect(pick);
  wheel_area_->mouse_up.connect(pick);
  wheel_area_->mouse_drag.connect([pick](int x, int y, int, int, unsigned long b, unsigned long k) { pick(x, y, b, k); });

  reset_ = new Button(file, line);
  reset_->SetFixedSize(kResetSize, kResetSize);
  reset_->SetImageData(kColorWheelResetPicture.block, kColorWheelResetPicture.size, Color(0x25222222u), 1);
  reset_->SetPadding(0, 0, 0, 0);
  const ColorLayer clear(Color(0u), false);
  const uint32_t tints[4] = {0xFF333333u, 0xFF444444u, 0xFF252525u, 0xFF101010u};
  for (int32_t index = Button::kStyleNormal; index <= Button::kStyleDisabled; ++index) {
    // The table is read at index - 1, so the style constants must stay within 1 to 4.
    reset_->SetStateStyle(index, &clear, Color(tints[index - 1]), Color(0xFF000000u));
  }
  reset_->mouse_click_notify.connect([this] { reset_clicked.emit(); });
  // The button is attached directly and not put in the layout, so that it can lie over the disc's
  // corner. This class therefore has to find it for input, draw it, place it and detach it by
  // hand.
  reset_->AttachToParent(this);

  SetLayout(layout);
  SetFixedWidth(diameter_);
}

HueColorWheel::~HueColorWheel() {
  if (reset_) reset_->DetachFromParent();
}

void HueColorWheel::SetHSV(float hue, float saturation, float value) {
  // A slot that answers one of the signals below by setting the colour again returns here, so the
  // first call's values stand.
  if (setting_) return;
  setting_ = true;
  hsv_ = ColorHSV(hue, saturation, value);
  rgb_ = ColorRGB(hsv_);
  // The marker and both colour forms are up to date before the first signal, so slots that call
  // GetRGB or GetHSV read the new colour.
  PlaceMarker();
  color_changed.emit(rgb_);
  value_changed.emit(value);
  RequestRedraw();
  setting_ = false;
}

void HueColorWheel::SetRGB(float red, float green, float blue) {
  if (setting_) return;
  setting_ = true;
  rgb_ = ColorRGB(red, green, blue);
  hsv_ = ColorHSV(rgb_);
  PlaceMarker();
  // color_changed is not emitted here, unlike in SetHSV. OnFieldCommitted relies on this: the text
  // just typed is not rewritten through OnColorChanged.
  value_changed.emit(hsv_.value);
  RequestRedraw();
  setting_ = false;
}

void HueColorWheel::PlaceMarker() {
  // Hue 0 points straight up and grows counter-clockwise, as in PickAt. Hue 0.25 gives an angle of
  // pi, so the marker moves left by the distance. The sine is subtracted below because pixel rows
  // grow downwards.
  const float theta = std::numbers::pi_v<float> / 2.0f + kTwoPi * hsv_.hue;
  const float distance = GetFullSaturationRadius() * hsv_.saturation;
  // A saturation that is not finite leaves no position to take: the marker stays in the disc's range.
  marker_x_ = TruncateToPixel(static_cast<double>(static_cast<float>(marker_left_) + distance * std::cos(theta)));
  marker_y_ = TruncateToPixel(static_cast<double>(static_cast<float>(marker_top_) - distance * std::sin(theta)));
}

void HueColorWheel::PickAt(int32_t x, int32_t y) {
  const float c = static_cast<float>(diameter_) * 0.5f;
  const float dx = static_cast<float>(x) - c;
  // Turned round so that up is positive, which the angle below needs.
  const float dy = c - static_cast<float>(y);
  const float r = std::sqrt(dx * dx + dy * dy);
  // The exact centre has no direction, and dividing by r would give 0 / 0. Both parts become 0 and
  // the marker stays in the middle.
  const float ux = r > 0.0f ? dx / r : 0.0f;
  const float uy = r > 0.0f ? dy / r : 0.0f;
  const float full = GetFullSaturationRadius();
  // A drag may leave the disc: beyond the rim the direction still counts, but the distance stops
  // at full saturation.
  const float t = std::min(r, full);
  marker_x_ = static_cast<int32_t>(static_cast<float>(marker_left_) + t * ux);
  marker_y_ = static_cast<int32_t>(static_cast<float>(marker_top_) - t * uy);
  // Counter-clockwise from straight up: up 0, left a quarter, down a half, right three quarters.
  float angle = 1.5f * std::numbers::pi_v<float>;
  if (r > 0.0f) {
    // A point 10 pixels left of the centre has dx = -10 and dy = 0, so atan2(10, 0) is pi / 2 and
    // the hue 0.25. The same distance to the right gives -pi / 2, which becomes 3 pi / 2 and the
    // hue 0.75.
    angle = std::atan2(-dx, dy);
    if (angle < 0.0f) angle += kTwoPi;
  }
  hsv_.hue = angle / kTwoPi;
  hsv_.saturation = t / full;
  rgb_ = ColorRGB(hsv_);
  // A pick leaves the value as it was, so value_changed is not emitted and the slider is not
  // touched.
  hsv_picked.emit(hsv_.hue, hsv_.saturation, hsv_.value);
  color_changed.emit(rgb_);
}

Area* HueColorWheel::FindInputAreaAt(const Point& point, uint32_t event_type) {
  // The button is asked first, since it lies over the area that the wheel would otherwise claim.
  if (reset_) {
    if (Area* found = reset_->FindInputAreaAt(point, event_type)) return found;
  }
  return View::FindInputAreaAt(point, event_type);
}

void HueColorWheel::Draw(GraphicsEngine& engine, bool) {
  const Geometry area = wheel_area_->GetGeometry();
  engine.PushClippingRectangle({area.x, area.y, area.width, area.height});
  // The cross stops 9 percent short of each side. Multiplying before the integer division keeps
  // the precision: a diameter of 150 gives 13, while 9 / 100 alone would be 0.
  const int32_t m = diameter_ * 9 / 100;
  const float half = static_cast<float>(diameter_) * 0.5f;
  const auto d2 = static_cast<float>(diameter_ / 2);
  engine.DrawLine(static_cast<float>(m), half, static_cast<float>(diameter_ - m), half, kCrossLines);
  engine.DrawLine(d2, static_cast<float>(m), d2, static_cast<float>(diameter_ - m), kCrossLines);
  {
    // The factors for premultiplied pictures. The cross is drawn before the wheel and the marker
    // after it, so the marker ends on top.
    AlphaBlendScope blend(engine, true, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA);
    if (wheel_texture_) {
      engine.DrawTexturedQuadPremultiplied(area.x, area.y, area.width, area.height, wheel_texture_,
                                           TexCoordTransform{}, kWhite);
    }
    if (marker_texture_) {
      engine.DrawTexturedQuadPremultiplied(area.x + marker_x_, area.y + marker_y_, kMarkerSize, kMarkerSize,
                                           marker_texture_, TexCoordTransform{}, kMarkerTint);
    }
  }
  engine.PopClippingRectangle();
}

void HueColorWheel::PaintContent(GraphicsEngine& engine, bool force) {
  if (reset_) reset_->DrawIfNeeded(engine, force || IsFullRedraw());
}

int32_t HueColorWheel::PostLayout(int32_t size_change) {
  const int32_t result = View::PostLayout(size_change);
  // The layout does not know the button, so it is put back in the top left corner after each
  // layout pass.
  if (reset_) reset_->SetPosition(0, 0);
  return result;
}

// ---------------------------------------------------------------------------------------------------------
// ThreeWayColorWheel

ThreeWayColorWheel::ThreeWayColorWheel(const std::string& title, float range_a, float range_b, const char* file,
                                       int line)
    : range_a_(range_a), range_b_(range_b) {
  auto* main = new VLayout;
  auto* row = new HLayout;
  wheel_ = new HueColorWheel(file, line);
  wheel_->reset_clicked.connect(sigc::mem_fun(*this, &ThreeWayColorWheel::OnReset));

  // The fields and the slider start from the wheel's own colour. The signals are connected further
  // down, so filling the controls does not emit changed.
  const ColorRGB rgb = wheel_->GetRGB();
  const float components[3] = {rgb.red, rgb.green, rgb.blue};
  for (int32_t i = 0; i < 3; ++i) {
    fields_[i] = new TextInputLineFramed(DoubleToString(components[i], kDecimals), TextInputLineFramed::kDouble, {},
                                         file, line);
    fields_[i]->SetFixedWidth(kFieldWidth);
    fields_[i]->SetBackgroundColor(Color(0xFF202020u));
    fields_[i]->SetBorderColor(Color(0xFF292929u));
  }
  // The two ends may come in either order: 2 and 0 give a slider from 0 to 2.
  slider_ = new RangeValue(wheel_->GetHSV().value, std::min(range_a, range_b), std::max(range_a, range_b), file, line);
  slider_->HideEditField();
  slider_->SetFixedWidth(kSliderWidth);

  for (int32_t i = 0; i < 3; ++i) {
    if (i > 0) row->AddChild(static_cast<size_t>(-1), new SpaceLayout(kSpacing), 0, MINOR_POSITION_CENTER, 0, 100.0f);
    row->AddChild(static_cast<size_t>(-1), fields_[i], 1, 0, 0, 100.0f);
  }

  wheel_->color_changed.connect(sigc::mem_fun(*this, &ThreeWayColorWheel::OnColorChanged));
  wheel_->value_changed.connect(sigc::mem_fun(*this, &ThreeWayColorWheel::OnValueChanged));
  for (int32_t i = 0; i < 3; ++i) {
    // The index is captured by value, as the loop variable is gone by the time the slot runs.
    fields_[i]->GetTextInput()->user_changed.connect([this, i] { OnFieldCommitted(i); });
  }
  slider_->value_changed.connect(sigc::mem_fun(*this, &ThreeWayColorWheel::OnSliderMoved));

  label_ = new StaticTextLine(title, file, line);
  for (Area* child : std::initializer_list<Area*>{label_, wheel_, slider_, row}) {
    main->AddChild(static_cast<size_t>(-1), child, 0, MINOR_POSITION_CENTER, 3, 100.0f);
  }
  main->SetSpaceBetweenChildren(kSpacing);
  SetLayout(main);
}

ThreeWayColorWheel::~ThreeWayColorWheel() = default;

// The wheel emits color_changed and then value_changed, and both slots here emit changed. One call
// thus reports at least two changes, and listeners have to cope with repeats.
void ThreeWayColorWheel::SetHSV(float hue, float saturation, float value) { wheel_->SetHSV(hue, saturation, value); }

void ThreeWayColorWheel::SetRGB(float red, float green, float blue) { wheel_->SetRGB(red, green, blue); }

Color ThreeWayColorWheel::GetColor() const { return Color(wheel_->GetRGB(), 1.0f); }

void ThreeWayColorWheel::PaintContent(GraphicsEngine& engine, bool force) {
  if (Layout* layout = GetLayout()) layout->DrawIfNeeded(engine, force);
}

void ThreeWayColorWheel::OnReset() {
  // Saturation 0 puts the marker in the centre and value 0 makes the colour black. The wheel's
  // signals update the fields and the slider before reset is emitted.
  wheel_->SetHSV(1.0f, 0.0f, 0.0f);
  reset.emit();
}

void ThreeWayColorWheel::OnColorChanged(const ColorRGB& rgb) {
  const float components[3] = {rgb.red, rgb.green, rgb.blue};
  // The fields show two decimals, while the wheel keeps the full component.
  for (int32_t i = 0; i < 3; ++i) fields_[i]->GetTextInput()->SetText(DoubleToString(components[i], kDecimals));
  changed.emit();
}

void ThreeWayColorWheel::OnValueChanged(float value) {
  slider_->SetValue(value);
  slider_->RequestRedraw();
  changed.emit();
}

void ThreeWayColorWheel::OnFieldCommitted(int32_t component) {
  TextInput* input = fields_[component]->GetTextInput();
  ColorRGB rgb = wheel_->GetRGB();
  // Points into the local copy, so the wheel keeps its colour until SetRGB is called with all
  // three components.
  float* target = component == 0 ? &rgb.red : component == 1 ? &rgb.green : &rgb.blue;
  const std::string text = input->GetText();
  // A field left with the two decimals it shows (the key focus moving on commits it too) keeps the
  // component at full precision.
  if (text == DoubleToString(*target, kDecimals)) return;
  // Beyond the float range (the field takes any double) the number cannot be kept: the field shows the
  // component again and nothing changes.
  const auto value = static_cast<float>(StringToDouble(text));
  // A text such as 1e300 is a valid double but becomes infinity as a float.
  if (!std::isfinite(value)) {
    LogPrintf(0, "[ThreeWayColorWheel::OnFieldCommitted] %s is beyond the float range.", text.c_str());
    input->SetText(DoubleToString(*target, kDecimals));
    return;
  }
  // Another spelling of the same number, such as 0.5 for a component shown as 0.50, changes
  // nothing either.
  if (value == *target) return;
  *target = value;
  wheel_->SetRGB(rgb.red, rgb.green, rgb.blue);
  changed.emit();
}

void ThreeWayColorWheel::OnSliderMoved(float value) {
  // Hue and saturation are kept and only the value is replaced. SetHSV then reports back through
  // OnValueChanged, which gives the slider the value it already has.
  const ColorHSV hsv = wheel_->GetHSV();
  wheel_->SetHSV(hsv.hue, hsv.saturation, value);
  wheel_->RequestRedraw();
  changed.emit();
}

}  // namespace qel
