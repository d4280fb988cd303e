// Partial frames: a frame repaints only the rectangle around what changed, over what the window's texture
// kept. A caret blink or a hover draws only the views in its rectangle; whatever the sequence of partial
// frames, the window then shows what a full frame draws, read back from the X server; and a wheel over a
// scrolled panel shows the part it uncovers in the same frame.
#include <string>
#include <vector>

#include "DrawingFixtures.h"
#include "Qel/Controls/Button.h"
#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Scrolling/ScrollView.h"
#include "Qel/Text/TextInput.h"
#include "Qel/TextureViews/CanvasView.h"
#include "Qel/TextureViews/MovableView.h"
#include "RoutingFixtures.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::ColourView;
using test::Place;
using test::WaitFor;

// A canvas that counts its own draws.
class CountingCanvas : public CanvasView {
 public:
  void Draw(GraphicsEngine& engine, bool force) override {
    ++draws;
    CanvasView::Draw(engine, force);
  }
  std::atomic<int> draws{0};
};

// A panel as the application builds its own: a view that fills itself with a colour under its content.
class BackdropView : public View {
 public:
  explicit BackdropView(const Color& colour) : colour_(colour) {}
  void Draw(GraphicsEngine& engine, bool) override {
    AlphaBlendScope opaque(engine, false, BLEND_ONE, BLEND_ZERO);
    engine.DrawColorQuad(0, 0, GetWidth(), GetHeight(), colour_);
  }
  void PaintContent(GraphicsEngine& engine, bool force) override {
    if (layout_) layout_->DrawIfNeeded(engine, force);
  }

 private:
  Color colour_;
};

// Rows of colours with gaps between them, in a scroll view that shows a few at a time.
ScrollView* MakeScrolledRows(int32_t rows) {
  auto* view = new ScrollView(__FILE__, __LINE__);
  view->EnableVerticalScrollBar();
  auto* content = new VLayout();
  content->SetSpaceBetweenChildren(7);
  content->SetContentStacking(STACK_START);
  for (int32_t i = 0; i < rows; ++i) {
    auto* row = new ColourView(Color(0xff000000u | static_cast<uint32_t>(40 + i * 9) << 16 | 0x3080u));
    row->SetMinimumHeight(18);
    row->SetMaximumHeight(18);
    content->AppendView(row, 0);
  }
  view->SetContent(content, false);
  return view;
}

// The application's shape: a tool row of buttons over a canvas, which holds a fixed panel that renders to
// its own texture (a text field, a button and scrolled rows) and a plain one with a button.
class PartialFrames : public test::DrawingWindow {
 protected:
  void Build() {
    Start("partial frames", [&](WindowThread&, Layout* layout) {
      tool_a_ = new Button("Open", __FILE__, __LINE__);
      tool_b_ = new Button("Save", __FILE__, __LINE__);
      Place(layout, tool_a_, 4, 4, 60, 24);
      Place(layout, tool_b_, 66, 4, 60, 24);
      neighbour_ = new ColourView(Color(0xff5060a0u));
      Place(layout, neighbour_, 300, 4, 90, 24);
      canvas_ = new CountingCanvas;
      Place(layout, canvas_, 0, 32, kWidth, kHeight - 32);

      panel_ = new MovableView(__FILE__, __LINE__);
      auto* panel_layout = new VLayout();
      panel_layout->SetSpaceBetweenChildren(5);
      panel_layout->SetVerticalAndHorizontalPadding(6, 6);
      field_ = new TextInputLineFramed("1.5", TextInputLineFramed::kDouble, "", __FILE__, __LINE__);
      panel_layout->AppendView(field_, 0, MINOR_POSITION_START, MINOR_SIZE_FULL);
      panel_button_ = new Button("Reset", __FILE__, __LINE__);
      panel_layout->AppendView(panel_button_, 0, MINOR_POSITION_START, MINOR_SIZE_OWN);
      rows_ = MakeScrolledRows(14);
      panel_layout->AppendView(rows_, 1, MINOR_POSITION_START, MINOR_SIZE_FULL);
      panel_->SetLayout(panel_layout);
      const ColorLayer panel_colour(Color(0xff303a44u), true, {true, BLEND_ONE, BLEND_ZERO});
      panel_->SetPaintLayer(&panel_colour);
      panel_->EnableRenderToTexture();
      panel_->SetFixed(true);
      canvas_->AddMovableView(panel_);
      panel_->SetGeometry(10, 10, 170, 220);

      plain_ = new MovableView(__FILE__, __LINE__);
      auto* plain_layout = new VLayout();
      plain_layout->SetVerticalAndHorizontalPadding(8, 8);
      plain_button_ = new Button("Fit", __FILE__, __LINE__);
      plain_layout->AppendView(plain_button_, 0, MINOR_POSITION_START, MINOR_SIZE_OWN);
      plain_->SetLayout(plain_layout);
      canvas_->AddMovableView(plain_);
      plain_->SetGeometry(230, 40, 120, 80);
    });
  }

