// The menu bar in a real window driven through XTest: where pages open, choosing by dragging and by
// clicking, what keeps a page open and what closes it, switching between titles, the window losing the
// focus, the pixels of the hovered title and the lit row, and a bar destroyed with its page open.
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Qel/Areas/Frame.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/ActionItem.h"
#include "Qel/Controls/MenuBar.h"
#include "Qel/Controls/MenuPage.h"
#include "Qel/Controls/MenuPageDescriptor.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Views/BasicView.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "support/TestWindow.h"
#include "support/WindowThreadHarness.h"
#include "support/XTestInput.h"

#include <X11/Xlib.h>

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::WaitFor;
using test::WindowThreadHarness;
using MenuLog = std::vector<std::string>;

const char kBarWindowTitle[] = "menu bar";

class MenuBarWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_ = std::make_unique<WindowThreadHarness>(WindowThreadHarness::Options{
        .title = kBarWindowTitle, .width = 500, .height = 400, .before_loop = [this](WindowThread& thread) {
          auto* layout = new VLayout();
          thread.SetLayout(layout);
          bar_ = new MenuBar();
          layout->AppendView(bar_, 0, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
          layout->AppendView(new BasicView(), 1, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
          BuildMenus();
          thread.event_dispatched.connect([this](const Event& event) {
            if (event.type < dispatched_.size()) ++dispatched_[event.type];
          });
        }});
    ASSERT_TRUE(harness_->ok());
    ASSERT_TRUE(input_.ok());
    int width = 0, height = 0;
    ASSERT_TRUE(WaitFor([&] { return test::FindShownWindow(input_.display(), kBarWindowTitle, &x_, &y_, &width, &height); }));
    ASSERT_TRUE(WaitFor([&] { return harness_->thread()->GetPresentedFrameCount() > 0; }));
  }
  void TearDown() override {
    harness_.reset();
    test::KeepOpenGLDriverLoaded();
  }

  // File: Open, Locked (disabled), a separator, Save. View: 12 rows and 2 separators. Help: About.
  void BuildMenus() {
    file_ = ObjectRef<MenuPageDescriptor>::Adopt(new MenuPageDescriptor());
    for (const char* label : {"Open", "Locked"}) file_->AddAction(label, Command(label));
    file_->AddSeparator();
    file_->AddAction("Save", Command("Save"));
    file_->GetActionItemAt(1)->Disable();
    view_ = ObjectRef<MenuPageDescriptor>::Adopt(new MenuPageDescriptor());
    view_->SetWidth(150);
    for (int i = 0; i < 12; ++i) {
      view_->AddAction("Row " + std::to_string(i), Command("Row"));
      if (i == 3 || i == 11) view_->AddSeparator();
    }
    help_ = ObjectRef<MenuPageDescriptor>::Adopt(new MenuPageDescriptor());
    help_->AddAction("About", Command("About"));
    bar_->AddMenu("File", file_.Get());
    bar_->AddMenu("View", view_.Get());
    bar_->AddMenu("Help", help_.Get());
    // Refused: a descriptor that serves a title already, and none.
    bar_->AddMenu("Again", file_.Get());
    bar_->AddMenu("None", nullptr);
    for (size_t i = 0; i < bar_->GetTitleCount(); ++i) {
      bar_->GetTitle(i)->GetPage()->action_triggered.connect([this](MenuPage*, ActionItem* item) {
        log_.push_back("triggered " + item->GetLabel());
      });
    }
  }
  sigc::signal<void> Command(const std::string& label) {
    sigc::signal<void> command;
    command.connect([this, label] { log_.push_back(label); });
    return command;
  }

  template <class Action>
  void Do(uint32_t type, Action action) {
    const int before = dispatched_[type];
    action();
    ASSERT_TRUE(WaitFor([&] { return dispatched_[type] > before; }, 10000)) << type;
  }
  // A move to where the pointer is makes no event.
  void MoveTo(Point p) {
    if (p == last_) return;
    last_ = p;
    Do(QEL_MOUSE_MOVE, [&] { input_.MoveTo(x_ + p.x, y_ + p.y); });
  }
  // A second press soon after the first at the same place arrives as a double click.
  void Button(bool down) {
    if (!down) {
      Do(QEL_MOUSE_RELEASED, [&] { input_.Button(1, false); });
      return;
    }
    const int before = dispatched_[QEL_MOUSE_PRESSED] + dispatched_[QEL_MOUSE_DOUBLECLICK_EVENT];
    input_.Button(1, true);
    ASSERT_TRUE(WaitFor(
        [&] { return dispatched_[QEL_MOUSE_PRESSED] + dispatched_[QEL_MOUSE_DOUBLECLICK_EVENT] > before; }, 10000));
  }
  void ClickAt(Point p) {
    MoveTo(p);
    Button(true);
    Button(false);
  }
  // The middle of title i, and of row r of title i's page (separators counted by the page's layout).
  Point TitleCentre(size_t i) {
    Point p;
    EXPECT_TRUE(harness_->Call([&] {
      const Geometry g = bar_->GetTitle(i)->GetView()->GetAbsoluteGeometry();
      p = {g.x + g.width / 2, g.y + g.height / 2};
    }));
    return p;
  }
  Point RowPoint(size_t title, int32_t row, int32_t dx = 40) {
    Point p;
    EXPECT_TRUE(harness_->Call([&] {
      const Geometry g = bar_->GetTitle(title)->GetPage()->GetRow(row)->GetAbsoluteGeometry();
      p = {g.x + dx, g.y + g.height / 2};
    }));
    return p;
  }
  // Between the two rows around file's separator.
  Point FileSeparatorPoint() {
    const Point below = RowPoint(0, 2);
    return {below.x, below.y - 23 / 2 - 2};
  }
  struct State {
    bool open = false;
    int current = -1;
    std::vector<bool> frames_shown;
    size_t listed = 0;
  };
  State Read() {
    State s;
    EXPECT_TRUE(harness_->Call([&] {
      s.open = bar_->IsOpen();
      for (size_t i = 0; i < bar_->GetTitleCount(); ++i) {
        if (bar_->GetCurrentTitle() == bar_->GetTitle(i)) s.current = static_cast<int>(i);
        s.frames_shown.push_back(bar_->GetTitle(i)->GetFrame()->IsVisible());
      }
      s.listed = harness_->thread()->GetWindowCompositor()->GetOpenMenus().size();
    }));
    return s;
  }
  // Open with title i's page shown and listed, or closed with every frame hidden and nothing listed.
  void ExpectOpen(int title, const char* where) {
    const State s = Read();
    EXPECT_EQ(s.open, title >= 0) << where;
    if (title >= 0) {
      EXPECT_EQ(s.current, title) << where;
    }
    for (size_t i = 0; i < s.frames_shown.size(); ++i) {
      EXPECT_EQ(s.frames_shown[i], static_cast<int>(i) == title) << where << " frame " << i;
    }
    EXPECT_EQ(s.listed, title >= 0 ? 1u : 0u) << where;
  }
  MenuLog Take() {
    MenuLog log;
    EXPECT_TRUE(harness_->Call([&] { log = std::exchange(log_, {}); }));
    return log;
  }
  uint32_t Pixel(Point p) {
    EXPECT_TRUE(harness_->WaitForIdle(200));
    uint32_t rgb = 0;
    EXPECT_TRUE(test::ReadWindowPixel(input_.display(), kBarWindowTitle, p.x, p.y, &rgb));
    return rgb;
  }

  std::unique_ptr<WindowThreadHarness> harness_;
  test::XTestInput input_;
  int x_ = 0, y_ = 0;
  Point last_{-1, -1};
  MenuBar* bar_ = nullptr;
  ObjectRef<MenuPageDescriptor> file_, view_, help_;
  MenuLog log_;  // written on the window thread, read through Call
  std::array<std::atomic<int>, 64> dispatched_{};
};

