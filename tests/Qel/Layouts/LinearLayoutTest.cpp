// Linear layouts: how the space along the axis is shared, how children are sized and placed across it,
// a layout that grows to its content inside another, the bound on the passes, sizes at the ends of the
// 32-bit range, and key navigation. Every case runs for VLayout and, with the axes exchanged, HLayout.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "Qel/Areas/AreaFixtures.h"
#include "Qel/Layouts/LinearLayout.h"
#include "support/LogRecorder.h"

namespace qel {
namespace {

using test::Make;
using test::RecordingView;

// Reads and writes sizes and places along ("main") and across ("cross") the axis of the layout under test.
class Axes {
 public:
  explicit Axes(bool vertical) : vertical_(vertical) {}

  // The two branches have unrelated pointer types, so one is cast to the common base for the
  // conditional to compile. The result is a new object that the caller wraps with Make or hands to
  // a parent.
  LinearLayout* NewLayout() const { return vertical_ ? static_cast<LinearLayout*>(new VLayout) : new HLayout; }
  int32_t Main(const Area* a) const { return vertical_ ? a->GetHeight() : a->GetWidth(); }
  int32_t Cross(const Area* a) const { return vertical_ ? a->GetWidth() : a->GetHeight(); }
  int32_t MainPosition(const Area* a) const { return vertical_ ? a->GetY() : a->GetX(); }
  int32_t CrossPosition(const Area* a) const { return vertical_ ? a->GetX() : a->GetY(); }
  // (main, cross) as a geometry at the origin.
  void SetSize(Area* a, int32_t main, int32_t cross) const {
    // SetGeometry takes x, y, width, height, so the main size is the fourth argument for a
    // vertical layout and the third for a horizontal one. The area is also moved to the origin,
    // which matters for a child placed earlier.
    vertical_ ? a->SetGeometry(0, 0, cross, main) : a->SetGeometry(0, 0, main, cross);
  }
  void SetMainLimits(Area* a, int32_t minimum, int32_t maximum) const {
    if (vertical_) {
      a->SetMinimumHeight(minimum);
      a->SetMaximumHeight(maximum);
    } else {
      a->SetMinimumWidth(minimum);
      a->SetMaximumWidth(maximum);
    }
  }
  // Leaves the size along the axis and the position alone, unlike SetSize.
  void SetCrossSize(Area* a, int32_t cross) const { vertical_ ? a->SetWidth(cross) : a->SetHeight(cross); }
  // Paddings: before and after along the axis, before and after across it.
  void SetPaddings(Layout* l, int32_t main_start, int32_t main_end, int32_t cross_start, int32_t cross_end) const {
    // The setter expects top, right, bottom, left. For a vertical layout the axis runs from top to
    // bottom, so the main paddings go first and third; for a horizontal one it runs from left to
    // right, and they go fourth and second.
    if (vertical_) {
      l->SetTopRightBottomLeftPadding(main_start, cross_end, main_end, cross_start);
    } else {
      l->SetTopRightBottomLeftPadding(cross_start, main_end, cross_end, main_start);
    }
  }
  // These four turn a direction relative to the axis into a key, so one navigation test serves
  // both layouts.
  KeyNavDirection Backward() const { return vertical_ ? KEY_NAV_UP : KEY_NAV_LEFT; }
  KeyNavDirection Forward() const { return vertical_ ? KEY_NAV_DOWN : KEY_NAV_RIGHT; }
  KeyNavDirection AcrossForward() const { return vertical_ ? KEY_NAV_RIGHT : KEY_NAV_DOWN; }
  KeyNavDirection AcrossBackward() const { return vertical_ ? KEY_NAV_LEFT : KEY_NAV_UP; }
  bool vertical() const { return vertical_; }

