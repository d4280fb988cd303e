// Check boxes on a window thread whose loop never runs: the signals of construction, activation and clicks,
// the box and label arrangement by kind, a long label cut at the control's edge, and the box's pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Qel/Compositor/RoutingFixtures.h"
#include "Qel/Controls/ControlWindowFixture.h"
#include "Qel/Controls/CheckBox.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Text/StaticText.h"
#include "Qel/Views/BasicView.h"
#include "support/DrawTarget.h"

namespace qel {
namespace {

// Check boxes are put into a test window, driven by direct calls and emitted mouse clicks, and
// compared with expected signals, sizes and pixels. Watch connects each box to log_, which keeps
// the signals in the order they arrive and does not say which box sent them, so a test that checks
// one step has to clear log_ before it. Since nothing else lays out or paints the boxes here, the
// size and pixel tests call ComputeContentSize and DrawIfNeeded themselves, after setting the
// limits that those calls must respect.
class CheckBoxFixture : public test::ControlWindow {
 protected:
  // Adds the box to the window and logs its signals.
  CheckBox* Watch(CheckBox* box) {
    test::Append(main_.Get(), box);
    box->clicked.connect([this](CheckBox*) { log_.push_back("clicked"); });
    box->clicked_notify.connect([this] { log_.push_back("notify"); });
    // The state is read inside the handler, so "changed+" also shows that the box had already
    // switched when the signal went out; active_changed passes the state as its argument instead.
    box->changed.connect([this](CheckBox* b) { log_.push_back(b->IsActive() ? "changed+" : "changed-"); });
    box->active_changed.connect([this](bool on) { log_.push_back(on ? "active+" : "active-"); });
    return box;
  }

