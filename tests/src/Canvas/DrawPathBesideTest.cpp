// Frames whose change lies beside the image canvas (a caret's blink in a text field above it, a hover on a
// button) draw no pass of the canvas: the window keeps the canvas's pixels, and only the rectangles around
// the change are drawn and presented. Read back from the X server, the window then shows what a frame drawn
// from scratch shows, after any mix of such frames and frames that change the picture.
#include <cstring>
#include <string>

#include "DrawPathFixtures.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/Button.h"
#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Text/TextInput.h"
#include "support/PrivateXServer.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

qel::Event MakeEvent(uint32_t type, int32_t x, int32_t y) {
  qel::Event event;
  std::memset(&event, 0, sizeof event);
  event.type = type;
  event.x = x;
  event.y = y;
  return event;
}

// A text field and a button above an image canvas, the Tools window hidden.
class FramesBesideTheCanvas : public test::CanvasWindow {
 protected:
  void SetUp() override {
    title_ = "frames beside the canvas";
    harness_ = std::make_unique<qel::test::WindowThreadHarness>(qel::test::WindowThreadHarness::Options{
        .title = title_, .width = kWidth, .height = kHeight, .before_loop = [this](qel::WindowThread& thread) {
          field_ = new qel::TextInputLineFramed("1.5", qel::TextInputLineFramed::kDouble, "", __FILE__, __LINE__);
          button_ = new qel::Button("Fit", __FILE__, __LINE__);
          canvas_ = new ImageCanvas(&controller_, __FILE__, __LINE__);
          test::AttachHiddenCanvasTools(canvas_);
          auto* layout = new qel::VLayout;
          layout->AppendView(field_, 0, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL);
          layout->AppendView(button_, 0, qel::MINOR_POSITION_START, qel::MINOR_SIZE_OWN);
          layout->AppendView(canvas_, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
          thread.SetLayout(layout);
        }});
    ASSERT_TRUE(harness_->ok());
    ASSERT_TRUE(input_.ok());
    ASSERT_NE(qel::test::WaitUntilViewable(input_.display(), title_), 0u);
    ASSERT_TRUE(qel::test::WaitFor([&] { return harness_->thread()->GetPresentedFrameCount() > 0; }));
    On([&] {
      if (canvas_->IsToolsWindowShown()) canvas_->ToggleToolsWindow();
    });
    item_ = test::PatternItem(300, 200);
    On([&] {
      item_->fit_to_canvas_ = false;
      item_->zoom_set_by_user_ = true;
      item_->SetZoom(1.0f);
    });
    Show(item_);
  }

  qel::WindowCompositor* Compositor() { return harness_->thread()->GetWindowCompositor(); }
  qel::Point Middle(const qel::Area* area) {
    qel::Geometry g;
    On([&] { g = area->GetAbsoluteGeometry(); });
    return {g.x + g.width / 2, g.y + g.height / 2};
  }
  void TypeIntoTheField(char c) {
    On([&] {
      Compositor()->SetKeyFocusArea(field_->GetTextInput(), qel::KEY_NAV_NONE);
      qel::Event typed = MakeEvent(qel::QEL_CHARACTER_EVENT, -1, -1);
      typed.text[0] = c;
      Compositor()->RouteEvent(typed);
    });
  }
  void MovePointerTo(qel::Point p) { On([&] { Compositor()->RouteEvent(MakeEvent(qel::QEL_MOUSE_MOVE, p.x, p.y)); }); }
  bool CaretVisible() {
    bool visible = false;
    On([&] { visible = field_->GetTextInput()->IsCaretVisible(); });
    return visible;
  }
  // The window as the last frame left it, and as a frame drawn from scratch draws it, both read in one call
  // on the window thread so that no timer (the caret's blink) runs between them. The counts are those before
  // the frame from scratch.
  struct Pictures {
    test::WindowPicture shown, from_scratch;
    DrawPathCounts counts;
    bool caret_visible = false;
  };
  Pictures ShownAndFromScratch() {
    Pictures pictures;
    On([&] {
      qel::GraphicsDisplay* display = harness_->thread()->GetGraphicsDisplay();
      display->WaitForPresented();
      pictures.counts = canvas_->GetImpl()->draw_state_.counts;
      pictures.caret_visible = field_->GetTextInput()->IsCaretVisible();
      pictures.shown = Grab(false);
      Compositor()->Draw(true, false);
      Compositor()->PresentDrawnFrames();
      display->WaitForPresented();
      pictures.from_scratch = Grab(false);
    });
    return pictures;
  }
  static int32_t Differing(const test::WindowPicture& a, const test::WindowPicture& b) {
    if (a.pixels.size() != b.pixels.size()) return -1;
    int32_t differing = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) differing += a.pixels[i] != b.pixels[i];
    return differing;
  }
  // Pixels that differ inside the rectangle.
  static int32_t DifferingIn(const test::WindowPicture& a, const test::WindowPicture& b, const qel::Geometry& g) {
    int32_t differing = 0;
    for (int32_t y = g.y; y < g.y + g.height; ++y) {
      for (int32_t x = g.x; x < g.x + g.width; ++x) differing += a.At(x, y) != b.At(x, y);
    }
    return differing;
  }

