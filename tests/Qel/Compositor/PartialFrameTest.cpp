// Partial frames: a frame repaints only the rectangle around what changed, over what the window's texture
// kept. A caret blink or a hover draws only the views in its rectangle; whatever the sequence of partial
// frames, the window then shows what a full frame draws, read back from the X server; and a wheel over a
// scrolled panel shows the part it uncovers in the same frame.
#include <string>
#include <vector>

#include "DrawingFixtures.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Controls/Button.h"
#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Scrolling/ScrollView.h"
#include "Qel/Text/TextInput.h"
#include "Qel/TextureViews/CanvasView.h"
#include "Qel/TextureViews/MovableView.h"
#include "QelPlatform/GlContext.h"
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

// Places a canvas's panel and lays its content out in it, as the canvas does when it is laid out.
void LayOut(MovableView* panel, const Geometry& place) {
  panel->SetGeometryFromRect(place);
  panel->ComputeContentSize();
  panel->PositionContent(0.0f, 0.0f);
}

// A fixed panel of the canvas in one colour, drawn into its own texture as the Tools window is.
MovableView* AddTexturedPanel(CanvasView* canvas, Layout* content, uint32_t colour, const Geometry& place) {
  auto* panel = new MovableView(__FILE__, __LINE__);
  panel->SetLayout(content);
  const ColorLayer layer(Color(colour), true, {true, BLEND_ONE, BLEND_ZERO});
  panel->SetPaintLayer(&layer);
  panel->EnableRenderToTexture();
  panel->SetFixed(true);
  canvas->AddMovableView(panel);
  LayOut(panel, place);
  return panel;
}

