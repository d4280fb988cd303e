// The tools window on a plain canvas in a window whose loop never runs: nothing before Create, the panel it
// builds once (size, colour, tab view, fixed), tab operations passed on with negative indices ignored, a
// panel that stays where it is when dragged, and one kept inside the canvas as it changes size.
#include <gtest/gtest.h>

#include <sigc++/adaptors/bind.h>

#include "Panels/ToolsWindow.h"
#include "Qel/Areas/AreaFixtures.h"
#include "Qel/Controls/ControlWindowFixture.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Painter/PaintLayer.h"
#include "Qel/Tabs/TabView.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/TextureViews/CanvasView.h"
#include "Qel/TextureViews/MovableView.h"
#include "Qel/Views/BasicView.h"

namespace qel {
namespace {

using dravolith::ToolsWindow;

class ToolsWindowTest : public test::ControlWindow {
 protected:
  void SetUp() override {
    test::ControlWindow::SetUp();
    saved_panel_ = ThemeColors::panel_background;
    saved_tools_ = ThemeColors::tools_window_background;
    canvas_ = test::Make(new CanvasView(__FILE__, __LINE__));
    canvas_->SetGeometry(0, 0, 800, 600);
    tools_ = std::make_unique<ToolsWindow>(canvas_.Get());
  }
  void TearDown() override {
    tools_.reset();
    canvas_ = nullptr;
    ThemeColors::panel_background = saved_panel_;
    ThemeColors::tools_window_background = saved_tools_;
    test::ControlWindow::TearDown();
  }
  Color PanelColour() const {
    const auto* layer = dynamic_cast<const ColorLayer*>(tools_->GetView()->GetPaintLayer());
    return layer ? layer->GetColor() : Color(0u);
  }

  Color saved_panel_, saved_tools_;
  ObjectRef<CanvasView> canvas_;
  std::unique_ptr<ToolsWindow> tools_;
};

TEST_F(ToolsWindowTest, NothingBeforeCreate) {
  EXPECT_EQ(tools_->GetView(), nullptr);
  EXPECT_FALSE(tools_->IsFixed());
  auto content = test::Make(new VLayout());
  EXPECT_EQ(tools_->AddTab("Image", content.Get()), -1);
  EXPECT_FALSE(tools_->IsActiveTab(0));
  tools_->HideTab(0);
  tools_->ResetBackground();
  EXPECT_TRUE(canvas_->GetChildren().empty());
}

TEST_F(ToolsWindowTest, CreateBuildsThePanelOnce) {
  // The panel takes the theme's row 3 through the derived panel colours.
  *ThemeColorRow(3) = Color(0xff123456u);
  DerivePanelColors();
  tools_->Create();
  MovableView* view = tools_->GetView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetGeometry(), (Geometry{0, 0, 432, 900}));
  EXPECT_EQ(view->GetMinimumHeight(), 300);
  EXPECT_TRUE(view->RendersToTexture());
  EXPECT_TRUE(tools_->IsFixed());
  EXPECT_EQ(canvas_->GetChildren(), std::vector<MovableView*>{view});
  EXPECT_EQ(PanelColour(), Color(0xff123456u));
  // The tab view fills the panel's layout.
  ASSERT_NE(tools_->GetTabView(), nullptr);
  ASSERT_NE(view->GetLayout(), nullptr);
  EXPECT_EQ(tools_->GetTabView()->GetParent(), view->GetLayout());

  tools_->Create();
  EXPECT_EQ(tools_->GetView(), view);
  EXPECT_EQ(canvas_->GetChildren().size(), 1u);

