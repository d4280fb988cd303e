// ScrollView with content made by the tests: wheel notches, steps stopping at both ends, a content that fits
// (the vertical steps do nothing, the horizontal ones still tell), focus following, a shrinking content
// pulled back, the bars told the offsets, hit testing through bars and translated content, Panel.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "Qel/Compositor/RoutingFixtures.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Scrolling/ScrollBars.h"
#include "Qel/Scrolling/ScrollView.h"
#include "Qel/Views/BasicView.h"
#include "Qel/Compositor/DrawingFixtures.h"
#include "support/DrawTarget.h"

namespace qel {
namespace {

// A 400 x 200 scroll view at (10, 20) in the main layout, with its vertical bar (viewport 393 x 200).
class ScrollViewFixture : public test::CompositorFixture {
 protected:
  void SetUp() override {
    CompositorFixture::SetUp();
    view_ = new ScrollView;
    test::Append(main_.Get(), view_);
    view_->SetGeometry(10, 20, 400, 200);
    view_->EnableVerticalScrollBar();
    // Records each signal with its offsets, so tests can tell a step that reported nothing from
    // one that reported an unchanged offset.
    view_->scrolled.connect([this](int x, int y) { scrolled_.emplace_back(x, y); });
  }
  // A content that takes (width, height) when laid out.
  test::SizedLayout* SetSizedContent(int32_t width, int32_t height) {
    auto* content = new test::SizedLayout;
    content->content = {width, height};
    EXPECT_TRUE(view_->SetContent(content, false));
    Layout();
    return content;
  }
  // A layout pass and the placement that follows it, as a parent layout does.
  void Layout() {
    view_->ComputeContentSize();
    view_->PositionContent(0, 0);
  }
  // A content of `count` rows, each a view `height` pixels high.
  VLayout* SetRows(int32_t count, int32_t height, bool follow_focus) {
    auto* rows = new VLayout;
    for (int32_t i = 0; i < count; ++i) {
      // The row number goes into the blue byte in steps of 20, which fits up to row 12 (240). The
      // drawing test reads colours back and keeps to 10 rows.
      auto* row = new test::ColourView(Color(0xff000000u | static_cast<uint32_t>(i * 20)));
      // Equal minimum and maximum fix the height, so row i starts at exactly i * height in the
      // content.
      row->SetMinimumHeight(height);
      row->SetMaximumHeight(height);
      rows->AppendView(row, 0);
    }
    EXPECT_TRUE(view_->SetContent(rows, follow_focus));
    Layout();
    return rows;
  }
  // The content's translation on y.
  float TranslationY() const { return view_->GetLayout()->GetTransform()(1, 3); }

