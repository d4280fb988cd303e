// The tab view on a window thread whose timers run on a clock the test moves: adding, selecting and hiding
// tabs with their signals, the labels it makes, the layout it gives its content, the strip's scrolling by
// the arrows, and what it hands back when it goes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Tabs/TabView.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextEngine.h"
#include "support/FakeClockWindow.h"

namespace qel {
namespace {

// Content that takes the input over its whole rectangle.
class TabContentView : public View {
 public:
  void Draw(GraphicsEngine&, bool) override {}
};

class TabViewTest : public test::FakeClockWindow {
 protected:
  void SetUp() override {
    test::FakeClockWindow::SetUp();
    tabs_ = ObjectRef<TabView>::Adopt(new TabView());
    tabs_->tab_changed.connect([this](TabView* sender) {
      EXPECT_EQ(sender, tabs_.Get());
      ++changed_;
    });
    tabs_->tab_index_changed.connect([this](int index) { indices_.push_back(index); });
  }
  void TearDown() override {
    tabs_ = nullptr;
    contents_.clear();
    test::FakeClockWindow::TearDown();
  }
  // Adds tabs with these names, each with a content layout of its own that the test keeps too.
  void AddTabs(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      contents_.push_back(ObjectRef<VLayout>::Adopt(new VLayout()));
      EXPECT_EQ(tabs_->AddTab(name, contents_.back().Get()), static_cast<int32_t>(contents_.size()) - 1);
    }
  }
  void LayOut(int32_t width, int32_t height) {
    tabs_->SetGeometry(0, 0, width, height);
    thread_->RelayoutArea(tabs_.Get(), false);
    tabs_->PositionContent(0, 0);
  }
  void Press(View* view) { view->EmitMouseDown(1, 1, 1, 0); }
  void Release(View* view) { view->EmitMouseUp(1, 1, 1, 0); }

