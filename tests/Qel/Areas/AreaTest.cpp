// Areas: geometry and its limits, the signals of a geometry change, positions in the window and in render
// targets through translations, floating windows, the main layout and texture-rendering ancestors, hit
// tests, geometry at the ends of the 32-bit range, the relayout an area chooses after a size change, and the
// references of the key-focus chain.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "Qel/Areas/Area.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Areas/InputArea.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "QelGraphics/Display/Event.h"
#include "AreaFixtures.h"

namespace qel {
namespace {

using test::Append;
using test::Make;
using test::RecordingView;
using test::SizedLayout;
using test::WindowThreadFixture;

// The signals of one area as text, in the order they came.
struct SignalLog {
  explicit SignalLog(Area& area) {
    area.geometry_changed.connect([this](Area*, const Geometry& g) {
      calls.push_back("geometry " + std::to_string(g.x) + " " + std::to_string(g.y) + " " +
                      std::to_string(g.width) + " " + std::to_string(g.height));
    });
    area.position_changed.connect(
        [this](Area*, int x, int y) { calls.push_back("position " + std::to_string(x) + " " + std::to_string(y)); });
    area.size_changed.connect(
        [this](Area*, int w, int h) { calls.push_back("size " + std::to_string(w) + " " + std::to_string(h)); });
    area.resized.connect([this] { calls.push_back("resized"); });
  }
  std::vector<std::string> Take() { return std::exchange(calls, {}); }
  std::vector<std::string> calls;
};

TEST(Area, NewAreasAndTheirSizeLimits) {
  ObjectRef<Area> area = Make(new Area);
  EXPECT_EQ(area->GetGeometry(), (Geometry{0, 0, 32, 8}));
  EXPECT_EQ(area->GetMinimumSize(), (Size{1, 1}));
  EXPECT_EQ(area->GetMaximumSize(), (Size{INT_MAX, INT_MAX}));
  EXPECT_EQ(area->GetOwnerThread(), nullptr);  // made on a thread without window thread
  EXPECT_EQ(Make(new InputArea)->GetGeometry(), (Geometry{0, 0, 1, 1}));
  EXPECT_EQ(Make(new RecordingView)->GetGeometry(), (Geometry{0, 0, 1, 1}));

  struct Case {
    const char* name;
    void (*change)(Area&);
    Size size, minimum, maximum;
  };
  const Case cases[] = {
      {"size 0 x 0 stores the minimum", [](Area& a) { a.SetSize(0, 0); }, {1, 1}, {1, 1}, {INT_MAX, INT_MAX}},
      {"negative sizes too", [](Area& a) { a.SetSize(-7, -9); }, {1, 1}, {1, 1}, {INT_MAX, INT_MAX}},
      {"a minimum width above the maximum raises it",
       [](Area& a) {
         a.SetMaximumWidth(300);
         a.SetMinimumWidth(500);
       },
       {500, 8}, {500, 1}, {500, INT_MAX}},
      {"a maximum width below the minimum lowers it",
       [](Area& a) {
         a.SetMinimumWidth(20);
         a.SetMaximumWidth(10);
       },
       {10, 8}, {10, 1}, {10, INT_MAX}},
      {"a minimum size leaves the maxima: the size lies between them",
       [](Area& a) {
         a.SetMaximumSize(300, 300);
         a.SetMinimumSize(500, 500);
       },
       {300, 300}, {500, 500}, {300, 300}},
      {"fixed size", [](Area& a) { a.SetFixedSize(50, 60); }, {50, 60}, {50, 60}, {50, 60}},
      {"fixed width and height",
       [](Area& a) {
         a.SetFixedWidth(70);
         a.SetFixedHeight(3);
       },
       {70, 3}, {70, 3}, {70, 3}},
      {"a size beyond the maximum", [](Area& a) {
         a.SetMaximumHeight(5);
         a.SetSize(INT_MAX, INT_MAX);
       },
       {INT_MAX, 5}, {1, 1}, {INT_MAX, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectRef<Area> a = Make(new Area);
    c.change(*a);
    EXPECT_EQ((Size{a->GetWidth(), a->GetHeight()}), c.size);
    EXPECT_EQ(a->GetMinimumSize(), c.minimum);
    EXPECT_EQ(a->GetMaximumSize(), c.maximum);
  }
}

TEST(Area, GeometrySignalsComeInOrderAndOnlyForAChange) {
  ObjectRef<Area> area = Make(new Area);
  SignalLog log(*area);
  area->SetGeometry(1, 2, 30, 40);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"geometry 1 2 30 40", "position 1 2", "size 30 40", "resized"}));
  area->SetGeometry(1, 2, 30, 40);
  area->SetGeometryFromRect(area->GetGeometry());
  EXPECT_TRUE(log.Take().empty());
  area->SetPosition(5, 6);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"geometry 5 6 30 40", "position 5 6"}));
  area->SetWidth(31);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"geometry 5 6 31 40", "size 31 40", "resized"}));
  // Signals carry the clamped size.
  area->SetMaximumHeight(10);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"geometry 5 6 31 10", "size 31 10", "resized"}));
}

