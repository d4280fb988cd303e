// Push, toggle and styled buttons on a window thread whose loop never runs: the visual state from routed
// pointer events, the click and toggle signals, the label and image content, the state styles, the disabled
// look, and the pixels they draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Qel/Compositor/RoutingFixtures.h"
#include "Qel/Controls/ControlWindowFixture.h"
#include "Qel/Controls/Button.h"
#include "Qel/Controls/ControlPictures.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Painter/PaintLayer.h"
#include "Qel/Text/StaticText.h"
#include "Qel/Text/TextEngine.h"
#include "Qel/TextureViews/TextureArea.h"
#include "QelGraphics/ImageIO/RawReader.h"
#include "support/DrawTarget.h"

namespace qel {
namespace {

// Two numberings meet in these tests. The visual state is 0 for pressed, 1 for normal and 2 for
// prelight, and is what "state2" in the log shows; the style index runs from 1 to 4 for normal,
// prelight, pressed and disabled. ChooseStyleIndex maps the first to the second.
class ButtonFixture : public test::ControlWindow {
 protected:
  // A button at (20, 20), 100 x 30, that logs its states and signals.
  template <class T>
  T* Place(T* button) {
    test::Append(main_.Get(), button);
    button->SetGeometry(20, 20, 100, 30);
    // The handlers are connected last, so whatever construction and placing emit is not logged.
    button->state_changed.connect([this](AbstractButton* b) { log_.push_back("state" + std::to_string(b->GetVisualState())); });
    button->clicked.connect([this](Button*) { log_.push_back("clicked"); });
    button->clicked_notify.connect([this] { log_.push_back("notify"); });
    // The sign is the activity read while the signal fires, so it shows that the new value is
    // already set by then.
    button->changed.connect([this](Button* b) { log_.push_back(b->IsActive() ? "changed+" : "changed-"); });
    return button;
  }
  void Route(uint32_t type, int32_t x, int32_t y) {
    thread_->GetWindowCompositor()->RouteEvent(test::MakeEvent(type, x, y));
  }
  // Reads the text engine behind the label rather than the button's own setting, so it shows the
  // colour the label really carries.
  static Color LabelColor(const AbstractButton* b) { return b->GetLabelView()->GetTextEngine()->GetTextColor(); }

  std::vector<std::string> log_;
};

// In the first case the move in gives state2, the press state0, the move out state1, the move back
// while held state0, and the release state2 followed by the three click entries. When the release
// lands outside, the leave and the release each report state1 and no click follows.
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
    // Parks the pointer off the button's place before the button exists, so the first step of each
    // case is a real entry even though the case before may have ended at (40, 30).
    Route(QEL_MOUSE_MOVE, 300, 200);
    Button* button = Place(new Button("OK", __FILE__, __LINE__));
    log_.clear();
    for (const Step& s : c.steps) Route(s.type, s.x, s.y);
    EXPECT_EQ(log_, c.log) << c.name;
    EXPECT_FALSE(button->IsMouseHeld()) << c.name;
    EXPECT_FALSE(button->IsActive()) << c.name;
    // The next case puts its button in the same place, so this one must go first.
    main_->RemoveChild(button);
  }
}

// Calls the handlers directly, without routing. They report even when the state stays the same, as
// the two leaves show, and a double click counts as a press. Six calls give five entries because
// the move is silent.
TEST_F(ButtonFixture, EveryHandlerTellsItsState) {
  Button* button = Place(new Button("OK", __FILE__, __LINE__));
  button->EmitMouseLeave(0, 0, 0, 0);
  button->EmitMouseLeave(0, 0, 0, 0);
  button->EmitMouseDown(1, 1, 1, 0);
  button->EmitMouseEnter(1, 1, 1, 0);  // held: pressed again
  button->EmitMouseMove(2, 2, 1, 1, 1, 0);  // nothing
  button->EmitMouseDoubleClick(1, 1, 1, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"state1", "state1", "state0", "state0", "state0"}));
  // No release was sent, so the hold that began with the press still stands.
  EXPECT_TRUE(button->IsMouseHeld());
}

