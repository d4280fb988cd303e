// A combo box inside a scroll view, driven with XTest as a person would: on a plain layout and inside a
// movable view on a canvas (how the tools window holds its panels), with the view scrolled and not. A click
// opens the list, a click on a row chooses it, the list lets the pointer go, and the window keeps reacting:
// the next opening and choice work as well.
#include <memory>
#include <string>
#include <vector>

#include <sigc++/adaptors/bind.h>

#include "Qel/Areas/AreaFixtures.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/ComboBox.h"
#include "Qel/Controls/MenuPage.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Painter/PaintLayer.h"
#include "Qel/Scrolling/ScrollView.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/TextureViews/CanvasView.h"
#include "Qel/TextureViews/MovableView.h"
#include "Qel/Views/BasicView.h"
#include "support/XTestWindowFixture.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

enum class ScrolledHost { kPlainLayout, kMovableOnCanvas };

struct ScrolledComboCase {
  const char* name;
  ScrolledHost host;
  // Pixels the scroll view is scrolled down before the clicks.
  int32_t scroll;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. It makes a failing case print its name rather than its raw bytes.
void PrintTo(const ScrolledComboCase& c, std::ostream* out) { *out << c.name; }

// 120 pixels of empty rows above the box and 400 below, so that the view scrolls.
VLayout* MakeScrolledContent(ComboBox* combo) {
  auto* content = new VLayout();
  auto* above = new BasicView();
  // Equal minimum and maximum keep the layout from stretching or squeezing the spacer, so the
  // box's place in the content is known.
  above->SetMinimumHeight(120);
  above->SetMaximumHeight(120);
  content->AppendView(above, 0);
  auto* row = new HLayout();
  row->AppendView(combo, 0, MINOR_POSITION_CENTER, MINOR_SIZE_OWN);
  // The space after the box has the row's only stretch factor and takes up the spare width, so the
  // box keeps its own size.
  row->AddSpace(0, 1);
  content->AppendLayout(row, 0);
  auto* below = new BasicView();
  below->SetMinimumHeight(400);
  below->SetMaximumHeight(400);
  content->AppendView(below, 0);
  return content;
}

// SetUp builds the window through the harness, finds it on the screen and scrolls it. The tests
// then send real X input at absolute positions and touch the widgets only inside harness_->Call.
// Positions are asked for afresh before each click, because the host and the scrolling both change
// where the box is shown.
class ComboBoxInScrollView : public test::XTestWindowFixture,
                             public ::testing::WithParamInterface<ScrolledComboCase> {
 protected:
  void SetUp() override {
    const ScrolledComboCase& c = GetParam();
    harness_ = std::make_unique<test::WindowThreadHarness>(test::WindowThreadHarness::Options{
        .title = title_, .width = 420, .height = 360, .before_loop = [this, c](WindowThread& thread) {
          Build(thread, c.host);
          thread.event_dispatched.connect([this](const Event& event) {
            // Types beyond the array's end are left uncounted instead of being written outside it.
            if (event.type < dispatched_.size()) ++dispatched_[event.type];
          });
        }});
    ASSERT_TRUE(harness_->ok());
    ASSERT_TRUE(input_.ok());
    int width = 0, height = 0;
    ASSERT_TRUE(test::WaitFor([&] { return test::FindShownWindow(input_.display(), title_, &x_, &y_, &width, &height); }));
    // A shown window may not have drawn anything yet. A presented frame is awaited before the test
    // scrolls or clicks.
    ASSERT_TRUE(test::WaitFor([&] { return harness_->thread()->GetPresentedFrameCount() > 0; }));
    if (c.scroll > 0) {
      ASSERT_TRUE(harness_->Call([&] { scroll_->ScrollDown(1.0f, c.scroll); }));
      // Scrolling down makes the offset negative: 60 pixels give -60. The box, 120 pixels down the
      // content, is then 60 below the view's top and still inside the view, so it can be clicked.
      // This inner ASSERT leaves only the lambda.
      ASSERT_TRUE(harness_->Call([&] { ASSERT_EQ(scroll_->GetOffsetY(), -c.scroll); }));
    }
    ASSERT_TRUE(harness_->WaitForIdle(200));
  }

  void Build(WindowThread& thread, ScrolledHost host) {
    combo_ = new ComboBox(__FILE__, __LINE__);
    combo_->SetFixedWidth(140);
    for (int32_t i = 0; i < 3; ++i) {
      // Labels and values run in step: A carries 1, B 2 and C 3. Each value lives for one turn of
      // the loop only.
      const ActionItem::StoreInt value(i + 1);
      combo_->AddItem(std::string(1, static_cast<char>('A' + i)), &value);
    }
    combo_->item_selected.connect([this](ActionItem* item) { Note("selected " + item->GetLabel()); });
    scroll_ = new ScrollView(__FILE__, __LINE__);
    scroll_->EnableVerticalScrollBar();
    scroll_->SetContent(MakeScrolledContent(combo_), false);
    if (host == ScrolledHost::kPlainLayout) {
      auto* root = new Layout;
      thread.SetLayout(root);
      test::Append(root, scroll_);
      // The content is more than 520 pixels tall (120 + 400 plus the box) in a view of 200, which
      // leaves ample room for the 60 pixels of scrolling.
      scroll_->SetGeometry(30, 20, 260, 200);
      thread.RelayoutArea(root, false);
    } else {
      // The tools window's arrangement: a fixed movable view rendering to a texture, away from the canvas's
      // corner, holding a layout with the scroll view; the canvas fills the window but for a margin.
      auto* root = new VLayout;
      root->SetVerticalAndHorizontalPadding(10, 10);
      auto* canvas = new CanvasView(__FILE__, __LINE__);
      root->AppendView(canvas, 1, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
      thread.SetLayout(root);
      auto* movable = new MovableView(__FILE__, __LINE__);
      auto* column = new VLayout();
      column->AppendView(scroll_, 1, MINOR_POSITION_CENTER, MINOR_SIZE_FULL, 100.0f);
      movable->SetLayout(column);
      // Blend factors one and zero make the colour replace what the texture held instead of mixing
      // with it.
      const ColorLayer background(Color(0xFF2C2C2Cu), true, {true, BLEND_ONE, BLEND_ZERO});
      movable->SetPaintLayer(&background);
      movable->EnableRenderToTexture();
      movable->SetGeometryFromRect({30, 20, 280, 220});
      movable->SetFixed(true);
      canvas->AddMovableView(movable);
      // The canvas handlers take the child as an extra last argument. sigc::bind supplies it here,
      // so a press or drag inside the movable view reaches the canvas together with the view it
      // belongs to.
      movable->mouse_down.connect(sigc::bind(sigc::mem_fun(*canvas, &CanvasView::OnChildMouseDown), movable));
      movable->mouse_drag.connect(sigc::bind(sigc::mem_fun(*canvas, &CanvasView::OnChildMouseDrag), movable));
    }
  }

  // The button events carry no position and act wherever the pointer is, so the move has to come
  // first.
  void ClickAt(Point p) {
    MoveTo(p.x, p.y);
    PressButton(true);
    PressButton(false);
  }
  Point BoxCentre() {
    Geometry box;
    EXPECT_TRUE(harness_->Call([&] { box = combo_->GetAbsoluteGeometry(); }));
    return {box.x + box.width / 2, box.y + box.height / 2};
  }
  // Counts from the top of an unscrolled list to the middle of a row. With rows of 23 pixels, row
  // 2 is at 2 * 23 + 11 = 57 below the list's top.
  Point RowCentre(int32_t row) {
    Geometry list;
    EXPECT_TRUE(harness_->Call([&] { list = combo_->ComputeListGeometry(); }));
    return {list.x + 30, list.y + row * MenuPage::kRowHeight + MenuPage::kRowHeight / 2};
  }
  // The flags start out true, so a state that was never filled in fails the checks for a closed
  // list instead of passing them.
  struct ScrolledListState {
    bool shown = true;
    bool visible = true;
    bool grabbing = true;
    std::string label;
  };
  // All four values are read in one call, so they describe the same moment.
  ScrolledListState State() {
    ScrolledListState s;
    EXPECT_TRUE(harness_->Call([&] {
      s.shown = combo_->IsShown();
      s.visible = combo_->IsDropDownShown();
      s.grabbing = harness_->thread()->GetWindowCompositor()->GetPointerGrabArea() != nullptr;
      s.label = combo_->GetLabel()->GetText();
    }));
    return s;
  }
  void OpenAndChoose(int32_t row, const std::string& label) {
    ClickAt(BoxCentre());
    const ScrolledListState open = State();
    // Fatal, because without a list the next click would land on whatever lies below the row's
    // place.
    ASSERT_TRUE(open.visible) << "the click on the box opened no list";
    ASSERT_TRUE(open.grabbing);
    ClickAt(RowCentre(row));
    // Comparing the whole list of notes also catches a choice that is reported twice.
    EXPECT_EQ(TakeNotes(), std::vector<std::string>{"selected " + label});
    const ScrolledListState closed = State();
    EXPECT_FALSE(closed.shown);
    EXPECT_FALSE(closed.visible);
    EXPECT_FALSE(closed.grabbing);
    EXPECT_EQ(closed.label, label);
  }

  const std::string title_ = "combo box in a scroll view";
  ComboBox* combo_ = nullptr;
  ScrollView* scroll_ = nullptr;
};

TEST_P(ComboBoxInScrollView, AClickOnARowChoosesItAndTheWindowKeepsReacting) {
  OpenAndChoose(2, "C");
  // A fatal assertion in a helper ends only the helper, so the test has to stop itself before the
  // second round.
  if (HasFatalFailure()) return;
  // A different row from the first round, so a label or signal left over from C cannot pass for
  // the new choice.
  OpenAndChoose(1, "B");
}

TEST_P(ComboBoxInScrollView, TheListOpensDirectlyBelowTheBoxWhereItIsShown) {
  Geometry box, list;
  // Both are read while the list is still closed. The last check compares this computed place with
  // the frame that really opens.
  ASSERT_TRUE(harness_->Call([&] {
    box = combo_->GetAbsoluteGeometry();
    list = combo_->ComputeListGeometry();
  }));
  EXPECT_EQ(list.x, box.x);
  EXPECT_EQ(list.y, box.y + box.height);
  ClickAt(BoxCentre());
  ASSERT_TRUE(State().visible);
  Geometry frame;
  ASSERT_TRUE(harness_->Call([&] { frame = combo_->GetFrame()->GetGeometry(); }));
  EXPECT_EQ(frame, list);
}

const ScrolledComboCase kScrolledComboCases[] = {
    {"PlainNotScrolled", ScrolledHost::kPlainLayout, 0},
    {"PlainScrolled", ScrolledHost::kPlainLayout, 60},
    {"MovableNotScrolled", ScrolledHost::kMovableOnCanvas, 0},
    {"MovableScrolled", ScrolledHost::kMovableOnCanvas, 60},
};

// The last part of each test's name comes from the case, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Hosts, ComboBoxInScrollView, ::testing::ValuesIn(kScrolledComboCases),
                         [](const ::testing::TestParamInfo<ScrolledComboCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qel