TEST(Area, ShowHideAndSensitivityTellOnlyChanges) {
  ObjectRef<Area> area = Make(new Area);
  std::vector<std::string> calls;
  area->visibility_changed.connect([&](Area*, bool v) { calls.push_back(v ? "shown" : "hidden"); });
  area->sensitivity_changed.connect([&](Area*, bool s) { calls.push_back(s ? "sensitive" : "insensitive"); });
  area->Show();
  area->Hide();
  area->Hide();
  area->Show();
  area->SetInsensitive();
  area->SetInsensitive();
  area->SetSensitive(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"hidden", "shown", "insensitive", "sensitive"}));

  ObjectRef<Layout> layout = Make(new Layout);
  layout->SetInsensitive();
  EXPECT_TRUE(layout->GetSensitivity());
}

TEST(Area, AttachingTakesOneReferenceForOneParent) {
  ObjectRef<Area> parent = Make(new Area);
  ObjectRef<Area> other = Make(new Area);
  ObjectRef<Area> child = Make(new Area);
  EXPECT_FALSE(child->AttachToParent(nullptr));
  EXPECT_TRUE(child->AttachToParent(parent.Get()));
  EXPECT_TRUE(child->AttachToParent(parent.Get()));
  EXPECT_EQ(child->GetReferenceCount(), 2);
  EXPECT_FALSE(child->AttachToParent(other.Get()));
  EXPECT_EQ(child->GetParent(), parent.Get());
  child->DetachFromParent();
  EXPECT_EQ(child->GetParent(), nullptr);
  EXPECT_EQ(child->GetReferenceCount(), 1);

  // A floating child belongs to the layout that adds it, and goes with it.
  ObjectWeakRef<Area> weak(new Area);
  {
    ObjectRef<Layout> layout = Make(new Layout);
    Append(layout.Get(), weak.Get());
    EXPECT_EQ(weak->GetReferenceCount(), 1);
  }
  EXPECT_TRUE(weak.IsNull());
}

TEST(Layout, ChildrenKeepTheirPlaceAndTheLayoutsReference) {
  ObjectRef<Layout> layout = Make(new Layout);
  std::vector<std::string> calls;
  auto name = [&](Area* a) { return std::to_string(a->GetStretchFactor()); };
  layout->child_added.connect([&](Layout*, Area* a) { calls.push_back("+" + name(a)); });
  layout->child_removed.connect([&](Layout*, Area* a) { calls.push_back("-" + name(a)); });
  // The stretch factor names each child.
  auto add = [&](size_t index, int32_t stretch, float percentage) {
    auto* area = new Area;
    layout->AddChild(index, area, stretch, 2, 3, percentage);
    return area;
  };
  Area* one = add(static_cast<size_t>(-1), 1, 0.0f);
  Area* two = add(static_cast<size_t>(-1), 2, 250.0f);
  add(0, 3, 50.0f);
  add(2, 4, 50.0f);
  std::vector<std::string> order;
  for (Area* child : layout->GetChildren()) order.push_back(name(child));
  EXPECT_EQ(order, (std::vector<std::string>{"3", "1", "4", "2"}));
  EXPECT_EQ(one->GetMinorSizePercentage(), 1.0f);
  EXPECT_EQ(two->GetMinorSizePercentage(), 100.0f);
  EXPECT_EQ(one->GetMinorPosition(), 2);
  EXPECT_EQ(one->GetMinorSizePolicy(), 3);

  // A child of another layout, the layout itself and null are refused.
  ObjectRef<Layout> other = Make(new Layout);
  other->AddChild(0, one, 9, 0, 0, 100.0f);
  layout->AddChild(0, layout.Get(), 9, 0, 0, 100.0f);
  layout->AddChild(0, nullptr, 9, 0, 0, 100.0f);
  EXPECT_TRUE(other->IsEmpty());
  EXPECT_EQ(layout->GetChildCount(), 4u);

  ObjectRef<Area> outsider = Make(new Area);
  layout->RemoveChild(outsider.Get());
  ObjectWeakRef<Area> removed(two);
  layout->RemoveChild(two);
  EXPECT_TRUE(removed.IsNull());
  layout->Clear();
  EXPECT_TRUE(layout->IsEmpty());
  EXPECT_EQ(calls, (std::vector<std::string>{"+1", "+2", "+3", "+4", "-2", "-3", "-1", "-4"}));
}