// A click tells clicked, then clicked_notify, then changed. A plain button reports changed-
// although it was not active before, while a toggle flips first. With stay-active set, a click on
// an active toggle tells nothing at all, and on an inactive one it works as usual.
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
    // SetActive(true) on a toggle logs a changed+ of its own, which must not be counted with the
    // click.
    log_.clear();
    button->EmitMouseClick(1, 1, 1, 0);
    EXPECT_EQ(log_, c.log) << c.name;
    EXPECT_EQ(button->IsActive(), c.active_after) << c.name;
    main_->RemoveChild(button);
  }
}

// A plain button ignores both ways of making it active and stays silent. A toggle signals only
// real transitions, so the four calls below give two entries.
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

// The clicked handler takes the button out of the layout while the button is still emitting. The
// notify and changed- entries come after that removal, so the button has to stay alive through the
// whole click and go before EmitMouseClick returns.
TEST_F(ButtonFixture, DeletedByItsOwnClick) {
  Button* button = Place(new Button("Close", __FILE__, __LINE__));
  button->clicked.connect([this](Button* b) { main_->RemoveChild(b); });
  bool gone = false;
  button->destroyed.connect([&](Object*) { gone = true; });
  // The button lives until its click has been told, then goes; the leak check sees signals destroyed while
  // they emit, the address check any touch of the freed button.
  button->EmitMouseClick(1, 1, 1, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"clicked", "notify", "changed-"}));
  EXPECT_TRUE(main_->GetChildren().empty());
  EXPECT_TRUE(gone);
}

// The smallest size is 15 x 15 with or without a label, for both kinds of button.
TEST_F(ButtonFixture, Sizes) {
  Button* button = Place(new Button(__FILE__, __LINE__));
  Button* toggle = Place(new ToggleButton("T", __FILE__, __LINE__));
  for (Button* b : {button, toggle}) {
    EXPECT_EQ(b->GetMinimumWidth(), 15);
    EXPECT_EQ(b->GetMinimumHeight(), 15);
  }
  // Negative paddings become 0, here -1 and -7. The getter answers in a different order from the
  // setter: the 9 passed last comes out first.
  button->SetPadding(-1, 4, -7, 9);
  EXPECT_EQ(button->GetPaddings(), (std::array<int32_t, 4>{9, 4, 0, 0}));
  button->SetSpacing(-3);
  EXPECT_EQ(button->GetSpacing(), 0);
}

// The label is a separate view inside the button's inner layout. It exists only while the text is
// not empty, and it is replaced or kept depending on whether the text changes. Its sensitivity is
// off, which leaves the pointer to the button.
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
  // The font size belongs to the button, so it carries over to the new text.
  button->SetLabel("Save as");
  ASSERT_NE(button->GetLabelView(), nullptr);
  EXPECT_EQ(button->GetLabelView()->GetText(), "Save as");
  // Points to pixels at 96 dots per inch: 10 * 0.0138888 is about 0.1389 inch, times 96 about
  // 13.33.
  EXPECT_NEAR(button->GetLabelView()->GetTextEngine()->GetFontSize(), 10 * 0.0138888f * 96.0f, 0.01f);

  // With neither text nor image there is nothing to lay out, so the inner layout goes along with
  // the label.
  button->SetLabel("");
  EXPECT_EQ(button->GetLabelView(), nullptr);
  EXPECT_EQ(button->GetLayout(), nullptr);

  // A long label is cut at the button's edge: the button keeps no wider than it is made.
  button->SetLabel(std::string(10000, 'W'));
  ASSERT_NE(button->GetLabelView(), nullptr);
}

