// Push and toggle buttons on a window thread whose loop never runs: the visual state from routed pointer
// events, the click and toggle signals, the label and image content, the state styles, the disabled look.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Qel/Compositor/RoutingFixtures.h"
#include "Qel/Controls/Button.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Text/StaticText.h"
#include "Qel/Text/TextEngine.h"
#include "Qel/TextureViews/TextureArea.h"
#include "support/FakeClockWindow.h"

namespace qel {
namespace {

class ButtonFixture : public test::FakeClockWindow {
 protected:
  void SetUp() override {
    FakeClockWindow::SetUp();
    main_ = test::Make(new Layout);
    thread_->SetLayout(main_.Get());
  }
  void TearDown() override {
    main_->Clear();
    main_.Release();
    FakeClockWindow::TearDown();
  }
  // A button at (20, 20), 100 x 30, that logs its states and signals.
  template <class T>
  T* Place(T* button) {
    test::Append(main_.Get(), button);
    button->SetGeometry(20, 20, 100, 30);
    button->state_changed.connect([this](AbstractButton* b) { log_.push_back("state" + std::to_string(b->GetVisualState())); });
    button->clicked.connect([this](Button*) { log_.push_back("clicked"); });
    button->clicked_notify.connect([this] { log_.push_back("notify"); });
    button->changed.connect([this](Button* b) { log_.push_back(b->IsActive() ? "changed+" : "changed-"); });
    return button;
  }
  void Route(uint32_t type, int32_t x, int32_t y) {
    thread_->GetWindowCompositor()->RouteEvent(test::MakeEvent(type, x, y));
  }
  static Color LabelColor(const AbstractButton* b) { return b->GetLabelView()->GetTextEngine()->GetTextColor(); }

  ObjectRef<Layout> main_;
  std::vector<std::string> log_;
};

TEST_F(ButtonFixture, PointerStatesAndClick) {
  struct Step {
    uint32_t type;
    int32_t x, y;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"press, leave, re-enter, release inside",
       {{QEL_MOUSE_MOVE, 30, 30}, {QEL_MOUSE_PRESSED, 30, 30}, {QEL_MOUSE_MOVE, 200, 200},
        {QEL_MOUSE_MOVE, 40, 30}, {QEL_MOUSE_RELEASED, 40, 30}},
       {"state2", "state0", "state1", "state0", "state2", "clicked", "notify", "changed-"}},
      {"release outside",
       {{QEL_MOUSE_MOVE, 30, 30}, {QEL_MOUSE_PRESSED, 30, 30}, {QEL_MOUSE_MOVE, 200, 200},
        {QEL_MOUSE_RELEASED, 200, 200}},
       {"state2", "state0", "state1", "state1"}},
      // The right and bottom edges lie outside.
      {"release on the right edge",
       {{QEL_MOUSE_MOVE, 119, 49}, {QEL_MOUSE_PRESSED, 119, 49}, {QEL_MOUSE_MOVE, 120, 49},
        {QEL_MOUSE_RELEASED, 120, 49}},
       {"state2", "state0", "state1", "state1"}},
  };
  for (const Case& c : cases) {
    Route(QEL_MOUSE_MOVE, 300, 200);
    Button* button = Place(new Button("OK", __FILE__, __LINE__));
    log_.clear();
    for (const Step& s : c.steps) Route(s.type, s.x, s.y);
    EXPECT_EQ(log_, c.log) << c.name;
    EXPECT_FALSE(button->IsMouseHeld()) << c.name;
    EXPECT_FALSE(button->IsActive()) << c.name;
    main_->RemoveChild(button);
  }
}

TEST_F(ButtonFixture, EveryHandlerTellsItsState) {
  Button* button = Place(new Button("OK", __FILE__, __LINE__));
  button->EmitMouseLeave(0, 0, 0, 0);
  button->EmitMouseLeave(0, 0, 0, 0);
  button->EmitMouseDown(1, 1, 1, 0);
  button->EmitMouseEnter(1, 1, 1, 0);  // held: pressed again
  button->EmitMouseMove(2, 2, 1, 1, 1, 0);  // nothing
  button->EmitMouseDoubleClick(1, 1, 1, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"state1", "state1", "state0", "state0", "state0"}));
  EXPECT_TRUE(button->IsMouseHeld());
}

TEST_F(ButtonFixture, ClicksAndActivation) {
  struct Case {
    const char* name;
    bool toggle;
    bool stay_active;
    bool active_before;
    std::vector<std::string> log;
    bool active_after;
  };
  const Case cases[] = {
      {"plain", false, false, false, {"clicked", "notify", "changed-"}, false},
      {"toggle on", true, false, false, {"clicked", "notify", "changed+"}, true},
      {"toggle off", true, false, true, {"clicked", "notify", "changed-"}, false},
      {"stay-active, active", true, true, true, {}, true},
      {"stay-active, inactive", true, true, false, {"clicked", "notify", "changed+"}, true},
  };
  for (const Case& c : cases) {
    Button* button;
    if (c.toggle) {
      auto* toggle = new ToggleButton("T", __FILE__, __LINE__);
      if (c.stay_active) toggle->SetStayActive();
      button = Place(toggle);
    } else {
      button = Place(new Button("B", __FILE__, __LINE__));
    }
    button->SetActive(c.active_before);
    log_.clear();
    button->EmitMouseClick(1, 1, 1, 0);
    EXPECT_EQ(log_, c.log) << c.name;
    EXPECT_EQ(button->IsActive(), c.active_after) << c.name;
    main_->RemoveChild(button);
  }
}

