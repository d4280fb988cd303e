// The message popup on a window thread whose timers run on a clock the test moves: the frame it places, the
// two-second cycle with its filling bar, the fade and what ends it, and callers on other threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Popups/MessagePopup.h"
#include "Popups/MessageTimeoutProgressBar.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Text/StaticTextBox.h"
#include "Qel/Text/TextEditor.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "support/FakeClockWindow.h"
#include "support/LogRecorder.h"

namespace dravolith {
namespace {

using namespace qel;

constexpr const char* kExportMessage = "This image's pixel format \ncannot be saved yet!";

class MessagePopupTest : public test::FakeClockWindow {
 protected:
  void SetUp() override {
    test::FakeClockWindow::SetUp();
    popup_ = std::make_unique<MessagePopup>(nullptr);
    popup_->GetFrame()->window_shown.connect([this](Frame*) { ++shown_; });
  }
  void TearDown() override {
    popup_.reset();
    test::FakeClockWindow::TearDown();
  }
  // The frame's rectangle as the compositor asks for it against the present window size.
  Geometry Placed() {
    popup_->GetFrame()->UpdateGeometryFromWindow();
    return popup_->GetFrame()->GetGeometry();
  }
  std::vector<float> OpacitiesUntil(double until) {
    std::vector<float> seen;
    for (double t = now_ + 8; t <= until + 1e-9; t += 8) {
      RunAt(t);
      seen.push_back(popup_->GetOpacity());
    }
    return seen;
  }