// The button shows a view of its own in place of the one passed in, taking over its size limits.
// That view survives each rebuild of the layout, so the pointer shown can be compared throughout,
// whereas the layout must be fetched again after every change.
TEST_F(ButtonFixture, ImageAndLabelLayout) {
  Button* button = Place(new Button("Go", __FILE__, __LINE__));
  ObjectRef<TextureArea> image = test::Make(new TextureArea(__FILE__, __LINE__));
  // Equal minimum and maximum fix the size at 20 x 12, which makes the limits easy to recognise on
  // the button's own view.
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
    // A layout that is not a VLayout counts as a row here; the exact class of the row is not
    // checked.
    EXPECT_EQ(dynamic_cast<VLayout*>(layout) != nullptr, c.vertical) << c.name;
    ASSERT_EQ(layout->GetChildren().size(), 2u) << c.name;
    EXPECT_EQ(layout->GetChildren()[0] == shown, c.image_first) << c.name;
  }
  // Unknown orientation or order: no layout; back to a known one rebuilds it.
  button->SetOrientation(7);
  EXPECT_EQ(button->GetLayout(), nullptr);
  button->SetOrientation(0);
  // The orientation is valid again by now, so the missing layout below is due to the order alone.
  button->SetItemOrder(-2);
  EXPECT_EQ(button->GetLayout(), nullptr);
  button->SetItemOrder(0);
  ASSERT_NE(button->GetLayout(), nullptr);
  button->SetContentAlignment(99);  // ignored, the layout stays
  ASSERT_NE(button->GetLayout(), nullptr);
  // The image view outlived both spells without a layout.
  EXPECT_EQ(button->GetImageView(), shown);
}

// A style is a layer, a tint and a second colour. An index outside 1 to 4 changes none of them, a
// null layer changes only the two colours, and a given layer is copied.
TEST_F(ButtonFixture, StateStyles) {
  Button* button = Place(new Button("S", __FILE__, __LINE__));
  const AbstractPaintLayer* before[4];
  // Styles count from 1 and the array from 0, so style 2 is before[1].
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
  // The button must hold its own copy, because mine is a local that dies with the test while the
  // button is still in the layout.
  EXPECT_NE(kept, &mine);
  EXPECT_EQ(kept->GetColor(), Color(0xff00ff00u));

  // Overwrites the tint of all four styles, including the one set for style 2 above.
  button->SetImageTint(Color(0xff0000ffu));
  for (int32_t i = 1; i <= 4; ++i) EXPECT_EQ(button->GetStateTint(i), Color(0xff0000ffu));
}

// For a plain button, visual states 1, 2 and 0 give styles 1, 2 and 3. For a toggle, style 3
// follows the active flag instead: held but inactive gives 1, active under the pointer gives 3.
// Being disabled wins over everything else and gives 4.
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
    // Visual state 1 needs no signal, as a new button starts there.
    if (c.visual == 0) b->EmitMouseDown(1, 1, 1, 0);
    if (c.visual == 2) b->EmitMouseEnter(1, 1, 0, 0);
    // Comes after the pointer signals, so the disabled cases cover a button that was hovered or
    // held at that moment.
    if (!c.enabled) b->Disable();
    EXPECT_EQ(b->ChooseStyleIndex(), c.index) << c.name;
    main_->RemoveChild(b);
  }
}

// Disabling changes only the colour shown; the button remembers the one it was given. That holds
// even for a label created while disabled, which takes the remembered colour on Enable although it
// never showed it before.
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
  // The theme colour is a global that other tests read. It is put back before the first assertion,
  // because a failing ASSERT leaves the function at once.
  const Color saved = ThemeColors::button_label;
  ThemeColors::button_label = Color(0xff919191u);
  Button* button = Place(new Button("Theme", __FILE__, __LINE__));
  // Gives style 1 colours that differ from the defaults, so the loop below proves that
  // RefreshStyle resets them to a white tint and a black second colour.
  button->SetStateStyle(1, nullptr, Color(0xff112233u), Color(0xff445566u));
  button->RefreshStyle();
  ThemeColors::button_label = saved;
  EXPECT_EQ(LabelColor(button), Color(0xff919191u));
  // Indexed by style minus 1. The normal and disabled fills have zero alpha, so those faces show
  // nothing of their own.
  const uint32_t fills[4] = {0x00000000u, 0xff111111u, 0xff000000u, 0x00000000u};
  for (int32_t i = 1; i <= 4; ++i) {
    const auto* layer = dynamic_cast<const ColorLayer*>(button->GetStateLayer(i));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetColor(), Color(fills[i - 1])) << i;
    EXPECT_EQ(button->GetStateTint(i), Color(0xffffffffu));
    EXPECT_EQ(button->GetStateSecondColor(i), Color(0xff000000u));
  }
}