// One scrolled view of rows, padded, as the content of a panel.
VLayout* ScrolledContent(ScrollView** rows) {
  auto* content = new VLayout();
  content->SetVerticalAndHorizontalPadding(4, 4);
  *rows = MakeScrolledRows(20);
  content->AppendView(*rows, 1, MINOR_POSITION_START, MINOR_SIZE_FULL);
  return content;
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

      auto* panel_layout = new VLayout();
      panel_layout->SetSpaceBetweenChildren(5);
      panel_layout->SetVerticalAndHorizontalPadding(6, 6);
      field_ = new TextInputLineFramed("1.5", TextInputLineFramed::kDouble, "", __FILE__, __LINE__);
      panel_layout->AppendView(field_, 0, MINOR_POSITION_START, MINOR_SIZE_FULL);
      panel_button_ = new Button("Reset", __FILE__, __LINE__);
      panel_layout->AppendView(panel_button_, 0, MINOR_POSITION_START, MINOR_SIZE_OWN);
      rows_ = MakeScrolledRows(14);
      panel_layout->AppendView(rows_, 1, MINOR_POSITION_START, MINOR_SIZE_FULL);
      panel_ = AddTexturedPanel(canvas_, panel_layout, 0xff303a44u, {10, 10, 170, 220});

      plain_ = new MovableView(__FILE__, __LINE__);
      auto* plain_layout = new VLayout();
      plain_layout->SetVerticalAndHorizontalPadding(8, 8);
      plain_button_ = new Button("Fit", __FILE__, __LINE__);
      plain_layout->AppendView(plain_button_, 0, MINOR_POSITION_START, MINOR_SIZE_OWN);
      plain_->SetLayout(plain_layout);
      canvas_->AddMovableView(plain_);
      LayOut(plain_, {230, 40, 120, 80});
    });
  }

  struct FrameStats {
    int32_t views_drawn = -1;
    Geometry repainted{-1, -1, -1, -1};
  };
  // Presented as the window thread presents (only what changed, where the window keeps its back buffer),
  // or swapped whole, the back buffer undefined afterwards.
  void DrawAndPresent(bool full) {
    compositor()->Draw(full, false);
    if (keep_back_buffer_) {
      compositor()->PresentDrawnFrames();
      thread()->GetGraphicsDisplay()->WaitForPresented();
    } else {
      thread()->GetGraphicsDisplay()->SwapBuffer(true);
    }
  }
  void DrawAndPresentFull() {
    On([&] { DrawAndPresent(true); });
  }
  // Runs `act` on the window thread and draws a partial frame at once, in one call: the loop must not
  // draw what the step changed first.
  FrameStats Step(const std::function<void()>& act) {
    FrameStats stats;
    On([&] {
      act();
      DrawAndPresent(false);
      stats = {compositor()->GetViewsDrawnLastFrame(), compositor()->GetLastRepaintedRect()};
    });
    return stats;
  }
  // The pointer's place in window coordinates: the middle of the area.
  static Point Middle(Area* area) {
    const Geometry g = area->GetAbsoluteGeometry();
    return {g.x + g.width / 2, g.y + g.height / 2};
  }
  // Events routed to the window as its display would give them (on the window thread).
  void PointAt(Area* area) {
    const Point p = Middle(area);
    compositor()->RouteEvent(test::MakeEvent(QEL_MOUSE_MOVE, p.x, p.y));
  }
  // The pointer moves over the area first, as a wheel over it always follows a motion there.
  void WheelOver(Area* area, int32_t delta) {
    PointAt(area);
    const Point p = Middle(area);
    Event wheel = test::MakeEvent(QEL_MOUSE_WHEEL_EVENT, p.x, p.y);
    wheel.wheel_delta = delta;
    compositor()->RouteEvent(wheel);
  }
  // After `act` (none: as things are), the window as a partial frame shows it and then as a full frame
  // draws it, both drawn and read in one call on the window thread, so that no timer (a caret's blink, a
  // bar's fade) runs between them; the full frame stays on screen.
  void ExpectPartialAsFull(const std::string& step, const std::function<void()>& act) {
    std::vector<uint32_t> partial, full;
    On([&] {
      if (act) act();
      DrawAndPresent(false);
      partial = Read(0, 0, kWidth, kHeight);
      DrawAndPresent(true);
      full = Read(0, 0, kWidth, kHeight);
    });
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

  bool keep_back_buffer_ = false;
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
  // Typing starts the caret's blink, on the window thread's own timer; each phase is one frame.
  TextInput* input = field_->GetTextInput();
  Step([&] {
    compositor()->SetKeyFocusArea(input, KEY_NAV_NONE);
    Event typed = test::MakeEvent(QEL_CHARACTER_EVENT);
    typed.text[0] = '0';
    compositor()->RouteEvent(typed);
  });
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
    const FrameStats stats = Step([&] { PointAt(c.button); });
    On([&] {
      if (c.in_window) expected = c.button->GetAbsoluteGeometry();
      if (c.left && c.left != panel_button_) expected = BoundingUnion(expected, c.left->GetAbsoluteGeometry());
    });
    EXPECT_EQ(stats.repainted, expected);
    EXPECT_GE(stats.views_drawn, 1);
    EXPECT_LE(stats.views_drawn, 8);
  }
  EXPECT_EQ(neighbour_->draws, neighbour_draws);
  ExpectPartialAsFull("after the hovers", nullptr);
}

// How the frames are presented: swapped whole; as the window thread presents them, rectangles onto the
// back buffer kept; or as it presents them where the window cannot copy parts of the back buffer, falling
// back to whole swaps.
enum class Presenting { kSwappedWhole, kRectangles, kRectanglesFallingBack };

