// Window decoration: which frames exist for each flag combination, where each is placed against the
// window's client size, the rectangles the display receives for its hit test, the title layout's size, the
// menu bar cut out of the caption, narrow windows; and on a real window with no window manager, drags on
// the caption and on the bottom-right corner that move and resize it.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <atomic>
#include <string>
#include <chrono>
#include <thread>

#include "Qel/Areas/Frame.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Painter/PaintLayer.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Windows/WindowDecoration.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "support/FakeClockWindow.h"
#include "support/WindowThreadHarness.h"
#include "support/XTestInput.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using Part = WindowDecoration::Part;
using FrameRect = GraphicsDisplay::FrameRect;

// Decorations here are built directly against the fixture's display, and the expected rectangles
// are worked out from its own window size, so no test names a fixed window size.
class WindowDecorationPlacement : public test::FakeClockWindow {
 protected:
  int32_t W() const { return thread_->GetGraphicsDisplay()->GetWindowWidth(); }
  int32_t H() const { return thread_->GetGraphicsDisplay()->GetWindowHeight(); }
  // Every frame placed as after a window size change.
  void PlaceAll(const WindowDecoration& decoration) {
    // GetFrame gives null for a part the flags leave out. Updating a frame also hands its
    // rectangle to the display, which is what Region reads back afterwards.
    for (int part = 0; part < WindowDecoration::kPartCount; ++part) {
      if (Frame* frame = decoration.GetFrame(static_cast<Part>(part))) frame->UpdateGeometryFromWindow();
    }
  }
  Geometry Region(FrameRect which) const {
    const DisplayRect r = thread_->GetGraphicsDisplay()->GetCustomFrameRect(which);
    return {r.x, r.y, r.width, r.height};
  }
};

