/*
 * Turns texel values into text and supplies the labels and the row that show it. A view first
 * calls MakeRow, then AppendLabel for each label, which also records the label in labels_in_row_.
 * Font changes and width sums later walk that list, while painting goes through the row itself.
 */
#include "Panels/StatusBar/PixelViewParts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Panels/PanelGeometry.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextEngine.h"

namespace dravolith {

namespace {

constexpr float kFixedNotationLimit = 12000000.0f;
constexpr const char* kMonospaceFamily = "Consolas";

}  // namespace

std::string FormatFloat(float value) {
  if (std::isnan(value)) return "NAN";
  char text[64];
  // Both bounds are exclusive, so 12000000 itself prints as 1.20000e+07. Infinities fail one of
  // the comparisons and take the scientific form too.
  const bool fixed = value > -kFixedNotationLimit && value < kFixedNotationLimit;
  std::snprintf(text, sizeof(text), fixed ? "%.3f" : "%.5e", static_cast<double>(value));
  return text;
}

std::string FormatHex(int32_t value) {
  char text[16];
  // The cast makes -1 print as 0xffffffff, ten characters that fit the buffer with their
  // terminator.
  std::snprintf(text, sizeof(text), "0x%x", static_cast<uint32_t>(value));
  return text;
}

qel::StaticTextLine* MakePixelLabel(const std::string& prefix) {
  auto* label = new qel::StaticTextLine("", __FILE__, __LINE__);
  label->SetFontName(kMonospaceFamily);
  label->SetTextColor(qel::Color(kPixelViewTextColor));
  label->SetPrefix(prefix);
  label->SetText("");
  label->SetInsensitive();
  return label;
}

void ShowLabelText(qel::StaticTextLine* label, const std::string& text) {
  // GetText is compared with the prefix included: for prefix "x:" and text "12" the match is
  // "x:12".
  if (!label || label->GetText() == label->GetPrefix() + text) return;
  label->SetText(text);
}

qel::HLayout* PixelLabelRow::MakeRow(const char* name, int32_t stacking, bool margins) {
  margins_ = margins;
  row_ = new qel::HLayout(name);
  row_->SetContentStacking(stacking);
  if (margins) {
    row_->SetHorizontalPadding(qel::UIScaledPixels(kMargin));
    row_->SetSpaceBetweenChildren(qel::UIScaledPixels(kMargin));
    row_->SetTopAndBottomPadding(qel::UIScaledPixels(kTopMargin), 0);
  }
  SetLayout(row_);
  return row_;
}

void PixelLabelRow::AppendLabel(qel::StaticTextLine* label) {
  labels_in_row_.push_back(label);
  row_->AppendView(label, 0, qel::MINOR_POSITION_START, qel::MINOR_SIZE_OWN, 100.0f);
}

void PixelLabelRow::SetFontPoints(int32_t points) {
  if (points < kSmallestFontPoints || points > kFontPoints || points == font_points_) return;
  font_points_ = points;
  for (qel::StaticTextLine* label : labels_in_row_) label->SetFontSizePoints(points);
  RequestRedraw();
}

int32_t PixelLabelRow::ComputeNeededWidth() const {
  int32_t width = 0, shown = 0;
  for (const qel::StaticTextLine* label : labels_in_row_) {
    if (!label->IsVisible()) continue;
    width += std::max(label->GetTextEngine()->GetTextWidth(), label->GetMinimumWidth());
    ++shown;
  }
  // Two outer margins plus one gap fewer than the shown labels: three labels add 4 x 4 = 16 pixels
  // at UI scale 1. With none shown, max keeps the gap count from going negative.
  if (margins_) width += qel::UIScaledPixels(kMargin) * (2 + std::max(shown - 1, 0));
  return width;
}

void PixelLabelRow::PaintContent(qel::GraphicsEngine& engine, bool force) {
  // The row is null until MakeRow has run.
  if (row_) row_->DrawIfNeeded(engine, force);
}

}  // namespace dravolith