class PartialFramesPresented : public PartialFrames, public ::testing::WithParamInterface<Presenting> {
 protected:
  void BuildAndPresentAsAsked() {
    platform::AllowPresentingRectangles(GetParam() != Presenting::kRectanglesFallingBack);
    Build();
    keep_back_buffer_ = GetParam() != Presenting::kSwappedWhole;
  }
  void TearDown() override {
    PartialFrames::TearDown();
    platform::AllowPresentingRectangles(true);
  }
  bool BackBufferKept() const { return GetParam() == Presenting::kRectangles; }
  struct Action {
    const char* name;
    std::function<void()> act;
  };
  std::vector<Action> Steps() {
    return {
      {"hover a tool button", [&] { PointAt(tool_a_); }},
      {"hover the next one", [&] { PointAt(tool_b_); }},
      {"hover the plain panel's button", [&] { PointAt(plain_button_); }},
      {"hover the panel's button", [&] { PointAt(panel_button_); }},
      {"leave for the canvas", [&] { compositor()->RouteEvent(test::MakeEvent(QEL_MOUSE_MOVE, 200, 280)); }},
      {"focus the field", [&] { compositor()->SetKeyFocusArea(field_->GetTextInput(), KEY_NAV_NONE); }},
      {"type into it",
       [&] {
         Event typed = test::MakeEvent(QEL_CHARACTER_EVENT);
         typed.text[0] = '7';
         compositor()->RouteEvent(typed);
       }},
      {"wheel the rows down", [&] { WheelOver(rows_, -120); }},
      {"and further", [&] { WheelOver(rows_, -240); }},
      {"wheel them back up", [&] { WheelOver(rows_, 120); }},
      {"hide the plain panel", [&] { canvas_->HideMovableView(plain_); }},
      {"show it elsewhere",
       [&] {
         LayOut(plain_, {200, 150, 150, 60});
         canvas_->ShowMovableView(plain_);
       }},
      // A panel with its own texture reports no damage of the window when it moves.
      {"move the panel with its own texture", [&] { LayOut(panel_, {40, 30, 170, 220}); }},
      {"and back", [&] { LayOut(panel_, {10, 10, 170, 220}); }},
      {"recolour the neighbour",
       [&] {
         neighbour_->SetColour(Color(0xffc08020u));
         neighbour_->RequestRedraw();
       }},
      {"drop the focus", [&] { compositor()->SetKeyFocusArea(nullptr, KEY_NAV_NONE); }},
    };
  }
};

TEST_P(PartialFramesPresented, AfterAnySequenceOfPartialFramesTheWindowShowsWhatAFullFrameDraws) {
  ASSERT_NO_FATAL_FAILURE(BuildAndPresentAsAsked());
  const std::vector<Action> steps = Steps();
  // Each step checked on its own, after a full frame; then the whole sequence in partial frames only.
  for (const Action& step : steps) ExpectPartialAsFull(step.name, step.act);
  for (const Action& step : steps) Step(step.act);
  ExpectPartialAsFull("the whole sequence", nullptr);
}

// Beside a view that paints every pixel of its rectangle (as the canvas does), a frame whose change lies
// elsewhere draws nothing of the view where the window keeps its back buffer: only the rectangles around
// the change are drawn and presented, and the window still shows what a full frame draws. Swapped whole,
// every frame draws the view again.
TEST_P(PartialFramesPresented, AChangeBesideAnOpaqueViewDrawsItOnlyWhenTheBackBufferIsNotKept) {
  ASSERT_NO_FATAL_FAILURE(BuildAndPresentAsAsked());
  On([&] { neighbour_->SetPaintsEveryPixel(true); });
  // A window's first present of a size swaps whole; the frames after it build on the back buffer. Read in
  // the same call: the window thread's own frames present rectangles.
  bool kept = false;
  On([&] {
    DrawAndPresent(true);
    DrawAndPresent(true);
    kept = thread()->GetGraphicsDisplay()->BackBufferKept();
  });
  ASSERT_EQ(kept, BackBufferKept());
  const Geometry opaque = neighbour_->GetAbsoluteGeometry();
  std::vector<Action> steps = Steps();
  steps.push_back({"hover a tool button again", [&] { PointAt(tool_a_); }});
  for (const Action& step : steps) {
    SCOPED_TRACE(step.name);
    const bool recoloured = std::string(step.name) == "recolour the neighbour";
    int64_t presented = 0;
    std::vector<uint32_t> partial, full;
    On([&] {
      // The window thread's own frames (a caret's blink) are presented as rectangles between the steps.
      const bool kept_now = thread()->GetGraphicsDisplay()->BackBufferKept();
      const int draws = neighbour_->draws;
      // Swapped whole by the test, the window thread's own frames may still have presented rectangles.
      if (GetParam() != Presenting::kSwappedWhole) {
        EXPECT_EQ(kept_now, BackBufferKept());
      }
      step.act();
      compositor()->Draw(false, false);
      for (const DisplayRect& r : compositor()->GetRectanglesToPresent()) {
        presented += int64_t{r.width} * r.height;
        if (!recoloured) {
          EXPECT_FALSE(Overlaps(opaque, {r.x, r.y, r.width, r.height})) << r.x << ", " << r.y;
        }
      }
      if (keep_back_buffer_) {
        compositor()->PresentDrawnFrames();
        thread()->GetGraphicsDisplay()->WaitForPresented();
      } else {
        thread()->GetGraphicsDisplay()->SwapBuffer(true);
      }
      partial = Read(0, 0, kWidth, kHeight);
      EXPECT_EQ(neighbour_->draws - draws, recoloured || !kept_now ? 1 : 0) << kept_now;
      DrawAndPresent(true);
      full = Read(0, 0, kWidth, kHeight);
    });
    if (BackBufferKept()) {
      EXPECT_LT(presented, int64_t{kWidth} * kHeight);
    }
    int32_t differing = 0;
    for (size_t i = 0; i < full.size() && i < partial.size(); ++i) differing += partial[i] != full[i];
    EXPECT_EQ(partial.size(), full.size());
    EXPECT_EQ(differing, 0);
  }
}