  std::vector<std::string> log_;
};

TEST_F(CheckBoxFixture, ConstructionActivationAndClicks) {
  CheckBox* off = Watch(new CheckBox("off", 0, __FILE__, __LINE__));
  EXPECT_FALSE(off->IsActive());
  CheckBox* on = Watch(new CheckBox("on", 1, __FILE__, __LINE__));
  EXPECT_TRUE(on->IsActive()) << "only 1 ticks it";
  CheckBox* two = Watch(new CheckBox("two", 2, __FILE__, __LINE__));
  EXPECT_FALSE(two->IsActive());
  EXPECT_TRUE(log_.empty());

  struct Step {
    const char* name;
    void (*act)(CheckBox*);
    std::vector<std::string> log;
    bool active;
  };
  // The steps share one box and each starts from the state the previous one left, so their order
  // matters. The first click comes after SetChecked(1) and therefore turns the box off, and the
  // second turns it on again.
  const Step steps[] = {
      {"activate", [](CheckBox* b) { b->Activate(); }, {"changed+", "active+"}, true},
      {"activate again: silent", [](CheckBox* b) { b->Activate(); }, {}, true},
      {"SetChecked 2 deactivates", [](CheckBox* b) { b->SetChecked(2); }, {"changed-", "active-"}, false},
      {"SetActive false when inactive: silent", [](CheckBox* b) { b->SetActive(false); }, {}, false},
      {"SetChecked 1", [](CheckBox* b) { b->SetChecked(1); }, {"changed+", "active+"}, true},
      {"click", [](CheckBox* b) { b->EmitMouseClick(1, 1, 1, 0); }, {"clicked", "notify", "changed-", "active-"}, false},
      {"click again", [](CheckBox* b) { b->EmitMouseClick(1, 1, 1, 0); }, {"clicked", "notify", "changed+", "active+"}, true},
  };
  for (const Step& s : steps) {
    log_.clear();
    s.act(off);
    EXPECT_EQ(log_, s.log) << s.name;
    EXPECT_EQ(off->IsActive(), s.active) << s.name;
  }
}

TEST_F(CheckBoxFixture, DeletedByItsOwnClick) {
  CheckBox* box = Watch(new CheckBox("Close", 0, __FILE__, __LINE__));
  // Connected after the handlers in Watch, this one removes the box in the middle of its own
  // click. The log expected below still has "changed+" and "active+" after "notify", so the box
  // has to live until all four signals are out.
  box->clicked_notify.connect([this, box] { main_->RemoveChild(box); });
  bool gone = false;
  box->destroyed.connect([&](Object*) { gone = true; });
  box->EmitMouseClick(1, 1, 1, 0);  // told whole, then gone
  EXPECT_EQ(log_, (std::vector<std::string>{"clicked", "notify", "changed+", "active+"}));
  EXPECT_TRUE(main_->GetChildren().empty());
  // The removal has destroyed the box, so the pointer must not be used from here on; the checks
  // read only log_, main_ and this local flag.
  EXPECT_TRUE(gone);
}

TEST_F(CheckBoxFixture, BoxAndLabelByKind) {
  const struct {
    int32_t kind;
    bool box_first;
  } kinds[] = {{0, false}, {1, true}, {7, true}, {-1, true}};
  // Of the kinds tried, only 0 puts the label first; 1, 7 and -1 all put the box first, so a
  // negative or large kind is handled like 1.
  for (const auto& k : kinds) {
    SCOPED_TRACE("kind " + std::to_string(k.kind));
    CheckBox* box = Watch(new CheckBox("Label", 0, k.kind, __FILE__, __LINE__));
    Layout* layout = box->GetLayout();
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->GetChildren().size(), 2u);
    EXPECT_EQ(layout->GetChildren()[0] == box->GetBoxView(), k.box_first);
    EXPECT_FALSE(box->GetBoxView()->GetSensitivity());
    EXPECT_FALSE(box->GetLabelView()->GetSensitivity());
    EXPECT_EQ(box->GetBoxView()->GetMinimumWidth(), 17);
    EXPECT_EQ(box->GetBoxView()->GetMinimumHeight(), 17);
    // The control's own minimum of 15 is smaller than the 17 of the box view inside it.
    EXPECT_EQ(box->GetMinimumWidth(), 15);
    EXPECT_EQ(box->GetMinimumHeight(), 15);
    // Each kind starts with the previous box gone from the window.
    main_->RemoveChild(box);
  }
}

TEST_F(CheckBoxFixture, EmptyAndLongLabels) {
  // An empty label takes at most a pixel: the control is the box, the gap and that pixel.
  CheckBox* empty = Watch(new CheckBox("", 0, __FILE__, __LINE__));
  empty->ComputeContentSize();
  EXPECT_LE(empty->GetLabelView()->GetWidth(), 1);
  EXPECT_LE(empty->GetWidth(), 17 + 4 + 1);
  EXPECT_GE(empty->GetWidth(), 17);

  // A long label in a control that may not grow is cut at the control's right edge.
  CheckBox* long_label = Watch(new CheckBox(std::string(10000, 'W'), 0, __FILE__, __LINE__));
  // The limit has to be set before the size is computed, because it is what stops the label from
  // widening the control.
  long_label->SetMaximumWidth(120);
  long_label->ComputeContentSize();
  EXPECT_EQ(long_label->GetWidth(), 120);
  const Geometry label = long_label->GetLabelView()->GetGeometryInAncestor(long_label);
  // Box and gap take 17 + 4 = 21 of the 120 pixels, leaving at most 99 for the label. A width
  // above 50 shows that the label was shortened and not dropped.
  EXPECT_GT(label.width, 50);
  EXPECT_LE(label.x + label.width, 120);

  // Negative font sizes leave the size alone.
  long_label->SetLabelFontSize(-3);
  EXPECT_EQ(long_label->GetLabelFontSize(), 0);
  long_label->SetLabelFontSize(12);
  EXPECT_EQ(long_label->GetLabelFontSize(), 12);
}

TEST_F(CheckBoxFixture, BoxPixels) {
  GraphicsEngine& engine = *thread_->GetGraphicsEngine();
  // The target is wider than the 100 pixel control, so columns from 100 on reveal a label that
  // paints too far.
  test::DrawTarget target(engine, 160, 40);
  ASSERT_TRUE(target.ok());
  // The tint is shared by all check boxes, so it is saved here and put back at the end. Pure red
  // cannot be confused with the greys of the box or the blue of the cleared target.
  const Color saved_tick = ThemeColors::check_box_tick;
  ThemeColors::check_box_tick = Color(0xffff0000u);
  CheckBox* box = Watch(new CheckBox(std::string(500, 'W'), 0, __FILE__, __LINE__));
  box->SetMaximumWidth(100);
  box->SetGeometry(0, 0, 100, 30);
  box->ComputeContentSize();
  // The control stands at 0, 0, so positions inside it are also pixel positions in the target.
  const Geometry b = box->GetBoxView()->GetGeometryInAncestor(box);
  ASSERT_EQ(b.width, 17);

  struct Case {
    const char* name;
    bool active, enabled;
    test::Rgba fill, outline;
    bool tick_red;
  };
  // The scale dims the colour channels and leaves alpha at 1: grey(0x55, 0.7f) is 85 / 255 * 0.7,
  // about 0.233.
  auto grey = [](int v, float scale = 1.0f) { return test::Rgba{v / 255.0f * scale, v / 255.0f * scale, v / 255.0f * scale, 1}; };
  // A disabled view draws its colour quads at 70 %.
  const Case cases[] = {
      {"inactive", false, true, grey(0x38), grey(0x22), false},
      {"active: the tick in the theme's tint", true, true, grey(0x38), grey(0x22), true},
      {"disabled", true, false, grey(0x00), grey(0x55, 0.7f), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box->SetActive(c.active);
    if (c.enabled) {
      box->Enable();
    } else {
      box->Disable();
    }
    target.Clear(Color(0.0f, 0.0f, 1.0f, 1.0f));
    box->DrawIfNeeded(engine, true);
    // The outline is sampled in the left column at the middle of 17 rows, the fill one pixel in
    // from the corner, so the outline must be one pixel thick. The tolerance of 0.006 is about one
    // and a half steps of an 8-bit channel.
    EXPECT_TRUE(test::Near(target.Pixel(b.x, b.y + 8), c.outline, 0.006f));
    EXPECT_TRUE(test::Near(target.Pixel(b.x + 1, b.y + 1), c.fill, 0.006f));
    bool red = false;
    for (int32_t y = b.y; y < b.y + b.height; ++y) {
      for (int32_t x = b.x; x < b.x + b.width; ++x) {
        const test::Rgba p = target.Pixel(x, y);
        // One strongly red pixel anywhere in the box is enough, so the tick's shape and place are
        // left open. The disabled case is active too, yet must have no such pixel.
        red = red || (p[0] > 0.95f && p[1] < 0.05f);
      }
    }
    EXPECT_EQ(red, c.tick_red);
    // Nothing past the control's right edge, whatever the label's length.
    for (int32_t y = 0; y < 30; ++y) EXPECT_TRUE(test::Near(target.Pixel(100, y), {0, 0, 1, 1})) << y;
  }
  ThemeColors::check_box_tick = saved_tick;
}

}  // namespace
}  // namespace qel
