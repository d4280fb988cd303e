// The HDR panel in a real window, driven with XTest: a press and a drag on "Exposure" write the edited set
// once per step and mark the item, "show 18% gray" switches only the histogram's marks, and "Operator" opened
// and "Reinhard" clicked chooses that tone map, on its own and inside the tools window on a canvas.
#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "Documents/ImageItem.h"
#include "PanelFixtures.h"
#include "Panels/CanvasDisplaySettings.h"
#include "Panels/ToolsWindow.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/ComboBox.h"
#include "Qel/Controls/MenuPage.h"
#include "Qel/Layouts/MultiLayerLayout.h"
#include "Qel/Scrolling/ScrollView.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/TextureViews/CanvasView.h"
#include "Qel/TextureViews/MovableView.h"
#include "Qel/Controls/CheckBox.h"
#include "Qel/Controls/Histogram.h"
#include "Qel/Controls/RangeValue.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Views/BasicView.h"
#include "support/PrivateXServer.h"
#include "support/XTestWindowFixture.h"

#undef Bool
#undef None
#undef Status
#undef Always
#undef Success

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using qel::test::WaitFor;

class HdrPanelXTest : public qel::test::XTestWindowFixture {
 protected:
  // A window holding the panel with an item bound: as the window's layout, or as the "Image" tab of a tools
  // window on a canvas that fills the window, as the image canvas holds it.
  void ShowPanel(const std::string& title, bool in_tools_window = false, int32_t window_height = 720) {
    harness_ = std::make_unique<qel::test::WindowThreadHarness>(qel::test::WindowThreadHarness::Options{
        .title = title, .width = 460, .height = window_height, .before_loop = [this, in_tools_window](qel::WindowThread& thread) {
          panel_ = std::make_unique<CanvasDisplaySettings>(nullptr);
          item_ = std::make_shared<ImageItem>(nullptr, nullptr, nullptr);
          panel_->changed.connect([this] { ++changes_; });
          panel_->EnableHistogram();
          panel_->SetImageItem(item_);
          if (in_tools_window) {
            auto* root = new qel::VLayout();
            canvas_ = new qel::CanvasView(__FILE__, __LINE__);
            root->AppendView(canvas_, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
            // Built before the canvas is laid out, as the image canvas builds it.
            tools_ = std::make_unique<ToolsWindow>(canvas_);
            tools_->Create();
            tools_->AddTab("Image", panel_->GetRootLayout());
            thread.SetLayout(root);
          } else {
            thread.SetLayout(panel_->GetRootLayout());
          }
          thread.event_dispatched.connect([this](const qel::Event& event) {
            if (event.type < dispatched_.size()) ++dispatched_[event.type];
          });
        }});
    ASSERT_TRUE(harness_->ok());
    ASSERT_TRUE(input_.ok());
    int width = 0, height = 0;
    ASSERT_TRUE(WaitFor([&] { return qel::test::FindShownWindow(input_.display(), title, &x_, &y_, &width, &height); }));
    ASSERT_TRUE(WaitFor([&] { return harness_->thread()->GetPresentedFrameCount() > 0; }));
    ASSERT_TRUE(harness_->WaitForIdle(300));
  }
  void TearDown() override {
    if (harness_) harness_->Call([this] {
      tools_.reset();
      panel_.reset();
      item_.reset();
    });
    XTestWindowFixture::TearDown();
  }
  void On(const std::function<void()>& fn) { ASSERT_TRUE(harness_->Call(fn)); }
  void ClickAt(int x, int y) {
    MoveTo(x, y);
    PressButton(true);
    PressButton(false);
  }
  qel::Geometry AbsoluteOf(qel::Area* area) {
    qel::Geometry g;
    On([&] { g = area->GetAbsoluteGeometry(); });
    return g;
  }

  // Opens the list with a click on the box and clicks the row; the box is scrolled into the window first
  // when the list would not fit below it.
  void ChooseFromList(qel::ComboBox* list, int32_t row, int32_t window_height) {
    qel::Geometry box = AbsoluteOf(list);
    if (box.y + box.height + 5 * qel::MenuPage::kRowHeight > window_height) {
      On([&] { panel_->scroll_view_->ScrollDown(1.0f, box.y + box.height + 5 * qel::MenuPage::kRowHeight - window_height); });
      ASSERT_TRUE(harness_->WaitForIdle(200));
      box = AbsoluteOf(list);
    }
    ClickAt(box.x + box.width / 2, box.y + box.height / 2);
    bool open = false;
    qel::Geometry rows;
    On([&] {
      open = list->IsDropDownShown();
      rows = list->ComputeListGeometry();
    });
    ASSERT_TRUE(open) << "the click on the box opened no list";
    ClickAt(rows.x + 30, rows.y + row * qel::MenuPage::kRowHeight + qel::MenuPage::kRowHeight / 2);
  }
  void ExpectListClosed(qel::ComboBox* list) {
    On([&] {
      EXPECT_FALSE(list->IsShown());
      EXPECT_FALSE(list->IsDropDownShown());
      EXPECT_EQ(harness_->thread()->GetWindowCompositor()->GetPointerGrabArea(), nullptr);
    });
  }

  std::unique_ptr<CanvasDisplaySettings> panel_;
  std::shared_ptr<ImageItem> item_;
  std::atomic<int> changes_{0};
  qel::CanvasView* canvas_ = nullptr;
  std::unique_ptr<ToolsWindow> tools_;
};

TEST_F(HdrPanelXTest, PressAndDragOnExposureWriteTheSetOncePerStep) {
  ShowPanel("hdr exposure");
  if (HasFatalFailure()) return;
  qel::RangeValue* slider = panel_->exposure_slider_;
  const qel::Geometry bar = AbsoluteOf(slider->GetSlider());
  ASSERT_GT(bar.width, 24);
  On([&] { item_->display_settings_changed_ = false; });
  changes_ = 0;
  // The bar's position of +1 on -12 .. 12.
  const int x = static_cast<int>(std::lround(bar.width * 13.0 / 24.0));
  const int y = bar.y + bar.height / 2;
  MoveTo(bar.x + x, y);
  PressButton(true);
  float value = 0, stored = 0;
  bool dirty = false;
  On([&] {
    value = slider->GetValue();
    stored = item_->view_settings_[0].transform_.exposureScale;
    dirty = item_->display_settings_changed_;
  });
  EXPECT_EQ(changes_.load(), 1);
  EXPECT_TRUE(dirty);
  EXPECT_EQ(stored, value);
  EXPECT_NEAR(value, 1.0f, 24.0f / static_cast<float>(bar.width));

  // Each drag step is one change that the set follows.
  for (int step = 1; step <= 3; ++step) {
    MoveTo(bar.x + x - 4 * step, y);
    On([&] {
      value = slider->GetValue();
      stored = item_->view_settings_[0].transform_.exposureScale;
    });
    EXPECT_EQ(changes_.load(), 1 + step);
    EXPECT_EQ(stored, value);
  }
  PressButton(false);
  On([&] { EXPECT_EQ(item_->view_settings_[1].transform_.exposureScale, 0.0f) << "only the edited set"; });
}

TEST_F(HdrPanelXTest, ShowGreyClickSwitchesOnlyTheHistogramMarks) {
  ShowPanel("hdr grey");
  if (HasFatalFailure()) return;
  On([&] { item_->display_settings_changed_ = false; });
  changes_ = 0;
  const qel::Geometry check = AbsoluteOf(panel_->show_grey_check_);
  ClickAt(check.x + 8, check.y + check.height / 2);
  ASSERT_TRUE(harness_->WaitForIdle(200));
  On([&] {
    EXPECT_TRUE(panel_->show_grey_check_->IsActive());
    EXPECT_TRUE(panel_->histogram_->AreLabelsShown());
    EXPECT_FALSE(item_->display_settings_changed_);
  });
  EXPECT_EQ(changes_.load(), 0);
}

struct OperatorClickCase {
  const char* name;
  bool in_tools_window;
  // A short window puts "Operator" below its bottom: the panel's scroll view is scrolled to it first.
  int32_t height;
};

void PrintTo(const OperatorClickCase& c, std::ostream* out) { *out << c.name; }

class HdrPanelOperatorXTest : public HdrPanelXTest, public ::testing::WithParamInterface<OperatorClickCase> {};

TEST_P(HdrPanelOperatorXTest, ClickingReinhardChoosesItAndTheWindowKeepsReacting) {
  const OperatorClickCase& c = GetParam();
  ShowPanel(std::string("hdr operator ") + c.name, c.in_tools_window, c.height);
  if (HasFatalFailure()) return;
  qel::ComboBox* list = panel_->operator_list_;
  On([&] { item_->display_settings_changed_ = false; });
  changes_ = 0;
  ChooseFromList(list, 2, c.height);
  if (HasFatalFailure()) return;
  On([&] {
    EXPECT_EQ(list->GetLabel()->GetText(), "Reinhard");
    EXPECT_EQ(item_->view_settings_[0].tonemap_operator_, 2);
    EXPECT_EQ(panel_->tonemap_pages_->GetActiveLayerIndex(), 2);
    EXPECT_TRUE(item_->display_settings_changed_);
  });
  EXPECT_EQ(changes_.load(), 1);
  ExpectListClosed(list);
  // The window still answers: "Linear" the same way.
  ChooseFromList(list, 1, c.height);
  if (HasFatalFailure()) return;
  On([&] { EXPECT_EQ(item_->view_settings_[0].tonemap_operator_, 1); });
  EXPECT_EQ(changes_.load(), 2);
  ExpectListClosed(list);
}

const OperatorClickCase kOperatorClickCases[] = {
    {"Alone", false, 720},
    {"AloneScrolled", false, 420},
    {"InToolsWindow", true, 720},
    {"InToolsWindowScrolled", true, 420},
};

INSTANTIATE_TEST_SUITE_P(Hosts, HdrPanelOperatorXTest, ::testing::ValuesIn(kOperatorClickCases),
                         [](const ::testing::TestParamInfo<OperatorClickCase>& info) { return info.param.name; });

}  // namespace
}  // namespace dravolith
