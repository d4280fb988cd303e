/*
 * Edits one colour through four slider rows whose values are the working state; the colour, the
 * bars and the swatch are derived from them. A user's move of a slider arrives through the
 * gradient's changed signal, goes through the recomputation and leaves as value_changed in red,
 * green, blue and alpha. Values set by code take the same recomputation but emit nothing here.
 * Switching the model converts the stored colour into new slider values, so the model number has
 * to change before the sliders are filled.
 */
#include "Qel/Lists/ColorCell.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Qel/Controls/Button.h"
#include "Qel/Controls/ColorGradient.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Lists/Cells.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Views/ColorView.h"

namespace qel {

namespace {

// Indexed by the Model values, which is not the order in which the button steps through them.
constexpr const char* kModelNames[] = {"rgb", "hsv", "hls"};
// Row by model, column by channel. The columns must match the order in which Recompute reads the
// channels: the hls row has lightness second and saturation third.
constexpr const char* kChannelNames[3][4] = {
    {"Red", "Green", "Blue", "Alpha"},
    {"Hue", "Saturation", "Value", "Alpha"},
    {"Hue", "Light", "Saturation", "Alpha"},
};

// Any mode other than integer and hex reads "float", and NextFormat leaves such a mode for float
// too.
const char* FormatName(int32_t format) {
  switch (format) {
    case ColorGradient::kModeInteger:
      return "int";
    case ColorGradient::kModeHex:
      return "hex";
    default:
      return "float";
  }
}

Color Opaque(float r, float g, float b) { return Color(r, g, b, 1.0f); }
Color Opaque(const ColorRGB& rgb) { return Color(rgb, 1.0f); }

// A hue of a whole turn is red, as 0 is; the conversions and the rows show it as 0.
float WrapHue(float hue) { return hue >= 1.0f ? hue - std::floor(hue) : hue; }

}  // namespace

// Starts as opaque white in rgb, with all four channels at 1. The signals are connected last,
// after the sliders are filled and Recompute has run, so the set-up cannot reach the handlers.
CellRGB::CellRGB(const std::string& label, bool expanded, const char* file, int line)
    : ListEntry(expanded, file, line) {
  model_button_ = new ToggleButton(std::string(kModelNames[kModelRGB]));
  model_button_->SetPadding(0, 0, 0, 0);
  format_button_ = new ToggleButton(std::string(FormatName(format_)));
  format_button_->SetPadding(0, 0, 0, 0);
  swatch_ = new ColorView(Opaque(0.0f, 0.0f, 0.0f));
  for (View* view : {static_cast<View*>(model_button_), static_cast<View*>(format_button_),
                     static_cast<View*>(swatch_)}) {
    RelayRedraw(view);
  }
  label_ = MakeCellLabel(label);

  // PlaceCells takes a label and one control, so this row with its two buttons and swatch is
  // filled by hand.
  HLayout* row = GetCellContainer();
  auto spacer = [] { return new SpaceLayout(4, 4, 15, 15); };
  row->AppendView(label_, 1, MINOR_POSITION_CENTER, MINOR_SIZE_FIT, 100.0f);
  row->AppendView(model_button_, 0, MINOR_POSITION_CENTER, MINOR_SIZE_FIT, 100.0f);
  row->AppendLayout(spacer(), 0, MINOR_POSITION_CENTER, MINOR_SIZE_FIT, 100.0f);
  row->AppendView(format_button_, 0, MINOR_POSITION_CENTER, MINOR_SIZE_FIT, 100.0f);
  row->AppendLayout(spacer(), 0, MINOR_POSITION_CENTER, MINOR_SIZE_FIT, 100.0f);
  row->AppendView(swatch_, 1, MINOR_POSITION_CENTER, MINOR_SIZE_FULL, 100.0f);
  row->SetContentStacking(STACK_START);

  const Color black = Opaque(0.0f, 0.0f, 0.0f);
  const Color ends[4] = {Color(255, 0, 0), Color(0, 128, 0), Color(0, 0, 255), Color(255, 255, 255)};
  for (size_t i = 0; i < 4; ++i) {
    channels_[i] = new CellColorGradient(kChannelNames[kModelRGB][i], black, ends[i], false);
    channels_[i]->SetMode(format_);
    channels_[i]->SetRange(0.0f, 1.0f);
    channels_[i]->SetValue(1.0f);
  }
  const Color white = Opaque(1.0f, 1.0f, 1.0f);
  channels_[0]->AddMark(0.0, Opaque(0.0f, 1.0f, 1.0f), false);
  channels_[1]->AddMark(0.0, Opaque(1.0f, 0.0f, 1.0f), false);
  channels_[2]->AddMark(0.0, Opaque(1.0f, 1.0f, 0.0f), false);
  for (size_t i = 0; i < 3; ++i) channels_[i]->AddMark(1.0, white, false);
  // The alpha marks are set once: Recompute clears and rebuilds the bars of the first three
  // channels only.
  channels_[3]->AddMark(0.0, Color(0xFF000000u), false);
  channels_[3]->AddMark(1.0, Color(0xFFFFFFFFu), false);
  Recompute();

  model_button_->mouse_click.connect([this](int, int, unsigned long, unsigned long) { NextModel(); });
  format_button_->mouse_click.connect([this](int, int, unsigned long, unsigned long) { NextFormat(); });
  for (size_t i = 0; i < 4; ++i) {
    const uint32_t bit = 1u << i;
    // The bit is captured by value, so each handler knows its own channel. The first AppendChild
    // also creates the expander arrow and puts it ahead of the label.
    channels_[i]->GetColorGradient()->changed.connect([this, bit](ColorGradient*) { OnChannelChanged(bit); });
    AppendChild(channels_[i]);
  }
}

// The channel rows are let go by the ListEntry destructor, which drops the references AppendChild
// took.
CellRGB::~CellRGB() = default;

// What the numbers mean depends on the current model: 0, 1, 1 is cyan in rgb, red in hsv and white
// in hls. Recompute runs once, after all four are stored, so no bar is built from a mix of old and
// new values.
void CellRGB::SetChannels(double c0, double c1, double c2, double c3) {
  const double values[4] = {c0, c1, c2, c3};
  for (size_t i = 0; i < 4; ++i) {
    // A double beyond the float range has no float to become: it is brought near the row's range first. A
    // NaN stays one, which the row takes as its minimum.
    const double v = values[i];
    // The limits lie outside 0..1 on purpose, leaving the final clamp to the row: 1e300 becomes 2
    // here and 1 in the row.
    channels_[i]->SetValue(std::isnan(v) ? std::numeric_limits<float>::quiet_NaN()
                                         : static_cast<float>(std::clamp(v, -2.0, 2.0)));
  }
  Recompute();
}

// Reads the values back from the rows, so it works with the clamped ones. It has to follow every
// change of a channel or of the model, since colour_ and the marks are stored results.
void CellRGB::Recompute() {
  const float c0 = channels_[0]->GetValue(), c1 = channels_[1]->GetValue(), c2 = channels_[2]->GetValue(),
              c3 = channels_[3]->GetValue();
  for (size_t i = 0; i < 3; ++i) channels_[i]->ClearMarks();
  if (model_ == kModelRGB) {
    colour_ = Color(c0, c1, c2, c3);
    // Each bar holds the other two channels fixed and runs its own from 0 to 1: at 1, 0.5, 0 the
    // red bar goes from (0, 0.5, 0) to (1, 0.5, 0).
    channels_[0]->AddMark(0.0, Opaque(0.0f, c1, c2), false);
    channels_[0]->AddMark(1.0, Opaque(1.0f, c1, c2), false);
    channels_[1]->AddMark(0.0, Opaque(c0, 0.0f, c2), false);
    channels_[1]->AddMark(1.0, Opaque(c0, 1.0f, c2), false);
    channels_[2]->AddMark(0.0, Opaque(c0, c1, 0.0f), false);
    channels_[2]->AddMark(1.0, Opaque(c0, c1, 1.0f), false);
  } else {
    // The hue bar is the same for hsv and hls and ignores the other channels. Neighbouring marks
    // differ in a single component, and red stands at both ends because the hue is a circle.
    const struct {
      float position;
      Color colour;
    } hues[] = {{0.0f, Opaque(1, 0, 0)},         {1.0f / 6.0f, Opaque(1, 1, 0)}, {1.0f / 3.0f, Opaque(0, 1, 0)},
                {0.5f, Opaque(0, 1, 1)},         {2.0f / 3.0f, Opaque(0, 0, 1)}, {5.0f / 6.0f, Opaque(1, 0, 1)},
                {1.0f, Opaque(1, 0, 0)}};
    for (const auto& hue : hues) channels_[0]->AddMark(hue.position, hue.colour, false);
    const float h = WrapHue(c0);
    const ColorRGB pure(ColorHSV(h, 1.0f, 1.0f));
    if (model_ == kModelHSV) {
      const float s = c1, v = c2;
      colour_ = Color(ColorRGB(ColorHSV(h, s, v)), c3);
      // Without saturation, hsv gives a grey as bright as the value.
      channels_[1]->AddMark(0.0, Opaque(v, v, v), false);
      channels_[1]->AddMark(1.0, Opaque(pure), false);
      channels_[2]->AddMark(0.0, Opaque(0.0f, 0.0f, 0.0f), false);
      channels_[2]->AddMark(1.0, Opaque(ColorRGB(ColorHSV(h, s, 1.0f))), false);
    } else {
      const float l = c1, s = c2;
      colour_ = Color(ColorRGB(ColorHLS(h, l, s)), c3);
      // At lightness 0.5 a colour is the pure hue scaled by s and raised by m. For red with s =
      // 0.5, m is 0.25 and the middle mark is (0.75, 0.25, 0.25).
      const float m = (1.0f - s) * 0.5f;
      auto scaled = [&pure](float scale, float offset) {
        return Opaque(pure.red * scale + offset, pure.green * scale + offset, pure.blue * scale + offset);
      };
      channels_[1]->AddMark(0.0, Opaque(0.0f, 0.0f, 0.0f), false);
      channels_[1]->AddMark(0.5, scaled(s, m), false);
      channels_[1]->AddMark(1.0, Opaque(1.0f, 1.0f, 1.0f), false);
      // k is 1 at lightness 0.5 and falls to 0 at both ends; 0.25 and 0.75 both give 0.5.
      const float k = l > 0.5f ? 1.0f - (l - 0.5f) * 2.0f : l * 2.0f;
      const float n = l > 0.5f ? (l - 0.5f) * 2.0f + m : m;
      channels_[2]->AddMark(0.0, Opaque(l, l, l), false);
      channels_[2]->AddMark(1.0, scaled(s * k, n), false);
    }
  }
  // The swatch is kept opaque, so it shows the colour itself even at alpha 0; colour_ keeps the
  // real alpha.
  swatch_->SetColor(Color(colour_.red, colour_.green, colour_.blue, 1.0f));
}

// Recompute comes first so that listeners receive the new colour. The other colour rows are
// redrawn because their bars depend on the moved channel; for alpha, bit 8, no index matches and
// all three are redrawn.
void CellRGB::OnChannelChanged(uint32_t bit) {
  Recompute();
  for (size_t i = 0; i < 3; ++i) {
    if ((1u << i) != bit) channels_[i]->RequestRedraw();
  }
  value_changed.emit(colour_.red, colour_.green, colour_.blue, colour_.alpha);
}

// Converts from the stored red, green and blue, not from the old sliders, so the hue set for a
// grey is not carried over. Pure red goes from 1, 0, 0 to 0, 0.5, 1 in hls, then 0, 1, 1 in hsv.
// value_changed is not emitted.
void CellRGB::NextModel() {
  const ColorRGB rgb(colour_.red, colour_.green, colour_.blue);
  const float alpha = colour_.alpha;
  float values[3];
  if (model_ == kModelRGB) {
    model_ = kModelHLS;
    const ColorHLS hls(rgb);
    values[0] = WrapHue(hls.hue), values[1] = hls.lightness, values[2] = hls.saturation;
  } else if (model_ == kModelHLS) {
    model_ = kModelHSV;
    const ColorHSV hsv(rgb);
    values[0] = WrapHue(hsv.hue), values[1] = hsv.saturation, values[2] = hsv.value;
  } else {
    model_ = kModelRGB;
    values[0] = rgb.red, values[1] = rgb.green, values[2] = rgb.blue;
  }
  model_button_->SetLabel(std::string(kModelNames[model_]));
  for (size_t i = 0; i < 4; ++i) channels_[i]->GetLabel()->SetText(kChannelNames[model_][i]);
  // Recompute, called in here, reads model_, which is why the model was switched above.
  SetChannels(values[0], values[1], values[2], alpha);
  channels_[1]->RequestRedraw();
  channels_[2]->RequestRedraw();
}

// Changes only how the fields write their numbers, so neither Recompute nor value_changed is
// needed.
void CellRGB::NextFormat() {
  switch (format_) {
    case ColorGradient::kModeFloat:
      format_ = ColorGradient::kModeInteger;
      break;
    case ColorGradient::kModeInteger:
      format_ = ColorGradient::kModeHex;
      break;
    default:
      format_ = ColorGradient::kModeFloat;
      break;
  }
  format_button_->SetLabel(std::string(FormatName(format_)));
  for (CellColorGradient* channel : channels_) channel->SetMode(format_);
}

}  // namespace qel