// Draws the button alone at (x, y) into the target, in full.
void ButtonDrawAt(GraphicsEngine& engine, Button* button, int32_t x, int32_t y, int32_t width, int32_t height) {
  button->SetGeometry(x, y, width, height);
  // The true forces the drawing even when no redraw is queued, so a cleared target gets the whole
  // button again.
  button->DrawIfNeeded(engine, true);
}

// The pixels of the rectangle that are not the background, with how many there are.
struct ButtonInk {
  int count = 0;
  float max_red = 0, max_green = 0;
};

// The width must be the target's own, because it serves as the row length: in a target 120 wide,
// pixel (5, 5) is entry 605. The rectangle must lie inside the target, as no bounds are checked.
// The maxima matter because glyph edges blend with the background and only well covered pixels
// come near the label's full colour.
ButtonInk ButtonInkIn(const test::DrawTarget& target, int32_t width, const Geometry& r, const test::Rgba& background) {
  const std::vector<test::Rgba> pixels = target.Pixels();
  ButtonInk ink;
  for (int32_t y = r.y; y < r.y + r.height; ++y) {
    for (int32_t x = r.x; x < r.x + r.width; ++x) {
      const test::Rgba& p = pixels[static_cast<size_t>(y) * width + x];
      // The tolerance of 0.02 is about five steps of an 8-bit channel, so rounding does not count
      // as ink.
      if (test::Near(p, background, 0.02f)) continue;
      ++ink.count;
      ink.max_red = std::max(ink.max_red, p[0]);
      ink.max_green = std::max(ink.max_green, p[1]);
    }
  }
  return ink;
}

// The colours are picked so that channels identify their source: the red face has no green and the
// blue face no red, so green in the first picture and red in the second can come only from the
// label.
TEST_F(ButtonFixture, DisabledButtonDrawsItsDisabledStyleAndAGreyLabel) {
  GraphicsEngine& engine = *thread_->GetGraphicsEngine();
  test::DrawTarget target(engine, 120, 40);
  ASSERT_TRUE(target.ok());
  Button* button = Place(new Button("Apply", __FILE__, __LINE__));
  const ColorLayer red(Color(0xffff0000u)), blue(Color(0xff0000ffu));
  button->SetStateStyle(Button::kStyleNormal, &red, Color(0xffffffffu), Color(0xff000000u));
  button->SetStateStyle(Button::kStyleDisabled, &blue, Color(0xffffffffu), Color(0xff000000u));
  button->SetLabelColor(Color(0xff00ff00u));
  const Geometry inside{4, 4, 100, 30};

  ButtonDrawAt(engine, button, 4, 4, 100, 30);
  EXPECT_TRUE(test::Near(target.Pixel(5, 5), {1, 0, 0, 1}));
  ButtonInk ink = ButtonInkIn(target, 120, inside, {1, 0, 0, 1});
  EXPECT_GT(ink.count, 20) << "the label is drawn";
  EXPECT_GT(ink.max_green, 0.9f) << "in its own colour";

  button->Disable();
  // Without this, pixels of the enabled button could remain and be counted as ink.
  target.Clear();
  ButtonDrawAt(engine, button, 4, 4, 100, 30);
  // A disabled view draws colour quads at 70 % and textures (the label's) at 80 %.
  EXPECT_TRUE(test::Near(target.Pixel(5, 5), {0, 0, 0.7f, 1}));
  ink = ButtonInkIn(target, 120, inside, {0, 0, 0.7f, 1});
  EXPECT_GT(ink.count, 20) << "the label is drawn";
  // 0x22 / 255 is about 0.133, and about 0.107 at 80 %. That lies between the two bounds, 0.153
  // here for green and 0.067 below for red.
  EXPECT_LT(ink.max_green, 0x22 / 255.0f + 0.02f) << "in 0xFF222222, over the blue";
  EXPECT_GT(ink.max_red, 0x22 / 255.0f * 0.5f);

  button->Enable();
  target.Clear();
  ButtonDrawAt(engine, button, 4, 4, 100, 30);
  EXPECT_GT(ButtonInkIn(target, 120, inside, {1, 0, 0, 1}).max_green, 0.9f) << "the label's colour is back";
}