  std::unique_ptr<MessagePopup> popup_;
  int shown_ = 0;
};

TEST_F(MessagePopupTest, ShowsEveryLineInACentredFrame) {
  EXPECT_FALSE(popup_->IsVisible());
  popup_->Show(kExportMessage);
  EXPECT_TRUE(popup_->IsVisible());
  EXPECT_EQ(popup_->GetLabel()->GetText(), kExportMessage);
  EXPECT_FLOAT_EQ(popup_->GetLabel()->GetTextEngine()->GetFontSize(), 24.0f);

  // The fake-clock window is 320 x 240: narrower than the popup, which is cut at both sides.
  GraphicsDisplay* display = thread_->GetGraphicsDisplay();
  const int32_t w = display->GetWindowWidth(), h = display->GetWindowHeight();
  EXPECT_EQ(Placed(), (Geometry{(w - 400) / 2, (h - 200) / 2, 400, 200}));
  EXPECT_LT(Placed().x, 0);

  // Laid out in the frame, the two lines wrap nowhere else.
  Frame* frame = popup_->GetFrame();
  frame->PreLayout();
  frame->GetLayout()->ComputeContentSize();
  frame->GetLayout()->ComputeContentSize();
  auto& editor = static_cast<TextEditor&>(*popup_->GetLabel()->GetTextEngine());
  EXPECT_EQ(editor.GetLineMetrics().size(), 2u);
  EXPECT_EQ(popup_->GetLabel()->GetWidth(), 400);
  EXPECT_EQ(popup_->GetBar()->GetWidth(), 400);
  EXPECT_EQ(popup_->GetBar()->GetHeight(), 2);

  // A message of 200 lines keeps the frame's size.
  std::string many;
  for (int i = 0; i < 200; ++i) many += "line " + std::to_string(i) + "\n";
  popup_->Show(many);
  frame->GetLayout()->ComputeContentSize();
  EXPECT_EQ(Placed().width, 400);
  EXPECT_EQ(Placed().height, 200);
}

TEST_F(MessagePopupTest, BarFillsForTwoSecondsThenTheFrameFades) {
  popup_->Show(kExportMessage);
  EXPECT_FLOAT_EQ(popup_->GetBar()->GetFraction(), 0.0f);
  EXPECT_FLOAT_EQ(popup_->GetOpacity(), 1.0f);
  EXPECT_FLOAT_EQ(popup_->GetFrame()->GetOpacity(), 1.0f);

  RunEvery(16, 1008);
  EXPECT_NEAR(popup_->GetBar()->GetFraction(), 0.5f, 0.02f);
  EXPECT_FLOAT_EQ(popup_->GetOpacity(), 1.0f);
  RunEvery(16, 1984);
  EXPECT_NEAR(popup_->GetBar()->GetFraction(), 1.0f, 0.02f);
  EXPECT_FLOAT_EQ(popup_->GetOpacity(), 1.0f);
  EXPECT_TRUE(popup_->IsVisible());

  // From 2 s the opacity falls, and the frame is hidden at 2.25 s.
  const std::vector<float> fading = OpacitiesUntil(2200);
  ASSERT_FALSE(fading.empty());
  for (size_t i = 1; i < fading.size(); ++i) EXPECT_LE(fading[i], fading[i - 1]);
  EXPECT_LT(fading.back(), 0.4f);
  EXPECT_GT(fading.back(), 0.0f);
  EXPECT_TRUE(popup_->IsVisible());
  RunEvery(8, 2280);
  EXPECT_FALSE(popup_->IsVisible());
  EXPECT_FLOAT_EQ(popup_->GetOpacity(), 0.0f);
  EXPECT_EQ(GetCurrentTimerHandler()->GetTimerCount(), 0u);
}

TEST_F(MessagePopupTest, SecondShowRestartsTheCycle) {
  popup_->Show("first");
  RunEvery(16, 800);
  EXPECT_GT(popup_->GetBar()->GetFraction(), 0.3f);
  popup_->Show("second");
  EXPECT_EQ(popup_->GetLabel()->GetText(), "second");
  EXPECT_FLOAT_EQ(popup_->GetBar()->GetFraction(), 0.0f);
  EXPECT_EQ(shown_, 1);

  // Visible two seconds after the second call, gone two and a quarter seconds after it.
  RunEvery(16, 800 + 1984);
  EXPECT_TRUE(popup_->IsVisible());
  EXPECT_FLOAT_EQ(popup_->GetOpacity(), 1.0f);
  RunEvery(8, 800 + 2200);
  EXPECT_TRUE(popup_->IsVisible());
  RunEvery(8, 800 + 2280);
  EXPECT_FALSE(popup_->IsVisible());

  // Shown again while fading: opaque at once, and the cycle starts over.
  popup_->Show("third");
  RunEvery(16, now_ + 2100);
  EXPECT_TRUE(popup_->IsVisible());
  EXPECT_LT(popup_->GetOpacity(), 1.0f);
  popup_->Show("fourth");
  EXPECT_FLOAT_EQ(popup_->GetOpacity(), 1.0f);
  EXPECT_FLOAT_EQ(popup_->GetFrame()->GetOpacity(), 1.0f);
  RunEvery(16, now_ + 1500);
  EXPECT_FLOAT_EQ(popup_->GetOpacity(), 1.0f);
}

TEST_F(MessagePopupTest, HideDuringTheFadeStopsEveryOpacityChange) {
  popup_->Show(kExportMessage);
  RunEvery(16, 2100);
  ASSERT_LT(popup_->GetOpacity(), 1.0f);
  ASSERT_TRUE(popup_->IsVisible());
  popup_->Hide();
  EXPECT_FALSE(popup_->IsVisible());
  const float frozen = popup_->GetOpacity();
  RunEvery(8, 3000);
  EXPECT_EQ(popup_->GetOpacity(), frozen);
  EXPECT_EQ(popup_->GetFrame()->GetOpacity(), frozen);
  EXPECT_FALSE(popup_->IsVisible());
  EXPECT_EQ(GetCurrentTimerHandler()->GetTimerCount(), 0u);

  // Hiding a hidden popup does nothing.
  popup_->Hide();
  EXPECT_FALSE(popup_->IsVisible());
}

TEST_F(MessagePopupTest, OtherThreadsAreRefused) {
  test::LogRecorder log;
  std::thread([&] {
    popup_->Show("from a worker");
    popup_->Hide();
  }).join();
  EXPECT_FALSE(popup_->IsVisible());
  EXPECT_EQ(popup_->GetLabel()->GetText(), "");
  EXPECT_EQ(GetCurrentTimerHandler()->GetTimerCount(), 0u);
  auto logged = [&](const std::string& start) {
    for (const test::LogRecorder::Line& line : log.lines()) {
      if (line.text.rfind(start, 0) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(logged("[MessagePopup::Show] "));
  EXPECT_TRUE(logged("[MessagePopup::Hide] "));
}

TEST_F(MessagePopupTest, BarDrawsItsFraction) {
  auto owned = ObjectRef<MessageTimeoutProgressBar>::Adopt(new MessageTimeoutProgressBar());
  MessageTimeoutProgressBar& bar = *owned;
  EXPECT_EQ(bar.GetColor(), Color(255, 165, 0));
  EXPECT_STREQ(bar.GetTypeInfo().name, "MessageTimeoutProgressBar");
  const float cases[][2] = {{0.0f, 0.0f}, {0.5f, 0.5f}, {1.5f, 1.0f}, {-1.0f, 0.0f}};
  for (const auto& c : cases) {
    bar.SetFraction(c[0]);
    EXPECT_FLOAT_EQ(bar.GetFraction(), c[1]) << c[0];
  }
}

}  // namespace
}  // namespace dravolith
