// The list view as a user meets it: presses select rows and tell their user objects, emptying the list
// shrinks its scroll range, row separators drawn into a render target and read back, and frames of a long
// list that touch only the rows on screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Qel/Layouts/Layout.h"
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

// A row that counts its placements (each asks the row height once), its redraw requests and its draws.
class TallyRow : public ListEntry {
 public:
  explicit TallyRow(int index) : ListEntry(true), index_(index) {}
  int32_t GetRowHeight() const override {
    ++placements_;
    return ListEntry::GetRowHeight();
  }
  void RequestRedraw(WindowThread* thread = nullptr) override {
    if (!IsDrawQueued()) ++requests_;
    ListEntry::RequestRedraw(thread);
  }
  void Draw(GraphicsEngine& engine, bool force) override {
    ++draws_;
    ListEntry::Draw(engine, force);
  }
  void ResetTally() { placements_ = requests_ = draws_ = 0; }

  const int index_;
  mutable int placements_ = 0;
  int requests_ = 0;
  int draws_ = 0;
};

// A view of `count` tally rows filling the window's main layout, 200 x 240: rows 0 to 9 meet the window.
class LongListFixture : public ListViewFixture {
 protected:
  ListView* NewLongView(int count) {
    auto* main = new Layout;
    thread_->SetLayout(main);
    main->SetGeometry(0, 0, 320, 240);
    view_ = ObjectRef<ListView>::Adopt(new ListView());
    for (int i = 0; i < count; ++i) {
      rows_tally_.push_back(new TallyRow(i));
      view_->AddEntry(rows_tally_.back());
    }
    main->AddChild(Layout::kAppend, view_.Get(), 0, 0, 0, 100.0f);
    view_->SetGeometry(0, 0, 200, 240);
    view_->ComputeContentSize();
    return view_.Get();
  }
  // One frame as the window draws it: the view's relayout, then its draw; answers the rows drawn.
  std::vector<int> Frame() {
    for (TallyRow* row : rows_tally_) row->ResetTally();
    view_->ComputeContentSize();
    view_->DrawIfNeeded(*thread_->GetGraphicsEngine(), false);
    std::vector<int> drawn;
    for (TallyRow* row : rows_tally_) {
      if (row->draws_ > 0) drawn.push_back(row->index_);
    }
    return drawn;
  }
  int Sum(int TallyRow::*field) const {
    int sum = 0;
    for (const TallyRow* row : rows_tally_) sum += row->*field;
    return sum;
  }
  static std::vector<int> Range(int first, int last) {
    std::vector<int> indices;
    for (int i = first; i <= last; ++i) indices.push_back(i);
    return indices;
  }
  std::vector<TallyRow*> rows_tally_;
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

namespace qel::test {
namespace {

using ListViewLongList = LongListFixture;

// Idle and scrolled frames of 2,000 rows draw the ten rows that meet the window, place no row and queue no
// row; a change far below the screen still lays the rows out again, and the rows it moved draw where they
// went.
TEST_F(ListViewLongList, FramesTouchOnlyTheRowsOnScreenAndChangesBelowStillLayOut) {
  ListView* view = NewLongView(2000);
  DrawTarget target(*thread_->GetGraphicsEngine(), 320, 240);
  ASSERT_TRUE(target.ok());
  EXPECT_EQ(Frame(), Range(0, 9));

  const struct {
    const char* frame;
    int scroll;  // pixels down before the frame
    int first, last;
  } frames[] = {{"idle", 0, 0, 9}, {"scrolled", 250, 10, 19}, {"scrolled between rows", 260, 20, 29},
                {"idle again", 0, 20, 29}};
  for (const auto& f : frames) {
    SCOPED_TRACE(f.frame);
    if (f.scroll) view->ScrollDown(1, f.scroll);
    EXPECT_EQ(Frame(), Range(f.first, f.last));
    EXPECT_EQ(Sum(&TallyRow::placements_), 0) << "nothing changed that placement reads";
    EXPECT_EQ(Sum(&TallyRow::requests_), 0) << "rows are not queued with the list";
  }
  // A press hits the row on screen under the point, which the settled rows find by their lines.
  view->FindInputAreaAt({10, 30}, QEL_MOUSE_PRESSED);
  EXPECT_EQ(view->GetListLayout()->GetSelectedEntry(), rows_tally_[21]);

  // A child appended to row 1500 pushes every later row down by one line.
  auto* child = new TallyRow(2000);
  rows_tally_[1500]->AppendChild(child);
  rows_tally_.push_back(child);
  Frame();
  EXPECT_EQ(child->GetTargetY(), 1501 * 25);
  EXPECT_EQ(rows_tally_[1501]->GetTargetY(), 1502 * 25);
  EXPECT_EQ(rows_tally_[1999]->GetTargetY(), 2000 * 25);
  EXPECT_EQ(view->GetListLayout()->GetMinimumHeight(), 2001 * 25);
  RunEvery(16, 400);
  EXPECT_EQ(rows_tally_[1501]->GetY(), 1502 * 25);

  // Collapsing row 1500 and a wider view lay out again too.
  rows_tally_[1500]->ToggleExpanded();
  RunEvery(16, 800);
  const int32_t width = rows_tally_[1999]->GetWidth();
  view->SetGeometry(0, 0, 180, 240);
  Frame();
  EXPECT_EQ(rows_tally_[1501]->GetTargetY(), 1501 * 25);
  EXPECT_EQ(view->GetListLayout()->GetWidth(), width - 20);
  EXPECT_EQ(rows_tally_[1999]->GetGeometry(), (Geometry{0, 1999 * 25, width - 20, 25}));

  // Scrolled to row 1500 with the child open again, the frame draws the rows at their new lines.
  rows_tally_[1500]->ToggleExpanded();
  RunEvery(16, 1200);
  view->ScrollDown(1, 1495 * 25 - 510);
  std::vector<int> expected = Range(1495, 1500);
  expected.push_back(2000);
  for (int i : Range(1501, 1503)) expected.push_back(i);
  std::vector<int> drawn = Frame();
  std::sort(drawn.begin(), drawn.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(drawn, expected);

  // Collapsing row 1500 slides its child up under it: the frames of the slide still draw it, and once it
  // rests hidden on its parent's line it is drawn no more.
  rows_tally_[1500]->ToggleExpanded();
  RunAt(now_ + 128);
  drawn = Frame();
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), 2000), drawn.end()) << "in the slide";
  RunEvery(16, now_ + 400);
  drawn = Frame();
  EXPECT_EQ(std::find(drawn.begin(), drawn.end(), 2000), drawn.end()) << "at rest";
  EXPECT_EQ(drawn.back(), 1504);
}

}  // namespace
}  // namespace qel::test
