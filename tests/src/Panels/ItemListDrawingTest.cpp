// What the item list draws, read back from a target it draws into: nothing while empty, the row colours and
// the background below the rows, the current row's outline, icons grey until the pointer is over them, the
// names, and only the rows that can be seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "ItemListFixtures.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Scrolling/ScrollView.h"
#include "support/DrawTarget.h"

namespace qel {
namespace {

class ItemListDrawing : public test::ItemListWindow {
 protected:
  void SetUp() override {
    test::ItemListWindow::SetUp();
    main_->SetGeometry(0, 0, 320, 240);
    test::Append(main_.Get(), list_.Get());
    list_->SetGeometry(0, 0, kListWidth, 0);
  }
  void DrawInto(test::DrawTarget& target) {
    target.Clear(Color(0.0f, 0.0f, 1.0f, 1.0f));
    list_->DrawIfNeeded(engine(), true);
  }
  GraphicsEngine& engine() { return *thread_->GetGraphicsEngine(); }

  static test::Rgba Grey(int value) { return {value / 255.0f, value / 255.0f, value / 255.0f, 1.0f}; }
};

constexpr test::Rgba kClear{0.0f, 0.0f, 1.0f, 1.0f};

TEST_F(ItemListDrawing, AnEmptyListDrawsNothing) {
  test::DrawTarget target(engine(), 220, 140);
  ASSERT_TRUE(target.ok());
  list_->ComputeContentSize();
  DrawInto(target);
  for (auto [x, y] : {std::pair{0, 0}, {100, 15}, {199, 30}}) EXPECT_TRUE(test::Near(target.Pixel(x, y), kClear)) << x << "," << y;
  EXPECT_EQ(list_->GetDrawnItemCount(), 0u);
}

TEST_F(ItemListDrawing, RowsBackgroundAndCurrentRow) {
  test::DrawTarget target(engine(), 220, 140);
  ASSERT_TRUE(target.ok());
  list_->AddItem("", std::make_shared<int>(0));
  list_->AddItem("", std::make_shared<int>(1));
  list_->AddItem("", std::make_shared<int>(2));
  DrawInto(target);
  EXPECT_EQ(list_->GetDrawnItemCount(), 3u);
  struct Case {
    int x, y;
    test::Rgba colour;
  };
  const Case rows[] = {
      {100, 3, Grey(0x2a)},  {100, 34, Grey(0x1a)},  {100, 65, Grey(0x2a)},  // even, odd, even
      {100, 100, Grey(0x10)}, {100, 123, Grey(0x10)},                          // the empty row below
      {100, 124, kClear},    {200, 10, kClear},                                // outside the view
  };
  for (const Case& c : rows) EXPECT_TRUE(test::Near(target.Pixel(c.x, c.y), c.colour, 0.003f)) << c.x << "," << c.y;

  // The current row, drawn last with an orange outline around it.
  list_->SelectItem(list_->GetItem(1)->payload);
  DrawInto(target);
  const test::Rgba orange{1.0f, 165 / 255.0f, 0.0f, 1.0f};
  bool top = false, left = false;
  for (int y = 30; y <= 32; ++y) top = top || test::Near(target.Pixel(100, y), orange, 0.003f);
  for (int x = 0; x <= 1; ++x) left = left || test::Near(target.Pixel(x, 45), orange, 0.003f);
  EXPECT_TRUE(top);
  EXPECT_TRUE(left);
  EXPECT_TRUE(test::Near(target.Pixel(100, 45), Grey(0x1a), 0.003f));
  EXPECT_TRUE(test::Near(target.Pixel(100, 15), Grey(0x2a), 0.003f));
}

TEST_F(ItemListDrawing, IconsAreGreyUntilThePointerIsOverThem) {
  test::DrawTarget target(engine(), 220, 140);
  ASSERT_TRUE(target.ok());
  list_->AddItem("", std::make_shared<int>(0));
  list_->AddItem("", std::make_shared<int>(1));
  list_->SelectItem(list_->GetItem(1)->payload);
  const Geometry drag_out = list_->GetDragOutRect(list_->GetItem(0)->current);
  const Geometry edit = list_->GetEditRect(list_->GetItem(0)->current);
  const Geometry grip = list_->GetGripRect(list_->GetItem(0)->current);
  EXPECT_EQ(drag_out, (Geometry{172, 7, 24, 16}));
  EXPECT_EQ(edit, (Geometry{152, 7, 16, 16}));
  EXPECT_EQ(grip, (Geometry{4, 9, 16, 13}));

  // The drag-out icon's corners: a white square at the top left, a black one beside it.
  DrawInto(target);
  const test::Rgba grey_white = Grey(0x80);
  EXPECT_TRUE(test::Near(target.Pixel(173, 8), grey_white, 0.01f));
  EXPECT_TRUE(test::Near(target.Pixel(177, 8), Grey(0), 0.01f));
  // The edit icon's square shows in the middle of its top edge, the grip's top bar likewise.
  EXPECT_TRUE(test::Near(target.Pixel(edit.x + 4, edit.y + 1), grey_white, 0.01f));
  EXPECT_TRUE(test::Near(target.Pixel(grip.x + 8, grip.y + 1), grey_white, 0.01f));
  // The current row's icons too.
  EXPECT_TRUE(test::Near(target.Pixel(173, 31 + 8), grey_white, 0.01f));

  // Over the drag-out icon it turns white; the others stay grey. The hover shrinks the row over five ticks
  // without moving its icons.
  list_->EmitMouseMove(180, 12, 0, 0, 0, 0);
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(list_->GetItem(0)->current, (Geometry{0, 5, 200, 21}));
  DrawInto(target);
  EXPECT_TRUE(test::Near(target.Pixel(173, 8), Grey(0xff), 0.01f));
  EXPECT_TRUE(test::Near(target.Pixel(edit.x + 4, edit.y + 1), grey_white, 0.01f));
  // The shrunk row shows the background above and below it.
  EXPECT_TRUE(test::Near(target.Pixel(100, 2), Grey(0x10), 0.003f));
  EXPECT_TRUE(test::Near(target.Pixel(100, 8), Grey(0x2a), 0.003f));
  EXPECT_TRUE(test::Near(target.Pixel(100, 28), Grey(0x10), 0.003f));
}

TEST_F(ItemListDrawing, NamesShowRightOfTheGrip) {
  test::DrawTarget target(engine(), 220, 140);
  ASSERT_TRUE(target.ok());
  list_->AddItem("Exposure", std::make_shared<int>(0));
  list_->AddItem("", std::make_shared<int>(1));
  DrawInto(target);
  const UIItemListViewItem& item = *list_->GetItem(0);
  const Geometry name = list_->GetNameRect(item.current, item);
  EXPECT_EQ(name.x, 4 + 16 + 4);
  EXPECT_GT(name.width, 40);
  auto brightest = [&](int top, int bottom, int left, int right) {
    float best = 0.0f;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) best = std::max(best, target.Pixel(x, y)[1]);
    }
    return best;
  };
  EXPECT_GT(brightest(name.y, name.y + name.height, name.x, name.x + name.width), 0.8f);
  // Nothing bright between the name and the edit icon, nor in the row without a name.
  EXPECT_LT(brightest(0, 31, name.x + name.width + 1, 150), 0.2f);
  EXPECT_LT(brightest(31, 62, 24, 150), 0.2f);
}

