// The HDR panel as the canvas builds and drives it: the Tools window's "Image" tab, bound to the canvas's
// current item and to none, its change signal turned into the canvas's redraw, the histogram cleared when
// the item changes, the theme passed on, and the canvas's tone curves of the edited set. A hidden window
// builds its tabs when first shown, with what the canvas handed over meanwhile.
#include <memory>
#include <string>

#include "Canvas/ImageCanvas.h"
#include "Canvas/ImageCanvasImpl.h"
#include "Canvas/ShaderMath.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "PanelFixtures.h"
#include "Panels/CanvasDisplaySettings.h"
#include "Panels/CanvasTools.h"
#include "Panels/CompositorPanel.h"
#include "Panels/ToolsWindow.h"
#include "Qel/Controls/Histogram.h"
#include "Qel/Controls/RangeValue.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Tabs/TabView.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextEngine.h"
#include "Qel/TextureViews/MovableView.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "Settings/DravolithConfig.h"
#include "support/FakeClockWindow.h"

namespace dravolith {
namespace {

// Builds canvases with attached tools on a fake-clock window, makes a canvas call and then reads
// the panel's fields directly. One fixture follows a single canvas through binding an item,
// changing exposure and refreshing the style. The other sends the same calls to two canvases and
// compares their panels once the hidden one has been toggled visible. Theme colours and
// configuration entries are shared by the whole process, so the code that changes them saves the
// old values first and puts them back. The item used throughout is an 8 by 8 half-float texture
// made in memory.
std::shared_ptr<ImageItem> HdrCanvasItem() {
  auto bitmap = std::make_unique<qel::Image2D>(qel::RGBA16_FLOAT, 8, 8, 1);
  return std::make_shared<ImageItem>(qel::CreateTextureFromBitmapData(std::move(bitmap), "<test>", 0), nullptr,
                                     nullptr);
}

// The canvas comes first, then its tools, then the panel, each reached through the one before. The
// tools and panel pointers are plain borrowed ones and must not be used once TearDown has released
// the canvas.
class HdrPanelOnCanvas : public qel::test::FakeClockWindow {
 protected:
  void SetUp() override {
    FakeClockWindow::SetUp();
    canvas_ = qel::ObjectRef<ImageCanvas>::Adopt(new ImageCanvas(&controller_, __FILE__, __LINE__));
    tools_ = AttachCanvasTools(canvas_.Get());
    canvas_->SetGeometry(0, 0, 1000, 700);
    panel_ = tools_->DisplaySettings();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use panel_
    // without checking it for null.
    ASSERT_NE(panel_, nullptr);
  }
  void TearDown() override {
    // Released while the base fixture is still set up; the member's own destructor would run only
    // after the base TearDown.
    canvas_.Release();
    FakeClockWindow::TearDown();
  }
  // Reads the queued flag and clears it, so a call reports only the redraws asked for since the
  // previous call. Calling it and ignoring the result discards earlier requests.
  bool TakeRedraw() {
    const bool queued = canvas_->IsDrawQueued();
    canvas_->ResetDrawQueued();
    return queued;
  }