TEST_F(MenuBarWindow, PagesOpenDirectlyBelowTheirTitle) {
  Geometry bar, file_title, view_title;
  ASSERT_TRUE(harness_->Call([&] {
    bar = bar_->GetAbsoluteGeometry();
    file_title = bar_->GetTitle(0)->GetView()->GetAbsoluteGeometry();
    view_title = bar_->GetTitle(1)->GetView()->GetAbsoluteGeometry();
  }));
  EXPECT_EQ(bar.height, 23);
  EXPECT_EQ(Read().frames_shown.size(), 3u);

  MoveTo(TitleCentre(0));
  Button(true);
  ExpectOpen(0, "pressed on File");
  Button(false);
  ExpectOpen(0, "released on File");
  MoveTo(TitleCentre(1));
  ExpectOpen(1, "moved onto View");
  struct Case {
    size_t title;
    Geometry title_geometry;
    Geometry frame;
  };
  const Case cases[] = {
      {0, file_title, {file_title.x, file_title.y + file_title.height, 120 + 33, 3 * 23 + 1 * 4}},
      // Twelve rows are cut at ten; both separators count.
      {1, view_title, {view_title.x, view_title.y + view_title.height, 150 + 33, 238}},
  };
  for (const Case& c : cases) {
    Geometry frame;
    ASSERT_TRUE(harness_->Call([&] { frame = bar_->GetTitle(c.title)->GetFrame()->GetGeometry(); }));
    EXPECT_EQ(frame, c.frame) << c.title;
  }
  MoveTo(TitleCentre(0));
  ExpectOpen(0, "back on File");
  EXPECT_EQ(Take(), MenuLog{});
}