// A face that counts the copies made of it: the painter pushes a copy of every layer it is given.
class CopyCountedFace : public ColorLayer {
 public:
  CopyCountedFace(const Color& colour, int* copies) : ColorLayer(colour), copies_(copies) {}
  // The copy constructor carries the counter's address along, so a copy made from a copy is
  // counted in the same int.
  std::unique_ptr<AbstractPaintLayer> Clone() const override {
    ++*copies_;
    return std::make_unique<CopyCountedFace>(*this);
  }

 private:
  // Borrowed, and shared by the original and its copies.
  int* copies_;
};

// Each frame visits every button; its face goes under the content only when something in it draws: pushing
// the face copies it, for every button of the window in every frame.
TEST_F(ButtonFixture, FaceIsPushedUnderItsContentOnlyWhenTheContentDraws) {
  GraphicsEngine& engine = *thread_->GetGraphicsEngine();
  test::DrawTarget target(engine, 120, 40);
  ASSERT_TRUE(target.ok());
  Button* button = Place(new Button("Apply", __FILE__, __LINE__));
  int copies = 0;
  const CopyCountedFace face(Color(0xffff0000u), &copies);
  button->SetStateStyle(Button::kStyleNormal, &face, Color(0xffffffffu), Color(0xff000000u));
  // Uses up the redraws that creating and styling the button queued, so that the first case really
  // starts with nothing pending.
  button->DrawIfNeeded(engine, true);

  struct Case {
    const char* name;
    bool label_queued, button_queued, force;
    int copies;
  };
  // The count is 1 whether the label or the whole button draws: one push of the face per drawing.
  // The last case repeats the first to show that no redraw is left over.
  const Case cases[] = {{"nothing queued", false, false, false, 0},
                        {"the label queued", true, false, false, 1},
                        {"the button queued", false, true, false, 1},
                        {"forced", false, false, true, 1},
                        {"nothing queued again", false, false, false, 0}};
  for (const Case& c : cases) {
    if (c.label_queued) button->GetLabelView()->RequestRedraw();
    if (c.button_queued) button->RequestRedraw();
    // Set to zero last, so only copies made by the drawing itself are counted, not the one
    // SetStateStyle keeps.
    copies = 0;
    button->DrawIfNeeded(engine, c.force);
    EXPECT_EQ(copies, c.copies) << c.name;
  }
}

// The texel a pixel centre at p shows along one axis of a nine-slice with equal borders b, or both
// neighbours when the centre falls on a texel boundary (nearest sampling may go either way there).
std::pair<int32_t, int32_t> StyledSliceTexels(int32_t p, int32_t extent, int32_t texels, int32_t b) {
  // Borders map one to one and only the middle is scaled. With extent 40, 64 texels and b = 6,
  // pixel 39 has its centre at 39.5 and gives 58 + 5.5 = 63.5, so texel 63; pixel 6 gives 6 + 0.5
  // * 52 / 28, about 6.93, so texel 6.
  const double c = p + 0.5;
  double u;
  if (c < b) {
    u = c;
  } else if (c >= extent - b) {
    u = texels - b + (c - (extent - b));
  } else {
    // Reached only when extent is above 2 * b, so the divisor is positive; at or below that the
    // two border branches take each pixel.
    u = b + (c - b) * (texels - 2 * b) / double(extent - 2 * b);
  }
  const int32_t t = static_cast<int32_t>(std::floor(u));
  // With extent 38, pixel 6 gives 6 + 0.5 * 52 / 26 = 7 exactly, so texels 6 and 7 both count as
  // right. The small margin catches values that floating point puts just beside the boundary.
  if (std::fabs(u - std::round(u)) < 1e-3) return {static_cast<int32_t>(std::round(u)) - 1, static_cast<int32_t>(std::round(u))};
  return {t, t};
}