  // A theme change reaches the panel when the canvas asks for a new background.
  *ThemeColorRow(3) = Color(0xff654321u);
  DerivePanelColors();
  EXPECT_EQ(PanelColour(), Color(0xff123456u));
  tools_->ResetBackground();
  EXPECT_EQ(PanelColour(), Color(0xff654321u));
}

TEST_F(ToolsWindowTest, Tabs) {
  tools_->Create();
  auto image = test::Make(new VLayout());
  auto compositor = test::Make(new VLayout());
  EXPECT_EQ(tools_->AddTab("Image", image.Get()), 0);
  EXPECT_EQ(tools_->AddTab("Compositor", compositor.Get()), 1);
  EXPECT_EQ(tools_->AddTab("Again", image.Get()), -1);
  EXPECT_EQ(tools_->AddTab("Null", nullptr), -1);
  TabView* tabs = tools_->GetTabView();
  EXPECT_EQ(tabs->GetTabCount(), 2u);
  EXPECT_TRUE(tools_->IsActiveTab(0));
  EXPECT_FALSE(tools_->IsActiveTab(1));
  EXPECT_FALSE(tools_->IsActiveTab(-1));
  EXPECT_FALSE(tools_->IsActiveTab(2));

  // -1 changes nothing.
  tools_->HideTab(-1);
  EXPECT_TRUE(tabs->GetTab(0)->visible);
  EXPECT_TRUE(tabs->GetTab(1)->visible);
  EXPECT_EQ(tabs->GetCurrentTabIndex(), 0);
  // The canvas hides the compositor's tab at once: "Image" alone stays.
  tools_->HideTab(1);
  EXPECT_FALSE(tabs->GetTab(1)->visible);
  EXPECT_FALSE(tabs->GetTab(1)->label->IsVisible());
  EXPECT_TRUE(tools_->IsActiveTab(0));
  // The last visible tab stays.
  tools_->HideTab(0);
  EXPECT_TRUE(tabs->GetTab(0)->visible);
  tools_->HideTab(7);
  EXPECT_TRUE(tools_->IsActiveTab(0));
}

TEST_F(ToolsWindowTest, DraggingThePanelLeavesItInPlace) {
  tools_->Create();
  MovableView* view = tools_->GetView();
  view->SetGeometry(40, 30, 432, 900);
  // A panel that is not fixed, hosted the same way, moves with the same drag.
  auto loose = test::Make(new MovableView(__FILE__, __LINE__));
  canvas_->AddMovableView(loose.Get());
  loose->mouse_down.connect(sigc::bind(sigc::mem_fun(*canvas_, &CanvasView::OnChildMouseDown), loose.Get()));
  loose->mouse_drag.connect(sigc::bind(sigc::mem_fun(*canvas_, &CanvasView::OnChildMouseDrag), loose.Get()));
  loose->SetGeometry(40, 30, 100, 100);
  for (MovableView* panel : {view, static_cast<MovableView*>(loose.Get())}) {
    panel->EmitMouseDown(10, 10, 1, 0);
    panel->EmitMouseDrag(60, 50, 50, 40, 1, 0);
    panel->EmitMouseUp(60, 50, 1, 0);
  }
  EXPECT_EQ(view->GetGeometry(), (Geometry{40, 30, 432, 900}));
  EXPECT_EQ(loose->GetGeometry(), (Geometry{90, 70, 100, 100}));
}

struct CanvasFitCase {
  Geometry before;  // the panel's place and size before the canvas changes
  int32_t canvas_width, canvas_height;
  Geometry after;
};

TEST_F(ToolsWindowTest, ThePanelFitsIntoTheCanvasAndGrowsBackNoLargerThanBuilt) {
  const CanvasFitCase cases[] = {
      {{0, 0, 432, 900}, 800, 600, {0, 0, 432, 600}},
      {{0, 0, 432, 600}, 1600, 1200, {0, 0, 432, 900}},
      {{0, 0, 432, 900}, 300, 1000, {0, 0, 300, 900}},
      {{0, 0, 432, 900}, 432, 900, {0, 0, 432, 900}},
      // A panel beyond the right and bottom edges comes back inside.
      {{500, 400, 432, 900}, 600, 500, {168, 0, 432, 500}},
      {{500, 400, 200, 300}, 1000, 1000, {500, 100, 432, 900}},
      // The minimum height holds on a canvas shorter than it.
      {{0, 0, 432, 900}, 800, 120, {0, 0, 432, ToolsWindow::kMinimumHeight}},
      {{0, 0, 432, 900}, 0, 0, {0, 0, 1, ToolsWindow::kMinimumHeight}},  // and the view's 1 x 1
  };
  tools_->Create();
  MovableView* view = tools_->GetView();
  for (const CanvasFitCase& c : cases) {
    view->SetGeometry(c.before.x, c.before.y, c.before.width, c.before.height);
    tools_->FitIntoCanvas(c.canvas_width, c.canvas_height);
    EXPECT_EQ(view->GetGeometry(), c.after) << c.canvas_width << " x " << c.canvas_height;
  }
}

TEST_F(ToolsWindowTest, ACanvasResizeFitsThePanelAndItsContent) {
  tools_->Create();
  MovableView* view = tools_->GetView();
  canvas_->SetGeometry(0, 0, 640, 480);
  EXPECT_EQ(view->GetGeometry(), (Geometry{0, 0, 432, 480}));
  EXPECT_EQ(tools_->GetTabView()->GetHeight(), 480) << "the tabs are laid out in the smaller panel";
  canvas_->SetGeometry(0, 0, 1280, 1024);
  EXPECT_EQ(view->GetGeometry(), (Geometry{0, 0, 432, 900}));
  EXPECT_EQ(tools_->GetTabView()->GetHeight(), 900);
  // Gone before the canvas: a later resize reaches no tools window.
  tools_.reset();
  canvas_->SetGeometry(0, 0, 320, 240);
  EXPECT_EQ(view->GetGeometry(), (Geometry{0, 0, 432, 900}));
}

TEST_F(ToolsWindowTest, TheSizeTheUserGivesWithTheGripIsTheOneItGrowsBackTo) {
  tools_->Create();
  MovableView* view = tools_->GetView();
  BasicView* grip = view->GetGrip();
  grip->EmitMouseDown(4, 4, 1, 0);
  grip->EmitMouseDrag(4 - 100, 4 - 200, -100, -200, 1, 0);
  grip->EmitMouseUp(4 - 100, 4 - 200, 1, 0);
  const Geometry chosen = view->GetGeometry();
  ASSERT_LT(chosen.width, 432);
  ASSERT_LT(chosen.height, 900);
  tools_->FitIntoCanvas(chosen.width - 10, chosen.height - 10);
  EXPECT_EQ(view->GetGeometry(), (Geometry{0, 0, chosen.width - 10, chosen.height - 10}));
  tools_->FitIntoCanvas(2000, 2000);
  EXPECT_EQ(view->GetGeometry(), chosen);
}

}  // namespace
}  // namespace qel