TEST(Area, LayoutsRefuseACycle) {
  ObjectRef<Layout> outer = Make(new Layout);
  ObjectRef<RecordingView> view = Make(new RecordingView);
  Layout* inner = new Layout;
  Append(outer.Get(), view.Get());
  ASSERT_TRUE(view->SetLayout(inner));
  // The outer layout has no parent, yet adding it below the view would make it its own ancestor.
  Append(inner, outer.Get());
  EXPECT_FALSE(inner->HasChild(outer.Get()));
  EXPECT_FALSE(view->SetLayout(outer.Get()));
  EXPECT_EQ(view->GetLayout(), inner);
}

// root (100, 50) > view (10, 20) > content layout (0, 0) > leaf (5, 5); the content may be translated.
struct Tree {
  Tree() {
    root = Make(new Layout);
    root->SetGeometry(100, 50, 400, 300);
    view = new RecordingView;
    view->SetGeometry(10, 20, 200, 100);
    Append(root.Get(), view);
    content = new Layout;
    view->SetLayout(content);
    content->SetGeometry(0, 0, 200, 100);
    leaf = new InputArea;
    leaf->SetGeometry(5, 5, 30, 40);
    Append(content, leaf);
  }
  ObjectRef<Layout> root;
  RecordingView* view;
  Layout* content;
  InputArea* leaf;
};

TEST(Area, AbsoluteGeometryAddsTheAncestorsAndTheirTranslations) {
  Tree tree;
  EXPECT_EQ(tree.leaf->GetAbsoluteGeometry(), (Geometry{115, 75, 30, 40}));
  EXPECT_EQ(tree.leaf->GetGeometryInAncestor(tree.view), (Geometry{5, 5, 30, 40}));
  EXPECT_EQ(tree.leaf->GetGeometryInAncestor(tree.root.Get()), (Geometry{15, 25, 30, 40}));
  EXPECT_EQ(tree.leaf->GetGeometryInAncestor(tree.leaf), (Geometry{0, 0, 30, 40}));
  EXPECT_EQ(tree.view->GetGeometryInAncestor(tree.leaf), (Geometry{0, 0, 0, 0}));  // not an ancestor

  // Scrolled content: the translation moves everything inside it; the geometry within ancestors ignores it.
  tree.content->SetTranslation(-3.0f, -40.0f, 0.0f);
  EXPECT_EQ(tree.content->GetAbsoluteGeometry(), (Geometry{107, 30, 200, 100}));
  EXPECT_EQ(tree.leaf->GetAbsoluteGeometry(), (Geometry{112, 35, 30, 40}));
  EXPECT_EQ(tree.leaf->GetGeometryInAncestor(tree.root.Get()), (Geometry{15, 25, 30, 40}));
  // Fractions are cut toward zero, on both sides of the origin.
  tree.content->SetTranslation(0.5f, -0.5f, 0.0f);
  EXPECT_EQ(tree.content->GetAbsoluteGeometry(), (Geometry{110, 70, 200, 100}));
  tree.content->SetTranslation(0.0f, 0.0f, 0.0f);
  EXPECT_EQ(tree.leaf->GetRenderTargetGeometry(), tree.leaf->GetAbsoluteGeometry());

  // A view rendering to a texture starts a surface of its own.
  tree.view->EnableRenderToTexture();
  EXPECT_EQ(tree.leaf->GetAbsoluteGeometry(), (Geometry{115, 75, 30, 40}));
  EXPECT_EQ(tree.leaf->GetRenderTargetGeometry(), (Geometry{5, 5, 30, 40}));
  EXPECT_EQ(tree.view->GetRenderTargetGeometry(), (Geometry{0, 0, 200, 100}));
  EXPECT_EQ(tree.leaf->FindRenderRoot(), tree.view);
  EXPECT_EQ(tree.leaf->FindTextureRenderingAncestor(), tree.view);
  EXPECT_TRUE(tree.leaf->HasTextureBackedAncestor());
  tree.view->DisableRenderToTexture();
  EXPECT_FALSE(tree.leaf->HasTextureBackedAncestor());
  EXPECT_EQ(tree.leaf->FindRenderRoot(), nullptr);
}

