// The list cells: what each puts in its row, how its value and redraws reach the row, and the static
// text row's highlight and fade read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Qel/Views/BasicView.h"
#include "Qel/Controls/CheckBox.h"
#include "Qel/Controls/ColorGradient.h"
#include "Qel/Controls/SpinBox.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Lists/Cells.h"
#include "Qel/Lists/ListFixtures.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextEngine.h"
#include "support/DrawTarget.h"

namespace qel::test {

// Puts cells into a 200-wide list, drives them through their own methods or through the control
// inside, and checks what comes out: value_changed, the redraw flag, geometry or drawn pixels.
// InList creates the list on first use and lays it out after adding the cell, so a test that
// appends child rows later has to lay out again before measuring. The signal handlers and redraw
// flags last for a whole test, so recorded values and flags are cleared before the step being
// checked.
class CellFixture : public ListFixture {
 protected:
  // The cell as the only row of a 200-wide list, laid out.
  template <class Cell>
  Cell* InList(Cell* cell) {
    // An existing list is kept, so several calls in one test stack their cells as rows of the same
    // list.
    if (!layout_) NewLayout();
    layout_->AddEntry(cell);
    layout_->ComputeContentSize();
    return cell;
  }
};

namespace {

using CellValues = CellFixture;

TEST_F(CellValues, SpinBoxCellTruncatesThenClampsAndRelaysTheValue) {
  auto* cell = InList(new CellSpinBox("count", true));
  std::vector<int32_t> told;
  cell->value_changed.connect([&](int32_t v) { told.push_back(v); });
  // Fractions are cut toward zero, so -3.9 gives -3 and 99.99 gives 99, not 100. Converting NaN,
  // 1e300 or infinity straight to int32_t is undefined in C++, so these rows fix the results: the
  // near end of the range -100 to 100, and the lower end for NaN.
  const struct {
    double given;
    int32_t shown;
  } cases[] = {{3.9, 3},     {-3.9, -3},  {250.0, 100}, {-1e300, -100}, {std::nan(""), -100},
               {1e300, 100}, {99.99, 99}, {std::numeric_limits<double>::infinity(), 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    told.clear();
    cell->SetValue(c.given);
    EXPECT_EQ(cell->GetValue(), c.shown);
    // The spin box tells its field's commit and then the value: every word the same value.
    ASSERT_FALSE(told.empty());
    for (int32_t v : told) EXPECT_EQ(v, c.shown);
  }
  // The last case left the value at its maximum of 100, so Increment cannot raise it and the last
  // value told is still 100. Decrement then gives 99.
  cell->GetSpinBox()->Increment();
  EXPECT_EQ(told.back(), 100);
  cell->GetSpinBox()->Decrement();
  EXPECT_EQ(told.back(), 99);
}

TEST_F(CellValues, DoubleSpinBoxCellKeepsTheValueAndRelaysIt) {
  auto* cell = InList(new CellSpinBoxDouble("gain", true));
  std::vector<double> told;
  cell->value_changed.connect([&](double v) { told.push_back(v); });
  EXPECT_EQ(cell->GetSpinBox()->GetStep(), 0.1);
  for (double value : {3.9, 1000.0}) {
    told.clear();
    cell->SetValue(value);
    ASSERT_FALSE(told.empty());
    // Unlike the integer cell, this one keeps the fraction: 3.9 passes unchanged, while 1000.0 is
    // cut to the maximum of 100.0.
    EXPECT_EQ(told.back(), std::min(value, 100.0));
  }
  told.clear();
  // The loop ended at 100.0, so one step of 0.1 down gives 99.9.
  cell->GetSpinBox()->Decrement();
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), 99.9);
  EXPECT_DOUBLE_EQ(cell->GetValue(), 99.9);
}

TEST_F(CellValues, CheckBoxCellEmitsOncePerChange) {
  auto* cell = InList(new CellCheckBox("show", true));
  std::vector<bool> told;
  cell->value_changed.connect([&](bool v) { told.push_back(v); });
  EXPECT_FALSE(cell->IsActive()) << "a new cell is unticked";
  // Each step starts from the state the one before left. The repeated calls find the box already
  // in the wanted state, so they must neither emit nor ask for a redraw.
  const struct {
    const char* step;
    // A pointer to member lets each row of the table name the method that the loop calls.
    void (CellCheckBox::*call)();
    std::vector<bool> expected;
  } steps[] = {
      {"activate", &CellCheckBox::Activate, {true}},
      {"activate again", &CellCheckBox::Activate, {}},
      {"deactivate", &CellCheckBox::Deactivate, {false}},
      {"deactivate again", &CellCheckBox::Deactivate, {}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    told.clear();
    // Without this, the redraw asked for by "activate" would still be set when "activate again"
    // expects none.
    cell->ResetDrawQueued();
    (cell->*s.call)();
    EXPECT_EQ(told, s.expected);
    EXPECT_EQ(cell->IsDrawQueued(), !s.expected.empty()) << "a change redraws the row";
  }
  told.clear();
  // The steps end unticked, so a click on the inner box ticks it, and the cell passes that on
  // exactly once.
  cell->GetCheckBox()->EmitMouseClick(1, 1, 1, 0);
  EXPECT_EQ(told, std::vector<bool>{true});
  EXPECT_TRUE(cell->IsActive());
}

TEST_F(CellValues, GradientCellTakesItsColoursRangeAndRelaysTheValue) {
  const Color blue(0.0f, 0.0f, 1.0f, 1.0f), green(0.0f, 1.0f, 0.0f, 1.0f);
  auto* cell = InList(new CellColorGradient("hue", blue, green, true));
  ColorGradient* gradient = cell->GetColorGradient();
  ASSERT_EQ(gradient->GetMarks().size(), 2u);
  // Each mark is checked by its position, so the test does not depend on the order in which marks
  // are stored.
  for (const ColorGradient::Mark& mark : gradient->GetMarks()) {
    EXPECT_EQ(mark.colour, mark.position == 0.0 ? blue : green) << mark.position;
    EXPECT_TRUE(mark.position == 0.0 || mark.position == 1.0) << mark.position;
  }
  EXPECT_EQ(gradient->GetMinimum(), 0.0f);
  EXPECT_EQ(gradient->GetMaximum(), 1.0f);

  // The value is set above the coming maximum so that the narrower range has something to clamp:
  // 0.75 becomes 0.5.
  cell->SetValue(0.75f);
  // The bounds are given in reverse, and the cell must sort them into -0.5 to 0.5.
  cell->SetRange(0.5f, -0.5f);
  EXPECT_EQ(gradient->GetMinimum(), -0.5f);
  EXPECT_EQ(gradient->GetMaximum(), 0.5f);
  EXPECT_EQ(cell->GetValue(), 0.5f) << "clamped into the new range";

  std::vector<float> told;
  cell->value_changed.connect([&](float v) { told.push_back(v); });
  // The presses lie far to the left and right of the bar, so they give the range's two ends, with
  // one emission each.
  gradient->GetBar()->EmitMouseDown(-10, 3, 1, 0);
  gradient->GetBar()->EmitMouseDown(100000, 3, 1, 0);
  EXPECT_EQ(told, (std::vector<float>{-0.5f, 0.5f}));
  cell->ClearMarks();
  EXPECT_TRUE(gradient->GetMarks().empty());
}

using CellRows = CellFixture;

// Each editing cell: a 79-pixel label at the row's indent, then its control; a redraw the control asks
// for is asked for the row as well.
TEST_F(CellRows, EditingCellsPutALabelColumnThenTheControlAndRelayRedraws) {
  NewLayout();
  auto* parent = InList(new CellStaticText("group", true));
  auto* check = new CellCheckBox("tick", true);
  auto* spin = new CellSpinBox("count", true);
  auto* spin_double = new CellSpinBoxDouble("gain", true);
  auto* gradient = new CellColorGradient("hue", Color(0xff000000u), Color(0xffffffffu), true);
  const struct {
    ListEntry* cell;
    StaticTextLine* label;
    View* control;
  } cells[] = {
      {check, check->GetLabel(), check->GetCheckBox()},
      {spin, spin->GetLabel(), spin->GetSpinBox()},
      {spin_double, spin_double->GetLabel(), spin_double->GetSpinBox()},
      {gradient, gradient->GetLabel(), gradient->GetColorGradient()},
  };
  for (const auto& c : cells) parent->AppendChild(c.cell);
  // InList laid the list out before these children were appended, so their positions are known
  // only after this second pass.
  layout_->ComputeContentSize();
  EXPECT_EQ(GetCellLabelWidth(), 79);
  for (const auto& c : cells) {
    SCOPED_TRACE(c.cell->GetTypeInfo().GetName());
    EXPECT_EQ(c.cell->GetTypeInfo().parent, &ListEntry::kTypeInfo);
    EXPECT_EQ(c.cell->GetHeight(), 25);
    const std::vector<Area*>& children = c.cell->GetCellContainer()->GetChildren();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0], c.label);
    EXPECT_EQ(children[1], c.control);
    EXPECT_EQ(c.label->GetX(), 15) << "indented one level";
    EXPECT_EQ(c.label->GetWidth(), 79);
    // The label ends at 15 + 79 = 94. This is a lower bound, which leaves room for a margin before
    // the control.
    EXPECT_GE(c.control->GetX(), 15 + 79);
    // The sum is widened to 64 bits so that a wild position or height cannot overflow and pass the
    // check.
    EXPECT_LE(int64_t{c.control->GetY()} + c.control->GetHeight(), 25);
    EXPECT_EQ(c.label->GetTextEngine()->GetTextColor(), ThemeColors::list_cell_label);

    // Both flags are cleared so that the row's flag can come only from what the control does next.
    c.cell->ResetDrawQueued();
    c.control->ResetDrawQueued();
    if (c.cell == check) {
      c.control->EmitMouseEnter(1, 1, 0, 0);  // the box redraws itself on hover, so the row must
    } else {
      c.control->RequestRedraw();
    }
    EXPECT_TRUE(c.cell->IsDrawQueued());
  }
}

