/*
 * Wires a curve preview's mouse signals to the cell's own state: a press sets a flag that the
 * release clears, a click flips another and is reported, and each of these redraws the row.
 */
#include "Qel/Lists/CurveCell.h"

#include "Qel/Controls/SplineCurvePreview.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Text/StaticTextLine.h"

namespace qel {

CellCurvePreview::CellCurvePreview(const std::string& label, bool expanded, const char* file, int line)
    : ListEntry(expanded, file, line) {
  preview_ = new SplineCurvePreview(file, line);
  preview_->mouse_click.connect([this](int, int, unsigned long, unsigned long) { OnPreviewClicked(); });
  preview_->mouse_down.connect([this](int, int, unsigned long, unsigned long) { SetPressed(true); });
  // A double click counts as a press as well, until the next mouse_up.
  preview_->mouse_double_click.connect([this](int, int, unsigned long, unsigned long) { SetPressed(true); });
  preview_->mouse_up.connect([this](int, int, unsigned long, unsigned long) { SetPressed(false); });
  // Entering and leaving change no flag; the row is only redrawn.
  preview_->mouse_enter.connect([this](int, int, unsigned long, unsigned long) { RequestRedraw(); });
  preview_->mouse_leave.connect([this](int, int, unsigned long, unsigned long) { RequestRedraw(); });
  label_ = MakeCellLabel(label);
  PlaceCells(label_, 1, preview_, 0);
}

CellCurvePreview::~CellCurvePreview() = default;

int32_t CellCurvePreview::GetRowHeight() const {
  constexpr float kPointsToInches = 0.013888799585402012f;
  return static_cast<int32_t>(kUIFontPoints * 3.0f * kPointsToInches * kUIDpi);
}

void CellCurvePreview::Draw(GraphicsEngine& engine, bool) {
  if (IsShown()) DrawCells(engine);
}

// The flag flips before the signals, so handlers already read the new state. The cell is used
// again after both, so it must outlive its handlers.
void CellCurvePreview::OnPreviewClicked() {
  toggled_ = !toggled_;
  value_changed.emit(this);
  clicked.emit(this);
  RequestRedraw();
}

void CellCurvePreview::SetPressed(bool pressed) {
  pressed_ = pressed;
  RequestRedraw();
}

}  // namespace qel