// Draws a quad over the window, over a tool button, the opaque neighbour and the canvas, as an overlay.
class OverlayQuad : public ColourView {
 public:
  OverlayQuad() : ColourView(Color(0xffe0e020u)) {}
  void DrawOverlay(GraphicsEngine& engine) override {
    engine.DrawColorQuad(100, 8, 250, 100, Color(0xffe0e020u));
  }
};

// A floating window or the overlay drawn in the last frame and gone in this one (hidden, moved, closed,
// cleared) leaves none of its pixels: a frame building on the kept back buffer draws the layout again where
// it lay, the opaque view's part under it too. So do more changed rectangles than are kept apart.
TEST_P(PartialFramesPresented, WhatAFloatingWindowOrTheOverlayCoveredIsDrawnAgainWhenItGoes) {
  ASSERT_NO_FATAL_FAILURE(BuildAndPresentAsAsked());
  ObjectRef<Frame> popup;
  ObjectRef<OverlayQuad> overlay;
  std::vector<ColourView*> dots;
  On([&] {
    neighbour_->SetPaintsEveryPixel(true);
    popup = ObjectRef<Frame>::Adopt(new Frame("popup"));
    popup->SetGeometryFromRect({50, 10, 300, 60});
    popup->SetBackgroundColor(Color(0xff20c040u));
    overlay = ObjectRef<OverlayQuad>::Adopt(new OverlayQuad);
    // Small views with their own textures along the tool row, apart from each other.
    for (int32_t i = 0; i < 2 * static_cast<int32_t>(WindowCompositor::kMostRectanglesToPresent); ++i) {
      auto* dot = new ColourView(Color(0xff804020u));
      Place(static_cast<Layout*>(thread()->GetMainLayout()), dot, 130 + 5 * i, 8, 3, 3);
      dot->EnableRenderToTexture();
      dots.push_back(dot);
    }
  });
  DrawAndPresentFull();
  const Action steps[] = {
      {"show a floating window", [&] { popup->SetVisible(true, false); }},
      {"hide it", [&] { popup->SetVisible(false, false); }},
      {"show it again", [&] { popup->SetVisible(true, false); }},
      {"move it", [&] { popup->SetGeometryFromRect({120, 150, 200, 100}); }},
      {"close it", [&] { popup = nullptr; }},
      {"set an overlay", [&] { compositor()->SetOverlayArea(overlay.Get(), overlay.Get()); }},
      {"clear it", [&] { compositor()->SetOverlayArea(nullptr, nullptr); }},
      {"recolour every small view",
       [&] {
         for (ColourView* dot : dots) {
           dot->SetColour(Color(0xff2040c0u));
           dot->RequestRedraw();
         }
       }},
      // Moved, a view with its own texture notes no damage of the window: each is a rectangle of its own.
      {"move every small view",
       [&] {
         for (ColourView* dot : dots) dot->SetGeometry(dot->GetGeometry().x, 10, 3, 3);
       }},
  };
  for (const Action& step : steps) ExpectPartialAsFull(step.name, step.act);
  On([&] { overlay = nullptr; });
}

