/*
 * Builds list rows that pair a label with a second text or an editing control. Each constructor
 * creates the two cells, connects their signals and hands them to PlaceCells; the row's destructor
 * deletes nothing itself. In the control rows a change travels from the control's signal to the
 * row's own value_changed, while setters and getters go straight to the control, which holds the
 * value.
 */
#include "Qel/Lists/Cells.h"

#include <cmath>
#include <limits>

#include "Qel/Controls/CheckBox.h"
#include "Qel/Controls/ColorGradient.h"
#include "Qel/Controls/SpinBox.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Text/StaticTextLine.h"

namespace qel {

namespace {

// A label whose double click opens or closes the row, as one on the row itself would.
StaticTextLine* MakeRowText(ListEntry* row, const std::string& text) {
  auto* label = new StaticTextLine(text);
  // The handler keeps a bare pointer to the row, so the label must not send a double click once
  // the row is gone.
  label->mouse_double_click.connect([row](int, int, unsigned long, unsigned long) { row->ToggleExpanded(); });
  label->EnableDoubleClick();
  label->SetTextColor(ThemeColors::list_cell_label);
  return label;
}

}  // namespace

int32_t GetCellLabelWidth() {
  constexpr float kPointsToInches = 0.013888799585402012f;
  // The product comes to 79.9995 with this factor, so the cut leaves 79; an exact 1/72 would give
  // 80.
  return static_cast<int32_t>(kUIFontPoints * 5.0f * kPointsToInches * kUIDpi);
}

// ---------------------------------------------------------------------------------------------------------
// CellStaticText

CellStaticText::CellStaticText(const std::string& label, const std::string& second, bool expanded, const char* file,
                               int line)
    : ListEntry(expanded, file, line) {
  label_ = MakeRowText(this, label);
  label_->SetTextAlignmentLeft();
  second_ = MakeRowText(this, second);
  PlaceCells(label_, 0, second_, 0);
}

CellStaticText::~CellStaticText() = default;

void CellStaticText::SetLabelItalic() { label_->SetFontStyleItalic(); }

void CellStaticText::SetLabelFontWeight(int32_t weight) { label_->SetFontWeight(weight); }

void CellStaticText::SetFixedWidth(int32_t width) { label_->SetFixedWidth(width); }

// Takes the current theme colour for the second text only; the label's colour is left as it was.
void CellStaticText::RefreshStyle() { second_->SetTextColor(ThemeColors::list_cell_label); }

void CellStaticText::Draw(GraphicsEngine& engine, bool) {
  // The tint is premultiplied: the fade scales colour and alpha alike.
  const float fade = GetOpacity() * GetOpacity();
  // Opacity is squared first, so 0.5 gives 0.25 in all four channels, and only the second text
  // gets this tint.
  second_->SetTextureTint(Color(fade, fade, fade, fade));
  PushRowClip(engine);
  // The highlight lies under the cells, so the layout is drawn after it, and forced: a cell that
  // skipped its drawing would stay covered.
  DrawSelectionHighlight(engine);
  if (layout_) layout_->DrawIfNeeded(engine, true);
  PopRowClip(engine);
}

// ---------------------------------------------------------------------------------------------------------
// CellCheckBox

CellCheckBox::CellCheckBox(const std::string& label, bool expanded, const char* file, int line)
    : ListEntry(expanded, file, line) {
  box_ = new CheckBox("", 0, 1);
  // Each of these five mouse signals makes the whole row ask for a redraw, so a change in the
  // box's look is not left to the box alone.
  for (auto* notify : {&box_->mouse_down_notify, &box_->mouse_up_notify, &box_->mouse_move_notify,
                       &box_->mouse_enter_notify, &box_->mouse_leave_notify}) {
    notify->connect([this] { RequestRedraw(); });
  }
  box_->active_changed.connect([this](bool active) { value_changed.emit(active); });
  label_ = MakeCellLabel(label);
  PlaceCells(label_, 1, box_, 0);
}

CellCheckBox::~CellCheckBox() = default;

bool CellCheckBox::IsActive() const { return box_->IsActive(); }

// Does nothing when the box is already active, so a repeated call costs no redraw; Deactivate
// mirrors this.
void CellCheckBox::Activate() {
  if (box_->IsActive()) return;
  box_->Activate();
  RequestRedraw();
}

void CellCheckBox::Deactivate() {
  if (!box_->IsActive()) return;
  box_->Deactivate();
  RequestRedraw();
}

// ---------------------------------------------------------------------------------------------------------
// CellSpinBox

CellSpinBox::CellSpinBox(const std::string& label, bool expanded, const char* file, int line)
    : ListEntry(expanded, file, line) {
  spin_ = new SpinBox(0, 1, -100, 100);
  RelayRedraw(spin_);
  spin_->value_changed.connect([this](int32_t value) { value_changed.emit(value); });
  label_ = MakeCellLabel(label);
  PlaceCells(label_, 1, spin_, 0);
}

CellSpinBox::~CellSpinBox() = default;

void CellSpinBox::SetValue(double value) {
  // Truncation of a NaN or of a value past the 32-bit range is undefined; the spin box clamps the rest.
  int32_t whole;
  // NaN is tested first because it fails both comparisons below and would reach the cast. Both
  // 32-bit limits are exact as doubles, so the comparisons are exact too: 3.9 becomes 3, -3.9
  // becomes -3, and 1e12 becomes the largest int32_t, which the spin box then clamps.
  if (std::isnan(value)) {
    whole = spin_->GetMinimum();
  } else if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    whole = std::numeric_limits<int32_t>::min();
  } else if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    whole = std::numeric_limits<int32_t>::max();
  } else {
    whole = static_cast<int32_t>(value);
  }
  spin_->SetValue(whole);
}

