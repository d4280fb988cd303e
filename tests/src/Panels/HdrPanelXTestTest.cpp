// The HDR panel in a real window, driven with XTest: a press and a drag on "Exposure" write the edited set
// once per step and mark the item, and "show 18% gray" switches only the histogram's marks.
#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "Documents/ImageItem.h"
#include "PanelFixtures.h"
#include "Panels/CanvasDisplaySettings.h"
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
using qel::test::WaitForQuiet;

class HdrPanelXTest : public qel::test::XTestWindowFixture {
 protected:
  // A window holding the panel with an item bound.
  void ShowPanel(const std::string& title) {
    harness_ = std::make_unique<qel::test::WindowThreadHarness>(qel::test::WindowThreadHarness::Options{
        .title = title, .width = 460, .height = 720, .before_loop = [this](qel::WindowThread& thread) {
          panel_ = std::make_unique<CanvasDisplaySettings>(nullptr);
          item_ = std::make_shared<ImageItem>(nullptr, nullptr, nullptr);
          panel_->changed.connect([this] { ++changes_; });
          panel_->EnableHistogram();
          panel_->SetImageItem(item_);
          thread.SetLayout(panel_->GetRootLayout());
          thread.event_dispatched.connect([this](const qel::Event& event) {
            if (event.type < dispatched_.size()) ++dispatched_[event.type];
          });
        }});
    ASSERT_TRUE(harness_->ok());
    ASSERT_TRUE(input_.ok());
    int width = 0, height = 0;
    ASSERT_TRUE(WaitFor([&] { return qel::test::FindShownWindow(input_.display(), title, &x_, &y_, &width, &height); }));
    ASSERT_TRUE(WaitFor([&] { return harness_->thread()->GetPresentedFrameCount() > 0; }));
    ASSERT_TRUE(WaitForQuiet(*harness_->thread(), 300));
  }
  void TearDown() override {
    if (harness_) harness_->Call([this] {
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

  std::unique_ptr<CanvasDisplaySettings> panel_;
  std::shared_ptr<ImageItem> item_;
  std::atomic<int> changes_{0};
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
  ASSERT_TRUE(WaitForQuiet(*harness_->thread(), 200));
  On([&] {
    EXPECT_TRUE(panel_->show_grey_check_->IsActive());
    EXPECT_TRUE(panel_->histogram_->AreLabelsShown());
    EXPECT_FALSE(item_->display_settings_changed_);
  });
  EXPECT_EQ(changes_.load(), 0);
}

}  // namespace
}  // namespace dravolith
