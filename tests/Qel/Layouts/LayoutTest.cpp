// Layouts: spacers, spacing setters, the append and redraw rules, and drawing: only the children inside
// the visible region draw, each with the painter's background stack saved, clipped to the layout less its
// paddings; and the main layout that follows its window.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "Qel/Areas/AreaFixtures.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Painter/BasePainter.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "support/KeepDriverLoaded.h"

namespace qel {
namespace {

using test::Make;
using test::RecordingView;

// Swapped bounds are put in order and values below 1 are raised to 1. Width bounds of 10 and 5
// become 5 to 10, and a height range of 0 to 0 becomes 1 to 1, so a spacer never has an empty
// size.
TEST(Layout, SpaceLayoutsOrderAndRaiseTheirBounds) {
  struct Case {
    int32_t min_width, max_width, min_height, max_height;
    Size minimum, maximum;
  };
  const Case cases[] = {
      {10, 5, 0, 0, {5, 1}, {10, 1}},
      {3, 7, 9, 2, {3, 2}, {7, 9}},
      {-4, INT_MAX, 1, 1, {1, 1}, {INT_MAX, 1}},
  };
  for (const Case& c : cases) {
    ObjectRef<SpaceLayout> space = Make(new SpaceLayout(c.min_width, c.max_width, c.min_height, c.max_height));
    EXPECT_EQ(space->GetMinimumSize(), c.minimum);
    EXPECT_EQ(space->GetMaximumSize(), c.maximum);
  }
  ObjectRef<SpaceLayout> square = Make(new SpaceLayout(-2));
  EXPECT_EQ(square->GetMaximumSize(), (Size{1, 1}));
  // A spacer has nothing to lay out and reports no size flag at all, unlike the linear layouts,
  // which mark unchanged sizes.
  EXPECT_EQ(square->ComputeContentSize(), 0);
  // Held by a reference of its own, because the spacer does not take the view and so would not
  // keep it.
  ObjectRef<RecordingView> refused = Make(new RecordingView);
  square->AppendView(refused.Get(), 1, 0, 0, 100.0f);
  EXPECT_TRUE(square->IsEmpty());

  ObjectRef<VLayout> layout = Make(new VLayout);
  // A minimum of 0 and a stretch of 3: the spacer may grow without limit along both axes, so its
  // share is bounded by the stretch alone.
  layout->AddSpace(0, 3);
  ASSERT_EQ(layout->GetChildCount(), 1u);
  Area* spacer = layout->GetChildren()[0];
  EXPECT_TRUE(spacer->IsSpaceLayout());
  EXPECT_EQ(spacer->GetStretchFactor(), 3);
  EXPECT_EQ(spacer->GetMaximumSize(), (Size{INT_MAX, INT_MAX}));
}

// The vector lists top, right, bottom, left, the order of the four-value setter. The two-value
// setters use other orders, so unequal numbers are passed to reveal a swap: top 2 and bottom 5,
// then left -1 and right 7, read back as {2, 7, 5, 0}.
TEST(Layout, PaddingSettersStoreNegativeValuesAsNone) {
  ObjectRef<HLayout> layout = Make(new HLayout("row"));
  EXPECT_EQ(layout->GetName(), "row");
  EXPECT_EQ(layout->GetContentStacking(), STACK_START);
  EXPECT_EQ(Make(new Layout)->GetContentStacking(), STACK_SPREAD);
  auto paddings = [&] {
    return std::vector<int32_t>{layout->GetTopPadding(), layout->GetRightPadding(), layout->GetBottomPadding(),
                                layout->GetLeftPadding()};
  };
  layout->SetTopRightBottomLeftPadding(1, -3, 3, 4);
  EXPECT_EQ(paddings(), (std::vector<int32_t>{1, 0, 3, 4}));
  layout->SetVerticalAndHorizontalPadding(-3, 6);
  EXPECT_EQ(paddings(), (std::vector<int32_t>{0, 6, 0, 6}));
  layout->SetTopAndBottomPadding(2, 5);
  layout->SetLeftAndRightPadding(-1, 7);
  EXPECT_EQ(paddings(), (std::vector<int32_t>{2, 7, 5, 0}));
  layout->SetVerticalPadding(8);
  layout->SetHorizontalPadding(9);
  EXPECT_EQ(paddings(), (std::vector<int32_t>{8, 9, 8, 9}));
  layout->SetPadding(-3);
  EXPECT_EQ(paddings(), (std::vector<int32_t>{0, 0, 0, 0}));
}

// A view has one parent at a time, and adding does not move it: it would have to leave its first
// layout before. The refusal is silent towards listeners too, so child_added must not fire for
// either the append or the prepend.
TEST(Layout, AViewInAnotherLayoutStaysWhereItIs) {
  ObjectRef<VLayout> first = Make(new VLayout);
  ObjectRef<VLayout> second = Make(new VLayout);
  auto* view = new RecordingView;
  first->AppendView(view);
  int added = 0;
  second->child_added.connect([&](Layout*, Area*) { ++added; });
  second->AppendView(view);
  second->PrependChild(view);
  EXPECT_EQ(view->GetParent(), first.Get());
  EXPECT_TRUE(second->IsEmpty());
  EXPECT_EQ(added, 0);
}

TEST(Layout, ARedrawIsRequestedOncePerFrameAndReachesEveryChild) {
  ObjectRef<VLayout> layout = Make(new VLayout);
  auto* view = new RecordingView;
  auto* inner = new HLayout;
  auto* nested = new RecordingView;
  layout->AppendView(view);
  layout->AppendLayout(inner);
  inner->AppendView(nested);
  int queued = 0;
  int told = 0;
  // Two signals are counted apart: `queued` for the layout's own request, `told` for the notices
  // that come up from its children.
  layout->queue_draw.connect([&](Layout*) { ++queued; });
  layout->child_queue_draw.connect([&](Area*) { ++told; });
  layout->RequestRedraw();
  // The second request falls in the same frame and must change nothing, since the layout is still
  // marked as queued.
  layout->RequestRedraw();
  EXPECT_EQ(queued, 1);
  EXPECT_TRUE(view->IsDrawQueued());
  EXPECT_TRUE(inner->IsDrawQueued());
  EXPECT_TRUE(nested->IsDrawQueued());
  EXPECT_EQ(told, 1);  // the children told it once in the frame
  // Ends the frame by hand. The mark is cleared in nested layouts as well; one left set in `inner`
  // would swallow its next request.
  layout->ResetDrawQueued();
  EXPECT_FALSE(layout->IsDrawQueued());
  EXPECT_FALSE(inner->IsDrawQueued());
  layout->RequestRedraw();
  EXPECT_EQ(queued, 2);
  // A resize asks for a redraw too, once the layout is done.
  layout->ResetDrawQueued();
  layout->SetWidth(layout->GetWidth() + 5);
  EXPECT_EQ(queued, 3);
  // The mark is cleared once more so that the unchanged count below is due to the layout not being
  // done, and not to the limit of one request per frame.
  layout->ResetDrawQueued();
  layout->SetLayoutDone(false);
  layout->SetWidth(layout->GetWidth() + 5);
  EXPECT_EQ(queued, 3);

  std::vector<View*> views;
  // Nested layouts are walked in child order and are not listed themselves: `inner` is replaced by
  // the view it holds.
  layout->CollectViews(views);
  EXPECT_EQ(views, (std::vector<View*>{view, nested}));
}

// A window of 800 x 600 whose main layout is a plain layout (it places nothing by itself).
class LayoutOnWindow : public test::WindowThreadFixture {
 protected:
  // The toolkit is initialised before the window thread is made, and the main layout is attached
  // last, when there is a window whose size it can take. The plain ASSERT stops the set-up if no
  // thread came back, before it is used.
  void SetUp() override {
    InitializeToolkit();
    thread_ = MakeMainWindowThread("layouts", 800, 600, 0, nullptr, false, nullptr, nullptr, kGraphicsApiOpenGL);
    ASSERT_NE(thread_, nullptr);
    test::KeepOpenGLDriverLoaded();
    main_ = Make(new Layout);
    thread_->SetLayout(main_.Get());
  }