TEST_F(MenuBarWindow, PressDragOntoARowAndRelease) {
  MoveTo(TitleCentre(0));
  Button(true);
  MoveTo(RowPoint(0, 1, 30));
  MoveTo(RowPoint(0, 0));
  EXPECT_EQ(Take(), MenuLog{});
  Button(false);
  // The command first, then the menu's user; the page is closed by then.
  EXPECT_EQ(Take(), (MenuLog{"Open", "triggered Open"}));
  ExpectOpen(-1, "after the choice");
  // A release with no page open does nothing.
  MoveTo(RowPoint(0, 0));
  Button(true);
  Button(false);
  EXPECT_EQ(Take(), MenuLog{});
}

TEST_F(MenuBarWindow, ClicksOpenRunAndCloseAndSomeReleasesKeepThePageOpen) {
  ClickAt(TitleCentre(0));
  ExpectOpen(0, "click on File");
  ClickAt(RowPoint(0, 2));
  EXPECT_EQ(Take(), (MenuLog{"Save", "triggered Save"}));
  ExpectOpen(-1, "after Save");

  ClickAt(TitleCentre(0));
  ClickAt(TitleCentre(0));
  ExpectOpen(-1, "second click on the title");

  for (bool drag : {true, false}) {
    for (int target = 0; target < 2; ++target) {
      const char* name = target == 0 ? "disabled row" : "separator";
      MoveTo(TitleCentre(0));
      Button(true);
      if (!drag) Button(false);
      MoveTo(target == 0 ? RowPoint(0, 1) : FileSeparatorPoint());
      if (!drag) Button(true);
      Button(false);
      ExpectOpen(0, name);
      EXPECT_EQ(Take(), MenuLog{}) << name;
      // A press outside every page still closes it.
      ClickAt({400, 300});
      ExpectOpen(-1, name);
    }
  }
  // Moving onto another title switches pages and back.
  ClickAt(TitleCentre(2));
  MoveTo(TitleCentre(0));
  ExpectOpen(0, "switched to File");
  MoveTo(TitleCentre(2));
  ExpectOpen(2, "switched back to Help");
  ClickAt(RowPoint(2, 0));
  EXPECT_EQ(Take(), (MenuLog{"About", "triggered About"}));
}

// The press that opened a page, released neither on a page nor on a title, closes the menu; released on the
// title it switched to, it keeps that title's page open.
TEST_F(MenuBarWindow, TheOpeningPressReleasedOffThePagesAndTitlesClosesTheMenu) {
  MoveTo(TitleCentre(0));
  Button(true);
  MoveTo(RowPoint(0, 0));
  MoveTo({400, 300});
  Button(false);
  EXPECT_EQ(Take(), MenuLog{});
  ExpectOpen(-1, "released outside");

  MoveTo(TitleCentre(0));
  Button(true);
  MoveTo(TitleCentre(2));
  Button(false);
  ExpectOpen(2, "released on Help");
  ClickAt({400, 300});
  ExpectOpen(-1, "pressed outside");
  EXPECT_EQ(Take(), MenuLog{});
}