  // The canvas holds this object's address, so it is declared first and destroyed last.
  ImageController controller_;
  qel::ObjectRef<ImageCanvas> canvas_;
  CanvasTools* tools_ = nullptr;
  CanvasDisplaySettings* panel_ = nullptr;
};

TEST_F(HdrPanelOnCanvas, ThePanelIsTheImageTabOfTheToolsWindow) {
  ASSERT_GE(tools_->image_tab_, 0);
  qel::TabView* tabs = tools_->tools_window_->GetTabView();
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(panel_->GetRootLayout()->GetParent() != nullptr, true);
  EXPECT_EQ(panel_->canvas_, canvas_.Get());
  EXPECT_FALSE(panel_->histogram_section_->IsEnabled()) << "no item yet";
}

TEST_F(HdrPanelOnCanvas, TheCanvasBindsItsItemAndNone) {
  auto item = HdrCanvasItem();
  // Set before the item is bound, so the 1.5 read from the slider below shows that binding loads
  // the item's first set.
  item->view_settings_[0].transform_.exposureScale = 1.5f;
  // Sixteen bins are put in by hand; without them the check for an empty histogram would pass even
  // if binding cleared nothing.
  panel_->histogram_->SetBins(std::vector<qel::HistogramBin>(16, qel::HistogramBin{1, 1, 1, 1}));
  canvas_->SetImageItem(item, false);
  EXPECT_EQ(panel_->item_, item);
  EXPECT_TRUE(panel_->histogram_->GetBins().empty()) << "a new item starts with an empty histogram";
  EXPECT_TRUE(panel_->histogram_section_->IsEnabled());
  EXPECT_TRUE(panel_->exposure_section_->IsEnabled());
  EXPECT_EQ(panel_->exposure_slider_->GetValue(), 1.5f);

  canvas_->SetImageItem(nullptr, false);
  EXPECT_EQ(panel_->item_, nullptr);
  EXPECT_FALSE(panel_->histogram_section_->IsEnabled());
  EXPECT_FALSE(panel_->exposure_section_->IsEnabled());
  EXPECT_FALSE(panel_->tonemap_section_->IsEnabled());
  // Unbinding disables the sections but leaves the slider at the last item's value, so without an
  // item the slider says nothing about current settings.
  EXPECT_EQ(panel_->exposure_slider_->GetValue(), 1.5f);
}

TEST_F(HdrPanelOnCanvas, AnExposureChangeMarksTheItemAndRedrawsTheCanvas) {
  auto item = HdrCanvasItem();
  canvas_->SetImageItem(item, false);
  // Binding may itself mark the item or queue a draw. Both flags are cleared here so that what is
  // seen below comes from the exposure change alone.
  item->display_settings_changed_ = false;
  TakeRedraw();
  int changes = 0;
  panel_->changed.connect([&] { ++changes; });
  // Calls the handler directly, without a slider event. One call must write the value to set 0,
  // mark the item and emit the signal exactly once.
  panel_->OnExposureChanged(1.0f);
  EXPECT_EQ(item->view_settings_[0].transform_.exposureScale, 1.0f);
  EXPECT_TRUE(item->display_settings_changed_);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(TakeRedraw());
}

TEST_F(HdrPanelOnCanvas, ToneCurvesFollowTheEditedSetAndAreZeroWithoutAnItem) {
  EXPECT_EQ(canvas_->EvaluateLinearToneCurve(0.5f), 0.0f);
  EXPECT_EQ(canvas_->EvaluateReinhardToneCurve(0.5f), 0.0f);
  auto item = HdrCanvasItem();
  // Sets 0 and 4 get different scales, 2.0 and 0.5, so a curve taken from the wrong set gives a
  // different result.
  item->view_settings_[0].linear_.scale = 2.0f;
  item->view_settings_[4].linear_.scale = 0.5f;
  item->view_settings_[4].reinhard_.max_white = 5.0f;
  canvas_->SetImageItem(item, false);
  EXPECT_EQ(canvas_->EvaluateLinearToneCurve(0.2f), LinearToneCurve(item->view_settings_[0].linear_, 0.2f));
  // In split view the edited set is the one named by the second index, here 4. Both fields are
  // changed after binding without telling the canvas, so it has to look the set up at each
  // evaluation.
  item->split_view_ = true;
  item->view_settings_index_[1] = 4;
  for (float x : {0.05f, 0.2f, 1.0f, 4.0f}) {
    EXPECT_EQ(canvas_->EvaluateLinearToneCurve(x), LinearToneCurve(item->view_settings_[4].linear_, x));
    EXPECT_EQ(canvas_->EvaluateReinhardToneCurve(x), ReinhardToneCurve(item->view_settings_[4].reinhard_, x));
    EXPECT_EQ(panel_->EvaluateLinearCurve(x), canvas_->EvaluateLinearToneCurve(x)) << "the graph plots the canvas's";
  }
  // The sets are numbered 0 to 7, so 8 is the first index past the end; the curve must give zero
  // rather than read beyond the array.
  item->view_settings_index_[1] = 8;
  EXPECT_EQ(canvas_->EvaluateLinearToneCurve(0.5f), 0.0f) << "a set outside the eight";
}

TEST_F(HdrPanelOnCanvas, TheCanvasPassesAThemeChangeOn) {
  const qel::Color saved = qel::ThemeColors::hdr_panel_label_text;
  qel::ThemeColors::hdr_panel_label_text = qel::Color(0xff224466u);
  // Assigning the static colour does not reach labels that already exist; this call carries it to
  // them.
  canvas_->RefreshStyle();
  for (qel::StaticTextLine* label : panel_->styler_->labels_) {
    EXPECT_EQ(label->GetTextEngine()->GetTextColor(), qel::Color(0xff224466u));
  }
  // The loop uses EXPECT, not ASSERT, so a wrong label still lets the test get here and restore
  // the colour for later tests.
  qel::ThemeColors::hdr_panel_label_text = saved;
}


// Two canvases handed the same: one whose Tools window shows from the start, one whose window is hidden
// until the end. The hidden one makes no tab until it shows; then its tabs stand as the other's do.
class HiddenToolsOnCanvas : public qel::test::FakeClockWindow {
 protected:
  void SetUp() override {
    FakeClockWindow::SetUp();
    ConfigJson* config = DravolithConfig::GetInstance();
    saved_restore_ = config->GetBool("application", "restore_tool_view");
    saved_active_ = config->GetBool("application", "tools_view_active");
    // With restoring switched on, the stored "tools_view_active" value decides whether newly
    // attached tools start shown, which is what Reattach relies on.
    config->SetBool("application", "restore_tool_view", true);
    shown_ = qel::ObjectRef<ImageCanvas>::Adopt(new ImageCanvas(&controller_, __FILE__, __LINE__));
    hidden_ = qel::ObjectRef<ImageCanvas>::Adopt(new ImageCanvas(&controller_, __FILE__, __LINE__));
    for (ImageCanvas* canvas : {shown_.Get(), hidden_.Get()}) canvas->SetGeometry(0, 0, 1000, 700);
    Reattach(true, shown_.Get(), &shown_tools_);
    Reattach(false, hidden_.Get(), &hidden_tools_);
  }
  // New tools for the canvas, its window shown or hidden as the stored state says.
  static void Reattach(bool shown, ImageCanvas* canvas, CanvasTools** tools) {
    // Must be stored before AttachCanvasTools runs, because the new window takes its initial
    // visibility from it.
    DravolithConfig::GetInstance()->SetBool("application", "tools_view_active", shown);
    // Null on the first call from SetUp. Later the old window is hidden before SetTools detaches
    // its tools, and the old pointer is not used again.
    if (*tools) (*tools)->GetView()->Hide();
    canvas->SetTools(nullptr);
    *tools = AttachCanvasTools(canvas);
  }
  void TearDown() override {
    ConfigJson* config = DravolithConfig::GetInstance();
    config->SetBool("application", "restore_tool_view", saved_restore_);
    config->SetBool("application", "tools_view_active", saved_active_);
    hidden_.Release();
    shown_.Release();
    FakeClockWindow::TearDown();
  }