TEST(Area, AFloatingWindowIsPlacedInTheWindowButDrawsFromItsOrigin) {
  ObjectRef<Frame> frame = Make(new Frame);
  frame->SetGeometry(200, 100, 300, 200);
  auto* layout = new Layout;
  frame->SetLayout(layout);
  layout->SetGeometry(4, 6, 300, 200);
  auto* leaf = new InputArea;
  leaf->SetGeometry(10, 10, 5, 5);
  Append(layout, leaf);
  EXPECT_EQ(frame->GetAbsoluteGeometry(), (Geometry{200, 100, 300, 200}));
  EXPECT_EQ(leaf->GetAbsoluteGeometry(), (Geometry{214, 116, 5, 5}));
  EXPECT_EQ(leaf->GetRenderTargetGeometry(), (Geometry{14, 16, 5, 5}));
  EXPECT_EQ(leaf->FindRenderRoot(), frame.Get());
  EXPECT_EQ(leaf->FindEnclosingFrame(), frame.Get());
}

TEST(Area, HitTestsTakeLeftAndTopEdgesOnlyAndWheelsNeedTheFlag) {
  Tree tree;  // leaf at (115, 75), 30 x 40
  struct Case {
    Point point;
    bool hit;
  };
  for (const Case& c : {Case{{115, 75}, true}, Case{{144, 114}, true}, Case{{145, 75}, false},
                        Case{{115, 115}, false}, Case{{114, 80}, false}, Case{{INT_MIN, INT_MIN}, false},
                        Case{{INT_MAX, INT_MAX}, false}}) {
    SCOPED_TRACE(std::to_string(c.point.x) + "," + std::to_string(c.point.y));
    EXPECT_EQ(tree.leaf->HitTest(c.point, QEL_MOUSE_MOVE), c.hit);
    EXPECT_EQ(tree.root->FindInputAreaAt(c.point, QEL_MOUSE_MOVE) == tree.leaf, c.hit);
  }
  // Elsewhere in the view the view itself answers.
  EXPECT_EQ(tree.root->FindInputAreaAt({150, 80}, QEL_MOUSE_MOVE), tree.view);

  // A wheel passes areas without the flag on to an ancestor that has it, or to nothing.
  EXPECT_FALSE(tree.leaf->HitTest({115, 75}, QEL_MOUSE_WHEEL_EVENT));
  EXPECT_TRUE(tree.leaf->Area::HitTest({115, 75}, QEL_MOUSE_WHEEL_EVENT));
  EXPECT_EQ(tree.root->FindInputAreaAt({115, 75}, QEL_MOUSE_WHEEL_EVENT), nullptr);
  tree.view->SetMouseWheelEnabled(true);
  EXPECT_EQ(tree.root->FindInputAreaAt({115, 75}, QEL_MOUSE_WHEEL_EVENT), tree.view);
  tree.leaf->SetMouseWheelEnabled(true);
  EXPECT_EQ(tree.root->FindInputAreaAt({115, 75}, QEL_MOUSE_WHEEL_EVENT), tree.leaf);

  // Hidden, insensitive or disabled areas hit nothing.
  for (void (*off)(Tree&) : {+[](Tree& t) { t.leaf->Hide(); }, +[](Tree& t) { t.leaf->SetInsensitive(); },
                             +[](Tree& t) { t.view->Disable(); }}) {
    Tree other;
    off(other);
    EXPECT_NE(other.root->FindInputAreaAt({115, 75}, QEL_MOUSE_MOVE), other.leaf);
  }
}

