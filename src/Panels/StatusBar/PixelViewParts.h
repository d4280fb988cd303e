#pragma once
// What the status bar's pixel views share: their number texts, their labels (one line each in the
// monospace font, so that columns of digits stay put while the pointer moves) and the row that holds them.
#include <cstdint>
#include <string>
#include <vector>

#include "Qel/Areas/View.h"

namespace qel {
struct Color;
class HLayout;
class StaticTextLine;
}  // namespace qel

namespace dravolith {

// The views' text colour until the status bar gives its own (0xAARRGGBB).
inline constexpr uint32_t kPixelViewTextColor = 0xFFA0A0A0u;
// What a channel or position that is not there shows.
inline constexpr const char* kAbsentValueText = "---";

// "NAN" for a NaN; 3 decimals within (-12,000,000, 12,000,000); 5 decimals in scientific notation beyond.
std::string FormatFloat(float value);
// "0x" and the lower-case digits without leading zeros (0x0 for 0); a negative value as its 32 bits.
std::string FormatHex(int32_t value);

// A label with the prefix in front of every text, in the monospace font and the views' text colour; it
// takes no input, so that a click lands on the view.
qel::StaticTextLine* MakePixelLabel(const std::string& prefix);
// The label's text, set only when it differs: each set measures the text again, and the probe sends the
// same texel many times while the pointer moves within it.
void ShowLabelText(qel::StaticTextLine* label, const std::string& text);

// A view that is one row of labels, drawn over the status bar's background.
class PixelLabelRow : public qel::View {
 public:
  // In pixels at UI scale 1: the row's left and right margins, the gap between its labels, its top margin.
  static constexpr int32_t kMargin = 4;
  static constexpr int32_t kTopMargin = 3;
  // The labels' font size in points, and the smallest the status bar takes when a row would not fit.
  static constexpr int32_t kFontPoints = 12;
  static constexpr int32_t kSmallestFontPoints = 7;

  void Draw(qel::GraphicsEngine& engine, bool force) override {}
  void PaintContent(qel::GraphicsEngine& engine, bool force) override;

  // Every label's font size; ignored outside kSmallestFontPoints to kFontPoints.
  virtual void SetFontPoints(int32_t points);
  int32_t GetFontPoints() const { return font_points_; }
  // The width that shows every shown label whole, margins and gaps included.
  virtual int32_t ComputeNeededWidth() const;

 protected:
  // The view's row, its labels stacked by `stacking`; with margins or without (a row that sets its own).
  qel::HLayout* MakeRow(const char* name, int32_t stacking, bool margins);
  // Appended at the row's end, keeping its own size.
  void AppendLabel(qel::StaticTextLine* label);
  // A length given at the full font size, at the present one.
  int32_t AtFontSize(int32_t pixels) const { return pixels * font_points_ / kFontPoints; }

  qel::HLayout* row_ = nullptr;
  std::vector<qel::StaticTextLine*> labels_in_row_;
  int32_t font_points_ = kFontPoints;
  bool margins_ = false;
};

}  // namespace dravolith
