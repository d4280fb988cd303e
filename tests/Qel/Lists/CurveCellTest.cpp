// The curve cell: a 47-pixel row with the label and then the preview, clicks told as value_changed then
// clicked, the pressed flag following the preview's buttons, and a row kept hidden by the list drawing
// nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Qel/Controls/SplineCurvePreview.h"
#include "Qel/Lists/Cells.h"
#include "Qel/Lists/CurveCell.h"
#include "Qel/Lists/ListFixtures.h"
#include "Qel/Text/StaticTextLine.h"
#include "support/DrawTarget.h"

namespace qel::test {
namespace {

using CurveCell = ListFixture;

TEST_F(CurveCell, RowIs47HighWithTheLabelColumnThenThePreview) {
  ListLayout* list = NewLayout();
  auto* cell = new CellCurvePreview("tone", true);
  list->AddEntry(new CellStaticText("above", true));
  list->AddEntry(cell);
  list->AddEntry(Row("below"));
  list->ComputeContentSize();
  EXPECT_EQ(cell->GetTypeInfo().parent, &ListEntry::kTypeInfo);
  EXPECT_STREQ(cell->GetTypeInfo().GetName(), "CellCurvePreview");
  EXPECT_EQ(cell->GetRowHeight(), 47);
  EXPECT_EQ(cell->GetGeometry(), (Geometry{0, 25, 200, 47}));
  EXPECT_EQ(At("below")->GetY(), 72);
  EXPECT_EQ(list->GetMinimumHeight(), 97);
  EXPECT_EQ(cell->GetLabel()->GetGeometryInAncestor(cell).x, 0);
  EXPECT_EQ(cell->GetLabel()->GetWidth(), 79);
  EXPECT_EQ(cell->GetPreview()->GetGeometryInAncestor(cell), (Geometry{79, 0, 47, 47}));
}

TEST_F(CurveCell, ClickTellsValueThenClickedAndFlipsTheToggle) {
  ListLayout* list = NewLayout();
  auto* cell = new CellCurvePreview("tone", true);
  list->AddEntry(cell);
  list->ComputeContentSize();
  std::vector<std::string> told;
  cell->value_changed.connect([&](CellCurvePreview* c) { told.push_back(c == cell ? "value" : "value?"); });
  cell->clicked.connect([&](CellCurvePreview* c) { told.push_back(c == cell ? "clicked" : "clicked?"); });
  // An editor counted as open already: the preview's own click opens no second window.
  cell->GetPreview()->GetEditState()->open = true;
  for (bool toggled : {true, false}) {
    cell->ResetDrawQueued();
    cell->GetPreview()->EmitMouseClick(5, 5, 1, 0);
    EXPECT_EQ(cell->IsToggled(), toggled);
    EXPECT_TRUE(cell->IsDrawQueued());
  }
  EXPECT_EQ(told, (std::vector<std::string>{"value", "clicked", "value", "clicked"}));
  EXPECT_EQ(cell->GetPreview()->GetEditState()->editor_thread, nullptr);
}

TEST_F(CurveCell, PressedFlagFollowsThePreviewsButtonsAndEachRedraws) {
  auto* cell = new CellCurvePreview("tone", true);
  ListLayout* list = NewLayout();
  list->AddEntry(cell);
  SplineCurvePreview* preview = cell->GetPreview();
  const struct {
    const char* event;
    void (InputArea::*emit)(int, int, unsigned long, unsigned long);
    bool pressed;
  } steps[] = {{"down", &InputArea::EmitMouseDown, true},   {"up", &InputArea::EmitMouseUp, false},
               {"double click", &InputArea::EmitMouseDoubleClick, true}, {"enter", &InputArea::EmitMouseEnter, true},
               {"up", &InputArea::EmitMouseUp, false},      {"leave", &InputArea::EmitMouseLeave, false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.event);
    cell->ResetDrawQueued();
    (preview->*step.emit)(5, 5, 1, 0);
    EXPECT_EQ(cell->IsPressed(), step.pressed);
    EXPECT_TRUE(cell->IsDrawQueued());
  }
  EXPECT_FALSE(cell->IsToggled()) << "no click among them";
}

// The cell drawn by itself on its line: under an expanded parent (line 25) it shows the preview's grey
// outline at its left edge; under a collapsed one the list keeps it hidden on the parent's line and it draws nothing,
// not even the part below the parent's edge that its clip would let through.
TEST_F(CurveCell, RowHiddenByTheListDrawsNothing) {
  for (bool expanded : {true, false}) {
    SCOPED_TRACE(expanded);
    ListLayout* list = NewLayout();
    list->AddEntry(Row("parent", expanded));
    auto* cell = new CellCurvePreview("tone", true);
    At("parent")->AppendChild(cell);
    list->ComputeContentSize();
    EXPECT_EQ(cell->IsShown(), expanded);
    EXPECT_EQ(cell->GetY(), expanded ? 25 : 0);
    DrawTarget target(*thread_->GetGraphicsEngine(), 200, 80);
    ASSERT_TRUE(target.ok());
    cell->DrawIfNeeded(*thread_->GetGraphicsEngine(), true);
    const std::vector<Rgba> pixels = target.Pixels();
    int painted = 0;
    for (const Rgba& p : pixels) painted += p[3] > 0.0f ? 1 : 0;
    if (expanded) {
      const float outline = 0x86 / 255.0f;
      // The child's cells start at the 15-pixel indent.
      const Geometry preview = cell->GetPreview()->GetGeometryInAncestor(cell);
      EXPECT_EQ(preview.x, 15 + 79);
      EXPECT_TRUE(Near(target.Pixel(preview.x, 25 + 20), {outline, outline, outline, 1.0f}));
      EXPECT_GT(painted, 47 * 40);
    } else {
      EXPECT_EQ(painted, 0);
    }
  }
}

}  // namespace
}  // namespace qel::test