 private:
  bool vertical_;
};

// The parameter is true for the vertical layout. `axes` is built from it afresh for each test, and
// tests express sizes and places through it instead of naming widths and heights.
class LinearLayouts : public ::testing::TestWithParam<bool> {
 protected:
  bool vertical() const { return GetParam(); }
  Axes axes{GetParam()};
};

// Gives the two instances readable names in place of the bare parameter index.
std::string AxisName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "VLayout" : "HLayout"; }

// The defaults describe a visible child that stretches freely, so a case lists just what differs:
// {2, 1, 50} is stretch 2, minimum 1, maximum 50.
struct ChildRow {
  int32_t stretch = 1;
  int32_t minimum = 1;
  int32_t maximum = INT_MAX;
  bool visible = true;
};

// Gaps and settled children come off first, and the rest is divided by stretch. A child that meets
// a limit is settled at it and the others share again: 300 among three is 100 each, but a cap of
// 30 on the first leaves 270, so the others get 135. With 301 and a settled 10, 291 is split into
// 145 and 146, the odd pixel going last.
TEST_P(LinearLayouts, TheSpaceAlongTheAxisIsSharedByStretchWithinTheLimits) {
  struct Case {
    const char* name;
    int32_t main;
    int32_t gap;
    std::vector<ChildRow> children;
    std::vector<int32_t> sizes;
    std::vector<int32_t> starts;
  };
  const Case cases[] = {
      {"stretches 1 and 2 share 300", 300, 0, {{1}, {2}}, {100, 200}, {0, 100}},
      {"the second capped at 50 leaves 250 to the first", 300, 0, {{1}, {2, 1, 50}}, {250, 50}, {0, 250}},
      {"a cap on the first restarts the sharing", 300, 0, {{1, 1, 30}, {1}, {1}}, {30, 135, 135}, {0, 30, 165}},
      {"a minimum above the share", 300, 0, {{1, 200}, {1}}, {200, 100}, {0, 200}},
      {"2 pixels left for the stretching children give minima", 32, 10, {{1, 5}, {2, 4}, {0, 20}}, {5, 4, 20},
       {0, 15, 29}},
      {"2 pixels are not shared", 2, 0, {{1}}, {1}, {0}},
      {"stretch 0 keeps its minimum", 100, 0, {{0, 7}, {1}}, {7, 93}, {0, 7}},
      {"the rounding remainder goes to the last stretching child", 100, 0, {{1}, {1}, {1}}, {33, 33, 34}, {0, 33, 66}},
      {"also beside a settled child", 301, 0, {{1}, {1}, {0, 10}}, {145, 146, 10}, {0, 145, 291}},
      {"hidden children take no space and no gap", 110, 10, {{1}, {1, 1, INT_MAX, false}, {1}}, {50, 50},
       {0, 60}},
      {"a negative stretch counts as 0", 100, 0, {{-5, 10}, {1}}, {10, 90}, {0, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectRef<LinearLayout> layout = Make(axes.NewLayout());
    layout->SetSpaceBetweenChildren(c.gap);
    // Expected sizes and starts are listed for the visible children alone, so hidden ones are left
    // out here. In that case one gap remains: 110 - 10 = 100, two children of 50, the second at
    // 60.
    std::vector<Area*> visible;
    for (const ChildRow& row : c.children) {
      auto* child = new Area;
      axes.SetMainLimits(child, row.minimum, row.maximum);
      layout->AddChild(Layout::kAppend, child, row.stretch, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
      if (!row.visible) {
        // Hidden after being added but before the computation below, which has to look at
        // visibility at that time.
        child->Hide();
      } else {
        visible.push_back(child);
      }
    }
    axes.SetSize(layout.Get(), c.main, 80);
    layout->ComputeContentSize();
    std::vector<int32_t> sizes, starts;
    for (Area* child : visible) {
      sizes.push_back(axes.Main(child));
      starts.push_back(axes.MainPosition(child));
      // Every case uses the full policy across the axis, so the cross size is the layout's own 80
      // however the main axis was shared.
      EXPECT_EQ(axes.Cross(child), 80);
    }
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(starts, c.starts);
  }
}

// The first half places a run that is shorter than the layout; the second half places one child
// across the axis, with a layout made anew for each case.
TEST_P(LinearLayouts, TheRunIsPlacedByStackingAndEachChildAcrossByItsPolicy) {
  // Two children fixed at 50 along the axis in 200: 100 free.
  struct Stacking {
    int32_t stacking;
    std::vector<int32_t> starts;
  };
  // Spread puts the same room on both sides of each child: 100 free over two children is 25 per
  // side, so the starts are 25 and 25 + 50 + 25 + 25 = 125. The unknown value 7 must fall back to
  // spread.
  for (const Stacking& s : {Stacking{STACK_START, {0, 50}}, Stacking{STACK_END, {100, 150}},
                            Stacking{STACK_CENTER, {50, 100}}, Stacking{STACK_SPREAD, {25, 125}},
                            Stacking{7, {25, 125}}}) {
    SCOPED_TRACE(s.stacking);
    ObjectRef<LinearLayout> layout = Make(axes.NewLayout());
    layout->SetContentStacking(s.stacking);
    std::vector<Area*> children;
    for (int i = 0; i < 2; ++i) {
      auto* child = new Area;
      axes.SetMainLimits(child, 50, 50);
      // Stretch 0 and equal limits keep both children at 50; a stretching child would absorb the
      // free space and leave nothing to stack.
      layout->AddChild(Layout::kAppend, child, 0, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
      children.push_back(child);
    }
    axes.SetSize(layout.Get(), 200, 80);
    layout->ComputeContentSize();
    EXPECT_EQ(axes.MainPosition(children[0]), s.starts[0]);
    EXPECT_EQ(axes.MainPosition(children[1]), s.starts[1]);
  }

  // Across: inner size 100 between paddings of 7 and 3.
  struct Across {
    const char* name;
    int32_t position;
    int32_t policy;
    float percentage;
    int32_t inner;
    int32_t cross;
    int32_t start;
  };
  // Places are counted from the leading padding of 7. A child of 60 in 100 leaves 40: centred it
  // starts at 7 + 20 = 27, at the end at 7 + 40 = 47. Fit takes the minimum of 12 and starts at 7
  // + 88 = 95. Half of 101 is cut to 50. A full child fills the room, so its position setting has
  // no effect.
  const Across across[] = {
      {"full", MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f, 100, 100, 7},
      {"an unknown policy is full", MINOR_POSITION_END, 9, 100.0f, 100, 100, 7},
      {"own size at the start", MINOR_POSITION_START, MINOR_SIZE_OWN, 100.0f, 100, 60, 7},
      {"own size centred", MINOR_POSITION_CENTER, MINOR_SIZE_OWN, 100.0f, 100, 60, 27},
      {"own size at the end", MINOR_POSITION_END, MINOR_SIZE_OWN, 100.0f, 100, 60, 47},
      {"50 % of 101", MINOR_POSITION_START, MINOR_SIZE_PERCENTAGE, 50.0f, 101, 50, 7},
      {"fit gives the minimum", MINOR_POSITION_END, MINOR_SIZE_FIT, 100.0f, 100, 12, 95},
  };
  for (const Across& a : across) {
    SCOPED_TRACE(a.name);
    ObjectRef<LinearLayout> layout = Make(axes.NewLayout());
    axes.SetPaddings(layout.Get(), 0, 0, 7, 3);
    auto* child = new Area;
    axes.SetCrossSize(child, 60);
    // Axes has a setter for limits along the axis but none across it, so the minimum across is set
    // by hand.
    if (vertical()) {
      child->SetMinimumWidth(12);
    } else {
      child->SetMinimumHeight(12);
    }
    layout->AddChild(Layout::kAppend, child, 1, a.position, a.policy, a.percentage);
    // The two paddings, 7 + 3, are added so that the inner size is exactly the one listed in the
    // case.
    axes.SetSize(layout.Get(), 40, a.inner + 10);
    layout->ComputeContentSize();
    EXPECT_EQ(axes.Cross(child), a.cross);
    EXPECT_EQ(axes.CrossPosition(child), a.start);
    // Placing a child that fits must not resize the layout itself.
    EXPECT_EQ(axes.Cross(layout.Get()), a.inner + 10);
  }
}

// Its content takes a set size when laid out, as a view's or a layout's would.
class ContentLayout : public Layout {
 public:
  ContentLayout(bool vertical, int32_t main, int32_t cross) : axes_(vertical), main_(main), cross_(cross) {}
  int32_t ComputeContentSize() override {
    axes_.SetSize(this, main_, cross_);
    // Reports both sizes as unchanged even when the line before changed them, so the enclosing
    // layout has to look at the child's real size to notice the growth.
    return SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED;
  }

 private:
  Axes axes_;
  int32_t main_, cross_;
};

// The child is 40 across while the layout starts at 25, so the layout grows to 40 and says so in
// its result. Along the axis it keeps its 200, and the child keeps the 30 it took.
TEST_P(LinearLayouts, FitGrowsAChildToItsContentAndTheLayoutAcrossWithIt) {
  ObjectRef<LinearLayout> layout = Make(axes.NewLayout());
  auto* child = new ContentLayout(vertical(), 30, 40);
  layout->AddChild(Layout::kAppend, child, 0, MINOR_POSITION_START, MINOR_SIZE_FIT, 100.0f);
  axes.SetSize(layout.Get(), 200, 25);
  // Wider (VLayout) or taller (HLayout), with the main axis marked unchanged.
  EXPECT_EQ(layout->ComputeContentSize(), vertical() ? SIZE_WIDTH_LARGER | SIZE_HEIGHT_UNCHANGED
                                                      : SIZE_HEIGHT_LARGER | SIZE_WIDTH_UNCHANGED);
  EXPECT_EQ(axes.Cross(child), 40);
  EXPECT_EQ(axes.Main(child), 30);
  EXPECT_EQ(axes.Cross(layout.Get()), 40);
  EXPECT_LE(layout->GetPassCount(), 3);
  // A second run finds everything in place. The result describes the change made by this call, so
  // the growth must not be reported again.
  EXPECT_EQ(layout->ComputeContentSize(), SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED);
  // Growth goes one way here: a layout already larger than its content, 60 against 40, keeps its
  // size.
  axes.SetSize(layout.Get(), 200, 60);
  EXPECT_EQ(layout->ComputeContentSize(), SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED);
  EXPECT_EQ(axes.Cross(layout.Get()), 60);
  // A layout without children has nothing to adapt to and leaves its size alone.
  EXPECT_EQ(Make(axes.NewLayout())->ComputeContentSize(), SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED);
}

TEST_P(LinearLayouts, ALayoutWithoutStretchShrinksAndGrowsBackToItsContent) {
  // outer: [inner (stretch 0): paddings 2 and 3, gap 4, children of 10 and 20 | filler (stretch 1)]
  ObjectRef<LinearLayout> outer = Make(axes.NewLayout());
  LinearLayout* inner = axes.NewLayout();
  axes.SetPaddings(inner, 2, 3, 0, 0);
  inner->SetSpaceBetweenChildren(4);
  std::vector<Area*> leaves;
  for (int32_t size : {10, 20}) {
    auto* leaf = new Area;
    axes.SetMainLimits(leaf, size, size);
    inner->AddChild(Layout::kAppend, leaf, 0, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
    leaves.push_back(leaf);
  }
  outer->AddChild(Layout::kAppend, inner, 0, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
  auto* filler = new Area;
  outer->AddChild(Layout::kAppend, filler, 1, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
  axes.SetSize(outer.Get(), 400, 300);
  // The inner layout starts far too large, 250 against a content of 39, so the first computation
  // tests shrinking. The full policy keeps its cross size at the outer 300.
  axes.SetSize(inner, 250, 300);

  outer->ComputeContentSize();
  EXPECT_EQ(axes.Main(inner), 2 + 10 + 4 + 20 + 3);
  EXPECT_EQ(axes.Cross(inner), 300);
  EXPECT_EQ(axes.MainPosition(leaves[1]), 2 + 10 + 4);
  EXPECT_EQ(axes.Main(filler), 400 - 39);
  EXPECT_EQ(axes.MainPosition(filler), 39);

  // Hiding the second leaf removes its 20 and the gap of 4 with it: 2 + 10 + 3 = 15. The filler
  // takes up what is released, and the outer layout stays at 400.
  leaves[1]->Hide();
  outer->ComputeContentSize();
  EXPECT_EQ(axes.Main(inner), 2 + 10 + 3);
  EXPECT_EQ(axes.Main(filler), 400 - 15);
  EXPECT_EQ(axes.Main(outer.Get()), 400);

  // The content of a view: the view takes the size of what the layout holds, both ways.
  ObjectRef<RecordingView> view = Make(new RecordingView);
  LinearLayout* content = axes.NewLayout();
  // Stretch 0 again, as for the inner layout above: it is the setting under which a layout follows
  // its content rather than the space offered.
  content->SetStretchFactor(0);
  ASSERT_TRUE(view->SetLayout(content));
  auto* own = new Area;
  axes.SetCrossSize(own, 40);
  content->AddChild(Layout::kAppend, own, 0, MINOR_POSITION_START, MINOR_SIZE_OWN, 100.0f);
  axes.SetMainLimits(own, 30, 30);
  // Much larger than the content in both directions, so the view has to shrink along the axis to
  // 30 and across it to 40.
  axes.SetSize(view.Get(), 300, 200);
  view->ComputeContentSize();
  EXPECT_EQ(axes.Main(view.Get()), 30);
  EXPECT_EQ(axes.Cross(view.Get()), 40);
}

TEST_P(LinearLayouts, AChildChangingOnEveryPassStopsTheComputationAtTheBound) {
  // Grows across the axis each time it is laid out, so its fit policy asks for yet another pass.
  class Grower : public Layout {
   public:
    // Needs the orientation passed in, since a local class cannot use the members of the test
    // around it.
    explicit Grower(bool vertical) : axes_(vertical) {}
    int32_t ComputeContentSize() override {
      // One pixel more at each call means that no pass ever finds the size of the pass before, so
      // the computation cannot settle by itself.
      axes_.SetCrossSize(this, axes_.Cross(this) + 1);
      return SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED;
    }

   private:
    Axes axes_;
  };
  ObjectRef<LinearLayout> layout = Make(axes.NewLayout());
  layout->AddChild(Layout::kAppend, new Grower(vertical()), 1, MINOR_POSITION_START, MINOR_SIZE_FIT, 100.0f);
  // A second, well-behaved child makes the child count 2, which is the number the bound is taken
  // from below.
  layout->AddChild(Layout::kAppend, new Area, 1, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
  axes.SetSize(layout.Get(), 100, 100);
  // Created before the first computation, so that it records whatever either of the two writes.
  test::LogRecorder log;
  layout->ComputeContentSize();
  EXPECT_EQ(layout->GetPassCount(), LinearLayout::MaximumPasses(2));
  // This run reaches no stable state either, yet one line is expected in total: the message is
  // written once for the layout and not at each computation, which would flood the log during a
  // resize.
  layout->ComputeContentSize();
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].text.find(vertical() ? "[VLayout::ComputeContentSize]" : "[HLayout::ComputeContentSize]"),
            std::string::npos);
}

// Two paddings of INT_MAX, two gaps of INT_MAX and three minima of 1000000000 each exceed 32 bits
// when summed. A wrapped sum would show up as a negative place or a child below its minimum.
TEST_P(LinearLayouts, SizesAtTheEndsOfTheRangeNeverOverflow) {
  ObjectRef<LinearLayout> layout = Make(axes.NewLayout());
  layout->SetPadding(INT_MAX);
  layout->SetSpaceBetweenChildren(INT_MAX);
  std::vector<Area*> children;
  for (int i = 0; i < 3; ++i) {
    auto* child = new Area;
    axes.SetMainLimits(child, 1000000000, INT_MAX);
    // The loop index serves as stretch, so the first child is settled at its minimum while the
    // other two go through the sharing. End position and percentage bring the cross-axis
    // arithmetic to its limits too.
    layout->AddChild(Layout::kAppend, child, i, MINOR_POSITION_END, MINOR_SIZE_PERCENTAGE, 100.0f);
    children.push_back(child);
  }
  axes.SetSize(layout.Get(), INT_MAX, INT_MAX);
  layout->ComputeContentSize();
  for (Area* child : children) {
    EXPECT_GE(axes.Main(child), 1000000000);
    EXPECT_GE(axes.MainPosition(child), 0);
    EXPECT_GE(axes.CrossPosition(child), 0);
  }
  EXPECT_EQ(axes.Main(layout.Get()), INT_MAX);
  // The content size is held at INT_MAX, the largest value it can express, instead of wrapping.
  EXPECT_EQ(layout->GetContentWidth(), INT_MAX);
  EXPECT_EQ(layout->GetContentHeight(), INT_MAX);

  // Negative spacing is stored as none.
  layout->SetSpaceBetweenChildren(-4);
  layout->SetPadding(-3);
  EXPECT_EQ(layout->GetSpaceBetweenChildren(), 0);
  EXPECT_EQ(layout->GetLeftPadding() + layout->GetTopPadding() + layout->GetRightPadding() +
                layout->GetBottomPadding(),
            0);
}

// A large count must not need more passes: no child meets a limit, so nothing is shared again and
// one pass is enough. Each child gets 100000 / 10000 = 10, and the last starts at 9999 * 10 =
// 99990.
TEST_P(LinearLayouts, TenThousandChildrenLayOutInOneComputation) {
  ObjectRef<LinearLayout> layout = Make(axes.NewLayout());
  std::vector<Area*> children;
  for (int i = 0; i < 10000; ++i) {
    children.push_back(new Area);
    layout->AddChild(Layout::kAppend, children.back(), 1, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
  }
  axes.SetSize(layout.Get(), 100000, 20);
  layout->ComputeContentSize();
  EXPECT_EQ(axes.Main(children.front()), 10);
  EXPECT_EQ(axes.MainPosition(children.back()), 99990);
  EXPECT_EQ(layout->GetPassCount(), 1);
}

TEST_P(LinearLayouts, KeyNavigationMovesAlongTheAxisAndLeavesAcrossIt) {
  // outer (the other axis): [inner (this axis): a, b, c (no focus)], d
  ObjectRef<LinearLayout> outer = Make(Axes(!vertical()).NewLayout());
  LinearLayout* inner = axes.NewLayout();
  auto* a = new RecordingView;
  auto* b = new RecordingView;
  auto* c = new RecordingView;
  auto* d = new RecordingView;
  // Places a child that refuses focus at the very end, where both entering backwards and moving
  // forwards have to step over it.
  c->DisableKeyFocus();
  for (View* view : {a, b, c}) inner->AppendView(view);
  outer->AppendLayout(inner);
  outer->AppendView(d);

  // From outside the focus enters at the end the key comes from.
  EXPECT_EQ(inner->FindKeyFocusTarget(axes.Forward()), a);
  EXPECT_EQ(inner->FindKeyFocusTarget(KEY_NAV_NEXT), a);
  EXPECT_EQ(inner->FindKeyFocusTarget(axes.Backward()), b);  // c refuses
  EXPECT_EQ(inner->FindKeyFocusTarget(KEY_NAV_PREVIOUS), b);

  // Puts the focus inside, which changes the question from where to enter to where to go next.
  b->SetKeyFocusChain();
  EXPECT_EQ(inner->FindKeyFocusTarget(axes.Backward()), a);
  EXPECT_EQ(inner->FindKeyFocusTarget(KEY_NAV_PREVIOUS), a);
  EXPECT_EQ(inner->FindKeyFocusTarget(axes.Forward()), nullptr);  // nothing after b takes it
  // Null means that the inner layout has no answer, not that the focus is lost: the same key put
  // to `outer` below leads to `d`.
  EXPECT_EQ(inner->FindKeyFocusTarget(axes.AcrossForward()), nullptr);
  EXPECT_EQ(inner->FindKeyFocusTarget(KEY_NAV_ENTER), nullptr);
  // Across the inner axis the enclosing layout moves on.
  EXPECT_EQ(outer->FindKeyFocusTarget(axes.AcrossForward()), d);
  // The inner layout is the first child of `outer`, so there is nothing before it.
  EXPECT_EQ(outer->FindKeyFocusTarget(axes.AcrossBackward()), nullptr);

  // Moves the focus to the first child without clearing it from `b` by hand; the answers below
  // must start from `a`.
  a->SetKeyFocusChain();
  EXPECT_EQ(inner->FindKeyFocusTarget(axes.Backward()), nullptr);
  EXPECT_EQ(inner->FindKeyFocusTarget(axes.Forward()), b);
  // A hidden child is passed over like one that refuses focus. With `b` hidden and `c` refusing,
  // nothing is left after `a`.
  b->Hide();
  EXPECT_EQ(inner->FindKeyFocusTarget(axes.Forward()), nullptr);
  // Taken off the chain before hiding, so the last two questions are about entering from outside:
  // the hidden inner layout offers nothing, although `a` could take the focus, and `outer` goes
  // past it to `d`.
  a->ClearKeyFocusChainUp();
  inner->Hide();
  EXPECT_EQ(inner->FindKeyFocusTarget(axes.Forward()), nullptr);
  EXPECT_EQ(outer->FindKeyFocusTarget(axes.AcrossForward()), d);
}

// Runs the whole suite twice, first vertical, then horizontal. The prefix is left empty because
// the suite has this one instantiation.
INSTANTIATE_TEST_SUITE_P(, LinearLayouts, ::testing::Values(true, false), AxisName);

}  // namespace
}  // namespace qel
