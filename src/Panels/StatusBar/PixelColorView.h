#pragma once
// The status bar's texel readout: a colour swatch and the four channel values of the texel under the
// pointer, in one of three representations (integer, fraction, hexadecimal) that a click cycles through
// as far as the values allow.
#include <array>
#include <cstdint>

#include "Panels/StatusBar/PixelViewParts.h"
#include "QelCore/Color.h"

namespace qel {
class ColorView;
}  // namespace qel

namespace dravolith {

class PixelColorView : public PixelLabelRow {
 public:
  // Display modes, also the bits of the modes argument.
  enum DisplayMode : int32_t { kModeFraction = 1, kModeHexadecimal = 2, kModeInteger = 4 };
  // Which setter stored the values last.
  enum ValueKind : int32_t { kNoValues = 0, kIntegerValues = 2, kFloatValues = 4, kUnormValues = 5 };
  // In pixels at UI scale 1.
  static constexpr int32_t kSwatchSize = 16;
  // A label's width, widened for a longer text with this gap after it.
  static constexpr int32_t kLabelWidth = 64;
  static constexpr int32_t kLabelGap = 8;
  static constexpr int32_t kMinimumWidth = 18;
  static constexpr int32_t kMaximumWidth = 380;

  // The swatch starts in this colour, opaque.
  explicit PixelColorView(const qel::Color& colour, const char* file = nullptr, int line = 0);
  ~PixelColorView() override;

  // Channel values in 0 to 1; which labels show one follows the current format's channel bits.
  void SetUnormValues(float r, float g, float b, float a, int32_t channels, int32_t modes, int32_t maximum);
  // Shown as fractions in every mode; the channels argument says which are there.
  void SetFloatValues(float r, float g, float b, float a, int32_t channels, int32_t modes, int32_t maximum);
  // Raw integers; maximum stands for full intensity (fractions are value / maximum).
  void SetIntegerValues(int32_t r, int32_t g, int32_t b, int32_t a, int32_t channels, int32_t modes,
                        int32_t maximum);
  // The pixel-format id of the current item; a new image brings the labels back to their width.
  void SetFormat(int32_t format);
  // Whether the canvas encodes the values for the display (linear data shown with display gamma): the swatch
  // then shows the encoded colour, the labels still the stored values.
  void SetSwatchEncoded(bool encoded);
  bool IsSwatchEncoded() const { return swatch_encoded_; }
  void ShowAll();
  void SetTextColor(const qel::Color& colour);
  // The next representation the values allow, then the labels again in it.
  void CycleDisplayMode();

  int32_t GetDisplayMode() const { return display_mode_; }
  int32_t GetValueKind() const { return value_kind_; }
  int32_t GetFormat() const { return format_; }
  // The label of channel 0 red, 1 green, 2 blue, 3 alpha; null for others.
  qel::StaticTextLine* GetChannelLabel(int32_t channel) const;
  qel::ColorView* GetSwatch() const { return swatch_; }
  // The swatch colour the stored values and format give (what the next draw shows).
  qel::Color ComputeSwatchColor() const;

  // Brings the swatch to the stored values' colour.
  void Draw(qel::GraphicsEngine& engine, bool force) override;
  // The labels' widths follow the font: four ems at every size.
  void SetFontPoints(int32_t points) override;
  int32_t ComputeNeededWidth() const override;

 private:
  // Stores the values and arguments of a float setter and shows them.
  void StoreFloatValues(ValueKind kind, float r, float g, float b, float a, int32_t channels, int32_t modes,
                        int32_t maximum);
  // When the current mode is not among the modes offered: fraction, else integer, else hexadecimal.
  void CheckDisplayMode();
  // The labels from the stored values by the kind that stored them.
  void ShowValues();
  void ShowUnormValues();
  void ShowFloatValues();
  void ShowIntegerValues();
  // Widens a label whose text no longer fits, never narrows one.
  void FitLabels();

  qel::ColorView* swatch_ = nullptr;
  std::array<qel::StaticTextLine*, 4> labels_{};
  int32_t display_mode_ = kModeInteger;
  int32_t value_kind_ = kNoValues;
  std::array<float, 4> float_values_{};
  std::array<int32_t, 4> int_values_{};
  int32_t channels_ = 0;
  int32_t modes_ = 0;
  int32_t maximum_ = 1;
  int32_t format_ = 0;
  bool swatch_encoded_ = false;
};

}  // namespace dravolith