// Each case builds a decoration, places its frames once and compares two results for each part:
// the frame's own geometry and the rectangle the display holds for the hit test. The expected
// buttons come from the table; the resize frames and the drag frame follow from the border, the
// title and the window size.
TEST_F(WindowDecorationPlacement, FramesAndRectanglesFollowTheFlags) {
  struct Expected {
    Part part;
    FrameRect region;
    int32_t x_from_right;  // x = W - this
    int32_t y;
  };
  struct Case {
    const char* name;
    uint32_t flags;
    int32_t title, button_height;
    std::vector<Expected> buttons;
  };
  const int32_t bw = 24;
  // Buttons stack leftwards from the right edge in steps of 24: close, maximize, minimize. A
  // missing one closes the gap, so maximize moves from 48 to 24 without close, yet keeps its own
  // region. The y centres the button in the title, (30 - 24) / 2 = 3, and a button of 25 in a
  // title of 24 stays at 0.
  const Case cases[] = {
      {"all three", DECORATION_MINIMIZE | DECORATION_MAXIMIZE | DECORATION_CLOSE, 30, 24,
       {{Part::kClose, FrameRect::kCaptionButton2, 24, 3},
        {Part::kMaximize, FrameRect::kCaptionButton1, 48, 3},
        {Part::kMinimize, FrameRect::kCaptionButton0, 72, 3}}},
      {"dialog", DECORATION_CLOSE | DECORATION_NO_RESIZE, 24, 24, {{Part::kClose, FrameRect::kCaptionButton2, 24, 0}}},
      {"maximize without close", DECORATION_MAXIMIZE, 30, 24, {{Part::kMaximize, FrameRect::kCaptionButton1, 24, 3}}},
      {"minimize and maximize without close", DECORATION_MINIMIZE | DECORATION_MAXIMIZE, 30, 24,
       {{Part::kMaximize, FrameRect::kCaptionButton1, 24, 3}, {Part::kMinimize, FrameRect::kCaptionButton0, 48, 3}}},
      {"button taller than the title", DECORATION_CLOSE, 24, 25, {{Part::kClose, FrameRect::kCaptionButton2, 24, 0}}},
      {"none", 0, 30, 24, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t b = 6;
    WindowDecoration decoration(c.title, b, bw, c.button_height, c.flags);
    PlaceAll(decoration);
    const int32_t w = W(), h = H();

    // With no flags at all the window can still be resized; it takes DECORATION_NO_RESIZE to leave
    // out the eight border frames.
    const bool resize = !(c.flags & DECORATION_NO_RESIZE);
    // Corners are b × b squares and the edges fill the space between them. For a window 400 wide
    // with b = 6, the top edge starts at 6 and is 388 wide, and the right corner starts at 394.
    const struct {
      Part part;
      FrameRect region;
      Geometry rect;
    } resizers[] = {
        {Part::kTopLeftResize, FrameRect::kTopLeftCorner, {0, 0, b, b}},
        {Part::kTopResize, FrameRect::kTopEdge, {b, 0, w - 2 * b, b}},
        {Part::kTopRightResize, FrameRect::kTopRightCorner, {w - b, 0, b, b}},
        {Part::kLeftResize, FrameRect::kLeftEdge, {0, b, b, h - 2 * b}},
        {Part::kRightResize, FrameRect::kRightEdge, {w - b, b, b, h - 2 * b}},
        {Part::kBottomLeftResize, FrameRect::kBottomLeftCorner, {0, h - b, b, b}},
        {Part::kBottomResize, FrameRect::kBottomEdge, {b, h - b, w - 2 * b, b}},
        {Part::kBottomRightResize, FrameRect::kBottomRightCorner, {w - b, h - b, b, b}},
    };
    for (const auto& r : resizers) {
      Frame* frame = decoration.GetFrame(r.part);
      ASSERT_EQ(frame != nullptr, resize) << r.part;
      if (!frame) continue;
      EXPECT_EQ(frame->GetGeometry(), r.rect) << frame->GetName();
      EXPECT_EQ(Region(r.region), r.rect) << frame->GetName();
      EXPECT_TRUE(frame->IsVisible());
    }
    ASSERT_NE(decoration.GetFrame(Part::kDrag), nullptr);
    EXPECT_EQ(decoration.GetFrame(Part::kDrag)->GetName(), "DragFrame");
    EXPECT_EQ(decoration.GetFrame(Part::kDrag)->GetGeometry(), (Geometry{0, 0, w, c.title}));
    EXPECT_EQ(Region(FrameRect::kCaption), (Geometry{0, 0, w, c.title}));

    int buttons = 0;
    // Each comparison adds 0 or 1. The count catches a button the table does not list, which the
    // loop below would miss.
    for (Part part : {Part::kMinimize, Part::kMaximize, Part::kClose}) buttons += decoration.GetFrame(part) != nullptr;
    EXPECT_EQ(buttons, static_cast<int>(c.buttons.size()));
    for (const Expected& e : c.buttons) {
      Frame* frame = decoration.GetFrame(e.part);
      ASSERT_NE(frame, nullptr) << e.part;
      const Geometry expected{w - e.x_from_right, e.y, bw, c.button_height};
      EXPECT_EQ(frame->GetGeometry(), expected) << frame->GetName();
      EXPECT_EQ(Region(e.region), expected) << frame->GetName();
    }
  }
}

// The colour goes to the drag and resize frames, while the close button keeps the one it had.
TEST_F(WindowDecorationPlacement, FrameColourLeavesTheButtons) {
  WindowDecoration decoration(24, 8, 24, 24, DECORATION_CLOSE | DECORATION_NO_RESIZE);
  const Color before = decoration.GetFrame(Part::kClose)->GetBackgroundLayer().GetColor();
  decoration.SetFrameColor(Color(0xff336699u));
  EXPECT_EQ(decoration.GetFrame(Part::kDrag)->GetBackgroundLayer().GetColor(), Color(0xff336699u));
  EXPECT_EQ(decoration.GetFrame(Part::kClose)->GetBackgroundLayer().GetColor(), before);

  WindowDecoration resizable(24, 8, 24, 24, 0);
  resizable.SetFrameColor(Color(0xff112233u));
  EXPECT_EQ(resizable.GetFrame(Part::kBottomRightResize)->GetBackgroundLayer().GetColor(), Color(0xff112233u));
}

TEST_F(WindowDecorationPlacement, TitleLayoutSpansTheDragFrameLessTheButtons) {
  struct Case {
    uint32_t flags;
    int32_t less;
  };
  for (const Case& c : {Case{0, 0}, Case{DECORATION_CLOSE | DECORATION_MAXIMIZE, 48}}) {
    SCOPED_TRACE(c.flags);
    const int32_t b = 6;
    WindowDecoration decoration(30, b, 24, 24, c.flags);
    auto* title = new Layout;
    decoration.SetTitleLayout(title);
    decoration.SetTitleLayout(nullptr);  // ignored
    // Widths are read before the new rectangles apply: the second placement has them all.
    PlaceAll(decoration);
    PlaceAll(decoration);
    // The expected width is the window's plus one border, less 24 for each button: with W = 400
    // and b = 6 that is 406 without buttons and 358 with two.
    EXPECT_EQ(title->GetGeometry().width, W() + b - c.less);
    EXPECT_EQ(title->GetGeometry().height, 30);
  }
}

TEST_F(WindowDecorationPlacement, ButtonLayoutsAndMissingFrames) {
  WindowDecoration decoration(24, 8, 24, 24, DECORATION_CLOSE);
  auto* close = new Layout;
  close->SetStretchFactor(3);
  // Taking a layout as button content sets its stretch factor to 0. The orphan below keeps its 2,
  // which shows that a setter without a frame leaves the layout alone.
  decoration.SetCloseButtonLayout(close);
  EXPECT_EQ(decoration.GetFrame(Part::kClose)->GetLayout(), close);
  EXPECT_EQ(close->GetStretchFactor(), 0);
  auto* orphan = new Layout;
  // No frame takes this layout over, so the test holds a reference of its own to keep it alive
  // through both calls and lets it go at the end.
  orphan->AddReference();
  orphan->SetStretchFactor(2);
  decoration.SetMaximizeButtonLayout(orphan);  // no such frame
  decoration.SetMinimizeButtonLayout(orphan);
  EXPECT_EQ(orphan->GetStretchFactor(), 2);
  EXPECT_EQ(orphan->GetParent(), nullptr);
  orphan->RemoveReference();
}

TEST_F(WindowDecorationPlacement, MenuBarIsCutOutOfTheCaptionAndHeld) {
  WindowDecoration decoration(30, 6, 24, 24, DECORATION_CLOSE);
  auto* bar = new Frame("menu bar");
  bar->AddReference();
  bar->SetGeometry(40, 2, 200, 26);
  decoration.SetMenuBar(bar);
  EXPECT_EQ(bar->GetReferenceCount(), 2);
  // Setting the bar does not touch the display; the cut-out is handed over when the drag frame is
  // next placed.
  EXPECT_EQ(Region(FrameRect::kCaptionClient), (Geometry{0, 0, 0, 0}));
  decoration.GetFrame(Part::kDrag)->UpdateGeometryFromWindow();
  EXPECT_EQ(Region(FrameRect::kCaptionClient), (Geometry{40, 2, 200, 26}));
  decoration.SetMenuBar(nullptr);
  EXPECT_EQ(bar->GetReferenceCount(), 1);
  decoration.SetMenuBar(bar);
  { WindowDecoration gone(30, 6, 24, 24, 0); }
  bar->RemoveReference();  // the decoration still holds it; its end releases it
}

TEST_F(WindowDecorationPlacement, NarrowWindows) {
  // Exactly twice the border: the top and bottom frames keep their geometry, their regions match nothing.
  const int32_t half = W() / 2;
  WindowDecoration decoration(24, half, 24, 24, 0);
  Frame* top = decoration.GetFrame(Part::kTopResize);
  const Geometry before = top->GetGeometry();
  PlaceAll(decoration);
  EXPECT_EQ(top->GetGeometry(), before);
  EXPECT_EQ(Region(FrameRect::kTopEdge).width, 0);
  EXPECT_EQ(Region(FrameRect::kBottomEdge).width, 0);

  // Narrower than twice the border: the display keeps the negative width, the frame its own limits.
  WindowDecoration narrow(24, W(), 24, 24, 0);
  PlaceAll(narrow);
  // The width is W - 2W = -W. Contains must then reject x = 10, which lies inside the window but
  // in no rectangle of negative width.
  EXPECT_EQ(Region(FrameRect::kTopEdge).width, -W());
  EXPECT_GE(narrow.GetFrame(Part::kTopResize)->GetGeometry().width, 0);
  EXPECT_FALSE(thread_->GetGraphicsDisplay()->GetCustomFrameRect(FrameRect::kTopEdge).Contains(10, 0));
}

TEST_F(WindowDecorationPlacement, ReleasedFramesAndNoCallbacksAfterTheEnd) {
  Frame* kept = nullptr;
  {
    WindowDecoration decoration(24, 8, 24, 24, DECORATION_CLOSE);
    kept = decoration.GetFrame(Part::kClose);
    // The extra reference keeps the frame alive after the decoration ends, so that its count and a
    // later geometry update can be tried.
    kept->AddReference();
    EXPECT_EQ(kept->GetReferenceCount(), 2);
  }
  EXPECT_EQ(kept->GetReferenceCount(), 1);
  kept->UpdateGeometryFromWindow();  // no slot left to run
  kept->RemoveReference();
}

// Text for a failure message: gtest evaluates what is streamed into an expectation after it has
// failed, so a passing run does not call this.
std::string DescribeRegions(test::WindowThreadHarness& harness) {
  std::string text;
  harness.Call([&] {
    GraphicsDisplay* display = harness.thread()->GetGraphicsDisplay();
    for (FrameRect which : {FrameRect::kBottomRightCorner, FrameRect::kCaption}) {
      const DisplayRect r = display->GetCustomFrameRect(which);
      text += " (" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
              std::to_string(r.height) + ")";
    }
    text += " client " + std::to_string(display->GetWindowWidth()) + "x" + std::to_string(display->GetWindowHeight());
  });
  return text;
}

// A real custom-frame window with no window manager: the platform moves and resizes it in-process.
TEST(WindowDecorationDrag, CaptionMovesAndCornerResizesUnlessMaximised) {
  // Counted in the handler on the window's thread and read by the test's thread, hence atomic.
  std::atomic<int> presses{0};
  std::atomic<int> nc_configurations{0};
  // Created inside before_loop and deleted through harness.Call, so that its frames are made and
  // destroyed on the window's thread.
  WindowDecoration* decoration = nullptr;
  test::WindowThreadHarness harness(
      {.title = "decorated", .width = 400, .height = 300, .window_kind = GraphicsDisplay::kKindCustomFrame,
       .before_loop = [&](WindowThread& thread) {
         thread.event_dispatched.connect([&](const Event& event) {
           if (event.type == QEL_MOUSE_PRESSED) ++presses;
           if (event.type == QEL_NC_WINDOW_CONFIGURATION) ++nc_configurations;
         });
         decoration = new WindowDecoration(30, 6, 24, 24, DECORATION_CLOSE | DECORATION_MAXIMIZE);
       }});
  ASSERT_TRUE(harness.ok());
  test::XTestInput input;
  ASSERT_TRUE(input.ok());
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(test::WaitFor([&] { return test::FindShownWindow(input.display(), "decorated", &x, &y, &width, &height); }));
  // The frames are placed once the window knows its size.
  ASSERT_TRUE(test::WaitFor([&] {
    DisplayRect caption;
    harness.Call([&] { caption = harness.thread()->GetGraphicsDisplay()->GetCustomFrameRect(FrameRect::kCaption); });
    return caption.width == 400;
  }));

  auto drag = [&](int from_x, int from_y, int dx, int dy) {
    input.MoveTo(from_x, from_y);
    // The window hears the pointer arrive before the press, as a hand would make it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    input.Button(1, true);
    for (int step = 1; step <= 5; ++step) {
      // Multiplying before dividing makes the last step land exactly on the target: dx = 60 gives
      // 12, 24, 36, 48, 60. The pauses give the window time to follow while the button is down.
      input.MoveTo(from_x + dx * step / 5, from_y + dy * step / 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    input.Button(1, false);
  };

  // The caption, clear of the buttons and the top edge.
  drag(x + 100, y + 15, 60, 40);
  EXPECT_TRUE(test::WaitFor([&] {
    int nx, ny;
    return test::FindShownWindow(input.display(), "decorated", &nx, &ny, &width, &height) && nx == x + 60 &&
           ny == y + 40;
  })) << "window not moved";
  EXPECT_EQ(presses, 0) << "the title got the press";
  // The wait above filled nx and ny, so x and y must be read again before the corner's position is
  // worked out from them.
  test::FindShownWindow(input.display(), "decorated", &x, &y, &width, &height);

  // The bottom-right corner.
  drag(x + width - 2, y + height - 2, 50, 30);
  EXPECT_TRUE(test::WaitFor([&] {
    int nx, ny;
    return test::FindShownWindow(input.display(), "decorated", &nx, &ny, &width, &height) && width == 450 &&
           height == 330;
  })) << width << " x " << height << DescribeRegions(harness);
  EXPECT_EQ(presses, 0);
  EXPECT_GT(nc_configurations, 0);

  // Maximised, the corner is client area: the press reaches the window.
  ASSERT_TRUE(harness.Call([&] { harness.thread()->GetGraphicsDisplay()->ToggleMaximize(); }));
  ASSERT_TRUE(test::WaitFor([&] {
    bool maximized = false;
    harness.Call([&] { maximized = harness.thread()->GetGraphicsDisplay()->IsWindowMaximized(); });
    return maximized && test::FindShownWindow(input.display(), "decorated", &x, &y, &width, &height);
  }));
  // The regions must follow the maximised size first. Otherwise the corner would still be
  // registered at the old place, and the click below would land outside it and prove nothing.
  ASSERT_TRUE(harness.Call([&] {
    for (int part = 0; part < WindowDecoration::kPartCount; ++part) {
      if (Frame* frame = decoration->GetFrame(static_cast<Part>(part))) frame->UpdateGeometryFromWindow();
    }
  }));
  input.MoveTo(x + width - 2, y + height - 2);
  input.Click(1);
  EXPECT_TRUE(test::WaitFor([&] { return presses > 0; }));
  ASSERT_TRUE(harness.Call([&] { delete decoration; }));
}

}  // namespace
}  // namespace qel
