// Menu pages: chains opened with and without closing the others, presses inside and outside the open
// pages, the flags a page answers, and pages destroyed while open.
#include "Qel/Compositor/RoutingFixtures.h"
#include "Qel/Controls/MenuPage.h"

namespace qel {
namespace {

using test::CompositorFixture;
using test::Log;
using test::LoggedView;
using test::Make;

class TestPage : public MenuPage {
 public:
  TestPage(Log* log, std::string name, MenuPage* parent, int32_t x) : log_(log), name_(std::move(name)) {
    SetParentPage(parent);
    SetGeometry(x, 100, 50, 50);
    SetAcceptKeyFocusOnMouseDown(false);
    mouse_down.connect([this](int x, int y, unsigned long, unsigned long) {
      log_->push_back(name_ + ".down(" + std::to_string(x) + "," + std::to_string(y) + ")");
    });
    pressed_outside.connect([this](MenuPage* page) { log_->push_back(name_ + (page == this ? ".outside" : "?")); });
  }
  void Close() override {
    log_->push_back(name_ + ".close");
    MenuPage::Close();
  }
  void Set(bool stay_open, bool over_disabled_row, bool outside_press) {
    stay_open_ = stay_open;
    over_disabled_row_ = over_disabled_row;
    outside_press_ = outside_press;
  }

 private:
  Log* log_;
  std::string name_;
};

class MenuRouting : public CompositorFixture {
 protected:
  void SetUp() override {
    CompositorFixture::SetUp();
    a_ = AddView("A", 10, 10, 50, 50);
    a_->SetAcceptKeyFocusOnMouseDown(false);
    root_ = Make(new TestPage(&log_, "R", nullptr, 200));
    child_ = Make(new TestPage(&log_, "C", root_.Get(), 250));
    other_ = Make(new TestPage(&log_, "O", nullptr, 100));
  }
  std::vector<MenuPage*> Open() const { return compositor_->GetOpenMenus(); }