TEST_F(ItemListDrawing, OnlyTheRowsThatCanBeSeenAreDrawn) {
  test::DrawTarget target(engine(), 220, 140);
  ASSERT_TRUE(target.ok());
  Fill(3000);
  ASSERT_EQ(list_->GetHeight(), 31 * 3001);
  // The window is 240 high: rows 0 to 7 reach into it.
  DrawInto(target);
  EXPECT_EQ(list_->GetDrawnItemCount(), 8u);
  // Scrolled so that row 1000 starts 10 pixels down: rows 999 to 1007.
  list_->SetGeometry(0, -31 * 1000 + 10, kListWidth, list_->GetHeight());
  DrawInto(target);
  EXPECT_EQ(list_->GetDrawnItemCount(), 9u);
  // The current row is drawn wherever it is.
  list_->SelectItem(payloads_[5]);
  DrawInto(target);
  EXPECT_EQ(list_->GetDrawnItemCount(), 10u);
  // Past the end of the window: nothing but the current row.
  list_->SetGeometry(0, 300, kListWidth, list_->GetHeight());
  DrawInto(target);
  EXPECT_EQ(list_->GetDrawnItemCount(), 1u);
}

TEST_F(ItemListDrawing, RowsOutsideTheScrollingViewAroundTheListAreNotDrawn) {
  test::DrawTarget target(engine(), 220, 140);
  ASSERT_TRUE(target.ok());
  // A list of 64 rows in a scroll view 100 high, the window 240 high: only the view's window onto the
  // list shows.
  auto* view = new ScrollView;
  test::Append(main_.Get(), view);
  view->SetGeometry(0, 20, kListWidth + 20, 100);
  view->EnableVerticalScrollBar();
  auto* list = new UIItemListView(__FILE__, __LINE__);
  Fill(64, list);
  auto* column = new VLayout;
  column->AppendView(list, 1, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
  ASSERT_TRUE(view->SetContent(column, false));
  view->ComputeContentSize();
  view->PositionContent(0, 20);
  ASSERT_EQ(list->GetHeight(), 31 * 65) << "the rows and one row's room below them";
  const auto drawn = [&] {
    target.Clear(Color(0.0f, 0.0f, 1.0f, 1.0f));
    list->DrawIfNeeded(engine(), true);
    return list->GetDrawnItemCount();
  };
  // Rows are 31 high: rows 0 to 3 reach into the view's 100 pixels.
  EXPECT_EQ(drawn(), 4u);
  // Ten lines of 32 down: rows 10 to 13.
  view->ScrollDown(10.0f, 32);
  EXPECT_EQ(drawn(), 4u);
  // The current row is drawn wherever it is.
  list->SelectItem(payloads_[60]);
  EXPECT_EQ(drawn(), 5u);
  main_->RemoveChild(view);
}

}  // namespace
}  // namespace qel
