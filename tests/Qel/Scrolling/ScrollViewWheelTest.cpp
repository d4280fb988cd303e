// Wheel clicks injected through XTest (buttons 4 and 5) over a window-filling scroll view of 10,000 rows:
// the window shows the rows the offset puts there, read back from the X server. Each row's colour carries
// its index.
#include <gtest/gtest.h>

#include <cstdint>

#include "Qel/Compositor/DrawingFixtures.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Scrolling/ScrollView.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

constexpr int32_t kWheelRows = 10000;
constexpr int32_t kWheelRowHeight = 20;

// 0xRRGGBB of row i: its index in red and green.
uint32_t RowRgb(int32_t i) { return static_cast<uint32_t>(i & 0xff) << 16 | static_cast<uint32_t>((i >> 8) & 0xff) << 8 | 0x80; }

class ScrollViewWheel : public test::DrawingWindow {
 protected:
  void Fill(WindowThread&, Layout* layout) {
    view_ = new ScrollView;
    test::Place(layout, view_, 0, 0, kWidth, kHeight);
    view_->EnableVerticalScrollBar();
    auto* rows = new VLayout;
    for (int32_t i = 0; i < kWheelRows; ++i) {
      auto* row = new test::ColourView(Color(0xff000000u | RowRgb(i)));
      row->SetMinimumHeight(kWheelRowHeight);
      row->SetMaximumHeight(kWheelRowHeight);
      rows->AppendView(row, 0);
    }
    view_->SetContent(rows, false);
    view_->PositionContent(0, 0);
  }
  int32_t Offset() {
    int32_t offset = 1;
    On([&] { offset = view_->GetOffsetY(); });
    return offset;
  }
  // The rows expected at these window rows for the offset are on screen (waits for the frame).
  void ExpectRowsShown(int32_t offset) {
    auto row_at = [&](int32_t y) { return (y - offset) / kWheelRowHeight; };
    ASSERT_TRUE(test::WaitFor([&] { return At(100, 5) == RowRgb(row_at(5)); }, 20000))
        << "shown " << std::hex << At(100, 5) << ", expected " << RowRgb(row_at(5));
    for (int32_t y : {0, 19, 20, 150, kHeight - 1}) {
      EXPECT_EQ(At(100, y), RowRgb(row_at(y))) << "row " << row_at(y) << " at y " << y;
    }
  }

  ScrollView* view_ = nullptr;
};

TEST_F(ScrollViewWheel, WheelClicksShowTheRowsTheOffsetBringsIntoView) {
  Start("wheel over rows", [&](WindowThread& thread, Layout* layout) { Fill(thread, layout); });
  ExpectRowsShown(0);
  input_.MoveTo(x_ + 200, y_ + 150);
  for (int i = 0; i < 7; ++i) input_.Click(5);
  ASSERT_TRUE(test::WaitFor([&] { return Offset() == -7 * 32; }, 20000)) << Offset();
  ExpectRowsShown(-7 * 32);
  input_.Click(4);
  ASSERT_TRUE(test::WaitFor([&] { return Offset() == -6 * 32; }, 20000)) << Offset();
  ExpectRowsShown(-6 * 32);

  // Near the end of the 10,000 rows.
  On([&] { view_->ScrollToBottom(); });
  const int32_t bottom = kHeight - kWheelRows * kWheelRowHeight;
  ASSERT_EQ(Offset(), bottom);
  input_.Click(4);
  ASSERT_TRUE(test::WaitFor([&] { return Offset() == bottom + 32; }, 20000)) << Offset();
  ExpectRowsShown(bottom + 32);
}

}  // namespace
}  // namespace qel
