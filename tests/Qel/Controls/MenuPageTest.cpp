// A menu page on a window thread whose loop does not run: the pointer over rows, disabled rows and
// separators, the release that opened the page, choices and dismissals, closing, and the flags the
// compositor reads while the page is listed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Qel/Areas/Frame.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/ActionItem.h"
#include "Qel/Controls/MenuPage.h"
#include "Qel/Controls/MenuPageDescriptor.h"
#include "support/FakeClockWindow.h"

namespace qel {
namespace {

// Rows, top to bottom: Open (0-22), Locked (23-45, disabled), a separator (46-49), Save (50-72).
class MenuPageTest : public test::FakeClockWindow {
 protected:
  void SetUp() override {
    test::FakeClockWindow::SetUp();
    frame_ = ObjectRef<Frame>::Adopt(new Frame("menu"));
    descriptor_ = ObjectRef<MenuPageDescriptor>::Adopt(new MenuPageDescriptor());
    for (const char* label : {"Open", "Locked"}) {
      sigc::signal<void> command;
      // The slot keeps the bare label pointer beyond the loop, which holds because both labels are
      // string literals.
      command.connect([this, label] { log_.push_back(std::string(label) + ".activated"); });
      descriptor_->AddAction(label, command);
    }
    descriptor_->AddSeparator();
    descriptor_->AddAction("Save", sigc::signal<void>());
    descriptor_->GetActionItemAt(1)->Disable();
    page_ = descriptor_->BuildPage(frame_.Get());
    page_->action_triggered.connect([this](MenuPage* page, ActionItem* item) {
      EXPECT_EQ(page, page_);
      log_.push_back("triggered " + item->GetLabel() + (page->IsStayOpen() ? " open" : " closed"));
    });
    page_->dismissed.connect([this] { log_.push_back("dismissed"); });
    // Rows need their heights and offsets before a pointer event can hit them, so the layout is
    // done by hand here.
    thread_->RelayoutArea(page_, false);
    page_->PositionContent(0, 0);
    frame_->Show();
    compositor()->AddMenu(page_, frame_.Get(), true);
  }
  void TearDown() override {
    // Dropping the descriptor can still take an open page off the compositor's list, so both
    // references go before the base class tears down.
    descriptor_ = nullptr;
    frame_ = nullptr;
    test::FakeClockWindow::TearDown();
  }
  WindowCompositor* compositor() const { return thread_->GetWindowCompositor(); }
  // The move after the enter arms the page: a release after Move() can choose a row, while one
  // after a bare enter is swallowed.
  void Move(int y) {
    page_->EmitMouseEnter(5, y, 0, 0);
    page_->EmitMouseMove(5, y, 0, 0, 0, 0);
  }
  std::vector<std::string> Take() { return std::exchange(log_, {}); }