  std::shared_ptr<ImageItem> item_;
  qel::TextInputLineFramed* field_ = nullptr;
  qel::Button* button_ = nullptr;
};

TEST_F(FramesBesideTheCanvas, ACaretBlinkAndAHoverBesideTheImageDrawNoCanvasPass) {
  TypeIntoTheField('7');
  harness_->WaitForIdle(100, 5000);
  qel::Geometry canvas_rect, field_rect;
  On([&] {
    canvas_rect = canvas_->GetAbsoluteGeometry();
    field_rect = field_->GetAbsoluteGeometry();
  });
  const Pictures start = ShownAndFromScratch();
  ASSERT_EQ(Differing(start.shown, start.from_scratch), 0);
  DrawPathCounts before = Counts();
  test::WindowPicture last = start.from_scratch;
  bool last_caret_visible = start.caret_visible;
  // Two phases of the blink, each a frame of the window thread's own; then a hover on the button.
  for (int blink = 0; blink < 2; ++blink) {
    SCOPED_TRACE(blink);
    const bool visible = CaretVisible();
    const uint64_t presented = harness_->thread()->GetPresentedFrameCount();
    ASSERT_TRUE(qel::test::WaitFor(
        [&] { return CaretVisible() != visible && harness_->thread()->GetPresentedFrameCount() > presented; }));
    const Pictures now = ShownAndFromScratch();
    // No pass of the canvas, not even one that only shows its last picture again.
    EXPECT_EQ(now.counts.reshown, before.reshown);
    EXPECT_EQ(now.counts.display_passes, before.display_passes);
    EXPECT_EQ(now.counts.frames, before.frames);
    // The window shows the image as before and the caret in its new state.
    EXPECT_EQ(Differing(now.shown, now.from_scratch), 0);
    EXPECT_EQ(DifferingIn(now.shown, last, canvas_rect), 0);
    // On a loaded machine the caret may have blinked twice before the window is read.
    if (now.caret_visible != last_caret_visible) {
      EXPECT_GT(DifferingIn(now.shown, last, field_rect), 0) << "the caret did not change on the window";
    }
    last = now.from_scratch;
    last_caret_visible = now.caret_visible;
    before = Counts();  // with the frame from scratch
  }
  On([&] { Compositor()->SetKeyFocusArea(nullptr, qel::KEY_NAV_NONE); });
  harness_->WaitForIdle(100, 5000);
  const DrawPathCounts after_blinks = Counts();
  const uint64_t presented = harness_->thread()->GetPresentedFrameCount();
  MovePointerTo(Middle(button_));
  ASSERT_TRUE(qel::test::WaitFor([&] { return harness_->thread()->GetPresentedFrameCount() > presented; }));
  harness_->WaitForIdle(100, 5000);
  const Pictures hovered = ShownAndFromScratch();
  EXPECT_EQ(hovered.counts.reshown, after_blinks.reshown);
  EXPECT_EQ(hovered.counts.display_passes, after_blinks.display_passes);
  EXPECT_EQ(Differing(hovered.shown, hovered.from_scratch), 0);
}

TEST_F(FramesBesideTheCanvas, AfterCanvasFramesAndFramesBesideItTheWindowShowsAFrameFromScratch) {
  const qel::Point button = Middle(button_);
  const qel::Point canvas = Middle(canvas_);
  struct Step {
    const char* name;
    std::function<void()> act;
    bool canvas;  // the change reaches the canvas
  };
  auto exposure = [&](float stops) {
    return [&, stops] {
      On([&] {
        item_->GetEditedViewSettings()->transform_.exposureScale = stops;
        item_->display_settings_changed_ = true;
        canvas_->RequestRedraw();
      });
    };
  };
  const Step steps[] = {
      {"pan", [&] { On([&] { item_->SetPanOffset(9, -4); canvas_->RequestRedraw(); }); }, true},
      {"type into the field", [&] { TypeIntoTheField('3'); }, false},
      {"exposure", exposure(-1.5f), true},
      {"hover the button", [&] { MovePointerTo(button); }, false},
      {"type again", [&] { TypeIntoTheField('9'); }, false},
      {"pan back", [&] { On([&] { item_->SetPanOffset(0, 0); canvas_->RequestRedraw(); }); }, true},
      // The canvas may answer the pointer over it (the texel under it): counted as a canvas change.
      {"leave the button for the canvas", [&] { MovePointerTo(canvas); }, true},
      {"exposure back", exposure(0.0f), true},
      {"drop the focus", [&] { On([&] { Compositor()->SetKeyFocusArea(nullptr, qel::KEY_NAV_NONE); }); }, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const DrawPathCounts before = Counts();
    const uint64_t presented = harness_->thread()->GetPresentedFrameCount();
    step.act();
    ASSERT_TRUE(qel::test::WaitFor([&] { return harness_->thread()->GetPresentedFrameCount() > presented; }));
    harness_->WaitForIdle(100, 5000);
    const Pictures pictures = ShownAndFromScratch();
    if (!step.canvas) {
      EXPECT_EQ(pictures.counts.reshown, before.reshown);
      EXPECT_EQ(pictures.counts.display_passes, before.display_passes);
    }
    EXPECT_EQ(Differing(pictures.shown, pictures.from_scratch), 0);
  }
}

}  // namespace
}  // namespace dravolith