TEST_F(CellRows, StaticTextFixedWidthSetsOnlyTheLabelColumn) {
  auto* cell = InList(new CellStaticText("name", "second", false));
  cell->SetFixedWidth(120);
  layout_->ComputeContentSize();
  cell->GetCellContainer()->ComputeContentSize();
  // The 120 pixels apply to the label alone: the row keeps the list's width of 200, and the second
  // text starts where the label ends.
  EXPECT_EQ(cell->GetWidth(), 200);
  EXPECT_EQ(cell->GetLabel()->GetWidth(), 120);
  EXPECT_EQ(cell->GetSecondText()->GetX(), 120);
  EXPECT_EQ(cell->GetSecondText()->GetText(), "second");
  // A cell built with only a label still has a second text object, with empty text, so the
  // getter's result can be used without a null check.
  EXPECT_EQ(CellStaticText("only a label", true).GetSecondText()->GetText(), "");
}

TEST_F(CellRows, StaticTextRefreshGivesTheSecondTextTheLabelColourAgain) {
  auto* cell = InList(new CellStaticText("name", "second", true));
  auto* child = new CellStaticText("child", "value", true);
  cell->AppendChild(child);
  for (CellStaticText* c : {cell, child}) c->GetSecondText()->SetTextColor(Color(0xff00ff00u));
  // One call on the list must reach the nested child as well as the top row, replacing the green
  // set on both.
  layout_->RefreshEntryStyles();
  for (CellStaticText* c : {cell, child}) {
    EXPECT_EQ(c->GetSecondText()->GetTextEngine()->GetTextColor(), ThemeColors::list_cell_label);
  }
}

