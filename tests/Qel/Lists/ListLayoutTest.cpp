// Placement of list rows and their animation on a fake clock, removal at any depth, selection, marks, key
// navigation and trees too deep or wide for recursion.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Lists/ListFixtures.h"

namespace qel::test {
namespace {

using ListLayoutPlacement = ListFixture;

// Rows take their lines in depth-first order, so y is 25 times the row's place in that order while
// depth sets only the indent: b11 is fourth, which gives y 75, and at depth 2 its cells are padded
// by 30. The row's own geometry stays at x 0 and 200 wide, because the indent lives in the cell
// container's padding.
TEST_F(ListLayoutPlacement, TopLevelRowsStackAndNestedRowsIndentBy15PerLevel) {
  ListLayout* list = NewLayout();
  for (const char* name : {"a", "b", "c"}) list->AddEntry(Row(name));
  Children(At("b"), {"b1"});
  Children(At("b1"), {"b11"});
  list->ComputeContentSize();
  const struct {
    const char* name;
    int32_t y;
    int32_t depth;
  } expected[] = {{"a", 0, 0}, {"b", 25, 0}, {"b1", 50, 1}, {"b11", 75, 2}, {"c", 100, 0}};
  for (const auto& row : expected) {
    SCOPED_TRACE(row.name);
    ListEntry* entry = At(row.name);
    EXPECT_EQ(entry->GetGeometry(), (Geometry{0, row.y, 200, 25}));
    EXPECT_EQ(entry->GetDepth(), row.depth);
    EXPECT_EQ(entry->GetCellContainer()->GetLeftPadding(), 15 * row.depth);
    EXPECT_TRUE(entry->IsShown());
    EXPECT_FALSE(entry->IsAnimating()) << "the first placement jumps";
    // Nested rows too have the list as their layout parent. The tree parent is a separate link,
    // read with GetParentNode.
    EXPECT_EQ(entry->GetParent(), list);
  }
  // Five shown rows of 25 make 125.
  EXPECT_EQ(list->GetMinimumHeight(), 125);
  EXPECT_EQ(list->GetIndentWidth(), 15);
  EXPECT_TRUE(list->IsTopLevelEntry(At("b")));
  EXPECT_FALSE(list->IsTopLevelEntry(At("b1")));
}

TEST_F(ListLayoutPlacement, ThreeRowsMakeTheLayout75High) {
  ListLayout* list = NewLayout();
  for (const char* name : {"a", "b", "c"}) list->AddEntry(Row(name));
  list->ComputeContentSize();
  EXPECT_EQ(At("a")->GetY(), 0);
  EXPECT_EQ(At("b")->GetY(), 25);
  EXPECT_EQ(At("c")->GetY(), 50);
  EXPECT_EQ(list->GetMinimumHeight(), 75);
}

// The row is collapsed before it gets its child, so there is no toggle and nothing to animate: the
// first placement must already leave a1 out. Two shown rows count, giving b at 25 and a height of
// 50.
TEST_F(ListLayoutPlacement, CollapsedRowHidesChildrenAtItsLineFromTheStart) {
  ListLayout* list = NewLayout();
  list->AddEntry(Row("a", false));
  Children(At("a"), {"a1"});
  list->AddEntry(Row("b"));
  list->ComputeContentSize();
  EXPECT_FALSE(At("a1")->IsShown());
  EXPECT_EQ(At("a1")->GetY(), 0) << "a hidden row rests on its parent's line";
  EXPECT_EQ(At("b")->GetY(), 25);
  EXPECT_EQ(list->GetMinimumHeight(), 50);
}

// a(a1 a2) b: collapsing a slides a1 and a2 to a's line while they fade, b moves up by their 50 pixels and
// a's arrow turns from 90 to 0 degrees, all over 250 ms.
TEST_F(ListLayoutPlacement, CollapsingAnimatesChildrenUpAndOutOver250Ms) {
  ListLayout* list = NewLayout();
  list->AddEntry(Row("a"));
  Children(At("a"), {"a1", "a2"});
  list->AddEntry(Row("b"));
  list->ComputeContentSize();
  ASSERT_EQ(At("b")->GetY(), 75);
  EXPECT_EQ(At("a")->GetExpanderAngle(), 90.0f);

  At("a")->ToggleExpanded();
  EXPECT_FALSE(At("a")->IsExpanded());
  // The minimum height is that of the final layout, a and b at 25 each, as soon as the row is
  // toggled; the rows still have to slide there.
  EXPECT_EQ(list->GetMinimumHeight(), 50);
  EXPECT_TRUE(At("a1")->IsAnimating());
  EXPECT_TRUE(At("a1")->IsShown()) << "hidden only when the animation ends";

  // At 128 ms t is 0.512. The places are cut to whole pixels, not rounded: a1 goes from 25 to 12.2
  // and sits at 12, a2 from 50 to 24.4 and sits at 24, b from 75 to 49.4 and sits at 49.
  RunAt(128);
  const float t = 128.0f / 250.0f;
  EXPECT_EQ(At("a1")->GetY(), static_cast<int32_t>(25 * (1 - t)));
  EXPECT_EQ(At("a2")->GetY(), static_cast<int32_t>(50 * (1 - t)));
  EXPECT_EQ(At("b")->GetY(), static_cast<int32_t>(75 * (1 - t) + 25 * t));
  EXPECT_NEAR(At("a1")->GetOpacity(), 1 - t, 1e-5);
  EXPECT_EQ(At("b")->GetOpacity(), 1.0f) << "outside the collapsed subtree";
  EXPECT_NEAR(At("a")->GetExpanderAngle(), 90 * (1 - t), 1e-3);

  // The second argument is the clock time to run to, not a duration. 400 lies well past the end of
  // the 250 ms animation, so what follows checks the resting state.
  RunEvery(16, 400);
  EXPECT_EQ(At("a1")->GetY(), 0);
  EXPECT_EQ(At("a2")->GetY(), 0);
  EXPECT_EQ(At("b")->GetY(), 25);
  EXPECT_FALSE(At("a1")->IsShown());
  EXPECT_FALSE(At("a1")->IsAnimating());
  EXPECT_EQ(At("a1")->GetOpacity(), 0.0f);
  EXPECT_EQ(At("a")->GetExpanderAngle(), 0.0f);
  EXPECT_EQ(list->GetRowsBottom(), 50);

  // And open again: the children come back to their lines and fade in.
  At("a")->ToggleExpanded();
  // Showing and hiding are not symmetric: an opening row is shown at once so that its fade-in can
  // be seen, while a closing one stays shown until its fade-out has ended.
  EXPECT_TRUE(At("a1")->IsShown());
  RunEvery(16, 800);
  EXPECT_EQ(At("a1")->GetY(), 25);
  EXPECT_EQ(At("a2")->GetY(), 50);
  EXPECT_EQ(At("a1")->GetOpacity(), 1.0f);
  EXPECT_EQ(At("a")->GetExpanderAngle(), 90.0f);
}

using ListLayoutRemoval = ListFixture;

// r0(n1(n2(n3(n4)))) r1: removing the row at a depth takes it and everything below it out of the tree and
// the list, and the rest places as before.
TEST_F(ListLayoutRemoval, NestedRowLeavesItsOwnParentAtAnyDepth) {
  // The list has seven rows: n0 to n4, sibling and r1. Removing the one at a depth takes 5 - depth
  // rows with it. Depth 1 takes four and leaves three, 75 high with r1 at 50; depth 3 takes two
  // and leaves five, 125 high with r1 at 100.
  for (int depth : {1, 3}) {
    SCOPED_TRACE(depth);
    // The map holds plain pointers that keep no row alive, so those of the round before are
    // dropped before the names are used again.
    rows_.clear();
    ListLayout* list = NewLayout();
    list->AddEntry(Row("n0"));
    for (int i = 1; i <= 4; ++i) Children(At("n" + std::to_string(i - 1)), {("n" + std::to_string(i)).c_str()});
    Children(At("n0"), {"sibling"});
    list->AddEntry(Row("r1"));
    list->ComputeContentSize();
    ASSERT_EQ(list->GetChildCount(), 7u);
    // Looked up before the removal, as the parent stays in the list and its child link is checked
    // afterwards.
    ListEntry* parent = At("n" + std::to_string(depth - 1));
    list->SelectEntry(At("n4"));

    list->RemoveEntry(At("n" + std::to_string(depth)));
    EXPECT_EQ(list->GetChildCount(), static_cast<size_t>(7 - (5 - depth)));
    // n0 also has sibling, which moves up to first child when n1 goes; n2 has no child but n3 and
    // is left empty.
    EXPECT_EQ(parent->GetFirstChild(), depth == 1 ? static_cast<ListNode*>(At("sibling")) : nullptr);
    EXPECT_EQ(list->GetSelectedEntry(), nullptr) << "the selected row went with the subtree";
    list->ComputeContentSize();
    RunEvery(16, now_ + 400);  // the rows below slide up
    EXPECT_EQ(list->GetMinimumHeight(), 25 * (7 - (5 - depth)));
    EXPECT_EQ(At("r1")->GetY(), 25 * (6 - (5 - depth)));
    layout_ = nullptr;  // the rest goes with the layout, cleanly
  }
}

TEST_F(ListLayoutRemoval, RemovedTopLevelRowHeldElsewhereSurvivesWithoutOwner) {
  ListLayout* list = NewLayout();
  // Adopt takes over the reference the new row was born with, so the test holds one of its own.
  // That is what lets it read the row after RemoveEntry and add it a second time.
  ObjectRef<ListEntry> kept = ObjectRef<ListEntry>::Adopt(Row("a"));
  list->AddEntry(kept.Get());
  list->AddEntry(Row("b"));
  list->ComputeContentSize();
  list->RemoveEntry(kept.Get());
  EXPECT_EQ(kept->GetOwnerLayout(), nullptr);
  EXPECT_EQ(kept->GetParent(), nullptr);
  EXPECT_EQ(list->GetChildCount(), 1u);
  list->AddEntry(kept.Get());  // and it can come back, sliding to its new line
  list->ComputeContentSize();
  RunEvery(16, now_ + 400);
  // A row that returns is appended: b has moved up to 0, so a now comes second, at 25.
  EXPECT_EQ(kept->GetY(), 25);
}

// Taking out one marked row drops the whole marked list, including b, which stays in the layout.
// The second round shows that a marked row below the removed one has the same effect: c1 is marked
// and its parent c is removed.
TEST_F(ListLayoutRemoval, RemovingAMarkedRowEmptiesTheMarkedList) {
  ListLayout* list = NewLayout();
  for (const char* name : {"a", "b", "c"}) list->AddEntry(Row(name));
  Children(At("c"), {"c1"});
  list->ComputeContentSize();
  for (const char* removed : {"a", "c"}) {
    SCOPED_TRACE(removed);
    list->MarkEntry(At("b"));
    // The loop variable is a C string, so one side is made a std::string to compare the text and
    // not the pointers.
    list->MarkEntry(removed == std::string("c") ? At("c1") : At("a"));
    ASSERT_EQ(list->GetMarkedEntries().size(), 2u);
    list->RemoveEntry(At(removed));
    EXPECT_TRUE(list->GetMarkedEntries().empty());
    EXPECT_TRUE(At("b")->IsSelected()) << "keeps its look until unselected";
  }
}

TEST_F(ListLayoutRemoval, BadInputChangesNothing) {
  ListLayout* list = NewLayout();
  list->AddEntry(Row("a"));
  list->ComputeContentSize();
  // A valid entry that never joins this list. The test owns it, so the refused calls below cannot
  // decide its lifetime.
  ObjectRef<ListEntry> stranger = ObjectRef<ListEntry>::Adopt(Row("stranger"));
  list->AddEntry(nullptr);
  list->RemoveEntry(nullptr);
  list->AddEntry(At("a"));  // twice
  list->RemoveEntry(stranger.Get());
  list->SelectEntry(stranger.Get());
  list->MarkEntry(stranger.Get());
  list->SelectEntry(nullptr);
  list->MarkEntry(nullptr);
  EXPECT_EQ(list->GetChildCount(), 1u);
  // The first and last child being the same shows that the second AddEntry left no extra link in
  // the tree; the count above covers the register.
  EXPECT_EQ(list->GetRootEntry()->GetFirstChild(), list->GetRootEntry()->GetLastChild());
  EXPECT_EQ(list->GetSelectedEntry(), nullptr);
  EXPECT_TRUE(list->GetMarkedEntries().empty());
  EXPECT_FALSE(stranger->IsSelected());
}

// One branch is 1000 levels deep and the top level 100000 rows wide, so placement, removal and
// clearing that used the call stack per level or per sibling would risk running out of it.
TEST_F(ListLayoutRemoval, DeepAndWideTreesPlaceAndGoWithoutRecursion) {
  ListLayout* list = NewLayout();
  list->AddEntry(Row("top"));
  ListEntry* chain = At("top");
  for (int i = 0; i < 1000; ++i) {
    // Made directly and not through Row, since these rows are never looked up by name.
    auto* next = new ListEntry(true);
    chain->AppendChild(next);
    chain = next;
  }
  for (int i = 0; i < 100000; ++i) list->AddEntry(new ListEntry(true));
  list->ComputeContentSize();
  EXPECT_EQ(chain->GetDepth(), 1000);
  // The rows are top, its 1000 descendants and the 100000 added after it, 101001 in all. Removing
  // top takes 1001 of them, which leaves the 100000 checked below.
  EXPECT_EQ(list->GetMinimumHeight(), 25 * 101001);
  list->RemoveEntry(At("top"));
  EXPECT_EQ(list->GetChildCount(), 100000u);
  list->Clear();
  EXPECT_EQ(list->GetChildCount(), 0u);
}

using ListLayoutKeys = ListFixture;

// Up and down step to the neighbouring shown row without wrapping: a has nothing above it, and d
// nothing below it because its child is hidden. Left, right and next find no target in the list.
TEST_F(ListLayoutKeys, NavigationMovesBetweenShownRowsAndStopsAtTheEnds) {
  ListLayout* list = NewLayout();
  for (const char* name : {"a", "b", "c"}) list->AddEntry(Row(name));
  list->AddEntry(Row("d", false));
  Children(At("d"), {"hidden"});
  list->ComputeContentSize();
  // Rows in list order: a b c d hidden; "hidden" is not shown.
  EXPECT_EQ(list->FindKeyFocusTarget(KEY_NAV_UP), At("d")) << "without focus, up starts at the last shown row";
  EXPECT_EQ(list->FindKeyFocusTarget(KEY_NAV_DOWN), At("a"));
  const struct {
    const char* focus;
    KeyNavDirection direction;
    const char* expected;
  } cases[] = {
      {"a", KEY_NAV_UP, nullptr},   {"a", KEY_NAV_DOWN, "b"},  {"b", KEY_NAV_UP, "a"},
      {"b", KEY_NAV_RIGHT, nullptr}, {"b", KEY_NAV_LEFT, nullptr}, {"d", KEY_NAV_DOWN, nullptr},
      {"c", KEY_NAV_NEXT, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.focus) + " " + std::to_string(c.direction));
    // The target is looked up from the row that has the focus, so each case sets it here and
    // clears it at the end; otherwise the next case would start with two focused rows.
    At(c.focus)->SetKeyFocusChain();
    Area* found = list->FindKeyFocusTarget(c.direction);
    EXPECT_EQ(found, c.expected ? At(c.expected) : nullptr);
    At(c.focus)->ClearKeyFocusChainUp();
  }
}

}  // namespace
}  // namespace qel::test