// Predicts each pixel from the picture's bytes and compares it with what was drawn. The button has
// an empty label, so nothing covers the face.
TEST_F(ButtonFixture, StyledButtonDrawsANineSliceOfItsPicture) {
  GraphicsEngine& engine = *thread_->GetGraphicsEngine();
  const RawPicture* faces[4] = {&kButtonNormalPicture, &kButtonPrelightPicture, &kButtonPressedPicture,
                                &kButtonDisabledPicture};
  for (const RawPicture* face : faces) {
    // 16 bytes of header and 64 * 64 texels of 4 bytes make 16400. The texel lambda below indexes
    // the block unchecked and relies on this.
    ASSERT_EQ(face->size, 16u + 64 * 64 * 4);
    ASSERT_EQ(RawDataImageWidth(face->block), 64u);
    ASSERT_EQ(RawDataImageHeight(face->block), 64u);
  }
  // Texel (i, j) of a face over opaque black: its colour times its alpha, at 80 % in a disabled view.
  auto texel = [](const RawPicture* face, int32_t i, int32_t j, int c) {
    // Texels run row by row after the header: texel (1, 1) starts at byte 16 + 65 * 4 = 276.
    const uint8_t* t = face->block + 16 + (static_cast<size_t>(j) * 64 + i) * 4;
    return t[c] / 255.0f * (t[3] / 255.0f) * (face == &kButtonDisabledPicture ? 0.8f : 1.0f);
  };
  const struct {
    const char* name;
    int32_t style;
  } states[] = {{"normal", 1}, {"prelight", 2}, {"pressed", 3}, {"disabled", 4}};
  // The middle of the picture is 52 texels each way. At 40 x 24 it shrinks to 28 by 12; at 200 x
  // 60 it stretches to 188 across and shrinks to 48 down.
  for (const Geometry size : {Geometry{0, 0, 40, 24}, Geometry{0, 0, 200, 60}}) {
    test::DrawTarget target(engine, 200, 60);
    ASSERT_TRUE(target.ok());
    for (const auto& state : states) {
      SCOPED_TRACE(std::string(state.name) + " at " + std::to_string(size.width) + " x " + std::to_string(size.height));
      StyledButton* button = Place(new StyledButton("", __FILE__, __LINE__));
      if (state.style == 2) button->EmitMouseEnter(1, 1, 0, 0);
      if (state.style == 3) button->EmitMouseDown(1, 1, 1, 0);
      if (state.style == 4) button->Disable();
      // Confirms that the signals above led to the intended style before its picture is used as
      // the reference.
      ASSERT_EQ(button->ChooseStyleIndex(), state.style);
      // Opaque black, because the expected value is colour times alpha with nothing added from
      // behind.
      target.Clear(Color(0.0f, 0.0f, 0.0f, 1.0f));
      ButtonDrawAt(engine, button, 0, 0, size.width, size.height);
      const std::vector<test::Rgba> pixels = target.Pixels();
      const RawPicture* face = faces[state.style - 1];
      int wrong = 0;
      for (int32_t y = 0; y < size.height; ++y) {
        const auto [j0, j1] = StyledSliceTexels(y, size.height, 64, 6);
        for (int32_t x = 0; x < size.width; ++x) {
          const auto [i0, i1] = StyledSliceTexels(x, size.width, 64, 6);
          // The row length is the target's 200, also when the button is only 40 wide.
          const test::Rgba& got = pixels[static_cast<size_t>(y) * 200 + x];
          bool matched = false;
          // On a boundary up to four texels are candidates, and one of them must match in all
          // three channels at once. Away from boundaries the pairs are equal and the same texel is
          // simply tried again.
          for (int32_t j : {j0, j1}) {
            for (int32_t i : {i0, i1}) {
              bool same = true;
              // Allows one step of an 8-bit channel plus a little for float rounding.
              for (int c = 0; c < 3; ++c) same = same && std::fabs(got[c] - texel(face, i, j, c)) <= 1.0f / 255.0f + 1e-4f;
              matched = matched || same;
            }
          }
          // The counter goes up only for a pixel without a match. Reports stop after five, but the
          // count goes on for the check after the loops.
          if (!matched && ++wrong <= 5) {
            ADD_FAILURE() << "pixel " << x << ", " << y << " is " << test::ToString(got) << ", texel " << i0 << ", " << j0;
          }
        }
      }
      EXPECT_EQ(wrong, 0);
      main_->RemoveChild(button);
    }
  }
}