TEST_F(CellRows, DoubleClickOnAStaticTextLabelOpensAndClosesTheRow) {
  auto* cell = InList(new CellStaticText("name", "second", true));
  cell->AppendChild(new CellStaticText("child", true));
  layout_->ComputeContentSize();
  // A row with a child starts open, so the first double-click closes it. The second goes to the
  // other text, which shows that either one toggles the row.
  cell->GetLabel()->EmitMouseDoubleClick(1, 1, 1, 0);
  EXPECT_FALSE(cell->IsExpanded());
  cell->GetSecondText()->EmitMouseDoubleClick(1, 1, 1, 0);
  EXPECT_TRUE(cell->IsExpanded());
}

// A selected row, or one with the key focus, is filled with 0xFF101010 behind its texts; others show
// what lies under them.
TEST_F(CellRows, SelectedStaticTextRowIsFilledBehindItsTexts) {
  auto* cell = InList(new CellStaticText("name", "second", true));
  DrawTarget target(*thread_->GetGraphicsEngine(), 200, 40);
  ASSERT_TRUE(target.ok());
  const Rgba under{0.0f, 0.0f, 1.0f, 1.0f};
  const Rgba highlight{0x10 / 255.0f, 0x10 / 255.0f, 0x10 / 255.0f, 1.0f};
  for (bool selected : {false, true}) {
    SCOPED_TRACE(selected);
    if (selected) layout_->SelectEntry(cell);
    // Each pass starts from plain blue, so a pixel the row leaves unpainted shows as the colour
    // under it.
    target.Clear(Color(0.0f, 0.0f, 1.0f, 1.0f));
    cell->DrawIfNeeded(*thread_->GetGraphicsEngine(), true);
    EXPECT_TRUE(Near(target.Pixel(190, 12), selected ? highlight : under, 0.004f));
    // y = 24 is the last line of the 25-pixel row, so the fill has to reach the bottom edge. The
    // tolerance of 0.004 is about one step of an 8-bit channel.
    EXPECT_TRUE(Near(target.Pixel(190, 24), selected ? highlight : under, 0.004f));
    EXPECT_TRUE(Near(target.Pixel(190, 30), under, 0.004f)) << "nothing below the row";
  }
}