// The bar's own drag (heard while it holds the pointer) switches pages only while the opening press is held.
TEST_F(MenuBarWindow, ADragOverTheBarSwitchesPagesOnlyWhileTheOpeningPressIsHeld) {
  const auto drag_over = [&](size_t title) {
    ASSERT_TRUE(harness_->Call([&] {
      const Geometry g = bar_->GetTitle(title)->GetView()->GetGeometryInAncestor(bar_);
      bar_->EmitMouseDrag(g.x + 2, g.y + 2, 0, 0, 1, 0);
      // Off every title nothing changes.
      bar_->EmitMouseDrag(-5, -5, 0, 0, 1, 0);
    }));
  };
  ClickAt(TitleCentre(0));
  drag_over(1);
  ExpectOpen(0, "clicked open, then a drag");
  ClickAt(TitleCentre(0));
  ExpectOpen(-1, "closed");
  MoveTo(TitleCentre(0));
  Button(true);
  drag_over(1);
  ExpectOpen(1, "a drag while the press is held");
  drag_over(1);
  ExpectOpen(1, "a drag over the open title");
  Button(false);
}

TEST_F(MenuBarWindow, AfterCrossingADisabledRowAnEnabledRowStillRuns) {
  ClickAt(TitleCentre(0));
  MoveTo(RowPoint(0, 1));
  bool over_disabled = false;
  ASSERT_TRUE(harness_->Call([&] { over_disabled = bar_->GetTitle(0)->GetPage()->IsOverDisabledRow(); }));
  EXPECT_TRUE(over_disabled);
  MoveTo(RowPoint(0, 0));
  ASSERT_TRUE(harness_->Call([&] { over_disabled = bar_->GetTitle(0)->GetPage()->IsOverDisabledRow(); }));
  EXPECT_FALSE(over_disabled);
  Button(true);
  Button(false);
  EXPECT_EQ(Take(), (MenuLog{"Open", "triggered Open"}));
  ExpectOpen(-1, "after Open");
}

TEST_F(MenuBarWindow, AnotherWindowTakingTheFocusClosesTheMenu) {
  Display* display = input_.display();
  const ::Window ours = test::FindWindowByTitle(display, kBarWindowTitle);
  ASSERT_NE(ours, 0u);
  XSetInputFocus(display, ours, RevertToParent, CurrentTime);
  XSync(display, False);
  EXPECT_TRUE(harness_->WaitForIdle(200));
  ClickAt(TitleCentre(1));
  ExpectOpen(1, "opened");
  const ::Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 600, 0, 50, 50, 0, 0, 0);
  XMapWindow(display, other);
  XSync(display, False);
  ASSERT_TRUE(WaitFor([&] {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, other, &attributes) && attributes.map_state == IsViewable;
  }));
  Do(QEL_WINDOW_EXIT_FOCUS, [&] {
    XSetInputFocus(display, other, RevertToParent, CurrentTime);
    XSync(display, False);
  });
  ExpectOpen(-1, "focus lost");
  XDestroyWindow(display, other);
  XSync(display, False);
}

