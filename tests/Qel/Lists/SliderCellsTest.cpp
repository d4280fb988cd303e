// The slider cells: ranges and values set by the program (clamped, shown, untold), a drag told as a double,
// and what they put in their row.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Qel/Controls/RangeValue.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Lists/ListFixtures.h"
#include "Qel/Lists/SliderCells.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextInput.h"
#include "Qel/Views/BasicView.h"

namespace qel::test {

// Runs the float and integer slider cells inside a laid-out list and compares what the program
// sets with what listeners hear. Each cell enters through Listed, which lays it out and appends
// every value_changed emission to told_. Setting ranges and values must leave told_ empty, while
// mouse input on the slider adds one double.
class SliderCellFixture : public ListFixture {
 protected:
  template <class Cell>
  Cell* Listed(Cell* cell) {
    // The layout is made once per test, so a second cell joins the first in the same list.
    if (!layout_) {
      NewLayout();
      layout_->SetGeometry(0, 0, 400, 400);  // room for both the field and the bar
    }
    layout_->AddEntry(cell);
    layout_->ComputeContentSize();
    // Connected after the layout pass, so told_ holds only what is emitted from here on.
    cell->value_changed.connect([this](double v) { told_.push_back(v); });
    return cell;
  }
  std::vector<double> told_;
};

namespace {

using SliderCells = SliderCellFixture;

TEST_F(SliderCells, FloatCellRangeAndValueClampWithoutTelling) {
  auto* cell = Listed(new CellFloatSlider("gain", true));
  RangeValue* slider = cell->GetSlider();
  EXPECT_EQ(slider->GetMinimum(), 0.0f);
  EXPECT_EQ(slider->GetMaximum(), 1.0f);
  // The rows depend on their order, since each starts from the value the previous one left: 0 is
  // kept, 9 clamps to 5, 5 drops to 4, and 3 ends at -1. NAN marks a row that changes only the
  // range.
  const struct {
    float a, b, value;
    float minimum, maximum, expected;
  } cases[] = {
      {5, -5, NAN, -5, 5, 0},      // reversed bounds, the value kept
      {5, -5, 9, -5, 5, 5},        // then a value beyond them
      {2, 4, NAN, 2, 4, 4},        // the value 5 moves into the new range
      {-1, -1, 3, -1, -1, -1},     // equal bounds leave one value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    cell->SetRange(c.a, c.b);
    if (!std::isnan(c.value)) cell->SetValue(c.value);
    EXPECT_EQ(slider->GetMinimum(), c.minimum);
    EXPECT_EQ(slider->GetMaximum(), c.maximum);
    EXPECT_EQ(cell->GetValue(), c.expected);
  }
  cell->SetRange(0, 1);
  cell->SetValue(0.25f);
  EXPECT_TRUE(told_.empty());
  // The x lies far beyond the bar, so the value goes from 0.25 to the maximum, 1.0.
  slider->GetSlider()->EmitMouseDown(100000, 2, 1, 0);
  EXPECT_EQ(told_, std::vector<double>{1.0});
}

TEST_F(SliderCells, IntegerCellTruncatesBoundsAndValues) {
  auto* cell = Listed(new CellIntegerSlider("steps", true));
  RangeValueInteger* slider = cell->GetSlider();
  // Truncation gives 0 and 10 where rounding would give 1 and 11.
  cell->SetRange(0.9f, 10.7f);
  EXPECT_EQ(slider->GetMinimum(), 0);
  EXPECT_EQ(slider->GetMaximum(), 10);
  // 1e30 does not fit an int32_t, and converting it directly is undefined in C++, so the expected
  // 10 needs a clamp first.
  const struct {
    float given;
    int32_t expected;
  } values[] = {{3.99f, 3}, {-0.5f, 0}, {10.99f, 10}, {1e30f, 10}, {NAN, 0}, {-1e30f, 0}};
  for (const auto& v : values) {
    SCOPED_TRACE(v.given);
    cell->SetValue(v.given);
    EXPECT_EQ(cell->GetValue(), v.expected);
    EXPECT_EQ(slider->GetValueField()->GetText(), std::to_string(v.expected));
  }
  cell->SetRange(NAN, std::numeric_limits<float>::infinity());
  EXPECT_EQ(slider->GetMinimum(), 0);
  EXPECT_EQ(slider->GetMaximum(), INT32_MAX);
  EXPECT_TRUE(told_.empty());

  // A drag that lands on 7 of 0 to 10 is told as 7.0.
  cell->SetRange(0, 10);
  const int32_t width = slider->GetSlider()->GetWidth();
  // Beyond 20 pixels, one pixel is under half a step of 0 to 10, so rounding the position cannot
  // reach a neighbouring value.
  ASSERT_GT(width, 20);
  slider->OnSliderMouse(static_cast<int32_t>(std::lround(width * 0.7)));
  EXPECT_EQ(told_, std::vector<double>{7.0});
}

TEST_F(SliderCells, BothPutTheLabelColumnThenTheSliderAndRelayRedraws) {
  auto* floating = Listed(new CellFloatSlider("gain", true));
  auto* whole = Listed(new CellIntegerSlider("steps", true));
  const struct {
    ListEntry* cell;
    StaticTextLine* label;
    View* slider;
  } cells[] = {{floating, floating->GetLabel(), floating->GetSlider()},
               {whole, whole->GetLabel(), whole->GetSlider()}};
  for (const auto& c : cells) {
    SCOPED_TRACE(c.cell->GetTypeInfo().GetName());
    EXPECT_EQ(c.cell->GetTypeInfo().parent, &ListEntry::kTypeInfo);
    const std::vector<Area*>& children = c.cell->GetCellContainer()->GetChildren();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0], c.label);
    EXPECT_EQ(children[1], c.slider);
    EXPECT_EQ(c.label->GetWidth(), 79);
    EXPECT_EQ(c.slider->GetX(), 79);
    EXPECT_EQ(c.cell->GetHeight(), 25);
    // Both flags are cleared first, so only the slider's own request can queue the cell.
    c.cell->ResetDrawQueued();
    c.slider->ResetDrawQueued();
    c.slider->RequestRedraw();
    EXPECT_TRUE(c.cell->IsDrawQueued());
  }
}

}  // namespace
}  // namespace qel::test
