// Views: one redraw request per frame, what parents hear of it, the layout a view accepts, sizing from the
// layout, and what a draw calls for each state of the view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AreaFixtures.h"
#include "Qel/Areas/View.h"
#include "Qel/Compositor/WindowCompositor.h"

namespace qel {
namespace {

using test::Append;
using test::Make;
using test::RecordingView;
using test::SizedLayout;
using test::WindowThreadFixture;

using ViewOnWindow = WindowThreadFixture;

// Follows one request to each listener: the view's two signals, the window thread and the parent
// layout. The second request finds the draw flag set and adds nothing.
TEST_F(ViewOnWindow, TwoRequestsInAFrameGiveOneDirtyRectangleAndOneQueueDraw) {
  ObjectRef<Layout> root = Make(new Layout);
  root->SetGeometry(7, 8, 100, 100);
  auto* view = new RecordingView;
  Append(root.Get(), view);
  view->SetGeometry(1, 2, 30, 40);
  // Building and placing the view may already have queued a draw. With the flag still set, the
  // first request below would be ignored and every counter would stay at 0.
  view->ResetDrawQueued();
  root->ResetDrawQueued();
  // Setup can leave rectangles behind, so the test compares growth and not the total.
  const size_t rects = thread_->GetDirtyRects().size();
  int queued = 0, notified = 0, thread_told = 0, layout_told = 0;
  // Counts a call only if it names this view, so a signal sent with a wrong sender shows up as a
  // missing count.
  view->queue_draw.connect([&](View* v) { queued += v == view; });
  view->queue_draw_notify.connect([&] { ++notified; });
  thread_->redraw_requested.connect([&] { ++thread_told; });
  root->child_queue_draw.connect([&](Area* a) { layout_told += a == view; });

  view->RequestRedraw();
  view->RequestRedraw();
  EXPECT_EQ(thread_->GetDirtyRects().size(), rects + 1);
  // The rectangle is in window coordinates: 7 + 1 = 8 and 8 + 2 = 10, with the view's own size.
  EXPECT_EQ(thread_->GetDirtyRects().back(), (Geometry{8, 10, 30, 40}));
  EXPECT_EQ(queued, 1);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(thread_told, 1);
  EXPECT_EQ(layout_told, 1);
  EXPECT_TRUE(view->IsDrawQueued());

  // After the frame the next request counts again.
  root->ResetDrawQueued();
  // Resetting the root left this view's flag set, so the request is swallowed and queued stays at
  // 1. Only the view's own reset lets the next one through.
  view->RequestRedraw();
  EXPECT_EQ(queued, 1) << "the layout clears only the flags of views that have a layout";
  view->ResetDrawQueued();
  view->RequestRedraw();
  EXPECT_EQ(queued, 2);
  EXPECT_EQ(layout_told, 2);
}

// Upwards, a request marks the outer view as having a child to draw but doesn't queue the outer
// view itself; downwards, it queues the layout and the views inside.
TEST_F(ViewOnWindow, ARedrawReachesTheViewsInsideAndTheViewAbove) {
  ObjectRef<RecordingView> outer = Make(new RecordingView);
  auto* layout = new Layout;
  outer->SetLayout(layout);
  auto* inner = new RecordingView;
  Append(layout, inner);
  outer->ResetDrawQueued();
  inner->ResetDrawQueued();
  layout->ResetDrawQueued();
  std::vector<std::string> heard;
  // The "?" makes an unexpected sender visible in the list instead of dropping it.
  outer->child_queue_draw.connect([&](Area* a) { heard.push_back(a == inner ? "inner" : a == layout ? "layout" : "?"); });
  outer->child_queue_draw_notify.connect([&] { heard.push_back("notify"); });

  inner->RequestRedraw();
  EXPECT_EQ(heard, (std::vector<std::string>{"inner", "notify"}));
  EXPECT_TRUE(outer->IsChildDrawRequested());
  EXPECT_FALSE(outer->IsDrawQueued());

  // A request on the outer view queues everything inside it.
  inner->ResetDrawQueued();
  outer->RequestRedraw();
  // The flag was cleared just before the outer request, so it can be set again only by that
  // request.
  EXPECT_TRUE(inner->IsDrawQueued());
  EXPECT_TRUE(layout->IsDrawQueued());
}

// A view refuses null and a layout that already has a parent, accepts its present layout again
// without effect, and releases the old layout when it takes a new one.
TEST_F(ViewOnWindow, AViewTakesOnlyAFreeLayout) {
  ObjectRef<RecordingView> view = Make(new RecordingView);
  ObjectRef<RecordingView> other = Make(new RecordingView);
  auto* first = new Layout;
  auto* foreign = new Layout;
  ASSERT_TRUE(other->SetLayout(foreign));
  std::vector<std::string> calls;
  view->layout_added.connect([&](View*, Layout* l) { calls.push_back(l == first ? "added first" : "added"); });
  view->layout_removed.connect([&](View*, Layout* l) { calls.push_back(l == first ? "removed first" : "removed"); });

  EXPECT_FALSE(view->SetLayout(nullptr));
  EXPECT_TRUE(view->SetLayout(first));
  // The return value tells whether the view was queued, and the call also takes it out. The false
  // after the repeated SetLayout therefore shows that setting the same layout queues no new
  // relayout.
  EXPECT_TRUE(thread_->RemoveFromRelayoutQueues(view.Get()));
  EXPECT_TRUE(view->SetLayout(first));
  EXPECT_FALSE(thread_->RemoveFromRelayoutQueues(view.Get()));
  // The refusal must leave both sides as they were: the view keeps its layout and the foreign one
  // keeps its parent.
  EXPECT_FALSE(view->SetLayout(foreign));
  EXPECT_EQ(view->GetLayout(), first);
  EXPECT_EQ(other->GetLayout(), foreign);
  EXPECT_EQ(foreign->GetParent(), other.Get());

  ObjectWeakRef<Layout> weak_first(first);
  // The new layout is allocated before the call releases the old one, so the two can't share an
  // address and the labels above stay reliable. Afterwards first must not be used.
  EXPECT_TRUE(view->SetLayout(new Layout));
  EXPECT_TRUE(weak_first.IsNull());
  // The removal is told before the addition. The repeated and the refused calls leave no entry.
  EXPECT_EQ(calls, (std::vector<std::string>{"added first", "removed first", "added"}));

  // The old layout's redraws no longer reach the view.
  ObjectRef<Layout> kept = Make(new Layout);
  // The extra reference keeps this layout alive after it is replaced, so it can still send a
  // redraw request.
  ASSERT_TRUE(view->SetLayout(kept.Get()));
  ASSERT_TRUE(view->SetLayout(new Layout));
  view->DrawIfNeeded(engine(), false);  // clears the flags of the frame
  int heard = 0;
  view->child_queue_draw.connect([&](Area*) { ++heard; });
  kept->RequestRedraw();
  EXPECT_EQ(heard, 0);
  // The counterpart to the silence above: the present layout does reach the view, so the signal
  // was connected properly.
  view->GetLayout()->RequestRedraw();
  EXPECT_EQ(heard, 1);
}

TEST_F(ViewOnWindow, AViewTakesItsLayoutsSizeAndSaysHowItChanged) {
  struct Case {
    bool layout, child;
    Size content;
    int32_t bits;
    Size size;
  };
  // Each row starts from a view of 100 x 20. The result is 3 in the three rows where that size
  // stays as it is.
  const Case cases[] = {
      {false, false, {0, 0}, 3, {100, 20}},      // no layout
      {true, false, {120, 20}, 3, {100, 20}},    // an empty layout leaves the view's size
      {true, true, {120, 20}, 18, {120, 20}},    // wider, same height
      {true, true, {100, 25}, 33, {100, 25}},    // same width, taller
      {true, true, {90, 10}, 12, {90, 10}},      // smaller both ways
      {true, true, {100, 20}, 3, {100, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.content.width) + " x " + std::to_string(c.content.height));
    ObjectRef<RecordingView> view = Make(new RecordingView);
    view->SetSize(100, 20);
    if (c.layout) {
      auto* layout = new SizedLayout;
      layout->content = c.content;
      view->SetLayout(layout);
      // A plain Area is enough to make the layout non-empty, which decides whether its content
      // size counts.
      if (c.child) Append(layout, new Area);
    }
    // The call both resizes the view and returns how it changed, so it has to come before the size
    // check.
    EXPECT_EQ(view->ComputeContentSize(), c.bits);
    EXPECT_EQ((Size{view->GetWidth(), view->GetHeight()}), c.size);
  }
}

TEST_F(ViewOnWindow, ADrawCallsWhatTheViewsStateAsksFor) {
  // prepare is a plain function pointer, so its lambdas can't capture and must work through the
  // view they are given.
  struct Case {
    const char* name;
    void (*prepare)(RecordingView&);
    bool force;
    std::vector<std::string> calls;
    bool still_queued;
  };
  const Case cases[] = {
      {"queued", [](RecordingView& v) { v.RequestRedraw(); }, false, {"Draw", "PaintContent"}, false},
      {"forced", [](RecordingView&) {}, true, {"Draw force", "PaintContent force"}, false},
      {"untouched", [](RecordingView&) {}, false, {"PaintContent"}, false},
      {"region only", [](RecordingView& v) { v.QueueRedrawRegion(); }, false, {"PaintContent"}, false},
      {"hidden",
       [](RecordingView& v) {
         // The request comes before hiding, so a draw is pending. The hidden view draws nothing
         // even when forced, and the flag stays set for later.
         v.RequestRedraw();
         v.Hide();
       },
       true, {}, true},
  };
  GraphicsEngine& e = engine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectRef<RecordingView> view = Make(new RecordingView);
    view->SetGeometry(10, 20, 30, 40);
    view->ResetDrawQueued();
    const size_t rects = thread_->GetDirtyRects().size();
    c.prepare(*view);
    // Taken before the draw, to check that whatever the view pushes on the model-view stack is
    // popped again.
    const size_t depth = e.GetModelViewStackDepth();
    view->DrawIfNeeded(e, c.force);
    EXPECT_EQ(view->calls, c.calls);
    EXPECT_EQ(view->IsDrawQueued(), c.still_queued);
    EXPECT_EQ(e.GetModelViewStackDepth(), depth);
    // A region request adds a dirty rectangle but doesn't set the draw flag, so just PaintContent
    // runs.
    if (std::string(c.name) == "region only") {
      EXPECT_EQ(thread_->GetDirtyRects().size(), rects + 1);
    }
    if (!view->calls.empty()) {
      // Drawn in its own coordinates, with the background saved for it.
      EXPECT_EQ(view->model_view_depth, depth + 2);
      // Two calls mean that Draw ran and saved one background for the content; with PaintContent
      // alone nothing was saved.
      EXPECT_EQ(view->saved_stacks, view->calls.size() == 2 ? 1 : 0);
      EXPECT_EQ(view->disabled_count, 0);
    }
  }
  EXPECT_EQ(GetCurrentPainter()->GetSavedStackCount(), 0);

  ObjectRef<RecordingView> disabled = Make(new RecordingView);
  disabled->Disable();
  // Not forced and not reset beforehand, so Draw runs because a draw is already queued at this
  // point.
  disabled->DrawIfNeeded(e, false);
  EXPECT_EQ(disabled->calls, (std::vector<std::string>{"Draw", "PaintContent"}));
  // The engine's disabled count is 1 while the view draws and must be back at 0 afterwards, or
  // later views would draw as disabled too.
  EXPECT_EQ(disabled->disabled_count, 1);
  EXPECT_EQ(e.GetUIDisabledCount(), 0);
}

}  // namespace
}  // namespace qel