TEST(Area, GeometryAtTheEndsOfTheRangeNeverWraps) {
  ObjectRef<Layout> root = Make(new Layout);
  root->SetGeometry(INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX);
  auto* child = new InputArea;
  child->SetGeometry(INT_MAX, INT_MAX, INT_MAX, INT_MAX);
  Append(root.Get(), child);
  // The sum is clamped, not wrapped into negative coordinates.
  EXPECT_EQ(child->GetAbsoluteGeometry(), (Geometry{INT_MAX, INT_MAX, INT_MAX, INT_MAX}));
  // x + width lies far beyond the range: the right half of the range is inside.
  EXPECT_TRUE(root->HitTest({INT_MAX, INT_MAX}, QEL_MOUSE_MOVE));
  EXPECT_FALSE(root->HitTest({0, 0}, QEL_MOUSE_MOVE));
  EXPECT_EQ(root->FindInputAreaAt({INT_MAX, INT_MAX}, QEL_MOUSE_MOVE), child);

  ObjectRef<Layout> negative = Make(new Layout);
  negative->SetGeometry(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  auto* inside = new InputArea;
  inside->SetGeometry(INT_MIN, 0, 10, 10);
  Append(negative.Get(), inside);
  EXPECT_EQ(inside->GetAbsoluteGeometry().x, INT_MIN);
  EXPECT_TRUE(negative->HitTest({-2, -2}, QEL_MOUSE_MOVE));
  EXPECT_FALSE(negative->HitTest({-1, -1}, QEL_MOUSE_MOVE));

  // Translations far beyond the range, or not numbers at all, give the range's ends or 0.
  struct Case {
    float tx;
    int32_t x;
  };
  for (const Case& c : {Case{1e30f, INT_MAX}, Case{-1e30f, INT_MIN}, Case{__builtin_inff(), INT_MAX},
                        Case{__builtin_nanf(""), 0}}) {
    SCOPED_TRACE(c.tx);
    ObjectRef<Area> area = Make(new Area);
    area->SetGeometry(5, 0, 1, 1);
    area->SetTranslation(c.tx, 0.0f, 0.0f);
    EXPECT_EQ(area->GetAbsoluteGeometry().x, c.x);
  }
  // Positions beyond 2^24 keep every unit (a float would round them).
  ObjectRef<Area> far = Make(new Area);
  far->SetGeometry(16777217, 0, 1, 1);
  far->SetTranslation(1.0f, 0.0f, 0.0f);
  EXPECT_EQ(far->GetAbsoluteGeometry().x, 16777218);
}

// ---------------------------------------------------------------------------------------------------------
// With a window thread

using AreaOnWindow = WindowThreadFixture;

// root view > layout > view > layout > leaf view
struct DeepTree {
  DeepTree() {
    root = Make(new RecordingView);
    outer = new SizedLayout;
    root->SetLayout(outer);
    middle = new RecordingView;
    Append(outer, middle);
    inner = new SizedLayout;
    middle->SetLayout(inner);
    leaf = new RecordingView;
    Append(inner, leaf);
  }
  ObjectRef<RecordingView> root;
  SizedLayout* outer;
  RecordingView* middle;
  SizedLayout* inner;
  RecordingView* leaf;
};

TEST_F(AreaOnWindow, ASizeChangeQueuesTheRootOnce) {
  DeepTree tree;
  // Setting the layouts queued the views; start from an empty queue.
  thread_->ProcessRelayoutQueue();
  ASSERT_EQ(thread_->GetRelayoutQueueSize(), 0u);

  tree.leaf->SetPosition(3, 4);
  EXPECT_EQ(thread_->GetRelayoutQueueSize(), 0u) << "a move alone";
  tree.leaf->SetSize(50, 60);
  tree.middle->SetSize(70, 80);
  tree.leaf->SetSize(51, 60);
  EXPECT_EQ(thread_->GetRelayoutQueueSize(), 1u);
  EXPECT_TRUE(thread_->RemoveFromRelayoutQueues(tree.root.Get()));

  tree.middle->SetPropagateSizeChange(false);
  tree.leaf->SetSize(52, 60);
  EXPECT_EQ(thread_->GetRelayoutQueueSize(), 1u);
  EXPECT_TRUE(thread_->RemoveFromRelayoutQueues(tree.middle));
  tree.middle->SetSize(71, 80);
  EXPECT_TRUE(thread_->RemoveFromRelayoutQueues(tree.middle));
  tree.middle->SetPropagateSizeChange(true);

  // Under the main layout the main layout is the root; under a floating window the floating queue has it.
  ObjectRef<Layout> main_layout = Make(new Layout);
  thread_->SetLayout(main_layout.Get());
  Append(main_layout.Get(), tree.root.Get());
  tree.leaf->SetSize(53, 60);
  EXPECT_TRUE(thread_->RemoveFromRelayoutQueues(main_layout.Get()));
  // The main layout's offset counts for what it holds, its own translation does not.
  thread_->SetLayoutPosition(6, 7);
  main_layout->SetTranslation(50.0f, 50.0f, 0.0f);
  EXPECT_EQ(main_layout->GetAbsoluteGeometry(), main_layout->GetGeometry());
  EXPECT_EQ(tree.root->GetAbsoluteGeometry().x, 6 + tree.root->GetX());
  EXPECT_EQ(tree.root->GetRenderTargetGeometry().y, 7 + tree.root->GetY());
  EXPECT_EQ(tree.leaf->FindRenderRoot(), main_layout.Get());
  main_layout->RemoveChild(tree.root.Get());
  ObjectRef<Frame> frame = Make(new Frame);
  auto* frame_layout = new Layout;
  frame->SetLayout(frame_layout);
  thread_->ProcessFloatingRelayoutQueue();
  Append(frame_layout, tree.root.Get());
  tree.leaf->SetSize(54, 60);
  EXPECT_EQ(thread_->GetRelayoutQueueSize(), 0u);
  EXPECT_EQ(thread_->GetFloatingRelayoutQueueSize(), 1u);
  EXPECT_TRUE(thread_->RemoveFromRelayoutQueues(frame.Get()));
  frame_layout->RemoveChild(tree.root.Get());
}

TEST_F(AreaOnWindow, NothingIsQueuedWhileALayoutIsComputed) {
  DeepTree tree;
  thread_->ProcessRelayoutQueue();
  // The outer layout resizes the deep leaf while the root is laid out.
  struct Resizing : SizedLayout {
    Area* target = nullptr;
    int32_t ComputeContentSize() override {
      target->SetSize(target->GetWidth() + 1, 9);
      return 3;
    }
  };
  ObjectRef<RecordingView> root = Make(new RecordingView);
  auto* layout = new Resizing;
  layout->target = tree.leaf;
  root->SetLayout(layout);
  thread_->ProcessRelayoutQueue();
  EXPECT_EQ(tree.leaf->GetHeight(), 9);
  thread_->RelayoutArea(root.Get(), false);
  EXPECT_EQ(thread_->GetRelayoutQueueSize(), 0u);
  // Outside a computation the same resize queues the leaf's root.
  tree.leaf->SetSize(1, 10);
  EXPECT_TRUE(thread_->RemoveFromRelayoutQueues(tree.root.Get()));
}

TEST_F(AreaOnWindow, ApplyingABoundResizesSilently) {
  ObjectRef<RecordingView> root = Make(new RecordingView);
  auto* layout = new Layout;
  root->SetLayout(layout);
  auto* area = new InputArea;
  Append(layout, area);
  // Inverted bounds leave a range: 100 fits between 80 and 100.
  area->SetMaximumSize(80, INT_MAX);
  area->SetMinimumSize(100, 1);
  area->SetSize(100, 8);
  thread_->ProcessRelayoutQueue();
  SignalLog log(*area);
  area->ApplyMaximumWidth();
  EXPECT_EQ(area->GetWidth(), 80);
  area->ApplyMinimumWidth();
  EXPECT_EQ(area->GetWidth(), 100);
  EXPECT_TRUE(log.Take().empty());
  EXPECT_EQ(thread_->GetRelayoutQueueSize(), 0u);
}

TEST_F(AreaOnWindow, ShowAndHideQueueTheParent) {
  ObjectRef<Layout> layout = Make(new Layout);
  auto* area = new Area;
  Append(layout.Get(), area);
  area->Hide();
  EXPECT_TRUE(thread_->RemoveFromRelayoutQueues(layout.Get()));
  area->Hide();
  EXPECT_FALSE(thread_->RemoveFromRelayoutQueues(layout.Get()));
  area->Show();
  EXPECT_TRUE(thread_->RemoveFromRelayoutQueues(layout.Get()));
}

TEST_F(AreaOnWindow, TheKeyFocusChainHoldsOneReferencePerLinkAndGivesThemBack) {
  DeepTree tree;
  std::vector<Area*> path = {tree.root.Get(), tree.outer, tree.middle, tree.inner, tree.leaf};
  std::vector<int32_t> before;
  for (Area* area : path) before.push_back(area->GetReferenceCount());

  WindowCompositor* compositor = thread_->GetWindowCompositor();
  std::vector<std::string> calls;
  tree.leaf->key_focus_changed.connect([&](Area*, bool has, KeyNavDirection) { calls.push_back(has ? "in" : "out"); });
  // Views tell their parent; layouts pass nothing on, so a container hears it on its content layout.
  tree.inner->child_focus_changed.connect([&](Area* area) { calls.push_back(area == tree.leaf ? "inner told" : "?"); });
  tree.root->child_focus_changed.connect([&](Area*) { calls.push_back("root told"); });
  tree.leaf->EnableKeyFocus();
  ASSERT_TRUE(compositor->SetKeyFocusArea(tree.leaf, KEY_NAV_NONE));
  EXPECT_TRUE(tree.leaf->IsKeyFocusArea());
  EXPECT_TRUE(tree.leaf->HasKeyFocus());
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    EXPECT_EQ(path[i]->GetKeyFocusChainChild(), path[i + 1]);
    EXPECT_FALSE(path[i]->IsKeyFocusArea());
    EXPECT_EQ(path[i]->FindKeyFocusInChain(), tree.leaf);
  }
  for (size_t i = 1; i < path.size(); ++i) EXPECT_EQ(path[i]->GetReferenceCount(), before[i] + 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"in", "inner told"}));

  // Moving the focus up gives back the links below it.
  ASSERT_TRUE(compositor->SetKeyFocusArea(tree.middle, KEY_NAV_NONE));
  EXPECT_EQ(tree.leaf->GetReferenceCount(), before[4]);
  EXPECT_EQ(tree.inner->GetReferenceCount(), before[3]);
  EXPECT_EQ(tree.middle->GetReferenceCount(), before[2] + 1);
  ASSERT_TRUE(compositor->SetKeyFocusArea(tree.leaf, KEY_NAV_NONE));
  EXPECT_EQ(compositor->SetKeyFocusArea(nullptr, KEY_NAV_NONE), false);
  for (size_t i = 0; i < path.size(); ++i) EXPECT_EQ(path[i]->GetReferenceCount(), before[i]) << i;
  EXPECT_FALSE(tree.root->HasKeyFocusDescendant());

  // Detaching a branch on the chain clears the focus and frees the branch.
  ASSERT_TRUE(compositor->SetKeyFocusArea(tree.leaf, KEY_NAV_NONE));
  ObjectWeakRef<Area> leaf(tree.leaf);
  tree.outer->RemoveChild(tree.middle);
  EXPECT_TRUE(leaf.IsNull());
  EXPECT_EQ(compositor->GetKeyFocusArea(), nullptr);
  EXPECT_FALSE(tree.root->HasKeyFocusDescendant());
  EXPECT_EQ(tree.outer->GetReferenceCount(), before[1]);

  // The chain alone, without the compositor, balances too.
  DeepTree other;
  other.leaf->SetKeyFocusChain();
  EXPECT_EQ(other.root->FindKeyFocusInChain(), other.leaf);
  other.leaf->ClearKeyFocusChainUp();
  EXPECT_EQ(other.root->FindKeyFocusInChain(), nullptr);
  EXPECT_EQ(other.middle->GetReferenceCount(), 1);
}

}  // namespace
}  // namespace qel
