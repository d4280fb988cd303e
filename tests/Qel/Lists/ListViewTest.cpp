// The list view as a user meets it: presses select rows and tell their user objects, emptying the list
// shrinks its scroll range, and row separators drawn into a render target and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Qel/Lists/Cells.h"
#include "Qel/Lists/ListFixtures.h"
#include "QelGraphics/Display/Event.h"
#include "support/DrawTarget.h"

namespace qel::test {

class ListViewFixture : public ListFixture {
 protected:
  ListView* NewView(int rows) {
    view_ = ObjectRef<ListView>::Adopt(new ListView());
    for (int i = 0; i < rows; ++i) view_->AddEntry(Row("row" + std::to_string(i)));
    view_->SetGeometry(0, 0, 200, 100);
    view_->ComputeContentSize();
    view_->entry_pressed.connect([this](std::shared_ptr<void> data) { pressed_.push_back(NameOf(data)); });
    return view_.Get();
  }
  std::vector<std::string> pressed_;
};

namespace {

using ListViewInput = ListViewFixture;

TEST_F(ListViewInput, PressSelectsTheRowAndTellsItsObjectAndEmptySpaceClears) {
  ListView* view = NewView(3);
  ListLayout* list = view->GetListLayout();
  const struct {
    int32_t y;
    const char* selected;
  } presses[] = {{30, "row1"}, {5, "row0"}, {74, "row2"}, {90, nullptr}, {60, "row2"}};
  std::vector<std::string> expected;
  for (const auto& press : presses) {
    SCOPED_TRACE(press.y);
    view->FindInputAreaAt({10, press.y}, QEL_MOUSE_PRESSED);
    EXPECT_EQ(list->GetSelectedEntry(), press.selected ? At(press.selected) : nullptr);
    if (press.selected) expected.push_back(press.selected);
    EXPECT_EQ(pressed_, expected) << "a press below the rows tells nothing";
    for (const char* name : {"row0", "row1", "row2"}) {
      EXPECT_EQ(At(name)->IsSelected(), press.selected && std::string(name) == press.selected) << name;
    }
  }
  // A move over a row neither selects nor tells.
  view->FindInputAreaAt({10, 5}, QEL_MOUSE_MOVE);
  EXPECT_EQ(list->GetSelectedEntry(), At("row2"));
  EXPECT_EQ(pressed_.size(), 4u);
}

TEST_F(ListViewInput, RemoveAllEntriesLeavesNothingAndShrinksTheScrollRange) {
  ListView* view = NewView(10);
  ListLayout* list = view->GetListLayout();
  EXPECT_EQ(view->GetContentGeometry().height, 250);
  view->ScrollDown(1, 60);
  EXPECT_NE(view->GetOffsetY(), 0);
  view->SelectEntry(At("row3"));
  view->MarkEntries({At("row4"), At("row5")});
  EXPECT_EQ(list->GetSelectedEntry(), At("row3"));

  view->RemoveAllEntries();
  view->ComputeContentSize();
  EXPECT_EQ(list->GetChildCount(), 0u);
  EXPECT_EQ(list->GetRootEntry()->GetFirstChild(), nullptr);
  EXPECT_EQ(list->GetSelectedEntry(), nullptr);
  EXPECT_TRUE(list->GetMarkedEntries().empty());
  EXPECT_LE(view->GetContentGeometry().height, 100);
  EXPECT_EQ(view->GetOffsetY(), 0);
  // Rows can come again.
  view->AddEntry(Row("again"));
  view->ComputeContentSize();
  EXPECT_EQ(At("again")->GetY(), 0);
}

TEST_F(ListViewInput, RemovingAnEntryThroughTheViewRelaysOutTheRest) {
  ListView* view = NewView(3);
  view->RemoveEntry(At("row0"));
  view->RemoveEntry(nullptr);
  RunEvery(16, 400);
  EXPECT_EQ(At("row1")->GetY(), 0);
  EXPECT_EQ(At("row2")->GetY(), 25);
}

using ListViewDrawing = ListViewFixture;

TEST_F(ListViewDrawing, SeparatorsLieInGreyAtEveryRowBoundary) {
  ListLayout* list = NewLayout();
  // Rows that paint no background of their own (a bare row fills itself with its debug colour, over the
  // line above it).
  for (int i = 0; i < 3; ++i) list->AddEntry(new CellStaticText("", true));
  list->ComputeContentSize();
  DrawTarget target(*thread_->GetGraphicsEngine(), 200, 120);
  ASSERT_TRUE(target.ok());
  list->DrawIfNeeded(*thread_->GetGraphicsEngine(), true);
  const std::vector<Rgba> pixels = target.Pixels();
  auto grey_at = [&](int32_t y) {
    const Rgba& p = pixels[static_cast<size_t>(y) * 200 + 100];
    return std::abs(p[0] - 0x42 / 255.0f) < 0.01f && std::abs(p[1] - 0x42 / 255.0f) < 0.01f && p[3] > 0.99f;
  };
  for (int32_t boundary : {25, 50, 75}) {
    SCOPED_TRACE(boundary);
    EXPECT_TRUE(grey_at(boundary - 1) || grey_at(boundary));
  }
  for (int32_t inside : {0, 12, 37, 62, 90, 110}) EXPECT_FALSE(grey_at(inside)) << inside;
}

}  // namespace
}  // namespace qel::test