  LoggedView* a_ = nullptr;
  ObjectRef<TestPage> root_, child_, other_;
};

TEST_F(MenuRouting, AnUnrelatedPageOpensOnlyByClosingTheChainBackToFront) {
  ObjectRef<LoggedView> owner = Make(new LoggedView(&log_, "owner"));
  compositor_->AddMenu(nullptr, nullptr, true);
  EXPECT_FALSE(compositor_->IsInMenuMode());
  compositor_->AddMenu(child_.Get(), owner.Get(), false);
  EXPECT_TRUE(compositor_->IsInMenuMode());
  EXPECT_EQ(Open(), (std::vector<MenuPage*>{root_.Get(), child_.Get()}));
  compositor_->AddMenu(child_.Get(), nullptr, true);
  compositor_->AddMenu(other_.Get(), nullptr, false);
  EXPECT_EQ(Open(), (std::vector<MenuPage*>{root_.Get(), child_.Get()}));
  EXPECT_EQ(compositor_->GetMenuOwnerData(), owner.Get());
  EXPECT_EQ(Take(), Log{});
  compositor_->AddMenu(other_.Get(), nullptr, true);
  EXPECT_EQ(Take(), (Log{"C.close", "R.close"}));
  EXPECT_EQ(Open(), std::vector<MenuPage*>{other_.Get()});
  EXPECT_TRUE(compositor_->IsInMenuMode());
  EXPECT_EQ(compositor_->GetMenuOwnerData(), nullptr);
  compositor_->RemoveMenu(other_.Get());
  EXPECT_TRUE(Open().empty());
  EXPECT_FALSE(compositor_->IsInMenuMode());
}

TEST_F(MenuRouting, APressOutsideThePagesTellsTheRootAndReachesTheWindowOnlyWithPassThrough) {
  for (bool pass_through : {false, true}) {
    SCOPED_TRACE(pass_through);
    compositor_->ResetMouseOwnership();
    compositor_->AddMenu(child_.Get(), nullptr, false);
    root_->Set(false, false, pass_through);
    child_->Set(false, false, false);
    Route(QEL_MOUSE_PRESSED, 20, 20);
    Route(QEL_MOUSE_RELEASED, 20, 20);
    const Log expected = pass_through ? Log{"R.outside", "A.enter(10,10)", "A.down(10,10)", "A.up(10,10)",
                                            "A.click(10,10)"}
                                      : Log{"R.outside", "A.enter(10,10)", "A.up(10,10)"};
    EXPECT_EQ(Take(), expected);
    // Pages that are not open any more leave with the press.
    EXPECT_TRUE(Open().empty());
    EXPECT_FALSE(compositor_->IsInMenuMode());
  }
}

TEST_F(MenuRouting, APressInsideAPageKeepsOnlyOpenPagesUnlessThePageHoldsTheMenuOpen) {
  struct Case {
    bool stay_open, over_disabled_row;
    size_t pages_left;
  };
  for (const Case& c : {Case{false, false, 0}, Case{true, false, 2}, Case{false, true, 2}}) {
    SCOPED_TRACE(std::to_string(c.stay_open) + std::to_string(c.over_disabled_row));
    compositor_->ResetMouseOwnership();
    compositor_->AddMenu(child_.Get(), nullptr, false);
    root_->Set(c.stay_open, false, false);
    child_->Set(c.stay_open, c.over_disabled_row, false);
    Route(QEL_MOUSE_PRESSED, 260, 105);
    EXPECT_EQ(Take(), Log{"C.down(10,5)"});
    EXPECT_EQ(Open().size(), c.pages_left);
    // Holding the menu open lets the next press on a page through again.
    if (c.over_disabled_row) {
      Route(QEL_MOUSE_PRESSED, 210, 105);
      EXPECT_EQ(Take(), Log{"R.down(10,5)"});
    }
    compositor_->RemoveMenu(child_.Get());
    compositor_->RemoveMenu(root_.Get());
    compositor_->RemoveMenu(root_.Get());
    EXPECT_FALSE(compositor_->IsInMenuMode());
  }
}

TEST_F(MenuRouting, PagesDestroyedWhileOpenAreForgotten) {
  compositor_->AddMenu(child_.Get(), nullptr, false);
  root_ = nullptr;
  EXPECT_EQ(Open(), std::vector<MenuPage*>{child_.Get()});
  compositor_->AddMenu(other_.Get(), nullptr, false);
  EXPECT_EQ(Open(), std::vector<MenuPage*>{child_.Get()});
  child_ = nullptr;
  Route(QEL_MOUSE_PRESSED, 20, 20);
  EXPECT_EQ(Take(), (Log{"A.enter(10,10)", "A.down(10,10)"}));
  EXPECT_FALSE(compositor_->IsInMenuMode());
  // A page whose parent went away opens as a root.
  compositor_->AddMenu(other_.Get(), nullptr, false);
  EXPECT_EQ(Open(), std::vector<MenuPage*>{other_.Get()});
}

// Pages leave the list and come back (a menu opened again), are destroyed while not listed, and new pages
// take their place: each listing answers the live page, and a destroyed one is never answered.
TEST_F(MenuRouting, PagesListedAgainOrReplacedAfterTheyLeftTheListAreAnsweredWhileTheyLive) {
  ObjectRef<LoggedView> owner = Make(new LoggedView(&log_, "owner"));
  for (int round = 0; round < 3; ++round) {
    compositor_->AddMenu(other_.Get(), owner.Get(), true);
    EXPECT_EQ(Open(), std::vector<MenuPage*>{other_.Get()}) << round;
    EXPECT_EQ(compositor_->GetMenuOwnerData(), owner.Get()) << round;
    other_->Close();
    EXPECT_TRUE(Open().empty()) << round;
    // Out of menu mode the owner is not answered, though it lives.
    EXPECT_EQ(compositor_->GetMenuOwnerData(), nullptr) << round;
  }
  // A page destroyed after it left the list; a new page is listed in its place.
  other_ = nullptr;
  ObjectRef<TestPage> fresh = Make(new TestPage(&log_, "F", nullptr, 100));
  compositor_->AddMenu(fresh.Get(), nullptr, true);
  EXPECT_EQ(Open(), std::vector<MenuPage*>{fresh.Get()});
  EXPECT_EQ(compositor_->GetMenuOwnerData(), nullptr);
  // The chain of root and child, listed after the single page was closed, then both destroyed while listed.
  compositor_->AddMenu(child_.Get(), owner.Get(), true);
  EXPECT_EQ(Open(), (std::vector<MenuPage*>{root_.Get(), child_.Get()}));
  fresh = nullptr;
  child_ = nullptr;
  EXPECT_EQ(Open(), std::vector<MenuPage*>{root_.Get()});
  root_->Set(false, false, false);
  root_ = nullptr;
  EXPECT_TRUE(Open().empty());
  Route(QEL_MOUSE_PRESSED, 20, 20);
  EXPECT_FALSE(compositor_->IsInMenuMode());
  owner = nullptr;
  EXPECT_EQ(compositor_->GetMenuOwnerData(), nullptr);
}

TEST_F(MenuRouting, AListedPageStaysThroughPressesUntilItClosesAndEachPressAfterAReleaseIsRoutedAgain) {
  compositor_->AddMenu(other_.Get(), nullptr, true);
  EXPECT_TRUE(other_->IsStayOpen());
  // A press on the page that chooses nothing (a separator) keeps it listed.
  Route(QEL_MOUSE_PRESSED, 110, 105);
  Route(QEL_MOUSE_RELEASED, 110, 105);
  EXPECT_EQ(Open(), std::vector<MenuPage*>{other_.Get()});
  Take();
  // The next press, outside, reaches the page again.
  Route(QEL_MOUSE_PRESSED, 20, 20);
  EXPECT_EQ(Take(), Log{"O.outside"});
  other_->Close();
  EXPECT_EQ(Take(), Log{"O.close"});
  EXPECT_FALSE(other_->IsStayOpen());
  EXPECT_TRUE(Open().empty());
}

}  // namespace
}  // namespace qel