  ImageController controller_;
  qel::ObjectRef<ImageCanvas> shown_, hidden_;
  CanvasTools* shown_tools_ = nullptr;
  CanvasTools* hidden_tools_ = nullptr;
  bool saved_restore_ = true;
  bool saved_active_ = false;
};

TEST_F(HiddenToolsOnCanvas, TabsAreBuiltWhenTheWindowFirstShowsWithWhatTheCanvasHandedOver) {
  ASSERT_TRUE(shown_tools_->GetView()->IsVisible());
  ASSERT_TRUE(shown_tools_->HasTabs()) << "a window the first frame shows has its tabs at once";
  ASSERT_FALSE(hidden_tools_->GetView()->IsVisible());
  EXPECT_FALSE(hidden_tools_->HasTabs());
  // Before the tabs exist these queries answer null and false, so a caller must be ready for a
  // null histogram.
  EXPECT_EQ(hidden_tools_->GetHistogram(), nullptr);
  EXPECT_FALSE(hidden_tools_->IsImageTabActive());

  const qel::Color saved_label = qel::ThemeColors::hdr_panel_label_text;
  // The flags choose the calls made in the loop, which run in field order: with item and then_none
  // both true, the item is bound and unbound again before the hidden window shows.
  const struct {
    const char* what;
    bool item;
    bool then_none;
    bool readouts;
    bool theme;
  } cases[] = {
      {"nothing handed over", false, false, false, false},
      {"an item and its readouts", true, false, true, false},
      {"an item, then none", true, true, false, false},
      {"a theme change", false, false, false, true},
  };
  std::shared_ptr<ImageItem> item = HdrCanvasItem();
  item->view_settings_[0].transform_.exposureScale = 1.5f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Afresh for each case: no item, the theme as it was, new tools on both canvases.
    for (ImageCanvas* canvas : {shown_.Get(), hidden_.Get()}) canvas->SetImageItem(nullptr, false);
    // Restored before Reattach so that the new tools start from the saved colour, whatever an
    // earlier case left behind.
    qel::ThemeColors::hdr_panel_label_text = saved_label;
    Reattach(true, shown_.Get(), &shown_tools_);
    Reattach(false, hidden_.Get(), &hidden_tools_);
    ASSERT_TRUE(shown_tools_->HasTabs());

    // Both canvases get identical calls. The shown one applies them to an existing panel, while
    // the hidden one has to keep them until its tabs are built.
    for (ImageCanvas* canvas : {shown_.Get(), hidden_.Get()}) {
      CanvasTools* tools = static_cast<CanvasTools*>(canvas->GetTools());
      if (c.item) canvas->SetImageItem(item, false);
      if (c.then_none) canvas->SetImageItem(nullptr, false);
      if (c.readouts) tools->ShowExposureReadouts(0.125, 0.75);
      if (c.theme) {
        qel::ThemeColors::hdr_panel_label_text = qel::Color(0xff224466u);
        canvas->RefreshStyle();
      }
    }
    // Handing things over must not build the tabs; if it did, the comparison below would no longer
    // test late building.
    ASSERT_FALSE(hidden_tools_->HasTabs());
    // The window is hidden, so toggling shows it, and the tabs must exist as soon as the call
    // returns.
    hidden_->ToggleToolsWindow();
    ASSERT_TRUE(hidden_tools_->HasTabs());
    EXPECT_TRUE(hidden_tools_->IsImageTabActive());
    EXPECT_NE(hidden_tools_->GetHistogram(), nullptr);

    // Fetched anew in each case, since Reattach has replaced the tools and their panels.
    const CanvasDisplaySettings& built = *shown_tools_->DisplaySettings();
    const CanvasDisplaySettings& late = *hidden_tools_->DisplaySettings();
    EXPECT_EQ(late.item_, built.item_);
    // Agreement alone would pass if both panels were wrong, so the item is also worked out from
    // the flags: "an item, then none" expects null.
    EXPECT_EQ(late.item_, c.item && !c.then_none ? item : nullptr);
    EXPECT_EQ(late.histogram_section_->IsEnabled(), built.histogram_section_->IsEnabled());
    EXPECT_EQ(late.exposure_section_->IsEnabled(), built.exposure_section_->IsEnabled());
    EXPECT_EQ(late.tonemap_section_->IsEnabled(), built.tonemap_section_->IsEnabled());
    // Without an item the disabled sliders may differ: a panel made late never showed the item that went.
    if (late.item_) {
      EXPECT_EQ(late.exposure_slider_->GetValue(), built.exposure_slider_->GetValue());
    }
    EXPECT_EQ(late.luminance_log_avg_label_->GetText(), built.luminance_log_avg_label_->GetText());
    EXPECT_EQ(late.luminance_avg_label_->GetText(), built.luminance_avg_label_->GetText());
    // Calling front() on an empty container is undefined, so this check is fatal.
    ASSERT_FALSE(late.styler_->labels_.empty());
    EXPECT_EQ(late.styler_->labels_.front()->GetTextEngine()->GetTextColor(),
              built.styler_->labels_.front()->GetTextEngine()->GetTextColor());
    EXPECT_EQ(hidden_tools_->Compositor()->GetItem(), shown_tools_->Compositor()->GetItem());
  }
  qel::ThemeColors::hdr_panel_label_text = saved_label;
  shown_->RefreshStyle();
}

}  // namespace
}  // namespace dravolith