TEST_F(MenuBarWindow, HoveredTitleAndLitRowPixels) {
  Geometry help;
  ASSERT_TRUE(harness_->Call([&] { help = bar_->GetTitle(2)->GetView()->GetAbsoluteGeometry(); }));
  const Point help_corner{help.x + 1, help.y + 1};
  const uint32_t before = Pixel(help_corner);
  MoveTo(TitleCentre(2));
  EXPECT_EQ(Pixel(help_corner), 0x111111u);
  EXPECT_NE(before, 0x111111u);

  ClickAt(TitleCentre(0));
  // Right of the label, inside the row: the light blended over the page's background.
  Geometry row;
  ASSERT_TRUE(harness_->Call([&] { row = bar_->GetTitle(0)->GetPage()->GetRow(0)->GetAbsoluteGeometry(); }));
  const Point lit{row.x + row.width - 3, row.y + row.height / 2};
  MoveTo(lit);
  // The light (0xC5CB3A00) over the page's background, as the frame's texture composites it: its orange
  // tone, far from both the background and the opaque light.
  const uint32_t got = Pixel(lit);
  const int r = static_cast<int>(got >> 16), g = static_cast<int>((got >> 8) & 0xFF), b = static_cast<int>(got & 0xFF);
  EXPECT_GT(r, 0x90) << std::hex << got;
  // Once: 0.77 x 0xCB + 0.23 x 0x28; a row drawn twice in one frame blends to about 0xC2.
  EXPECT_NEAR(r, 0xA5, 6) << std::hex << got;
  EXPECT_NEAR(g, 0x38, 8) << std::hex << got;
  EXPECT_LT(b, 0x10) << std::hex << got;
  EXPECT_NE(got, 0xCB3A00u);
  // The unlit row below shows the page's background.
  const Geometry save = [&] {
    Geometry g;
    EXPECT_TRUE(harness_->Call([&] { g = bar_->GetTitle(0)->GetPage()->GetRow(2)->GetAbsoluteGeometry(); }));
    return g;
  }();
  EXPECT_EQ(Pixel({save.x + save.width - 3, save.y + save.height / 2}), 0x282828u);
}

// A title and a row of 10,000 characters (after a byte that is not UTF-8) and a page of 1,000 rows: the
// title and the row are cut at their widths, the frame at ten rows, and the page still opens and runs.
TEST_F(MenuBarWindow, AThousandRowsAndLabelsOfTenThousandCharactersOpenThroughTheBar) {
  const std::string long_label = "\xff" + std::string(10000, 'W');
  ObjectRef<MenuPageDescriptor> big;
  ASSERT_TRUE(harness_->Call([&] {
    big = ObjectRef<MenuPageDescriptor>::Adopt(new MenuPageDescriptor());
    big->AddAction(long_label, Command("long"));
    for (int i = 1; i < 1000; ++i) big->AddAction("Item " + std::to_string(i), Command("Item " + std::to_string(i)));
    bar_->AddMenu(long_label, big.Get());
    bar_->GetTitle(3)->GetPage()->action_triggered.connect([this](MenuPage*, ActionItem* item) {
      log_.push_back("triggered " + item->GetLabel().substr(0, 3));
    });
  }));
  Geometry bar, title;
  int32_t rows = 0, label_width = 0;
  ASSERT_TRUE(harness_->Call([&] {
    bar = bar_->GetAbsoluteGeometry();
    title = bar_->GetTitle(3)->GetView()->GetAbsoluteGeometry();
    rows = bar_->GetTitle(3)->GetPage()->GetRowCount();
    label_width = bar_->GetTitle(3)->GetPage()->GetRow(0)->GetLabelTexture()->GetWidth();
  }));
  EXPECT_EQ(bar.height, 23);
  EXPECT_EQ(rows, 1000);
  // Labels are cut at 120 pixels (the block may add one), the title view is 10 wider.
  EXPECT_LE(title.width, 120 + 1 + 10);
  EXPECT_GT(title.width, 10);
  EXPECT_LE(title.x + title.width, 500);
  EXPECT_LE(label_width, 120 + 1);

  ClickAt(TitleCentre(3));
  ExpectOpen(3, "opened the long menu");
  Geometry frame;
  ASSERT_TRUE(harness_->Call([&] { frame = bar_->GetTitle(3)->GetFrame()->GetGeometry(); }));
  EXPECT_EQ(frame, (Geometry{title.x, title.y + title.height, 120 + 33, 10 * 23}));
  ClickAt(RowPoint(3, 0));
  EXPECT_EQ(Take(), (MenuLog{"long", "triggered \xffWW"}));
  ExpectOpen(-1, "after the long row");
  ClickAt(TitleCentre(3));
  ClickAt(RowPoint(3, 9));
  EXPECT_EQ(Take(), (MenuLog{"Item 9", "triggered Ite"}));
  // Rows below the frame's cut are not reached: the click lands outside every page and closes the menu.
  ClickAt(TitleCentre(3));
  ClickAt({frame.x + 40, frame.y + frame.height + 10});
  EXPECT_EQ(Take(), MenuLog{});
  ExpectOpen(-1, "a click below the cut frame");
  ASSERT_TRUE(harness_->Call([&] { big = nullptr; }));
}