TEST_F(ButtonFixture, ActivateAndDeactivate) {
  Button* plain = Place(new Button("B", __FILE__, __LINE__));
  plain->Activate();
  plain->SetActive(true);
  EXPECT_FALSE(plain->IsActive());
  EXPECT_TRUE(log_.empty());

  Button* toggle = Place(new ToggleButton(__FILE__, __LINE__));
  toggle->SetActive(true);
  toggle->Activate();  // already active: silent
  toggle->SetActive(false);
  toggle->Deactivate();
  EXPECT_EQ(log_, (std::vector<std::string>{"changed+", "changed-"}));
}

TEST_F(ButtonFixture, DeletedByItsOwnClick) {
  Button* button = Place(new Button("Close", __FILE__, __LINE__));
  button->clicked.connect([this](Button* b) { main_->RemoveChild(b); });
  button->EmitMouseClick(1, 1, 1, 0);  // the sanitizers see any touch of the freed button
  EXPECT_EQ(log_, (std::vector<std::string>{"clicked"}));
  EXPECT_TRUE(main_->GetChildren().empty());
}

TEST_F(ButtonFixture, Sizes) {
  Button* button = Place(new Button(__FILE__, __LINE__));
  Button* toggle = Place(new ToggleButton("T", __FILE__, __LINE__));
  for (Button* b : {button, toggle}) {
    EXPECT_EQ(b->GetMinimumWidth(), 15);
    EXPECT_EQ(b->GetMinimumHeight(), 15);
  }
  button->SetPadding(-1, 4, -7, 9);
  EXPECT_EQ(button->GetPaddings(), (std::array<int32_t, 4>{9, 4, 0, 0}));
  button->SetSpacing(-3);
  EXPECT_EQ(button->GetSpacing(), 0);
}

TEST_F(ButtonFixture, LabelView) {
  Button* button = Place(new Button("Open", __FILE__, __LINE__));
  StaticText* label = button->GetLabelView();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetText(), "Open");
  EXPECT_FALSE(label->GetSensitivity());
  EXPECT_EQ(label->GetParent(), button->GetLayout());

  button->SetLabel("Open");
  EXPECT_EQ(button->GetLabelView(), label);  // same text, same view

  button->SetLabelFontSize(10);
  button->SetLabelFontSize(-4);  // ignored
  EXPECT_EQ(button->GetLabelFontSize(), 10);
  button->SetLabel("Save as");
  ASSERT_NE(button->GetLabelView(), nullptr);
  EXPECT_EQ(button->GetLabelView()->GetText(), "Save as");
  EXPECT_NEAR(button->GetLabelView()->GetTextEngine()->GetFontSize(), 10 * 0.0138888f * 96.0f, 0.01f);

  button->SetLabel("");
  EXPECT_EQ(button->GetLabelView(), nullptr);
  EXPECT_EQ(button->GetLayout(), nullptr);

  // A long label is cut at the button's edge: the button keeps no wider than it is made.
  button->SetLabel(std::string(10000, 'W'));
  ASSERT_NE(button->GetLabelView(), nullptr);
}

TEST_F(ButtonFixture, ImageAndLabelLayout) {
  Button* button = Place(new Button("Go", __FILE__, __LINE__));
  ObjectRef<TextureArea> image = test::Make(new TextureArea(__FILE__, __LINE__));
  image->SetMinimumSize(20, 12);
  image->SetMaximumSize(20, 12);
  button->SetImage(nullptr);  // ignored
  EXPECT_EQ(button->GetImageView(), nullptr);
  button->SetImage(image.Get());
  TextureArea* shown = button->GetImageView();
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(shown, image.Get());
  EXPECT_EQ(shown->GetMinimumWidth(), 20);
  EXPECT_EQ(shown->GetMaximumHeight(), 12);
  EXPECT_FALSE(shown->GetSensitivity());

  struct Case {
    const char* name;
    int32_t orientation, order;
    bool vertical;
    bool image_first;
  };
  const Case cases[] = {{"row, image first", 0, 0, false, true},
                        {"row, label first", 0, 1, false, false},
                        {"column, image first", 1, 0, true, true},
                        {"column, label first", 1, 1, true, false}};
  for (const Case& c : cases) {
    button->SetOrientation(c.orientation);
    button->SetItemOrder(c.order);
    Layout* layout = button->GetLayout();
    ASSERT_NE(layout, nullptr) << c.name;
    EXPECT_EQ(dynamic_cast<VLayout*>(layout) != nullptr, c.vertical) << c.name;
    ASSERT_EQ(layout->GetChildren().size(), 2u) << c.name;
    EXPECT_EQ(layout->GetChildren()[0] == shown, c.image_first) << c.name;
  }
  // Unknown orientation or order: no layout; back to a known one rebuilds it.
  button->SetOrientation(7);
  EXPECT_EQ(button->GetLayout(), nullptr);
  button->SetOrientation(0);
  button->SetItemOrder(-2);
  EXPECT_EQ(button->GetLayout(), nullptr);
  button->SetItemOrder(0);
  ASSERT_NE(button->GetLayout(), nullptr);
  button->SetContentAlignment(99);  // ignored, the layout stays
  ASSERT_NE(button->GetLayout(), nullptr);
  EXPECT_EQ(button->GetImageView(), shown);
}