INSTANTIATE_TEST_SUITE_P(PartialFrames, PartialFramesPresented,
                         ::testing::Values(Presenting::kSwappedWhole, Presenting::kRectangles,
                                           Presenting::kRectanglesFallingBack),
                         [](const ::testing::TestParamInfo<Presenting>& info) {
                           switch (info.param) {
                             case Presenting::kRectangles: return "RectanglesOntoAKeptBackBuffer";
                             case Presenting::kRectanglesFallingBack: return "RectanglesFallingBackToWholeSwaps";
                             default: return "SwappedWhole";
                           }
                         });

// A view that paints every pixel of its rectangle draws its own damage straight onto the window, the rest
// of the window coming from the texture. The window's back buffer holds anything before each frame; a
// later frame through the texture shows the view as it last drew, not as the texture held it.
TEST_F(PartialFrames, AnOpaqueViewsDamageGoesStraightOntoTheWindowAndTheRestFromTheTexture) {
  Build();
  On([&] { neighbour_->SetPaintsEveryPixel(true); });
  DrawAndPresentFull();
  const auto scribble = [&] {
    GpuDevice* device = thread()->GetGraphicsDisplay()->GetGpuDevice();
    device->DeactivateFrameBuffer();
    device->Clear(Color(1.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0, true, false, false);
  };
  int step = 0;
  const auto recolour = [&] {
    neighbour_->SetColour(Color(0xff000000u | static_cast<uint32_t>(0x30 + 0x40 * (++step % 3)) << 8 | 0x20u));
    neighbour_->RequestRedraw();
  };
  struct Case {
    const char* name;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"recolour the opaque view", [&] {
         scribble();
         recolour();
       }},
      {"recolour it, then hover a tool button", [&] {
         recolour();
         DrawAndPresent(false);
         scribble();
         PointAt(tool_a_);
       }},
      {"recolour it, then draw the neighbour's corner alone", [&] {
         recolour();
         DrawAndPresent(false);
         const Geometry g = neighbour_->GetAbsoluteGeometry();
         neighbour_->SetPaintsEveryPixel(false);
         compositor()->AddDamage({g.x, g.y, 1, 1});
       }},
  };
  for (const Case& c : cases) {
    ExpectPartialAsFull(c.name, c.act);
    On([&] { neighbour_->SetPaintsEveryPixel(true); });
  }
}

// A wheel over a scrolled view in a panel: the frame it causes shows the rows at their new places and the
// panel's colour in the gaps they left, as a full frame would; with the panel drawn into its own texture
// (as the Tools window is) and straight into the window.
TEST_F(PartialFrames, AWheelOverAScrolledPanelShowsWhatItUncoversInTheSameFrame) {
  ScrollView* rows = nullptr;
  ScrollView* plain_rows = nullptr;
  Start("scrolled panels", [&](WindowThread&, Layout* layout) {
    auto* canvas = new CanvasView(__FILE__, __LINE__);
    Place(layout, canvas, 0, 0, 200, kHeight);
    AddTexturedPanel(canvas, ScrolledContent(&rows), 0xff203040u, {10, 10, 160, 200});
    auto* backdrop = new BackdropView(Color(0xff402030u));
    backdrop->SetLayout(ScrolledContent(&plain_rows));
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
      ExpectPartialAsFull(std::string(c.name) + ", wheel " + std::to_string(delta),
                          [&] { WheelOver(c.view, delta); });
    }
    EXPECT_NE(Read(0, 0, kWidth, kHeight), before) << "the rows did not move";
  }
}

}  // namespace
}  // namespace qel