  ObjectRef<Frame> frame_;
  ObjectRef<MenuPageDescriptor> descriptor_;
  MenuPage* page_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(MenuPageTest, PointerOverRows) {
  ASSERT_EQ(page_->GetHeight(), 3 * 23 + 4);
  // Separators are not counted as rows, so index 2 is Save, which starts at 23 + 23 + 4 = 50.
  ASSERT_EQ(page_->GetRow(2)->GetY(), 50);
  struct Case {
    const char* name;
    int y;
    int32_t highlighted;
    bool over_disabled_row;
  };
  // The cases form one pointer path and depend on their order, since a separator keeps the state
  // it was reached with: y = 47 reports a disabled row when coming from y = 23, but not when
  // coming from y = 5.
  const Case cases[] = {{"first row", 5, 0, false},      {"last pixel of it", 22, 0, false},
                        {"disabled row", 30, -1, true},  {"back on an enabled row", 60, 2, false},
                        {"disabled again", 23, -1, true}, {"separator keeps the hold", 47, -1, true},
                        {"first row ends it", 5, 0, false}, {"separator", 47, -1, false},
                        {"disabled", 40, -1, true},       {"outside", 200, -1, false}};
  for (const Case& c : cases) {
    page_->EmitMouseMove(5, c.y, 0, 0, 0, 0);
    EXPECT_EQ(page_->GetHighlightedIndex(), c.highlighted) << c.name;
    EXPECT_EQ(page_->IsOverDisabledRow(), c.over_disabled_row) << c.name;
    for (int32_t i = 0; i < page_->GetRowCount(); ++i) {
      EXPECT_EQ(page_->GetRow(i)->IsHighlighted(), i == c.highlighted) << c.name << " row " << i;
    }
  }
  // Leaving the page ends the hold of a disabled row too.
  Move(30);
  page_->EmitMouseLeave(5, 300, 0, 0);
  EXPECT_FALSE(page_->IsOverDisabledRow());
  EXPECT_EQ(page_->GetHighlightedIndex(), -1);
}

TEST_F(MenuPageTest, TheReleaseThatOpenedThePageIsSwallowed) {
  EXPECT_FALSE(page_->IsArmed());
  page_->EmitMouseEnter(5, 5, 0, 0);
  page_->EmitMouseUp(5, 5, 1, 0);
  // The swallowed release still arms the page, though it neither chooses the row under it nor
  // dismisses.
  EXPECT_TRUE(page_->IsArmed());
  EXPECT_EQ(Take(), std::vector<std::string>{});
  EXPECT_TRUE(page_->IsStayOpen());
}

TEST_F(MenuPageTest, ReleasesChooseEnabledRowsOnly) {
  struct Case {
    const char* name;
    int y;
    bool inside;
    std::vector<std::string> log;
    bool open_after;
  };
  // The command runs before action_triggered, and the page still reports itself open during that
  // signal, hence the order and the "open" in the first case's log.
  const Case cases[] = {
      {"enabled row", 5, true, {"Open.activated", "triggered Open open"}, false},
      {"disabled row", 30, true, {}, true},
      {"separator", 47, true, {}, true},
      {"outside", 5, false, {"dismissed"}, true},
  };
  for (const Case& c : cases) {
    // Lists and shows the page again, because the Close() that ended the previous pass undid both.
    compositor()->AddMenu(page_, frame_.Get(), true);
    frame_->Show();
    Move(c.y);
    // The "outside" release comes at y = 5, over Open, yet it dismisses: the leave before it
    // counts, not the coordinates of the release.
    if (!c.inside) page_->EmitMouseLeave(5, 300, 0, 0);
    page_->EmitMouseUp(5, c.y, 1, 0);
    EXPECT_EQ(Take(), c.log) << c.name;
    // A choice closes the page after telling of it; the page's user closes it on a dismissal.
    EXPECT_EQ(page_->IsStayOpen(), c.open_after) << c.name;
    EXPECT_EQ(frame_->IsVisible(), c.open_after) << c.name;
    EXPECT_EQ(compositor()->GetOpenMenus().size(), c.open_after ? 1u : 0u) << c.name;
    EXPECT_EQ(page_->WasChosen(), !c.open_after) << c.name;
    page_->Close();
  }
}

TEST_F(MenuPageTest, HandleReleaseReportsChoiceAndInside) {
  struct Case {
    const char* name;
    int y;
    bool inside, chosen;
  };
  // A false result has two causes that the out parameter tells apart: a disabled row sets inside,
  // a release outside leaves it false.
  for (const Case& c : {Case{"enabled", 60, true, true}, Case{"disabled", 30, true, false},
                        Case{"outside", 60, false, false}}) {
    compositor()->AddMenu(page_, frame_.Get(), true);
    Move(c.y);
    if (!c.inside) page_->EmitMouseLeave(5, 300, 0, 0);
    bool inside = false;
    EXPECT_EQ(page_->HandleRelease(5, c.y, 1, 0, &inside), c.chosen) << c.name;
    EXPECT_EQ(inside, c.inside) << c.name;
    Take();
  }
}

TEST_F(MenuPageTest, CloseResetsThePageAndLeavesTheCompositor) {
  Move(30);
  ASSERT_TRUE(page_->IsOverDisabledRow());
  // Leaves row 0 highlighted, so the -1 after Close() shows a real reset.
  Move(5);
  ASSERT_TRUE(page_->IsArmed());
  ASSERT_TRUE(page_->IsStayOpen());
  page_->Close();
  EXPECT_FALSE(page_->IsArmed());
  EXPECT_FALSE(page_->IsStayOpen());
  EXPECT_FALSE(page_->IsOverDisabledRow());
  EXPECT_EQ(page_->GetHighlightedIndex(), -1);
  EXPECT_FALSE(frame_->IsVisible());
  EXPECT_TRUE(compositor()->GetOpenMenus().empty());
  EXPECT_FALSE(compositor()->IsInMenuMode());
  // Closing a page that is already closed must be tolerated.
  page_->Close();
}

TEST_F(MenuPageTest, ADescriptorDestroyedWhileItsPageIsOpenLeavesNothingListed) {
  ActionItem* kept = descriptor_->GetActionItemAt(0);
  // The extra reference keeps the item alive past its descriptor, so that SetLabel() below runs
  // after the descriptor is gone and must not touch what went with it.
  kept->AddReference();
  descriptor_ = nullptr;
  EXPECT_TRUE(compositor()->GetOpenMenus().empty());
  kept->SetLabel("after");
  kept->RemoveReference();
}

}  // namespace
}  // namespace qel