TEST_F(ButtonFixture, StateStyles) {
  Button* button = Place(new Button("S", __FILE__, __LINE__));
  const AbstractPaintLayer* before[4];
  for (int32_t i = 1; i <= 4; ++i) before[i - 1] = button->GetStateLayer(i);
  ColorLayer mine(Color(0xff00ff00u));
  for (int32_t bad : {0, 5, -1}) {
    button->SetStateStyle(bad, &mine, Color(0xff123456u), Color(0xff654321u));
  }
  for (int32_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(button->GetStateLayer(i), before[i - 1]);
    EXPECT_EQ(button->GetStateTint(i), Color(0xffffffffu));
  }
  button->SetStateStyle(2, nullptr, Color(0xff123456u), Color(0xff654321u));
  EXPECT_EQ(button->GetStateLayer(2), before[1]);
  EXPECT_EQ(button->GetStateTint(2), Color(0xff123456u));
  EXPECT_EQ(button->GetStateSecondColor(2), Color(0xff654321u));

  button->SetStateStyle(3, &mine, Color(0xffffffffu), Color(0xff000000u));
  const auto* kept = dynamic_cast<const ColorLayer*>(button->GetStateLayer(3));
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(kept, &mine);
  EXPECT_EQ(kept->GetColor(), Color(0xff00ff00u));

  button->SetImageTint(Color(0xff0000ffu));
  for (int32_t i = 1; i <= 4; ++i) EXPECT_EQ(button->GetStateTint(i), Color(0xff0000ffu));
}

TEST_F(ButtonFixture, StyleIndexByState) {
  struct Case {
    const char* name;
    bool toggle, active, enabled;
    int32_t visual;
    int32_t index;
  };
  const Case cases[] = {
      {"plain normal", false, false, true, 1, 1},   {"plain prelight", false, false, true, 2, 2},
      {"plain pressed", false, false, true, 0, 3},  {"disabled", false, false, false, 2, 4},
      {"toggle held", true, false, true, 0, 1},     {"toggle hover", true, false, true, 2, 2},
      {"toggle active", true, true, true, 2, 3},    {"toggle disabled", true, true, false, 0, 4},
  };
  for (const Case& c : cases) {
    Button* b = Place(c.toggle ? new ToggleButton("T", __FILE__, __LINE__) : new Button("B", __FILE__, __LINE__));
    b->SetActive(c.active);
    if (c.visual == 0) b->EmitMouseDown(1, 1, 1, 0);
    if (c.visual == 2) b->EmitMouseEnter(1, 1, 0, 0);
    if (!c.enabled) b->Disable();
    EXPECT_EQ(b->ChooseStyleIndex(), c.index) << c.name;
    main_->RemoveChild(b);
  }
}

TEST_F(ButtonFixture, DisabledLabelColour) {
  Button* button = Place(new Button("Apply", __FILE__, __LINE__));
  button->SetLabelColor(Color(0xff919191u));
  button->Disable();
  EXPECT_EQ(LabelColor(button), Color(Button::kDisabledLabelColor));
  button->Enable();
  EXPECT_EQ(LabelColor(button), Color(0xff919191u));

  // A label made while disabled is grey too.
  button->Disable();
  button->SetLabel("Other");
  EXPECT_EQ(LabelColor(button), Color(Button::kDisabledLabelColor));
  button->Enable();
  EXPECT_EQ(LabelColor(button), Color(0xff919191u));
}

TEST_F(ButtonFixture, RefreshStyleTakesTheTheme) {
  const Color saved = ThemeColors::button_label;
  ThemeColors::button_label = Color(0xff919191u);
  Button* button = Place(new Button("Theme", __FILE__, __LINE__));
  button->SetStateStyle(1, nullptr, Color(0xff112233u), Color(0xff445566u));
  button->RefreshStyle();
  ThemeColors::button_label = saved;
  EXPECT_EQ(LabelColor(button), Color(0xff919191u));
  const uint32_t fills[4] = {0x00000000u, 0xff111111u, 0xff000000u, 0x00000000u};
  for (int32_t i = 1; i <= 4; ++i) {
    const auto* layer = dynamic_cast<const ColorLayer*>(button->GetStateLayer(i));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetColor(), Color(fills[i - 1])) << i;
    EXPECT_EQ(button->GetStateTint(i), Color(0xffffffffu));
    EXPECT_EQ(button->GetStateSecondColor(i), Color(0xff000000u));
  }
}

}  // namespace
}  // namespace qel