// Row texts as file names come: broken UTF-8, 4 KiB long, empty. Each row lays out and draws inside its
// 25 pixels.
TEST_F(CellRows, StaticTextRowsTakeAnyFileNameText) {
  const std::string names[] = {"\xff\xfe\xc3(broken \xe2\x82", std::string(4096, 'W'), "", "\xf0\x9f\x98\x80 ok"};
  for (const std::string& name : names) InList(new CellStaticText(name, name, true));
  layout_->ComputeContentSize();
  DrawTarget target(*thread_->GetGraphicsEngine(), 200, 120);
  ASSERT_TRUE(target.ok());
  layout_->DrawIfNeeded(*thread_->GetGraphicsEngine(), true);
  // Four rows of 25 pixels make 100: neither the long text nor the empty one changes a row's
  // height.
  EXPECT_EQ(layout_->GetMinimumHeight(), 100);
  for (Area* row : layout_->GetChildren()) EXPECT_EQ(row->GetHeight(), 25);
}

// While a collapse fades the child row, its second text is drawn with the premultiplied tint f x f.
TEST_F(CellRows, FadingRowTintsItsSecondTextBySquaredFade) {
  auto* cell = InList(new CellStaticText("name", "second", true));
  auto* child = new CellStaticText("child", "value", true);
  cell->AppendChild(child);
  layout_->ComputeContentSize();
  DrawTarget target(*thread_->GetGraphicsEngine(), 200, 60);
  ASSERT_TRUE(target.ok());
  cell->ToggleExpanded();
  RunAt(100);
  const float fade = child->GetOpacity();
  // The fade has to be clearly between its ends, because 0 and 1 equal their own squares and would
  // hide the difference. At a fade of 0.5 the tint would be 0.25.
  ASSERT_GT(fade, 0.2f);
  ASSERT_LT(fade, 0.8f);
  // The row is drawn before the tint is read, because the tint of interest is the one used for
  // that draw.
  child->DrawIfNeeded(*thread_->GetGraphicsEngine(), true);
  const Color tint = child->GetSecondText()->GetTextureTint();
  EXPECT_FLOAT_EQ(tint.red, fade * fade);
  EXPECT_FLOAT_EQ(tint.alpha, fade * fade);
}

}  // namespace
}  // namespace qel::test