  ScrollView* view_ = nullptr;
  std::vector<std::pair<int, int>> scrolled_;
};

using ScrollViewTest = ScrollViewFixture;

// A notch is a delta of 120 and moves 32 pixels. Each event is cut to whole notches by itself:
// -250 gives 2 notches, 64 pixels, and two events of -60 give none, as the rest is not carried
// over. INT_MIN is some 17.9 million notches and stops at 200 - 1000 = -800.
TEST_F(ScrollViewTest, WheelNotchesMove32PixelsAndStopAtBothEnds) {
  SetSizedContent(393, 1000);
  struct Case {
    const char* name;
    std::vector<int> deltas;
    int32_t offset;
  };
  const Case cases[] = {
      {"one notch down", {-120}, -32},
      {"two notches down then two up in one event", {-120, -120, 240}, 0},
      {"one down then two up stops at 0", {-120, 240}, 0},
      {"half a notch moves nothing", {-60, -60}, 0},
      {"a delta of 250 counts two notches", {-250}, -64},
      {"ten notches", {-1200}, -320},
      {"the largest delta stops at the end", {INT_MIN}, -800},
      {"and back at the start", {INT_MIN, INT_MAX}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One view serves all the cases, so each starts from the top.
    view_->ScrollToTop();
    // Emitted on the view directly, so neither hit testing nor the compositor takes part.
    for (int delta : c.deltas) view_->mouse_wheel.emit(100, 100, delta, 0, 0);
    EXPECT_EQ(view_->GetOffsetY(), c.offset);
    EXPECT_EQ(TranslationY(), static_cast<float>(c.offset));
    EXPECT_EQ(view_->GetOffsetX(), 0) << "the wheel never scrolls sideways";
  }
}

// A step moves its factor times its pixels: 1.5 * 32 = 48. Offsets run from viewport minus content
// up to 0, and the viewport is 393 wide beside the vertical bar, hence -107 for a content of 500.
TEST_F(ScrollViewTest, StepsStopAtTheEndOfTheContentAndAtZero) {
  SetSizedContent(500, 1000);
  view_->ScrollDown(100.0f, 32);
  EXPECT_EQ(view_->GetOffsetY(), 200 - 1000);
  view_->ScrollUp(1.5f, 32);
  EXPECT_EQ(view_->GetOffsetY(), -800 + 48);
  view_->ScrollUp(100.0f, 32);
  EXPECT_EQ(view_->GetOffsetY(), 0);
  view_->ScrollRight(10.0f, 32);
  EXPECT_EQ(view_->GetOffsetX(), 393 - 500);
  view_->ScrollLeft(1.0f, 7);
  EXPECT_EQ(view_->GetOffsetX(), -100);
  view_->ScrollLeft(10.0f, 32);
  EXPECT_EQ(view_->GetOffsetX(), 0);
  view_->ScrollToBottom();
  view_->ScrollToRightEnd();
  EXPECT_EQ(std::make_pair(view_->GetOffsetX(), view_->GetOffsetY()), std::make_pair(-107, -800));
  EXPECT_EQ(view_->GetLayout()->GetTransform()(0, 3), -107.0f);
  view_->ScrollToTop();
  view_->ScrollToLeftEnd();
  EXPECT_EQ(std::make_pair(view_->GetOffsetX(), view_->GetOffsetY()), std::make_pair(0, 0));
}

TEST_F(ScrollViewTest, AContentThatFitsDoesNotScrollButTheSidewaysStepsStillTell) {
  SetSizedContent(300, 150);
  // Setting up the content may have queued a draw, which would hide whether the steps queue one.
  view_->ResetDrawQueued();
  view_->ScrollDown(3.0f, 32);
  view_->ScrollUp(3.0f, 32);
  EXPECT_TRUE(scrolled_.empty());
  EXPECT_FALSE(view_->IsDrawQueued()) << "the vertical steps redraw only on a change";
  view_->ScrollRight(3.0f, 32);
  view_->ScrollLeft(3.0f, 32);
  // One report for each sideways step, both with unchanged offsets.
  EXPECT_EQ(scrolled_, (std::vector<std::pair<int, int>>{{0, 0}, {0, 0}}));
  EXPECT_TRUE(view_->IsDrawQueued());
  EXPECT_EQ(view_->GetOffsetX(), 0);
  EXPECT_EQ(view_->GetOffsetY(), 0);
}

// Without content there is no offset to report, so scrolled stays silent even for the sideways
// step that queues a draw.
TEST_F(ScrollViewTest, WithoutContentOnlyTheSidewaysStepsRedraw) {
  view_->ResetDrawQueued();
  view_->ScrollDown(3.0f, 32);
  EXPECT_FALSE(view_->IsDrawQueued());
  view_->ScrollLeft(3.0f, 32);
  EXPECT_TRUE(view_->IsDrawQueued());
  view_->mouse_wheel.emit(0, 0, -120, 0, 0);
  EXPECT_TRUE(scrolled_.empty());
  EXPECT_EQ(view_->GetOffsetY(), 0);
  // Refused: null, and a layout that has another parent.
  EXPECT_FALSE(view_->SetContent(nullptr, true));
  auto* elsewhere = new VLayout;
  // Gives the layout a parent, which is what makes the view refuse it below.
  main_->AddChildArea(elsewhere);
  EXPECT_FALSE(view_->SetContent(elsewhere, true));
  EXPECT_FALSE(view_->HasLayout());
}

// Row i covers i * 50 to i * 50 + 50, and the view shows 200 pixels. Row 4 ends at 250, so the
// offset becomes 200 - 250 = -50, whether it was wholly hidden or, from -30, only by 20 pixels.
// Row 2 above the view aligns its top at -100.
TEST_F(ScrollViewTest, AFocusedRowIsScrolledIntoViewByExactlyItsHiddenPart) {
  VLayout* rows = SetRows(20, 50, true);
  ASSERT_EQ(view_->GetContentGeometry().height, 1000);
  struct Case {
    const char* name;
    int32_t start, row, expected;
  };
  const Case cases[] = {
      {"a visible row stays", 0, 1, 0},
      {"the row below the view", 0, 4, -50},
      {"a row partly below", -30, 4, -50},
      {"the last row", 0, 19, -800},
      {"a row above the top", -300, 2, -100},
      {"a row partly above", -120, 2, -100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_->ScrollToTop();
    // Starts are offsets, 0 or negative, while ScrollDown takes a positive distance, hence the
    // minus sign.
    view_->ScrollDown(1.0f, -c.start);
    ASSERT_EQ(view_->GetOffsetY(), c.start);
    Area* row = rows->GetChildren()[c.row];
    // Emitted from the row itself with no real focus change, so the view must be listening to its
    // content's children.
    row->child_focus_changed.emit(row);
    EXPECT_EQ(view_->GetOffsetY(), c.expected);
  }
  view_->ScrollToTop();
  rows->child_focus_changed.emit(rows);
  EXPECT_EQ(view_->GetOffsetY(), 0) << "a focused layout is not followed";
}

// The last row lies wholly below the view, so with following on the same signal would scroll to
// -800.
TEST_F(ScrollViewTest, WithoutFollowingTheFocusNothingScrolls) {
  VLayout* rows = SetRows(20, 50, false);
  Area* row = rows->GetChildren()[19];
  row->child_focus_changed.emit(row);
  EXPECT_EQ(view_->GetOffsetY(), 0);
}

// An offset of -800 would leave a gap below a content of 500, so it is pulled back to 200 - 500 =
// -300. A content of 150 fits and goes to 0.
TEST_F(ScrollViewTest, AShrinkingContentIsPulledBackOnTheNextLayout) {
  struct Case {
    const char* name;
    int32_t height;
    bool placed;  // the parent places the view after the pass
    int32_t expected;
  };
  const Case cases[] = {
      {"its end meets the viewport's end", 500, true, -300},
      {"by the layout pass alone", 500, false, -300},
      {"to 0 when it now fits", 150, true, 0},
      {"to 0 by the pass alone", 150, false, 0},
  };
  test::SizedLayout* content = SetSizedContent(393, 1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The content and view are shared, so each case first restores the full height and scrolls to
    // the end again.
    content->content = {393, 1000};
    Layout();
    view_->ScrollToBottom();
    ASSERT_EQ(view_->GetOffsetY(), -800);
    content->content = {393, c.height};
    view_->ComputeContentSize();
    if (c.placed) view_->PositionContent(0, 0);
    EXPECT_EQ(view_->GetOffsetY(), c.expected);
    EXPECT_EQ(TranslationY(), static_cast<float>(c.expected)) << "the content shows the pulled-back offset";
  }
}

// Hidden bars keep a geometry too, 7 pixels short along their axis as if the other bar were there.
// A visible bar takes the full edge unless both are visible, when they leave the 7 x 7 corner
// free.
TEST_F(ScrollViewTest, BarsLieAlongTheEdgesAndFollowTheOffset) {
  struct Case {
    const char* name;
    bool horizontal, vertical;
    Geometry viewport, hbar, vbar;
  };
  const Case cases[] = {
      {"no bar", false, false, {0, 0, 400, 200}, {0, 193, 393, 7}, {393, 0, 7, 193}},
      {"vertical", false, true, {0, 0, 393, 200}, {0, 193, 393, 7}, {393, 0, 7, 200}},
      {"horizontal", true, false, {0, 0, 400, 193}, {0, 193, 400, 7}, {393, 0, 7, 193}},
      {"both", true, true, {0, 0, 393, 193}, {0, 193, 393, 7}, {393, 0, 7, 193}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Given no geometry, this view has its default size, which the expected values show to be 400
    // x 200.
    ObjectRef<ScrollView> view = test::Make(new ScrollView);
    if (c.horizontal) view->EnableHorizontalScrollBar();
    if (c.vertical) view->EnableVerticalScrollBar();
    EXPECT_EQ(view->GetViewport(), c.viewport);
    EXPECT_EQ(view->GetHorizontalScrollBar()->GetGeometry(), c.hbar);
    EXPECT_EQ(view->GetVerticalScrollBar()->GetGeometry(), c.vbar);
  }

  SetSizedContent(393, 1000);
  view_->ScrollToBottom();
  VScrollBar* bar = view_->GetVerticalScrollBar();
  // 200 of 1000 pixels are visible, which makes the slider 40 of the track's 200 long and leaves
  // it 160 to travel.
  EXPECT_EQ(bar->GetVisiblePercent(), 20.0f);
  EXPECT_EQ(bar->GetSlider()->GetHeight(), 40);
  EXPECT_EQ(bar->GetSlider()->GetY(), 160) << "at the track's end";
  EXPECT_EQ(view_->GetHorizontalScrollBar()->GetVisiblePercent(), 100.0f) << "a hidden bar sees no content";
  // A page from the bar's track scrolls the view.
  bar->OnTrackMouseDown(3, 20, 1, 0);
  EXPECT_EQ(view_->GetOffsetY(), -600);
  bar->OnTrackMouseUp(3, 20, 1, 0);
}

// The offset of -50 puts row 1 at the view's top and row 4 at 150..200. Only the vertical bar is
// enabled, so a press at y 196, where the horizontal one would lie, reaches row 4. The slider's
// place is 160 * 50 / 800 = 10.
TEST_F(ScrollViewTest, HitTestsReachTheBarsBeforeTheScrolledContent) {
  // Within the 320 pixels wide window, so that routed events reach it.
  view_->SetGeometry(10, 20, 300, 200);
  VLayout* rows = SetRows(20, 50, false);
  view_->ScrollDown(1.0f, 50);  // the slider lies at 10..50
  const std::vector<Area*>& row = rows->GetChildren();
  VScrollBar* bar = view_->GetVerticalScrollBar();
  struct Case {
    const char* name;
    uint32_t type;
    Point point;
    Area* expected;
  };
  const Case cases[] = {
      {"the top of the view shows row 1", QEL_MOUSE_PRESSED, {10 + 100, 20 + 10}, row[1]},
      {"under a hidden bar lies the content", QEL_MOUSE_PRESSED, {10 + 100, 20 + 196}, row[4]},
      {"the bar's track", QEL_MOUSE_PRESSED, {10 + 296, 20 + 100}, bar->GetTrack()},
      {"the bar's slider", QEL_MOUSE_PRESSED, {10 + 296, 20 + 20}, bar->GetSlider()},
      {"a wheel over the bar stops at the bar", QEL_MOUSE_WHEEL_EVENT, {10 + 296, 20 + 20}, bar},
      {"a wheel over the content stops at the view", QEL_MOUSE_WHEEL_EVENT, {10 + 100, 20 + 10}, view_},
      {"outside the view", QEL_MOUSE_PRESSED, {10 + 100, 20 + 200}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(view_->FindInputAreaAt(c.point, c.type), c.expected);
  }
  // A wheel routed over the bar scrolls the view.
  Route(test::MakeEvent(QEL_MOUSE_MOVE, 10 + 296, 20 + 20));
  Event wheel = test::MakeEvent(QEL_MOUSE_WHEEL_EVENT, 10 + 296, 20 + 20);
  wheel.wheel_delta = -120;
  Route(wheel);
  // The earlier -50 and one notch of 32.
  EXPECT_EQ(view_->GetOffsetY(), -82);
}

// Moved up by 30, row 1 shows at 0..10, row 2 at 10..30 and row 3 at 30..50. Row 4 would begin at
// y 50, so an empty pixel there shows the clipping. The viewport is 93 wide, which makes (92, 49)
// its last pixel.
TEST_F(ScrollViewTest, DrawsTheScrolledRowsClippedToTheViewportAndTheBarBeside) {
  view_->SetGeometry(0, 0, 100, 50);
  SetRows(10, 20, false);
  view_->ScrollDown(1.0f, 30);
  test::DrawTarget target(engine(), 120, 64);
  ASSERT_TRUE(target.ok());
  engine().EnableScissoring(true);
  view_->DrawIfNeeded(engine(), true);
  // Row i is blue i * 20 / 255; the content moved up by 30.
  auto row_blue = [](int32_t i) { return i * 20 / 255.0f; };
  struct Case {
    int32_t x, y;
    float blue, alpha;
  };
  const Case cases[] = {
      {10, 0, row_blue(1), 1}, {10, 9, row_blue(1), 1}, {10, 10, row_blue(2), 1}, {92, 49, row_blue(3), 1},
      {10, 50, 0, 0},  // below the view
      {95, 40, 0x11 / 255.0f, 1},  // the bar's track, below its slider
  };
  for (const Case& c : cases) {
    const test::Rgba p = target.Pixel(c.x, c.y);
    EXPECT_NEAR(p[2], c.blue, 0.003f) << c.x << "," << c.y;
    EXPECT_NEAR(p[3], c.alpha, 0.003f) << c.x << "," << c.y;
  }
}

// The cases run on from each other without a reset: the drag needs the slider at the top, where
// the huge step up leaves it. The slider has its minimum length of 15, so 10 track pixels stand
// for 10 / 185 of the hidden content, about 116 million pixels.
TEST_F(ScrollViewTest, AContentNearIntMaxScrollsWithoutOverflow) {
  SetSizedContent(393, INT_MAX);
  const int32_t end = 200 - INT_MAX;
  VScrollBar* bar = view_->GetVerticalScrollBar();
  struct Case {
    const char* name;
    void (*scroll)(ScrollView*);
    int32_t expected;
  };
  const Case cases[] = {
      {"to the bottom", [](ScrollView* v) { v->ScrollToBottom(); }, end},
      {"a huge step down stays at the end", [](ScrollView* v) { v->ScrollDown(3.0e38f, INT_MAX); }, end},
      {"the largest wheel delta", [](ScrollView* v) { v->mouse_wheel.emit(0, 0, INT_MIN, 0, 0); }, end},
      {"a huge step up stops at 0", [](ScrollView* v) { v->ScrollUp(3.0e38f, INT_MAX); }, 0},
      {"a drag of 10 pixels", [](ScrollView* v) {
         v->GetVerticalScrollBar()->OnSliderMouseDown(3, 5, 1, 0);
         v->GetVerticalScrollBar()->OnSliderMouseDrag(3, 15, 0, 10, 1, 0);
       }, -static_cast<int32_t>((INT_MAX - 200.0) / (200 - 15) * 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.scroll(view_);
    // Floats just below 2^31 lie 128 apart, so steps computed in float may miss by that much.
    // ScrollToBottom is checked exactly after the loop.
    EXPECT_NEAR(view_->GetOffsetY(), c.expected, 256.0);
    EXPECT_GE(bar->GetSlider()->GetY(), 0);
    EXPECT_LE(bar->GetSlider()->GetY(), 200 - 15);
  }
  view_->ScrollToBottom();
  EXPECT_EQ(view_->GetOffsetY(), end);
  EXPECT_EQ(bar->GetSlider()->GetY(), 185) << "at the track's end";
}

TEST_F(ScrollViewTest, FitToContentTakesTheContentsSizeAndTheBar) {
  // Set before the layout pass, which is what applies it.
  view_->fit_to_content = true;
  SetSizedContent(120, 80);
  // The content's 120 and the vertical bar's 7; the hidden horizontal bar adds nothing to the
  // height.
  EXPECT_EQ(view_->GetWidth(), 127);
  EXPECT_EQ(view_->GetHeight(), 80);
}

TEST_F(ScrollViewTest, PanelPaintsNoBackgroundOfItsOwn) {
  test::DrawTarget target(engine(), 32, 32);
  ASSERT_TRUE(target.ok());
  ObjectRef<ScrollView> scroll = test::Make(new ScrollView);
  ObjectRef<Panel> panel = test::Make(new Panel);
  EXPECT_STREQ(panel->GetTypeInfo().name, "ScrollView");
  BasePainter* painter = GetCurrentPainter();
  // Red with ONE and ZERO blending replaces what lies beneath, so a painted background reads back
  // as pure red.
  painter->PushColorLayer(engine(), {0, 0, 32, 32}, Color(0xffff0000u), true, {false, BLEND_ONE, BLEND_ZERO});
  scroll->Draw(engine(), true);
  EXPECT_TRUE(test::Near(target.Pixel(5, 5), {1, 0, 0, 1})) << "a scroll view paints the background stack";
  // Removes the red drawn by the scroll view, which would otherwise pass for a background painted
  // by the panel.
  target.Clear();
  panel->Draw(engine(), true);
  EXPECT_TRUE(test::Near(target.Pixel(5, 5), {0, 0, 0, 0}));
  // The painter outlives this test's views, so the pushed layer has to come off its stack again.
  painter->PopLayers(1);
}

// SetLayout needs no separate layout pass, and a refused layout leaves the earlier one in place.
// The content's computed counter shows that one step runs exactly one more pass.
TEST_F(ScrollViewTest, PanelRemembersItsLayoutAndLaysOutAgainAfterEachStep) {
  ObjectRef<Panel> panel = test::Make(new Panel);
  panel->EnableVerticalScrollBar();
  auto* content = new test::SizedLayout;
  content->content = {393, 1000};
  EXPECT_TRUE(panel->SetLayout(content));
  EXPECT_EQ(panel->GetContentGeometry().height, 1000) << "laid out at once";
  auto* other = new VLayout;
  main_->AddChildArea(other);
  EXPECT_FALSE(panel->SetLayout(other));
  EXPECT_EQ(panel->GetLayout(), content);
  const int computed = content->computed;
  panel->ResetDrawQueued();
  panel->ScrollDown(1.0f, 32);
  EXPECT_EQ(panel->GetOffsetY(), -32);
  EXPECT_EQ(content->computed, computed + 1);
  EXPECT_TRUE(panel->IsDrawQueued());
}

}  // namespace
}  // namespace qel