int32_t CellSpinBox::GetValue() const { return spin_->GetValue(); }

// ---------------------------------------------------------------------------------------------------------
// CellSpinBoxDouble

CellSpinBoxDouble::CellSpinBoxDouble(const std::string& label, bool expanded, const char* file, int line)
    : ListEntry(expanded, file, line) {
  spin_ = new SpinBoxDouble(0.0, 0.1, -100.0, 100.0);
  RelayRedraw(spin_);
  spin_->value_changed.connect([this](double value) { value_changed.emit(value); });
  label_ = MakeCellLabel(label);
  PlaceCells(label_, 1, spin_, 0);
}

CellSpinBoxDouble::~CellSpinBoxDouble() = default;

void CellSpinBoxDouble::SetValue(double value) { spin_->SetValue(value); }

double CellSpinBoxDouble::GetValue() const { return spin_->GetValue(); }

// ---------------------------------------------------------------------------------------------------------
// CellColorGradient

CellColorGradient::CellColorGradient(const std::string& label, const Color& at_start, const Color& at_end,
                                     bool expanded, const char* file, int line)
    : ListEntry(expanded, file, line) {
  gradient_ = new ColorGradient(0.0f, 0.0f, 1.0f);
  RelayRedraw(gradient_);
  gradient_->value_changed.connect([this](float value) { value_changed.emit(value); });
  label_ = MakeCellLabel(label);
  PlaceCells(label_, 1, gradient_, 1);
  // The two colours become marks at 0.0 and 1.0, added by the same call that AddMark uses later.
  gradient_->AddMark(0.0, at_start, false);
  gradient_->AddMark(1.0, at_end, false);
}

CellColorGradient::~CellColorGradient() = default;

void CellColorGradient::AddMark(double position, const Color& colour, bool flag) {
  gradient_->AddMark(position, colour, flag);
}

void CellColorGradient::ClearMarks() { gradient_->ClearMarks(); }

void CellColorGradient::SetMode(int32_t mode) { gradient_->SetMode(mode); }

void CellColorGradient::SetRange(float bound_a, float bound_b) {
  gradient_->SetRange(bound_a, bound_b);
  // The current value is set again so that it passes through the control's SetValue under the new
  // bounds; done before SetRange, it would meet the old ones.
  gradient_->SetValue(gradient_->GetValue());
}

void CellColorGradient::SetValue(float value) { gradient_->SetValue(value); }

float CellColorGradient::GetValue() const { return gradient_->GetValue(); }

}  // namespace qel