  ObjectRef<TabView> tabs_;
  std::vector<ObjectRef<VLayout>> contents_;
  int changed_ = 0;
  std::vector<int> indices_;
};

TEST_F(TabViewTest, AddingTabs) {
  EXPECT_EQ(tabs_->GetCurrentTabIndex(), 0);
  EXPECT_TRUE(tabs_->IsActiveTab(0));
  EXPECT_FALSE(tabs_->IsActiveTab(-1));
  EXPECT_EQ(tabs_->GetContentLayout(), nullptr);

  AddTabs({"Histogram", "Exposure", "Color"});
  EXPECT_EQ(changed_, 0);
  EXPECT_EQ(tabs_->GetCurrentTabIndex(), 0);
  EXPECT_EQ(tabs_->GetContentLayout(), contents_[0].Get());
  EXPECT_TRUE(tabs_->IsActiveTab(0));
  EXPECT_FALSE(tabs_->IsActiveTab(1));

  // Refused: null, and a layout that a tab already holds.
  EXPECT_EQ(tabs_->AddTab("Null", nullptr), -1);
  EXPECT_EQ(tabs_->AddTab("Again", contents_[1].Get()), -1);
  EXPECT_EQ(tabs_->GetTabCount(), 3u);

  // Each label shows its name and is as wide as its text plus the extra width, at the label height.
  for (int32_t i = 0; i < 3; ++i) {
    const TabView::Tab* tab = tabs_->GetTab(i);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->index, i);
    EXPECT_TRUE(tab->visible);
    EXPECT_EQ(tab->label->GetText(), tab->name);
    const int32_t text_width = tab->label->GetTextEngine()->GetTextWidth();
    EXPECT_GT(text_width, 20) << tab->name;
    EXPECT_EQ(tab->label->GetWidth(), text_width + 6) << tab->name;
    EXPECT_EQ(tab->label->GetHeight(), 36) << tab->name;
    EXPECT_EQ(tab->label->GetParent(), tabs_->GetTabStrip());
    EXPECT_EQ(tab->label->GetTextEngine()->GetClearColor(), Color(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(tab->label->GetTextEngine()->GetBackgroundColor(), Color(0.0f, 0.0f, 0.0f, 0.0f));
  }
  EXPECT_EQ(tabs_->GetTab(3), nullptr);
  EXPECT_EQ(tabs_->GetTab(-1), nullptr);
}

TEST_F(TabViewTest, SelectingTabs) {
  tabs_->SelectTab(0);  // no tabs yet: nothing
  EXPECT_EQ(changed_, 0);
  AddTabs({"A", "B", "C"});

  struct Case {
    const char* name;
    int32_t asked;
    int32_t selected;
  };
  const Case cases[] = {{"middle", 1, 1}, {"past the end", 5, 2}, {"first", 0, 0}};
  for (const Case& c : cases) {
    changed_ = 0;
    indices_.clear();
    tabs_->SelectTab(c.asked);
    EXPECT_EQ(tabs_->GetCurrentTabIndex(), c.selected) << c.name;
    EXPECT_EQ(tabs_->GetContentLayout(), contents_[static_cast<size_t>(c.selected)].Get()) << c.name;
    EXPECT_EQ(changed_, 1) << c.name;
    EXPECT_EQ(indices_, std::vector<int>{c.selected}) << c.name;
  }
  changed_ = 0;
  tabs_->SelectTab(-1);
  EXPECT_EQ(changed_, 0);
  EXPECT_EQ(tabs_->GetCurrentTabIndex(), 0);

  // A press on a label selects its tab.
  indices_.clear();
  Press(tabs_->GetTab(2)->label);
  EXPECT_EQ(tabs_->GetCurrentTabIndex(), 2);
  EXPECT_EQ(indices_, std::vector<int>{2});
  EXPECT_EQ(tabs_->GetContentLayout(), contents_[2].Get());
  // The content that left is detached but still alive, held by its tab.
  EXPECT_EQ(contents_[0]->GetParent(), nullptr);
}

TEST_F(TabViewTest, HidingTabs) {
  struct Case {
    const char* name;
    int32_t count;
    std::vector<int32_t> hidden_before;
    int32_t selected;
    int32_t hide;
    int32_t selected_after;
    bool hidden;
  };
  const Case cases[] = {
      {"selected middle goes to the one before", 5, {}, 2, 2, 1, true},
      {"selected first goes to the last", 5, {}, 0, 0, 4, true},
      {"skips hidden tabs before", 5, {1}, 2, 2, 0, true},
      {"skips hidden tabs after", 5, {4, 3}, 0, 0, 2, true},
      {"only visible tab stays", 3, {1, 2}, 0, 0, 0, false},
      {"single tab stays", 1, {}, 0, 0, 0, false},
      {"another tab leaves the selection", 3, {}, 1, 2, 1, true},
      {"negative index ignored", 3, {}, 1, -1, 1, false},
      {"index past the end ignored", 3, {}, 1, 3, 1, false},
  };
  for (const Case& c : cases) {
    tabs_ = ObjectRef<TabView>::Adopt(new TabView());
    contents_.clear();
    std::vector<std::string> names;
    for (int32_t i = 0; i < c.count; ++i) names.push_back("Tab " + std::to_string(i));
    AddTabs(names);
    for (int32_t index : c.hidden_before) tabs_->HideTab(index);
    tabs_->SelectTab(c.selected);
    tabs_->HideTab(c.hide);
    EXPECT_EQ(tabs_->GetCurrentTabIndex(), c.selected_after) << c.name;
    if (c.hide >= 0 && c.hide < c.count) {
      const TabView::Tab* tab = tabs_->GetTab(c.hide);
      EXPECT_EQ(tab->visible, !c.hidden) << c.name;
      EXPECT_EQ(tab->label->IsVisible(), !c.hidden) << c.name;
    }
    EXPECT_EQ(tabs_->GetTabCount(), static_cast<size_t>(c.count)) << c.name;
  }
}

TEST_F(TabViewTest, ContentGetsTheRoomBelowTheStrip) {
  AddTabs({"One", "Two"});
  auto* inside = new TabContentView();
  contents_[0]->AppendView(inside, 1);
  LayOut(300, 200);
  EXPECT_EQ(contents_[0]->GetGeometry(), (Geometry{0, 32, 300, 168}));
  EXPECT_EQ(tabs_->GetWidth(), 300);
  EXPECT_EQ(tabs_->GetHeight(), 200);
  EXPECT_EQ(tabs_->GetPreviousArrow()->GetWidth(), 12);
  EXPECT_EQ(tabs_->GetPreviousArrow()->GetHeight(), 20);

  // Hit tests: the arrows first, then the labels, the content, and the tab view.
  const Geometry label = tabs_->GetTab(1)->label->GetAbsoluteGeometry();
  EXPECT_EQ(tabs_->FindInputAreaAt({label.x + 2, label.y + 18}, 0), tabs_->GetTab(1)->label);
  const Geometry next = tabs_->GetNextArrow()->GetAbsoluteGeometry();
  EXPECT_EQ(tabs_->FindInputAreaAt({next.x + 1, next.y + 1}, 0), tabs_->GetNextArrow());
  EXPECT_EQ(tabs_->FindInputAreaAt({150, 100}, 0), inside);
  EXPECT_EQ(tabs_->FindInputAreaAt({150, 10}, 0), tabs_.Get());
  EXPECT_EQ(tabs_->FindInputAreaAt({500, 100}, 0), nullptr);
  tabs_->HideTab(1);
  EXPECT_NE(tabs_->FindInputAreaAt({label.x + 2, label.y + 18}, 0), tabs_->GetTab(1)->label);
}

TEST_F(TabViewTest, ArrowsScrollTheStripWithinItsRoom) {
  AddTabs({"Histogram", "Exposure", "Color grading", "Tone mapping", "Channels"});
  LayOut(200, 150);
  const int32_t strip_width = tabs_->GetTabStrip()->GetWidth();
  const int32_t room = 200 - 2 * 12;
  ASSERT_GT(strip_width, room);
  const int32_t lowest = room - strip_width;
  EXPECT_EQ(tabs_->GetStripOffset(), 0);

  // Held: 10 pixels at the press and 10 more at every tick of the repeat timer, until the end meets the arrows.
  Press(tabs_->GetNextArrow());
  EXPECT_EQ(tabs_->GetStripOffset(), -10);
  EXPECT_EQ(tabs_->GetTabStrip()->GetX(), -10);
  RunAt(10);
  EXPECT_EQ(tabs_->GetStripOffset(), -20);
  RunAt(20);
  EXPECT_EQ(tabs_->GetStripOffset(), -30);
  RunEvery(10, 20 + 10 * 200);
  EXPECT_EQ(tabs_->GetStripOffset(), lowest);
  Release(tabs_->GetNextArrow());
  RunEvery(10, now_ + 100);
  EXPECT_EQ(tabs_->GetStripOffset(), lowest);

  // The previous arrow brings it back, and a release stops it.
  Press(tabs_->GetPreviousArrow());
  EXPECT_EQ(tabs_->GetStripOffset(), lowest + 10);
  RunAt(now_ + 10);
  EXPECT_EQ(tabs_->GetStripOffset(), lowest + 20);
  Release(tabs_->GetPreviousArrow());
  RunEvery(10, now_ + 100);
  EXPECT_EQ(tabs_->GetStripOffset(), lowest + 20);
  EXPECT_EQ(GetCurrentTimerHandler()->GetTimerCount(), 0u);

  // At the start the previous arrow leaves the offset at 0.
  tabs_->ScrollTabs(10000);
  EXPECT_EQ(tabs_->GetStripOffset(), 0);
  Press(tabs_->GetPreviousArrow());
  RunEvery(10, now_ + 50);
  Release(tabs_->GetPreviousArrow());
  EXPECT_EQ(tabs_->GetStripOffset(), 0);
  EXPECT_EQ(tabs_->GetTabStrip()->GetX(), 0);
}

TEST_F(TabViewTest, NarrowStripStaysAtTheStart) {
  AddTabs({"A", "B"});
  LayOut(400, 150);
  ASSERT_LT(tabs_->GetTabStrip()->GetWidth(), 400 - 24);
  for (int32_t delta : {-10, -1000, 10, 0}) {
    tabs_->ScrollTabs(delta);
    EXPECT_EQ(tabs_->GetStripOffset(), 0) << delta;
    EXPECT_EQ(tabs_->GetTabStrip()->GetX(), 0) << delta;
  }
}

TEST_F(TabViewTest, DestroyingHandsContentsAndLabelsBack) {
  AddTabs({"One", "Two"});
  StaticTextLine* label = tabs_->GetTab(0)->label;
  label->AddReference();
  ASSERT_EQ(contents_[0]->GetParent(), tabs_.Get());
  tabs_ = nullptr;
  EXPECT_EQ(contents_[0]->GetParent(), nullptr);
  EXPECT_EQ(contents_[0]->GetReferenceCount(), 1);
  EXPECT_EQ(contents_[1]->GetReferenceCount(), 1);
  EXPECT_EQ(label->GetParent(), nullptr);
  EXPECT_EQ(label->GetReferenceCount(), 1);
  label->RemoveReference();
}

}  // namespace
}  // namespace qel
