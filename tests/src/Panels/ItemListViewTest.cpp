// The item list view's behaviour on a window thread whose timers run on a clock the test moves: the content
// height and the hit test, reordering by a drag with the rows sliding over five ticks, the hover animation,
// Delete and its successor, edit clicks, drag-outs, finding rows by payload and awkward names.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ItemListFixtures.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"

namespace qel {
namespace {

using ItemListTest = test::ItemListWindow;

TEST_F(ItemListTest, ContentHeightAndHitTest) {
  // One empty row below the last item, whatever the count.
  EXPECT_EQ(list_->GetItemHeight(), 31);
  list_->ComputeContentSize();
  EXPECT_EQ(list_->GetMinimumHeight(), 31);
  EXPECT_EQ(list_->FindItemAt(0, 0), nullptr);
  Fill(3);
  EXPECT_EQ(list_->GetMinimumHeight(), 124);
  EXPECT_EQ(list_->GetHeight(), 124);

  struct Case {
    int x, y;
    int row;  // -1: none
  };
  const Case cases[] = {
      {0, 0, 0},     {100, 30, 0},  {100, 31, 1},   {100, 62, 2},  {100, 93, 2},  // the bottom edge: the last row
      {100, 94, -1}, {-1, 10, -1},  {10, -1, -1},   {200, 10, 0},  // the right edge: the last column
      {201, 10, -1}, {199, 92, 2},
  };
  for (const Case& c : cases) {
    const UIItemListViewItem* hit = list_->FindItemAt(c.x, c.y);
    EXPECT_EQ(hit ? NumberOf(hit) : -1, c.row) << c.x << "," << c.y;
  }

  // Resting rows lie in their slots and shrink to the inset one when hovered.
  for (size_t i = 0; i < 3; ++i) {
    const UIItemListViewItem& item = *list_->GetItem(i);
    const int32_t y = 31 * static_cast<int32_t>(i);
    EXPECT_EQ(item.current, (Geometry{0, y, 200, 31})) << i;
    EXPECT_EQ(item.target, (Geometry{0, y + 5, 200, 21})) << i;
  }

  // The size change a relayout reports.
  list_->SetMinimumHeight(0);
  list_->SetHeight(50);
  EXPECT_EQ(list_->ComputeContentSize(), SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_LARGER);
  EXPECT_EQ(list_->GetHeight(), 124);
  EXPECT_EQ(list_->ComputeContentSize(), SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED);
}

TEST_F(ItemListTest, ALongListAndAViewWithoutWidth) {
  Fill(10000);
  EXPECT_EQ(list_->GetMinimumHeight(), 31 * 10001);
  EXPECT_EQ(NumberOf(list_->FindItemAt(5, 31 * 10000)), 9999);
  EXPECT_EQ(list_->FindItemAt(5, 31 * 10000 + 1), nullptr);
  // No width: every point left of or on x 0 is the one column; nothing divides by the width.
  list_->SetMinimumWidth(0);
  list_->SetWidth(0);
  ASSERT_EQ(list_->GetWidth(), 0);
  list_->ComputeContentSize();
  EXPECT_EQ(NumberOf(list_->FindItemAt(0, 40)), 1);
  EXPECT_EQ(list_->FindItemAt(1, 40), nullptr);
}

TEST_F(ItemListTest, DraggingARowDownTwoRowsMovesItTwoPlacesWhileTheOthersSlideInFiveTicks) {
  Fill(5);
  Press(kBodyX, 40);
  EXPECT_EQ(NumberOf(list_->GetCurrentItem()), 1);
  EXPECT_TRUE(list_->IsPressArmed());
  Drag(kBodyX, 102, 0, 62);
  EXPECT_EQ(Order(), (std::vector<int>{0, 2, 3, 1, 4}));
  EXPECT_EQ(list_->GetMoveListSize(), 2u);
  UIItemListViewItem* c = list_->GetItem(1);
  UIItemListViewItem* d = list_->GetItem(2);
  UIItemListViewItem* b = list_->GetItem(3);
  // The two rows it passed start where they were; the dragged row follows the pointer.
  EXPECT_EQ(c->current.y, 62);
  EXPECT_EQ(d->current.y, 93);
  EXPECT_EQ(b->current.y, 93);
  const int c_steps[] = {55, 49, 43, 37, 31};
  const int d_steps[] = {86, 80, 74, 68, 62};
  for (int tick = 0; tick < 5; ++tick) {
    Tick();
    EXPECT_EQ(c->current.y, c_steps[tick]) << tick;
    EXPECT_EQ(d->current.y, d_steps[tick]) << tick;
    EXPECT_EQ(b->current.y, 93) << tick;
  }
  EXPECT_EQ(list_->GetMoveListSize(), 0u);
  EXPECT_EQ(c->current, (Geometry{0, 31, 200, 31}));
  EXPECT_EQ(c->target, (Geometry{0, 36, 200, 21}));
  EXPECT_FALSE(c->moving);
  Tick();  // nothing more moves
  EXPECT_EQ(c->current.y, 31);
  EXPECT_TRUE(log_.empty());

  // The dragged row keeps following the pointer and snaps into its slot on release.
  Drag(kBodyX, 110, 0, 8);
  EXPECT_EQ(b->current.y, 101);
  Release(kBodyX, 110);
  EXPECT_EQ(b->current, (Geometry{0, 93, 200, 31}));
  EXPECT_EQ(log_, std::vector<std::string>{"selected 1"});
  EXPECT_FALSE(list_->IsPressArmed());
}

TEST_F(ItemListTest, DragsPastTheEndsAndUpwards) {
  struct Case {
    const char* name;
    int press_y;
    std::vector<std::pair<int, int>> drags;  // pointer y, dy
    std::vector<int> order;
  };
  const Case cases[] = {
      {"above the top", 40, {{-50, -90}}, {0, 1, 2, 3}},
      {"below the bottom", 40, {{5000, 4960}}, {0, 1, 2, 3}},
      {"up one row", 70, {{40, -30}}, {0, 2, 1, 3}},
      {"to the top in steps", 100, {{70, -30}, {40, -30}, {10, -30}}, {3, 0, 1, 2}},
      {"down and back", 10, {{40, 30}, {10, -30}}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list_->RemoveAllItems();
    payloads_.clear();
    log_.clear();
    Fill(4);
    Press(kBodyX, c.press_y);
    const int dragged = NumberOf(list_->GetCurrentItem());
    for (auto [y, dy] : c.drags) Drag(kBodyX, y, 0, dy);
    EXPECT_EQ(Order(), c.order);
    Release(kBodyX, c.drags.back().first);
    EXPECT_EQ(log_, std::vector<std::string>{"selected " + std::to_string(dragged)});
    // Every row ends in its slot once the slides are over.
    for (int i = 0; i < 6; ++i) Tick();
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(list_->GetItem(i)->current, (Geometry{0, 31 * static_cast<int>(i), 200, 31})) << i;
  }
}

TEST_F(ItemListTest, HoverAnimation) {
  Fill(3);
  UIItemListViewItem* a = list_->GetItem(0);
  UIItemListViewItem* b = list_->GetItem(1);
  Move(kBodyX, 10);
  EXPECT_EQ(list_->GetHoveredItem(), a);
  EXPECT_TRUE(a->hover);
  EXPECT_EQ(list_->GetHoverListSize(), 1u);
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(a->progress, 1.0f);
  EXPECT_EQ(a->current, (Geometry{0, 5, 200, 21}));

  // Over the icons of the row under the pointer.
  Move(kDragOutX, kIconY);
  EXPECT_TRUE(a->drag_out_hover);
  EXPECT_FALSE(a->edit_hover);
  Move(kEditX, kIconY);
  EXPECT_FALSE(a->drag_out_hover);
  EXPECT_TRUE(a->edit_hover);
  Move(10, kIconY);
  EXPECT_TRUE(a->grip_hover);
  EXPECT_FALSE(a->edit_hover);

  // Leaving for the next row: the first grows back over six ticks and leaves the list.
  Move(kBodyX, 40);
  EXPECT_EQ(list_->GetHoveredItem(), b);
  EXPECT_FALSE(a->hover);
  Tick();
  Tick();
  // Back onto the row still shrinking back: nothing changes until its animation ended.
  Move(kBodyX, 10);
  EXPECT_FALSE(a->hover);
  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_GT(a->progress, 0.0f);
  Tick();
  EXPECT_EQ(a->progress, 0.0f);
  EXPECT_EQ(a->current, (Geometry{0, 0, 200, 31}));
  EXPECT_EQ(list_->GetHoverListSize(), 0u);  // b went back meanwhile: its hover flag was cleared with a's
  Move(kBodyX, 12);
  EXPECT_TRUE(a->hover);

  // Out of the rows: everything grows back and the list empties.
  Move(kBodyX, 500);
  EXPECT_EQ(list_->GetHoveredItem(), nullptr);
  for (int i = 0; i < 6; ++i) Tick();
  EXPECT_EQ(list_->GetHoverListSize(), 0u);
  EXPECT_EQ(a->current, (Geometry{0, 0, 200, 31}));
  EXPECT_EQ(b->current, (Geometry{0, 31, 200, 31}));

  // A row still sliding after a reorder does not take the hover.
  Press(kBodyX, 10);
  Drag(kBodyX, 40, 0, 30);
  Release(kBodyX, 40);
  UIItemListViewItem* sliding = list_->GetItem(0);
  ASSERT_TRUE(sliding->moving);
  Move(kBodyX, 10);
  EXPECT_NE(list_->GetHoveredItem(), sliding);
  EXPECT_FALSE(sliding->hover);
}

TEST_F(ItemListTest, DeleteAndItsSuccessor) {
  EXPECT_TRUE(list_->WantsKeyEvent(QEL_KEYDOWN, 0x2e, ""));
  EXPECT_FALSE(list_->WantsKeyEvent(QEL_KEYUP, 0x2e, ""));
  EXPECT_FALSE(list_->WantsKeyEvent(QEL_KEYDOWN, 0x2d, ""));
  EXPECT_FALSE(list_->WantsKeyEvent(QEL_CHARACTER_EVENT, 0x2e, ""));

  struct Case {
    const char* name;
    int count;
    int current;  // -1: none
    std::vector<int> left;
    int successor;  // -1: none
  };
  const Case cases[] = {
      {"the only row", 1, 0, {}, -1},
      {"the last of several: the previous", 3, 2, {0, 1}, 1},
      {"the first: the next", 3, 0, {1, 2}, 1},
      {"a middle one: the next", 3, 1, {0, 2}, 2},
      {"no current row: nothing", 3, -1, {0, 1, 2}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list_->RemoveAllItems();
    payloads_.clear();
    log_.clear();
    Fill(c.count);
    if (c.current >= 0) list_->SelectItem(payloads_[static_cast<size_t>(c.current)]);
    // The slot still sees the payload alive.
    int seen = -1;
    sigc::connection watch = list_->item_removed.connect(
        [&seen](const std::shared_ptr<void>& payload) { seen = *static_cast<int*>(payload.get()); });
    Delete();
    watch.disconnect();
    EXPECT_EQ(Order(), c.left);
    EXPECT_EQ(NumberOf(list_->GetCurrentItem()), c.successor);
    EXPECT_EQ(seen, c.current);
    EXPECT_EQ(log_, c.current >= 0 ? std::vector<std::string>{"removed " + std::to_string(c.current)}
                                   : std::vector<std::string>{});
    EXPECT_EQ(list_->GetMinimumHeight(), 31 * (static_cast<int>(c.left.size()) + 1));
    // The view holds the removed payload no more.
    if (c.current >= 0) {
      EXPECT_EQ(payloads_[static_cast<size_t>(c.current)].use_count(), 1);
    }
  }
  // Other keys remove nothing.
  list_->SelectItem(payloads_[0]);
  list_->EmitKeyDown(QEL_KEYDOWN, 0x2d, 0, "", 1);
  list_->EmitKeyDown(QEL_KEYUP, UIItemListView::kDeleteKey, 0, "", 1);
  EXPECT_EQ(list_->GetItemCount(), 3u);
}

TEST_F(ItemListTest, DeletingAHoveredSlidingRowLeavesNoTraceInTheAnimations) {
  Fill(3);
  Move(kBodyX, 40);  // b hovered
  Press(kBodyX, 10);
  Drag(kBodyX, 40, 0, 30);  // a and b swap: b slides
  Release(kBodyX, 40);
  ASSERT_EQ(list_->GetMoveListSize(), 1u);
  list_->SelectItem(payloads_[1]);
  Delete();
  EXPECT_EQ(list_->GetMoveListSize(), 0u);
  // The hover is worked out again from where the mouse is: a row left, or none.
  const UIItemListViewItem* hovered = list_->GetHoveredItem();
  EXPECT_TRUE(hovered == nullptr || hovered == list_->GetItem(0) || hovered == list_->GetItem(1));
  EXPECT_LE(list_->GetHoverListSize(), 1u);
  for (int i = 0; i < 7; ++i) Tick();  // ticks after the removal touch nothing gone
  EXPECT_EQ(Order(), (std::vector<int>{0, 2}));
}

TEST_F(ItemListTest, AnEditClickNeedsPressAndReleaseOnTheSameIcon) {
  struct Case {
    const char* name;
    void (*act)(ItemListTest&);
    std::vector<std::string> log;
  };
  // Row 1 (y 31 to 61) is current; its edit icon is at (kEditX, 46).
  const Case cases[] = {
      {"press and release on the icon", [](ItemListTest& t) { t.Press(kEditX, 46), t.Release(kEditX, 46); }, {"edit 1"}},
      {"release off the icon", [](ItemListTest& t) { t.Press(kEditX, 46), t.Release(kBodyX, 46); }, {}},
      {"away and back before the release",
       [](ItemListTest& t) { t.Press(kEditX, 46), t.Drag(kBodyX, 46, -100, 0), t.Drag(kEditX, 46, 100, 0), t.Release(kEditX, 46); },
       {"edit 1"}},
      {"a later drag of the row that ends on the icon",
       [](ItemListTest& t) {
         t.Press(kEditX, 46), t.Release(kBodyX, 46);
         t.Press(kBodyX, 46), t.Drag(kEditX, 46, 100, 0), t.Release(kEditX, 46);
       },
       {"selected 1"}},
      {"a later press elsewhere released on the icon",
       [](ItemListTest& t) {
         t.Press(kEditX, 46), t.Release(kBodyX, 46);
         t.Press(kBodyX, 150), t.Release(kEditX, 46);
       },
       {}},
      {"the press on another row's icon", [](ItemListTest& t) { t.Press(kEditX, 15), t.Release(kEditX, 46); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list_->RemoveAllItems();
    payloads_.clear();
    Fill(3);
    list_->SelectItem(payloads_[1]);
    log_.clear();
    c.act(*this);
    EXPECT_EQ(log_, c.log);
    EXPECT_FALSE(list_->IsEditPressed());
    EXPECT_EQ(NumberOf(list_->GetCurrentItem()), 1);
  }
}

TEST_F(ItemListTest, PressesOnTheRightEdgeAndOutsideTheRows) {
  Fill(3);
  list_->SelectItem(payloads_[0]);
  // Right of width - 30 but outside the drag-out icon: nothing armed, the current row stays.
  for (int x : {170, 171, 197, 199}) {
    Press(x, 40);
    EXPECT_EQ(NumberOf(list_->GetCurrentItem()), 0) << x;
    EXPECT_FALSE(list_->IsPressArmed()) << x;
    EXPECT_FALSE(list_->IsDragOutActive()) << x;
    Release(x, 40);
  }
  Press(169, 40);
  EXPECT_EQ(NumberOf(list_->GetCurrentItem()), 1);
  EXPECT_TRUE(list_->IsPressArmed());
  Release(169, 40);
  log_.clear();
  Press(kBodyX, 100);  // below the rows
  EXPECT_FALSE(list_->IsPressArmed());
  Release(kBodyX, 100);
  EXPECT_TRUE(log_.empty());
}

TEST_F(ItemListTest, DragOut) {
  WindowCompositor* compositor = GetWindowCompositor();
  ASSERT_NE(compositor, nullptr);
  Fill(3);
  list_->SelectItem(payloads_[0]);
  Press(kDragOutX, 46);
  EXPECT_TRUE(list_->IsDragOutActive());
  EXPECT_EQ(NumberOf(list_->GetDragOutItem()), 1);
  EXPECT_FALSE(list_->IsPressArmed());
  EXPECT_EQ(compositor->GetOverlayArea(), list_.Get());
  Drag(kDragOutX + 30, 80, 30, 34);
  Drag(kDragOutX + 300, -80, 270, -160);  // out of the view
  EXPECT_EQ(Order(), (std::vector<int>{0, 1, 2}));
  Release(kDragOutX + 300, -80);
  EXPECT_EQ(log_, (std::vector<std::string>{"moved 1", "moved 1", "released 1"}));
  EXPECT_EQ(compositor->GetOverlayArea(), nullptr);
  EXPECT_FALSE(list_->IsDragOutActive());

  // Without a current row the release only takes the square away.
  auto fresh = test::Make(new UIItemListView(__FILE__, __LINE__));
  fresh->SetGeometry(0, 0, kListWidth, 0);
  Watch(fresh.Get());
  Fill(2, fresh.Get());
  log_.clear();
  fresh->EmitMouseDown(kDragOutX, 15, 1, 0);
  EXPECT_EQ(compositor->GetOverlayArea(), fresh.Get());
  fresh->EmitMouseDrag(kDragOutX, 30, 0, 15, 1, 0);
  fresh->EmitMouseUp(kDragOutX, 30, 1, 0);
  EXPECT_EQ(log_, std::vector<std::string>{"moved 0"});
  EXPECT_EQ(compositor->GetOverlayArea(), nullptr);
  EXPECT_EQ(fresh->GetDragOutItem(), nullptr);

  // The rows emptied during a drag-out: the square still goes at the release.
  list_->EmitMouseDown(kDragOutX, 15, 1, 0);
  EXPECT_EQ(compositor->GetOverlayArea(), list_.Get());
  list_->RemoveAllItems();
  Release(kDragOutX, 15);
  EXPECT_EQ(compositor->GetOverlayArea(), nullptr);
}

TEST_F(ItemListTest, FindingRowsByPayload) {
  // The canvas's "None" row holds an empty payload.
  list_->AddItem("None", nullptr);
  // Two names of one size.
  for (const char* name : {"ab", "ba"}) {
    payloads_.push_back(std::make_shared<int>(static_cast<int>(payloads_.size())));
    list_->AddItem(name, payloads_.back());
  }
  const UIItemListViewItem* none = list_->GetItem(0);
  const auto unknown = std::make_shared<int>(7);
  list_->SelectItem(unknown);
  EXPECT_EQ(list_->GetCurrentItem(), nullptr);
  list_->SelectItem(std::shared_ptr<void>());
  EXPECT_EQ(list_->GetCurrentItem(), none);
  list_->SelectItem(payloads_[1]);
  EXPECT_EQ(NumberOf(list_->GetCurrentItem()), 1);
  // A second pointer to the same object finds the row.
  list_->SelectItem(std::shared_ptr<void>(payloads_[0], payloads_[0].get()));
  EXPECT_EQ(NumberOf(list_->GetCurrentItem()), 0);
  EXPECT_TRUE(log_.empty());

  // Every row has a texture of its own, also for names of one size.
  std::vector<ObjectRef<IOpenGLBaseTexture>> textures;
  for (size_t i = 0; i < 3; ++i) textures.push_back(list_->GetItem(i)->name_texture);
  ASSERT_NE(textures[1].Get(), nullptr);
  EXPECT_NE(textures[1].Get(), textures[2].Get());
  EXPECT_EQ(textures[1]->GetWidth(), textures[2]->GetWidth());
  list_->SetItemName(unknown, "Nobody");
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(list_->GetItem(i)->name_texture.Get(), textures[i].Get()) << i;
  list_->SetItemName(payloads_[0], "A much longer name");
  IOpenGLBaseTexture* renamed = list_->GetItem(1)->name_texture.Get();
  ASSERT_NE(renamed, nullptr);
  EXPECT_GT(renamed->GetWidth(), textures[1]->GetWidth());
  EXPECT_EQ(list_->GetItem(2)->name_texture.Get(), textures[2].Get());
  list_->SetItemName(payloads_[0], "ba");  // same size as the other row's name: still its own
  EXPECT_NE(list_->GetItem(1)->name_texture.Get(), list_->GetItem(2)->name_texture.Get());
}

TEST_F(ItemListTest, AwkwardNames) {
  const std::string names[] = {"", std::string("bad \xff\xfe utf-8 \xc3", 14), std::string(4096, 'W'),
                               std::string("zero\0byte", 9)};
  for (const std::string& name : names) list_->AddItem(name, std::make_shared<int>(0));
  ASSERT_EQ(list_->GetItemCount(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const IOpenGLBaseTexture* texture = list_->GetItem(i)->name_texture.Get();
    ASSERT_NE(texture, nullptr) << i;
    EXPECT_LE(texture->GetWidth(), UIItemListView::kMaxNameWidth + 1) << i;
    EXPECT_LE(texture->GetHeight(), 31) << i;
  }
  EXPECT_EQ(list_->GetItem(2)->name_texture->GetWidth(), UIItemListView::kMaxNameWidth + 1);
}

TEST_F(ItemListTest, SlotsThatChangeTheList) {
  Fill(3);
  // A slot that empties the list while it hears of a removal.
  list_->item_removed.connect([this](const std::shared_ptr<void>&) { list_->RemoveAllItems(); });
  list_->SelectItem(payloads_[1]);
  Delete();
  EXPECT_EQ(list_->GetItemCount(), 0u);
  EXPECT_EQ(list_->GetCurrentItem(), nullptr);

  // One that empties it when a row is chosen, in the middle of a drag-out's release too.
  Fill(2);
  list_->item_selected.connect([this](const std::shared_ptr<void>&) { list_->RemoveAllItems(); });
  Press(kBodyX, 10);
  Drag(kBodyX, 40, 0, 30);
  Release(kBodyX, 40);
  EXPECT_EQ(list_->GetItemCount(), 0u);
  EXPECT_FALSE(list_->IsPressArmed());
  for (int i = 0; i < 7; ++i) Tick();
  list_->ComputeContentSize();
  EXPECT_EQ(list_->GetMinimumHeight(), 31);
}

}  // namespace
}  // namespace qel