  struct FrameStats {
    int32_t views_drawn = -1;
    Geometry repainted{-1, -1, -1, -1};
  };
  // Runs `act` on the window thread and draws a partial frame at once, in one call: the loop must not
  // draw what the step changed first.
  FrameStats Step(const std::function<void()>& act) {
    FrameStats stats;
    On([&] {
      act();
      compositor()->Draw(false, false);
      thread()->GetGraphicsDisplay()->SwapBuffer(true);
      stats = {compositor()->GetViewsDrawnLastFrame(), compositor()->GetLastRepaintedRect()};
    });
    return stats;
  }
  // Routes an event to the window as its display would, then draws a partial frame.
  FrameStats RouteAndDraw(const Event& event) {
    return Step([&] { compositor()->RouteEvent(event); });
  }
  // The pointer's place in window coordinates: the middle of the area.
  static Point Middle(Area* area) {
    const Geometry g = area->GetAbsoluteGeometry();
    return {g.x + g.width / 2, g.y + g.height / 2};
  }
  FrameStats Hover(Area* area) {
    return Step([&] {
      const Point p = Middle(area);
      compositor()->RouteEvent(test::MakeEvent(QEL_MOUSE_MOVE, p.x, p.y));
    });
  }
  // The pointer moves over the area first, as a wheel over it always follows a motion there.
  FrameStats Wheel(Area* area, int32_t delta) {
    return Step([&] {
      const Point p = Middle(area);
      Event wheel = test::MakeEvent(QEL_MOUSE_WHEEL_EVENT, p.x, p.y);
      wheel.wheel_delta = delta;
      compositor()->RouteEvent(test::MakeEvent(QEL_MOUSE_MOVE, p.x, p.y));
      compositor()->RouteEvent(wheel);
    });
  }
  // What the window shows now, and then what a full frame draws there; the full frame stays on screen.
  void ExpectAsAFullFrame(const std::string& step) {
    const std::vector<uint32_t> partial = Read(0, 0, kWidth, kHeight);
    Render(true);
    const std::vector<uint32_t> full = Read(0, 0, kWidth, kHeight);
    ASSERT_EQ(partial.size(), full.size()) << step;
    int32_t differing = 0, first = -1;
    for (size_t i = 0; i < full.size(); ++i) {
      if (partial[i] == full[i]) continue;
      if (first < 0) first = static_cast<int32_t>(i);
      ++differing;
    }
    EXPECT_EQ(differing, 0) << step << ": first at (" << first % kWidth << ", " << first / kWidth << "), "
                            << std::hex << partial[first < 0 ? 0 : first] << " for " << full[first < 0 ? 0 : first];
  }

  Button* tool_a_ = nullptr;
  Button* tool_b_ = nullptr;
  ColourView* neighbour_ = nullptr;
  CountingCanvas* canvas_ = nullptr;
  MovableView* panel_ = nullptr;
  TextInputLineFramed* field_ = nullptr;
  Button* panel_button_ = nullptr;
  ScrollView* rows_ = nullptr;
  MovableView* plain_ = nullptr;
  Button* plain_button_ = nullptr;
};