// Looks at the picture bytes alone, with no window or drawing, so a failure here points at the
// data rather than the painter.
TEST(ButtonFaces, FollowTheirDescription) {
  auto texel = [](const RawPicture& face, int32_t i, int32_t j) {
    const uint8_t* t = face.block + 16 + (static_cast<size_t>(j) * 64 + i) * 4;
    return std::array<int, 4>{t[0], t[1], t[2], t[3]};
  };
  const struct {
    const char* name;
    const RawPicture* face;
    int fill, outline;
  } faces[] = {{"normal", &kButtonNormalPicture, 0x32, 0x00},
               {"prelight", &kButtonPrelightPicture, 0x40, 0x00},
               {"pressed", &kButtonPressedPicture, 0x32, 0x00},
               {"disabled", &kButtonDisabledPicture, 0x16, 0x44}};
  for (const auto& f : faces) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(texel(*f.face, 32, 32), (std::array<int, 4>{f.fill, f.fill, f.fill, 255}));
    // The middles of the left, right, top and bottom edges, which lie on the outline and far from
    // the rounded corners.
    for (auto [i, j] : {std::pair{0, 32}, std::pair{63, 32}, std::pair{32, 0}, std::pair{32, 63}}) {
      EXPECT_EQ(texel(*f.face, i, j), (std::array<int, 4>{f.outline, f.outline, f.outline, 255})) << i << ", " << j;
    }
    // Rounded corners: the corner texel is empty, the outline's curve partly transparent.
    EXPECT_EQ(texel(*f.face, 0, 0)[3], 0);
    const int curve = texel(*f.face, 1, 1)[3];
    EXPECT_GT(curve, 0);
    EXPECT_LT(curve, 255);
  }
  // Sunken: darker towards the outline.
  EXPECT_LE(texel(kButtonPressedPicture, 1, 32)[0], 0x22);
  EXPECT_LT(texel(kButtonPressedPicture, 4, 32)[0], texel(kButtonPressedPicture, 8, 32)[0]);
}

// The size in the header must agree with the number of bytes passed, or the call leaves the button
// without an image. An accepted picture gets a view fixed at its own pixel size.
TEST_F(ButtonFixture, ImageFromRawData) {
  Button* button = Place(new Button("Pick", __FILE__, __LINE__));
  // A 3 x 2 opaque green picture.
  std::vector<uint8_t> block = {'W', 'W', 'A', 'R', 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0};
  // Six texels of 4 bytes after a header of 16 make 40 bytes, so the call with one byte fewer
  // passes 39.
  for (int i = 0; i < 6; ++i) block.insert(block.end(), {0, 255, 0, 255});
  button->SetImageData(block.data(), block.size() - 1, Color(0xffffffffu), 1);  // short: ignored
  button->SetImageData(nullptr, 0, Color(0xffffffffu), 1);
  EXPECT_EQ(button->GetImageView(), nullptr);
  button->SetImageData(block.data(), block.size(), Color(0xffff00ffu), 1);
  TextureArea* image = button->GetImageView();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetMinimumWidth(), 3);
  EXPECT_EQ(image->GetMaximumWidth(), 3);
  EXPECT_EQ(image->GetMinimumHeight(), 2);
  ASSERT_EQ(button->GetLayout()->GetChildren().size(), 2u);
  // The label stays, and by default the image comes before it.
  EXPECT_EQ(button->GetLayout()->GetChildren()[0], image);

  GraphicsEngine& engine = *thread_->GetGraphicsEngine();
  test::DrawTarget target(engine, 120, 40);
  ASSERT_TRUE(target.ok());
  // Replaces the magenta tint given with the data. Magenta has no green in it, so the green pixel
  // expected below shows that the new tint is in use.
  button->SetImageTint(Color(0xff00ff00u));
  ButtonDrawAt(engine, button, 0, 0, 100, 30);
  // The button is drawn at (0, 0), so positions relative to it are also target pixels. One pixel
  // in from the image's corner is still inside the 3 x 2 picture.
  const Geometry at = image->GetGeometryInAncestor(button);
  EXPECT_TRUE(test::Near(target.Pixel(at.x + 1, at.y + 1), {0, 1, 0, 1})) << "the picture, tinted";
}

}  // namespace
}  // namespace qel
