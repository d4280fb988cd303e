#include "Panels/StatusBar/PixelColorView.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Panels/PanelGeometry.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextEngine.h"
#include "Qel/Views/ColorView.h"
#include "QelGraphics/Bitmap/PixelFormat.h"

namespace dravolith {

namespace {

constexpr const char* kChannelPrefixes[4] = {"r:", "g:", "b:", "a:"};
// The channel bits of red, green, blue and alpha, in label order.
constexpr int32_t kChannelBits[4] = {qel::kChannelRed, qel::kChannelGreen, qel::kChannelBlue, qel::kChannelAlpha};

// A normalised value as the 8-bit integer it stands for: the single-precision product, truncated. Values
// outside what an int holds (never sent for stored texels) are pinned rather than converted.
int32_t UnormToInteger(float value) {
  const float scaled = value * 255.0f;
  if (std::isnan(scaled)) return 0;
  if (scaled >= 2147483520.0f) return INT32_MAX;
  if (scaled <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(scaled);
}

float SwatchComponent(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }

// The sRGB encoding of a value in 0 to 1, as the canvas writes it for the display.
float EncodeSrgb(float v) { return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f; }

}  // namespace

PixelColorView::PixelColorView(const qel::Color& colour, const char*, int) {
  qel::HLayout* row = MakeRow("PixelColorRow", qel::STACK_START, false);
  swatch_ = new qel::ColorView(qel::Color(colour.red, colour.green, colour.blue, 1.0f), __FILE__, __LINE__);
  swatch_->SetFixedSize(qel::UIScaledPixels(kSwatchSize), qel::UIScaledPixels(kSwatchSize));
  // Input lands on the view wherever it is hit: its parts take none.
  swatch_->SetInsensitive();
  row->AppendView(swatch_, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN, 100.0f);
  for (size_t c = 0; c < labels_.size(); ++c) {
    qel::StaticTextLine* label = MakePixelLabel(kChannelPrefixes[c]);
    label->SetFixedWidth(qel::UIScaledPixels(kLabelWidth));
    label->SetTextPlacement(qel::StaticText::kPlaceLeft);
    labels_[c] = label;
    row->AppendView(label, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN, 100.0f);
  }
  SetMinimumWidth(qel::UIScaledPixels(kMinimumWidth));
  SetMaximumWidth(qel::UIScaledPixels(kMaximumWidth));
  mouse_click_notify.connect(sigc::mem_fun(*this, &PixelColorView::CycleDisplayMode));
}

PixelColorView::~PixelColorView() = default;

qel::StaticTextLine* PixelColorView::GetChannelLabel(int32_t channel) const {
  return channel >= 0 && channel < 4 ? labels_[channel] : nullptr;
}

void PixelColorView::SetUnormValues(float r, float g, float b, float a, int32_t channels, int32_t modes,
                                    int32_t maximum) {
  StoreFloatValues(kUnormValues, r, g, b, a, channels, modes, maximum);
}

void PixelColorView::SetFloatValues(float r, float g, float b, float a, int32_t channels, int32_t modes,
                                    int32_t maximum) {
  StoreFloatValues(kFloatValues, r, g, b, a, channels, modes, maximum);
}

void PixelColorView::StoreFloatValues(ValueKind kind, float r, float g, float b, float a, int32_t channels,
                                      int32_t modes, int32_t maximum) {
  float_values_ = {r, g, b, a};
  channels_ = channels;
  modes_ = modes;
  maximum_ = maximum;
  value_kind_ = kind;
  CheckDisplayMode();
  RequestRedraw();
  ShowValues();
}

void PixelColorView::SetIntegerValues(int32_t r, int32_t g, int32_t b, int32_t a, int32_t channels, int32_t modes,
                                      int32_t maximum) {
  int_values_ = {r, g, b, a};
  channels_ = channels;
  modes_ = modes;
  maximum_ = maximum;
  value_kind_ = kIntegerValues;
  CheckDisplayMode();
  RequestRedraw();
  ShowValues();
}

void PixelColorView::SetFormat(int32_t format) {
  format_ = format;
  for (qel::StaticTextLine* label : labels_) label->SetFixedWidth(AtFontSize(qel::UIScaledPixels(kLabelWidth)));
  SetMaximumWidth(qel::UIScaledPixels(kMaximumWidth));
  // The values shown stay until the pointer moves: the labels grow back to hold them at once.
  FitLabels();
}

// A value is never cut short (15.874 must not read 15.87), and a label keeps the width its widest text
// gave it while the same image is shown, so the row does not shift as the pointer moves.
void PixelColorView::FitLabels() {
  int32_t row_width = qel::UIScaledPixels(kSwatchSize);
  for (qel::StaticTextLine* label : labels_) {
    const int32_t needed = label->GetTextEngine()->GetTextWidth() + AtFontSize(qel::UIScaledPixels(kLabelGap));
    if (needed > label->GetMaximumWidth()) label->SetFixedWidth(needed);
    row_width += label->GetMaximumWidth();
  }
  if (row_width > GetMaximumWidth()) SetMaximumWidth(row_width);
}

void PixelColorView::CheckDisplayMode() {
  if (display_mode_ & modes_) return;
  if (modes_ & kModeFraction) {
    display_mode_ = kModeFraction;
  } else if (modes_ & kModeInteger) {
    display_mode_ = kModeInteger;
  } else if (modes_ & kModeHexadecimal) {
    display_mode_ = kModeHexadecimal;
  }
}

void PixelColorView::ShowUnormValues() {
  // Which channels a texel has follows its format here, so that a format's absent alpha reads "---"
  // whatever the probe filled in; a luminance format shows its value in all four.
  const uint32_t format_channels = qel::GetPixelFormatInfo(format_).channels;
  const bool luminance = format_channels & qel::kChannelLuminance;
  for (size_t c = 0; c < labels_.size(); ++c) {
    if (!luminance && !(format_channels & kChannelBits[c])) {
      ShowLabelText(labels_[c], kAbsentValueText);
      continue;
    }
    const float value = float_values_[c];
    switch (display_mode_) {
      case kModeFraction: ShowLabelText(labels_[c], FormatFloat(value)); break;
      case kModeHexadecimal: ShowLabelText(labels_[c], FormatHex(UnormToInteger(value))); break;
      default: ShowLabelText(labels_[c], std::to_string(UnormToInteger(value))); break;
    }
  }
}

void PixelColorView::ShowFloatValues() {
  for (size_t c = 0; c < labels_.size(); ++c) {
    const bool present = channels_ & kChannelBits[c];
    ShowLabelText(labels_[c], present ? FormatFloat(float_values_[c]) : kAbsentValueText);
  }
}

void PixelColorView::ShowIntegerValues() {
  // A maximum of 0 would divide by zero; such values are taken as they are.
  const float maximum = maximum_ != 0 ? static_cast<float>(maximum_) : 1.0f;
  for (size_t c = 0; c < labels_.size(); ++c) {
    if (!(channels_ & kChannelBits[c])) {
      ShowLabelText(labels_[c], kAbsentValueText);
      continue;
    }
    const int32_t value = int_values_[c];
    switch (display_mode_) {
      case kModeFraction: ShowLabelText(labels_[c], FormatFloat(static_cast<float>(value) / maximum)); break;
      case kModeHexadecimal: ShowLabelText(labels_[c], FormatHex(value)); break;
      default: ShowLabelText(labels_[c], std::to_string(value)); break;
    }
  }
}

void PixelColorView::ShowValues() {
  switch (value_kind_) {
    case kUnormValues: ShowUnormValues(); break;
    case kFloatValues: ShowFloatValues(); break;
    case kIntegerValues: ShowIntegerValues(); break;
    default: return;
  }
  FitLabels();
}

void PixelColorView::CycleDisplayMode() {
  if (display_mode_ == kModeInteger && (modes_ & kModeFraction)) {
    display_mode_ = kModeFraction;
  } else if (display_mode_ == kModeFraction && (modes_ & kModeHexadecimal)) {
    display_mode_ = kModeHexadecimal;
  } else if (display_mode_ == kModeHexadecimal && (modes_ & kModeInteger)) {
    display_mode_ = kModeInteger;
  }
  CheckDisplayMode();
  RequestRedraw();
  ShowValues();
}

void PixelColorView::ShowAll() {
  swatch_->Show();
  for (qel::StaticTextLine* label : labels_) label->Show();
  RequestRedraw();
}

void PixelColorView::SetTextColor(const qel::Color& colour) {
  for (qel::StaticTextLine* label : labels_) label->SetTextColor(colour);
}

qel::Color PixelColorView::ComputeSwatchColor() const {
  std::array<float, 4> v{};
  if (value_kind_ == kUnormValues || value_kind_ == kFloatValues) {
    v = float_values_;
  } else if (value_kind_ == kIntegerValues) {
    const float maximum = maximum_ != 0 ? static_cast<float>(maximum_) : 1.0f;
    for (size_t c = 0; c < v.size(); ++c) v[c] = static_cast<float>(int_values_[c]) / maximum;
  } else {
    const qel::Color& shown = swatch_->GetColor();
    return qel::Color(shown.red, shown.green, shown.blue, 1.0f);
  }
  // Single-channel formats show their one value as a grey.
  if (format_ == qel::A8_UNORM) {
    v[0] = v[1] = v[2] = v[3];
  } else if (format_ == qel::R16_UNORM || format_ == qel::R8_UNORM ||
             (format_ >= qel::GRAY2 && format_ <= qel::GRAY16)) {
    v[1] = v[2] = v[0];
  }
  std::array<float, 3> rgb{SwatchComponent(v[0]), SwatchComponent(v[1]), SwatchComponent(v[2])};
  if (swatch_encoded_) {
    for (float& c : rgb) c = EncodeSrgb(c);
  }
  return qel::Color(rgb[0], rgb[1], rgb[2], 1.0f);
}

void PixelColorView::SetSwatchEncoded(bool encoded) {
  if (encoded == swatch_encoded_) return;
  swatch_encoded_ = encoded;
  RequestRedraw();
}

void PixelColorView::SetFontPoints(int32_t points) {
  if (points < kSmallestFontPoints || points > kFontPoints || points == font_points_) return;
  font_points_ = points;
  for (qel::StaticTextLine* label : labels_) {
    label->SetFontSizePoints(points);
    label->SetFixedWidth(AtFontSize(qel::UIScaledPixels(kLabelWidth)));
  }
  FitLabels();
  RequestRedraw();
}

int32_t PixelColorView::ComputeNeededWidth() const {
  int32_t width = qel::UIScaledPixels(kSwatchSize);
  for (const qel::StaticTextLine* label : labels_) {
    if (label->IsVisible()) width += label->GetMaximumWidth();
  }
  return width;
}

void PixelColorView::Draw(qel::GraphicsEngine&, bool) {
  const qel::Color colour = ComputeSwatchColor();
  // A new colour only: setting one asks for another frame.
  if (!(colour == swatch_->GetColor())) swatch_->SetColor(colour);
}

}  // namespace dravolith