// Titles whose pages are not built yet: a page is built when its menu first opens, shows a row label set
// before that and looks as the page of a twin title built beforehand; its rows run and close the menu.
TEST_F(MenuBarWindow, APageBuiltWhenItsMenuFirstOpensShowsAsOneBuiltBefore) {
  std::array<ObjectRef<MenuPageDescriptor>, 2> twins;
  ASSERT_TRUE(harness_->Call([&] {
    for (ObjectRef<MenuPageDescriptor>& twin : twins) {
      twin = ObjectRef<MenuPageDescriptor>::Adopt(new MenuPageDescriptor());
      twin->SetWidth(140);
      for (const char* label : {"First", "Second"}) twin->AddAction(label, Command(label));
      twin->AddSeparator();
      twin->AddAction("Third", Command("Third"));
      twin->GetActionItemAt(1)->Disable();
    }
    bar_->AddMenu("Built", twins[0].Get());
    bar_->AddMenu("Later", twins[1].Get());
    bar_->GetTitle(3)->GetPage();
    for (ObjectRef<MenuPageDescriptor>& twin : twins) twin->GetActionItemAt(0)->SetLabel("Relabelled first");
  }));
  ASSERT_TRUE(harness_->WaitForIdle(200));
  std::array<bool, 2> built{};
  ASSERT_TRUE(harness_->Call([&] {
    for (size_t i = 0; i < 2; ++i) built[i] = bar_->GetTitle(3 + i)->HasPage();
  }));
  EXPECT_EQ(built, (std::array<bool, 2>{true, false}));

  std::array<std::vector<uint32_t>, 2> pages;
  for (size_t i = 0; i < 2; ++i) {
    ClickAt(TitleCentre(3 + i));
    ExpectOpen(static_cast<int>(3 + i), "opened");
    Geometry frame;
    ASSERT_TRUE(harness_->Call([&] { frame = bar_->GetTitle(3 + i)->GetFrame()->GetGeometry(); }));
    ASSERT_TRUE(harness_->WaitForIdle(200));
    pages[i] = test::ReadWindowPixels(input_.display(), kBarWindowTitle, frame.x, frame.y, frame.width, frame.height);
    ClickAt(TitleCentre(3 + i));
    ExpectOpen(-1, "closed again");
  }
  ASSERT_FALSE(pages[1].empty());
  EXPECT_EQ(pages[0], pages[1]);

  ClickAt(TitleCentre(4));
  ClickAt(RowPoint(4, 0));
  EXPECT_EQ(Take(), MenuLog{"First"});
  ExpectOpen(-1, "after a row of the page built on opening");
  ASSERT_TRUE(harness_->Call([&] {
    for (ObjectRef<MenuPageDescriptor>& twin : twins) twin = nullptr;
  }));
}

TEST_F(MenuBarWindow, DestroyingTheBarWithItsPageOpenLeavesNothingListed) {
  ClickAt(TitleCentre(0));
  ExpectOpen(0, "opened");
  size_t listed = 1;
  ASSERT_TRUE(harness_->Call([&] {
    WindowThread* thread = harness_->thread();
    static_cast<Layout*>(thread->GetMainLayout())->RemoveChild(bar_);
    bar_ = nullptr;
    listed = thread->GetWindowCompositor()->GetOpenMenus().size();
  }));
  EXPECT_EQ(listed, 0u);
  // The descriptors outlive the bar; their items still relabel and run.
  ASSERT_TRUE(harness_->Call([&] {
    file_->GetActionItemAt(0)->SetLabel("Open again");
    file_->GetActionItemAt(0)->Activate();
  }));
  EXPECT_EQ(Take(), MenuLog{"Open"});
  ClickAt({100, 100});
  ClickAt({20, 10});
}

}  // namespace
}  // namespace qel