  ObjectRef<Layout> main_;
};

TEST_F(LayoutOnWindow, TheMainLayoutFollowsItsWindow) {
  EXPECT_EQ(main_->GetGeometry(), (Geometry{0, 0, 800, 600}));
  // The width becomes factor times window width plus the constant: 0.5 * 800 + 10 = 410.
  thread_->SetLayoutWidthFactor(0.5f, 10);
  EXPECT_EQ(main_->GetWidth(), 410);
}

// Counts how often its window rectangle is asked for.
class Row : public RecordingView {
 public:
  Geometry GetAbsoluteGeometry() const override {
    ++asked;
    return RecordingView::GetAbsoluteGeometry();
  }
  // Mutable because the counted query is const.
  mutable int asked = 0;
};

// Drawing 30 rows out of 1000 must not cost a visit to the whole list. Rows are stacked downwards,
// so once one starts below the visible region, the rest do too and the walk can end there.
TEST_F(LayoutOnWindow, OnlyRowsInsideTheScrolledViewportDrawAndTheWalkStopsBelowThem) {
  auto* list = new VLayout;
  main_->AddChildArea(list);
  std::vector<Row*> rows;
  for (int i = 0; i < 1000; ++i) {
    rows.push_back(new Row);
    rows.back()->SetFixedHeight(20);
    list->AppendView(rows.back(), 0);
  }
  // The height of 1 is only a start: the rows are fixed at 20 and have stretch 0, so the
  // computation grows the list to 1000 * 20 = 20000.
  list->SetGeometry(0, 0, 800, 1);
  list->ComputeContentSize();
  ASSERT_EQ(list->GetHeight(), 20000);
  // Scrolled down by 5000 pixels: rows 250 to 279 cover the 600 pixels of the window.
  list->SetTranslation(0.0f, -5000.0f, 0.0f);
  // Cleared after the layout pass and the scrolling, so that the counts and calls below come from
  // drawing alone.
  for (Row* row : rows) {
    row->asked = 0;
    row->calls.clear();
  }

  main_->DrawIfNeeded(engine(), true);
  for (int i = 0; i < 1000; ++i) {
    SCOPED_TRACE(i);
    const bool inside = i >= 250 && i < 280;
    EXPECT_EQ(!rows[i]->calls.empty(), inside);
    if (inside) {
      EXPECT_EQ(rows[i]->calls.front(), "Draw force");
    }
    // Nothing is claimed about geometry queries for rows above the viewport, as the walk may pass
    // them on its way down. Row 280 starts at 5600 - 5000 = 600, just below the window; it has to
    // be asked once to find that out, and no later row may be asked.
    if (i > 280) {
      EXPECT_EQ(rows[i]->asked, 0);
    }
  }
  EXPECT_GT(rows[280]->asked, 0);
  // The scroll translation and the clipping rectangles must be popped again even though the walk
  // ended early.
  EXPECT_EQ(engine().GetModelViewStackDepth(), 0u);
  EXPECT_EQ(engine().GetClippingStackDepth(), 0u);
}

// Records the engine's clipping rectangle while it draws.
class ClipView : public RecordingView {
 public:
  // Reads the rectangle from inside the drawing walk, the one time when the clipping set by the
  // enclosing layouts is in force; after DrawIfNeeded it has been popped.
  void Draw(GraphicsEngine& engine, bool force) override {
    RecordingView::Draw(engine, force);
    clipping = engine.GetClippingRectangle();
  }
  GpuRect clipping;
};

TEST_F(LayoutOnWindow, ChildrenDrawClippedToTheLayoutLessItsPaddingsWithTheBackgroundSaved) {
  auto* box = new VLayout;
  main_->AddChildArea(box);
  // Four different paddings, so that a swapped side shows. Inside 100 x 50 they leave a width of
  // 100 - 4 - 2 = 94 and a height of 50 - 1 - 3 = 46, starting at (4, 1).
  box->SetTopRightBottomLeftPadding(1, 2, 3, 4);
  auto* view = new ClipView;
  box->AppendView(view);
  auto* hidden = new ClipView;
  box->AppendView(hidden);
  hidden->Hide();
  box->SetGeometry(10, 20, 100, 50);
  box->ComputeContentSize();
  ASSERT_EQ(view->GetGeometry(), (Geometry{4, 1, 94, 46}));

  const size_t clipping_depth = engine().GetClippingStackDepth();
  main_->DrawIfNeeded(engine(), true);
  // The inner rectangle in window coordinates: 10 + 4 = 14 and 20 + 1 = 21.
  EXPECT_EQ(view->clipping, (GpuRect{14, 21, 94, 46}));
  // The brackets of the main layout and of the box around their children, and the view's own.
  EXPECT_EQ(view->saved_stacks, 3);
  EXPECT_EQ(GetCurrentPainter()->GetSavedStackCount(), 0);
  EXPECT_TRUE(hidden->calls.empty());
  EXPECT_EQ(engine().GetClippingStackDepth(), clipping_depth);

  EXPECT_EQ(view->disabled_count, 0);

  // A layout not asked to force draws only what queued a draw; a disabled one draws in the disabled look.
  view->calls.clear();
  // The box is disabled, not the view, so the disabled look has to reach the view through its
  // layout.
  box->Disable();
  main_->DrawIfNeeded(engine(), false);
  EXPECT_EQ(view->calls, (std::vector<std::string>{"Draw", "PaintContent"}));
  EXPECT_EQ(view->disabled_count, 1);
  view->calls.clear();
  // The draw before used up the request, so this time the view paints its content without a full
  // draw.
  main_->DrawIfNeeded(engine(), false);
  EXPECT_EQ(view->calls, (std::vector<std::string>{"PaintContent"}));
  // The disabled state is counted on the engine; a count left above 0 would give later, enabled
  // areas the disabled look.
  EXPECT_EQ(engine().GetUIDisabledCount(), 0);
}

}  // namespace
}  // namespace qel
