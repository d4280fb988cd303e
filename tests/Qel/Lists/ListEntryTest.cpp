// List rows as trees: who holds a row (its parent, the list's register), removing and deleting rows at
// any depth, the expander arrow and its turn, double clicks, and the row's own drawing read back: its
// indent, and the clip that hides a child row while it lies above its parent's lower edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Lists/ListFixtures.h"
#include "Qel/TextureViews/TextureArea.h"
#include "support/DrawTarget.h"

namespace qel::test {
namespace {

using EntryOwnership = ListFixture;

bool IsColour(const Rgba& pixel, const Color& colour) {
  return Near(pixel, {colour.red, colour.green, colour.blue, 1.0f}, 0.01f);
}

// a(b(c) x) d in a list, laid out; the ways a caller may let go of an entry it removed.
TEST_F(EntryOwnership, RemovedNestedChildLeavesTheRegisterAndDiesCleanlyWhenDeleted) {
  const struct {
    const char* how;
    std::function<void(ListEntry*)> let_go;
  } ways[] = {
      {"delete", [](ListEntry* entry) { delete entry; }},
      {"release", [](ListEntry* entry) { entry->RemoveReference(); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    rows_.clear();
    ListLayout* list = NewLayout();
    list->AddEntry(Row("a"));
    Children(At("a"), {"b", "x"});
    Children(At("b"), {"c"});
    list->AddEntry(Row("d"));
    list->ComputeContentSize();
    list->SelectEntry(At("c"));
    list->MarkEntry(At("b"));
    ASSERT_EQ(list->GetChildCount(), 5u);

    ListEntry* b = At("b");
    At("a")->RemoveChild(b);
    EXPECT_EQ(list->GetChildCount(), 3u) << "b and c left the register";
    EXPECT_EQ(b->GetOwnerLayout(), nullptr);
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(b->GetParentNode(), nullptr);
    EXPECT_EQ(At("c")->GetParentNode(), b) << "the subtree stays whole";
    EXPECT_EQ(At("a")->GetFirstChild(), At("x"));
    EXPECT_EQ(list->GetSelectedEntry(), nullptr);
    EXPECT_TRUE(list->GetMarkedEntries().empty());

    ObjectWeakRef<ListEntry> c(At("c"));
    way.let_go(b);
    EXPECT_TRUE(c.IsNull()) << "the subtree goes with its root";

    // The list lays out, animates, draws and hit-tests without the two.
    list->ComputeContentSize();
    RunEvery(16, now_ + 400);
    EXPECT_EQ(At("x")->GetY(), 25);
    EXPECT_EQ(At("d")->GetY(), 50);
    DrawTarget target(*thread_->GetGraphicsEngine(), 200, 100);
    ASSERT_TRUE(target.ok());
    list->DrawIfNeeded(*thread_->GetGraphicsEngine(), true);
    list->FindInputAreaAt({10, 60}, QEL_MOUSE_PRESSED);
    EXPECT_EQ(list->GetSelectedEntry(), At("d"));
    layout_ = nullptr;
  }
}

// Deleting an entry that is still a row (not through the list) takes it and its subtree out of the
// register, at the top level and below it.
TEST_F(EntryOwnership, DeletingARegisteredEntryUnregistersItsSubtree) {
  const struct {
    const char* deleted;
    size_t rows_left;
    int32_t d_y;
  } cases[] = {{"b", 2, 25}, {"a", 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deleted);
    rows_.clear();
    ListLayout* list = NewLayout();
    list->AddEntry(Row("a"));
    Children(At("a"), {"b"});
    Children(At("b"), {"c"});
    list->AddEntry(Row("d"));
    list->ComputeContentSize();
    list->SelectEntry(At("c"));
    list->MarkEntry(At("c"));
    At("b")->ToggleExpanded();  // b becomes the animation's anchor
    ObjectWeakRef<ListEntry> grandchild(At("c"));

    delete At(c.deleted);
    EXPECT_EQ(list->GetChildCount(), c.rows_left);
    EXPECT_TRUE(grandchild.IsNull());
    EXPECT_EQ(list->GetSelectedEntry(), nullptr);
    EXPECT_TRUE(list->GetMarkedEntries().empty());
    list->ComputeContentSize();
    RunEvery(16, now_ + 400);
    EXPECT_EQ(At("d")->GetY(), c.d_y);
    DrawTarget target(*thread_->GetGraphicsEngine(), 200, 100);
    ASSERT_TRUE(target.ok());
    list->DrawIfNeeded(*thread_->GetGraphicsEngine(), true);
    layout_ = nullptr;
  }
}

TEST_F(EntryOwnership, ATreeOutsideAListGoesWithItsRoot) {
  auto* root = new ListEntry(true);
  ObjectRef<ListEntry> held = ObjectRef<ListEntry>::Adopt(root);
  auto* child = new ListEntry(true);
  root->AppendChild(child);
  auto* chain = child;
  for (int i = 0; i < 2000; ++i) {
    auto* next = new ListEntry(false);
    chain->PrependChild(next);
    chain = next;
  }
  ObjectWeakRef<ListEntry> child_ref(child), deepest(chain);
  held = nullptr;
  EXPECT_TRUE(child_ref.IsNull());
  EXPECT_TRUE(deepest.IsNull()) << "2000 levels go without one destructor inside another";
}

TEST_F(EntryOwnership, ARemovedChildCanJoinAgainAndMovesKeepOneReference) {
  ListLayout* list = NewLayout();
  list->AddEntry(Row("a"));
  Children(At("a"), {"b", "x"});
  Children(At("b"), {"c"});
  list->ComputeContentSize();
  const int32_t references = At("c")->GetReferenceCount();

  // Moving c under x: it stays a row, held once by its new parent.
  At("x")->AppendChild(At("c"));
  EXPECT_EQ(At("c")->GetParentNode(), At("x"));
  EXPECT_EQ(At("c")->GetReferenceCount(), references);
  EXPECT_EQ(list->GetChildCount(), 4u);

  // b leaves and comes back at the top level; the caller then drops the reference it was handed.
  ListEntry* b = At("b");
  At("a")->RemoveChild(b);
  EXPECT_EQ(list->GetChildCount(), 3u);
  list->AddEntry(b);
  b->RemoveReference();
  EXPECT_EQ(b->GetOwnerLayout(), list);
  list->ComputeContentSize();
  RunEvery(16, now_ + 400);
  EXPECT_EQ(b->GetY(), 75);

  // Nothing for null, the entry itself, an ancestor, or an entry outside this entry's part of the tree.
  At("a")->AppendChild(nullptr);
  At("a")->PrependChild(nullptr);
  At("x")->AppendChild(At("a"));
  At("a")->RemoveChild(nullptr);
  At("a")->RemoveChild(At("a"));
  At("x")->RemoveChild(b);
  EXPECT_EQ(list->GetChildCount(), 4u);
  EXPECT_EQ(At("a")->GetParentNode(), list->GetRootEntry());
  EXPECT_EQ(b->GetParentNode(), list->GetRootEntry());
}

using EntryExpander = ListFixture;

// White coverage of the arrow's left, right, top and bottom halves.
struct ArrowHalves {
  float left = 0, right = 0, top = 0, bottom = 0;
};

// The arrow is drawn alone; its corner pixel shows what lies under the picture.
ArrowHalves WeighArrow(const DrawTarget& target, const Geometry& box) {
  ArrowHalves halves;
  const Rgba corner = target.Pixel(box.x, box.y);
  const float under = std::min({corner[0], corner[1], corner[2]});
  for (int32_t y = box.y; y < box.y + box.height; ++y) {
    for (int32_t x = box.x; x < box.x + box.width; ++x) {
      const Rgba p = target.Pixel(x, y);
      const float white = std::max(0.0f, std::min({p[0], p[1], p[2]}) - under);
      (x < box.x + box.width / 2 ? halves.left : halves.right) += white;
      (y < box.y + box.height / 2 ? halves.top : halves.bottom) += white;
    }
  }
  return halves;
}

// The arrow comes with the first child, 12 x 12 before the cells; it points down for an expanded parent
// at once, right for a collapsed one, and turns with the toggle's animation.
TEST_F(EntryExpander, ArrowComesWithTheFirstChildAndPointsByTheExpandedState) {
  for (bool expanded : {true, false}) {
    SCOPED_TRACE(expanded);
    rows_.clear();
    ListLayout* list = NewLayout();
    list->AddEntry(Row("p", expanded));
    ListEntry* p = At("p");
    EXPECT_EQ(p->GetExpanderArrow(), nullptr);
    Children(p, {"k"});
    TextureArea* arrow = p->GetExpanderArrow();
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(p->GetExpanderAngle(), expanded ? 90.0f : 0.0f);
    EXPECT_EQ(p->GetExpanderTargetAngle(), expanded ? 90.0f : 0.0f);
    EXPECT_EQ(p->GetCellContainer()->GetChildren().front(), arrow);
    Children(p, {"k2"});
    EXPECT_EQ(p->GetExpanderArrow(), arrow) << "one arrow per row";
    list->ComputeContentSize();
    EXPECT_EQ(arrow->GetWidth(), 12);
    EXPECT_EQ(arrow->GetHeight(), 12);

    DrawTarget target(*thread_->GetGraphicsEngine(), 200, 100);
    ASSERT_TRUE(target.ok());
    arrow->DrawIfNeeded(*thread_->GetGraphicsEngine(), true);
    ArrowHalves halves = WeighArrow(target, arrow->GetGeometryInAncestor(list));
    if (expanded) {
      EXPECT_GT(halves.top, halves.bottom * 1.5f) << "pointing down, its base at the top";
      EXPECT_NEAR(halves.left, halves.right, halves.top * 0.2f);
    } else {
      EXPECT_GT(halves.left, halves.right * 1.5f) << "pointing right, its base at the left";
      EXPECT_NEAR(halves.top, halves.bottom, halves.left * 0.2f);
    }

    // A click on the arrow turns it the other way over the animation.
    arrow->EmitMouseClick(1, 1, 1, 0);
    EXPECT_EQ(p->IsExpanded(), !expanded);
    RunEvery(16, now_ + 400);
    EXPECT_EQ(p->GetExpanderAngle(), expanded ? 0.0f : 90.0f);
    target.Clear();
    arrow->DrawIfNeeded(*thread_->GetGraphicsEngine(), true);
    halves = WeighArrow(target, arrow->GetGeometryInAncestor(list));
    EXPECT_GT(expanded ? halves.left : halves.top, (expanded ? halves.right : halves.bottom) * 1.5f);
    layout_ = nullptr;
  }
}

TEST_F(EntryExpander, DoubleClickTogglesOnlyARowWithChildrenAndRelaysOut) {
  ListLayout* list = NewLayout();
  list->AddEntry(Row("a"));
  Children(At("a"), {"a1", "a2"});
  list->AddEntry(Row("leaf"));
  list->ComputeContentSize();
  ASSERT_EQ(list->GetMinimumHeight(), 100);
  EXPECT_TRUE(At("leaf")->IsDoubleClickEnabled());

  At("leaf")->EmitMouseDoubleClick(2, 2, 1, 0);
  EXPECT_TRUE(At("leaf")->IsExpanded()) << "nothing to open or close";
  EXPECT_EQ(list->GetMinimumHeight(), 100);

  At("a")->EmitMouseDoubleClick(2, 2, 1, 0);
  EXPECT_FALSE(At("a")->IsExpanded());
  EXPECT_EQ(At("a")->GetExpanderTargetAngle(), 0.0f);
  EXPECT_EQ(list->GetMinimumHeight(), 50) << "laid out again at once";
  At("a")->EmitMouseDoubleClick(2, 2, 1, 0);
  EXPECT_TRUE(At("a")->IsExpanded());
  EXPECT_EQ(At("a")->GetExpanderTargetAngle(), 90.0f);
  EXPECT_EQ(list->GetMinimumHeight(), 100);
}

using EntryDrawing = ListFixture;

// a(b(c)): every row 25 high, c's content indented 30 and its colour from x = 30 on.
TEST_F(EntryDrawing, RowsAre25HighAndTheLevelTwoRowIsColouredFrom30) {
  ListLayout* list = NewLayout();
  list->AddEntry(Row("a"));
  Children(At("a"), {"b"});
  Children(At("b"), {"c"});
  list->ComputeContentSize();
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(At(name)->GetHeight(), 25) << name;
  EXPECT_EQ(At("c")->GetRowHeight(), 25);
  EXPECT_EQ(At("c")->GetCellContainer()->GetLeftPadding(), 30);

  DrawTarget target(*thread_->GetGraphicsEngine(), 200, 100);
  ASSERT_TRUE(target.ok());
  list->DrawIfNeeded(*thread_->GetGraphicsEngine(), true);
  const Color c = At("c")->GetDebugColor();
  EXPECT_EQ(c.alpha, 1.0f);
  EXPECT_FALSE(IsColour(target.Pixel(29, 62), c));
  EXPECT_TRUE(IsColour(target.Pixel(30, 62), c));
  EXPECT_TRUE(IsColour(target.Pixel(199, 60), c));
  EXPECT_TRUE(IsColour(target.Pixel(100, 12), At("a")->GetDebugColor()));
  EXPECT_TRUE(IsColour(target.Pixel(100, 37), At("b")->GetDebugColor()));
  EXPECT_FALSE(IsColour(target.Pixel(14, 37), At("b")->GetDebugColor()));
}

// A child row shows only below its parent's lower edge (25): one sliding out from under it is cut there,
// one wholly above it vanishes, one below it is whole.
TEST_F(EntryDrawing, ChildRowIsClippedAtItsParentsLowerEdge) {
  ListLayout* list = NewLayout();
  list->AddEntry(Row("a"));
  Children(At("a"), {"a1"});
  list->ComputeContentSize();
  ListEntry* child = At("a1");
  const Color colour = child->GetDebugColor();
  const struct {
    int32_t y;
    int32_t first_drawn;  // -1: nothing
  } cases[] = {{10, 25}, {-5, -1}, {0, -1}, {40, 40}};
  DrawTarget target(*thread_->GetGraphicsEngine(), 200, 100);
  ASSERT_TRUE(target.ok());
  thread_->GetGraphicsEngine()->EnableScissoring(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    child->SetGeometry(0, c.y, 200, 25);
    target.Clear();
    child->DrawIfNeeded(*thread_->GetGraphicsEngine(), true);
    int32_t first = -1, last = -1;
    for (int32_t y = 0; y < 100; ++y) {
      if (!IsColour(target.Pixel(100, y), colour)) continue;
      if (first < 0) first = y;
      last = y;
    }
    EXPECT_EQ(first, c.first_drawn);
    if (c.first_drawn >= 0) {
      EXPECT_EQ(last, c.y + 24);
    }
  }
}

}  // namespace
}  // namespace qel::test