TEST_F(PartialFrames, ACaretBlinkAndAHoverDrawOnlyTheViewsInTheirRectangle) {
  Build();
  // The caret blinks on the window thread's own timer; each phase is one frame.
  TextInput* input = field_->GetTextInput();
  Step([&] { compositor()->SetKeyFocusArea(input, KEY_NAV_NONE); });
  const int canvas_draws = canvas_->draws;
  const int neighbour_draws = neighbour_->draws;
  for (int blink = 0; blink < 2; ++blink) {
    uint64_t frame = thread()->GetPresentedFrameCount();
    bool visible = false;
    On([&] { visible = input->IsCaretVisible(); });
    ASSERT_TRUE(WaitFor([&] {
      bool now = visible;
      On([&] { now = input->IsCaretVisible(); });
      return now != visible && thread()->GetPresentedFrameCount() > frame;
    }));
    FrameStats stats;
    On([&] { stats = {compositor()->GetViewsDrawnLastFrame(), compositor()->GetLastRepaintedRect()}; });
    // Inside the panel's own texture: the caret's view and the few under it, nothing of the window.
    EXPECT_GE(stats.views_drawn, 1) << blink;
    EXPECT_LE(stats.views_drawn, 4) << blink;
    EXPECT_EQ(stats.repainted, Geometry{}) << blink;
  }
  EXPECT_EQ(canvas_->draws, canvas_draws);
  EXPECT_EQ(neighbour_->draws, neighbour_draws);
  Step([&] { compositor()->SetKeyFocusArea(nullptr, KEY_NAV_NONE); });

  // A hover repaints the rectangle of the button entered and of the one left (when they lie in the
  // window, not in the panel's texture), where only the buttons and what lies under them draw.
  struct Case {
    const char* name;
    Button* button;
    Button* left;
    bool in_window;
  };
  const Case cases[] = {{"tool button", tool_a_, nullptr, true},
                        {"next tool button", tool_b_, tool_a_, true},
                        {"button on a panel with its own texture", panel_button_, tool_b_, false},
                        {"button on a plain panel", plain_button_, panel_button_, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Geometry expected;
    const FrameStats stats = Hover(c.button);
    On([&] {
      if (c.in_window) expected = c.button->GetAbsoluteGeometry();
      if (c.left && c.left != panel_button_) expected = BoundingUnion(expected, c.left->GetAbsoluteGeometry());
    });
    EXPECT_EQ(stats.repainted, expected);
    EXPECT_GE(stats.views_drawn, 1);
    EXPECT_LE(stats.views_drawn, 8);
  }
  EXPECT_EQ(neighbour_->draws, neighbour_draws);
  ExpectAsAFullFrame("after the hovers");
}

TEST_F(PartialFrames, AfterAnySequenceOfPartialFramesTheWindowShowsWhatAFullFrameDraws) {
  Build();
  struct Step {
    const char* name;
    std::function<void()> act;
  };
  const std::vector<Step> steps = {
      {"hover a tool button", [&] { Hover(tool_a_); }},
      {"hover the next one", [&] { Hover(tool_b_); }},
      {"hover the plain panel's button", [&] { Hover(plain_button_); }},
      {"hover the panel's button", [&] { Hover(panel_button_); }},
      {"leave for the canvas", [&] { RouteAndDraw(test::MakeEvent(QEL_MOUSE_MOVE, 200, 280)); }},
      {"focus the field", [&] { Step([&] { compositor()->SetKeyFocusArea(field_->GetTextInput(), KEY_NAV_NONE); }); }},
      {"type into it",
       [&] {
         Event typed = test::MakeEvent(QEL_CHARACTER_EVENT);
         typed.text[0] = '7';
         RouteAndDraw(typed);
       }},
      {"wheel the rows down", [&] { Wheel(rows_, -120); }},
      {"and further", [&] { Wheel(rows_, -240); }},
      {"wheel them back up", [&] { Wheel(rows_, 120); }},
      {"hide the plain panel", [&] { Step([&] { canvas_->HideMovableView(plain_); }); }},
      {"show it elsewhere",
       [&] {
         Step([&] {
           plain_->SetGeometry(200, 150, 150, 60);
           canvas_->ShowMovableView(plain_);
         });
       }},
      {"recolour the neighbour",
       [&] {
         Step([&] {
           neighbour_->SetColour(Color(0xffc08020u));
           neighbour_->RequestRedraw();
         });
       }},
      {"drop the focus", [&] { Step([&] { compositor()->SetKeyFocusArea(nullptr, KEY_NAV_NONE); }); }},
  };
  // Once with a check, and so a full frame, after every step; once with partial frames only.
  for (bool each : {true, false}) {
    for (const Step& step : steps) {
      step.act();
      if (each) ExpectAsAFullFrame(step.name);
    }
    if (!each) ExpectAsAFullFrame("the whole sequence");
  }
}

// A wheel over a scrolled view in a panel: the frame it causes shows the rows at their new places and the
// panel's colour in the gaps they left, as a full frame would; with the panel drawn into its own texture
// (as the Tools window is) and straight into the window.
TEST_F(PartialFrames, AWheelOverAScrolledPanelShowsWhatItUncoversInTheSameFrame) {
  ScrollView* rows = nullptr;
  MovableView* textured = nullptr;
  BackdropView* backdrop = nullptr;
  ScrollView* plain_rows = nullptr;
  Start("scrolled panels", [&](WindowThread&, Layout* layout) {
    auto* canvas = new CanvasView(__FILE__, __LINE__);
    Place(layout, canvas, 0, 0, 200, kHeight);
    textured = new MovableView(__FILE__, __LINE__);
    auto* content = new VLayout();
    content->SetVerticalAndHorizontalPadding(4, 4);
    rows = MakeScrolledRows(20);
    content->AppendView(rows, 1, MINOR_POSITION_START, MINOR_SIZE_FULL);
    textured->SetLayout(content);
    const ColorLayer colour(Color(0xff203040u), true, {true, BLEND_ONE, BLEND_ZERO});
    textured->SetPaintLayer(&colour);
    textured->EnableRenderToTexture();
    canvas->AddMovableView(textured);
    textured->SetGeometry(10, 10, 160, 200);

    backdrop = new BackdropView(Color(0xff402030u));
    auto* plain_content = new VLayout();
    plain_content->SetVerticalAndHorizontalPadding(4, 4);
    plain_rows = MakeScrolledRows(20);
    plain_content->AppendView(plain_rows, 1, MINOR_POSITION_START, MINOR_SIZE_FULL);
    backdrop->SetLayout(plain_content);
    Place(layout, backdrop, 220, 10, 160, 200);
  });
  const struct {
    const char* name;
    ScrollView* view;
  } cases[] = {{"panel with its own texture", rows}, {"panel in the window", plain_rows}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> before = Read(0, 0, kWidth, kHeight);
    for (int32_t delta : {-120, -120, 120}) {
      Wheel(c.view, delta);
      ExpectAsAFullFrame(std::string(c.name) + ", wheel " + std::to_string(delta));
    }
    EXPECT_NE(Read(0, 0, kWidth, kHeight), before) << "the rows did not move";
  }
}

}  // namespace
}  // namespace qel
