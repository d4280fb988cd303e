// Input driven through XTest becomes toolkit events with the fields the window thread reads.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/Window.h"
#include "support/TestWindow.h"
#include "support/XTestInput.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

// The wildcard cannot be -1, because the focus rows expect -1 as a real coordinate.
constexpr int32_t kAny = INT32_MIN;

// A field left at its default is not compared. The rows fill this struct by position, so
// reordering fields would silently change what they check. The mouse state and key symbol are 64
// bits wide so that -1 stays outside the range of the event's 32-bit values.
struct Expected {
  uint32_t type;
  int32_t x = kAny, y = kAny;
  int64_t mouse_state = -1;
  int32_t click_count = kAny;
  int64_t key_symbol = -1;
  uint32_t modifiers_set = 0;  // bits that must be set
  const char* text = nullptr;
  int32_t wheel_delta = kAny;
};

// One step of the input table: act sends the input, then Expect looks for the listed events one
// after another.
struct Row {
  const char* name;
  std::function<void()> act;
  std::vector<Expected> events;  // in order, other events may come between them
};

class ToolkitEvent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(test::StartToolkit()); }

  // The test body starts only once the window has reported focus. The window rectangle is read
  // after that and just once, so MoveToClient is right only while the window stays where it is.
  void SetUp() override {
    ASSERT_TRUE(input_.ok());
    display_ = GetDisplayAccessController().CreateGraphicsDisplayOpenGL("events", 400, 300, 0, nullptr);
    ASSERT_NE(display_, nullptr);
    display_->ShowWindow();
    ASSERT_TRUE(test::PumpEvents(display_, [](const Event& e) { return e.type == QEL_WINDOW_ENTER_FOCUS; }));
    platform::GetWindowRect(display_->GetWindowHandle(), &rect_);
  }
  // This runs even when SetUp stopped at a failed assertion; display_ is then still null or
  // already owned, and deleting null does nothing.
  void TearDown() override { delete display_; }

  void MoveToClient(int x, int y) { input_.MoveTo(rect_.left + x, rect_.top + y); }

  // Pumps until an event matches; reports what differs from the nearest candidate of that type.
  void Expect(const Expected& want, const char* row) {
    // Zeroed so that the failure message prints defined values when no candidate arrived.
    Event last{};
    bool typed = false;
    bool found = test::PumpEvents(display_, [&](const Event& e) {
      // A wanted key symbol is part of what makes a candidate. A key event with another symbol is
      // therefore passed over and does not show up in the failure message.
      bool type_matches = e.type == want.type &&
                          (want.key_symbol < 0 || e.key_symbol == static_cast<uint32_t>(want.key_symbol));
      if (!type_matches) return false;
      typed = true;
      last = e;
      // Set fields must match exactly, except the modifiers: extra modifier bits are accepted as
      // long as the wanted ones are present.
      return (want.x == kAny || e.x == want.x) && (want.y == kAny || e.y == want.y) &&
             (want.mouse_state < 0 || e.mouse_state == static_cast<uint32_t>(want.mouse_state)) &&
             (want.click_count == kAny || e.click_count == want.click_count) &&
             (e.modifiers & want.modifiers_set) == want.modifiers_set &&
             (!want.text || strcmp(e.text, want.text) == 0) &&
             (want.wheel_delta == kAny || e.wheel_delta == want.wheel_delta);
    });
    EXPECT_TRUE(found) << row << ": no event of type " << want.type << (typed ? " with the expected fields" : "")
                       << "; last of that type: x " << last.x << " y " << last.y << " state 0x" << std::hex
                       << last.mouse_state << " clicks " << std::dec << last.click_count << " key " << last.key_symbol
                       << " modifiers 0x" << std::hex << last.modifiers << " text '" << last.text << "' wheel "
                       << std::dec << last.wheel_delta;
  }

  test::XTestInput input_;
  GraphicsDisplay* display_ = nullptr;
  platform::RECT rect_;
};

TEST_F(ToolkitEvent, InputTable) {
  constexpr uint32_t kLeftHeld = kMouseButtonHeld, kRightHeld = kMouseButtonHeld << 2;
  // The rows share one window and build on each other, so their order matters. The first row
  // leaves the pointer at 30, 40, which the later mouse rows expect, and the left press and
  // release form the first click of the double click after them.
  const Row rows[] = {
      {"move", [&] { MoveToClient(30, 40); }, {{QEL_MOUSE_MOVE, 30, 40}}},
      {"left press", [&] { input_.Button(Button1, true); },
       {{QEL_MOUSE_PRESSED, 30, 40, kMouseButtonPressed | kLeftHeld, 0}}},
      {"left release", [&] { input_.Button(Button1, false); }, {{QEL_MOUSE_RELEASED, 30, 40, kMouseButtonReleased}}},
      {"second click inside the threshold", [&] { input_.Click(Button1); },
       {{QEL_MOUSE_DOUBLECLICK_EVENT, 30, 40, kMouseButtonDoubleClick | kMouseButtonPressed | kLeftHeld, 1},
        {QEL_MOUSE_RELEASED, 30, 40}}},
      {"click after the threshold", [&] { input_.Click(Button1, 600); },
       {{QEL_MOUSE_PRESSED, 30, 40, kMouseButtonPressed | kLeftHeld, 0}}},
      {"right press while the left is held",
       [&] {
         // The 600 sets this press apart from the click before it, as in the row above. The left
         // press itself is not checked, only that the right press reports both buttons held.
         input_.Button(Button1, true, 600);
         input_.Button(Button3, true);
       },
       {{QEL_MOUSE_PRESSED, 30, 40, (kMouseButtonPressed << 2) | kLeftHeld | kRightHeld, 0}}},
      {"right release, left still held",
       [&] {
         // Releasing the right button first shows the left one still held in its record. Both must
         // be up afterwards, because the wheel rows expect a mouse state of kMouseWheel and
         // nothing else.
         input_.Button(Button3, false);
         input_.Button(Button1, false);
       },
       {{QEL_MOUSE_RELEASED, 30, 40, (kMouseButtonReleased << 2) | kLeftHeld}, {QEL_MOUSE_RELEASED, 30, 40, kMouseButtonReleased}}},
      {"wheel up", [&] { input_.Click(4); },
       {{QEL_MOUSE_WHEEL_EVENT, 30, 40, kMouseWheel, kAny, -1, 0, nullptr, 120}}},
      {"wheel down", [&] { input_.Click(5); },
       {{QEL_MOUSE_WHEEL_EVENT, 30, 40, kMouseWheel, kAny, -1, 0, nullptr, -120}}},
      {"letter", [&] { input_.Tap(XK_a); },
       {{QEL_KEYDOWN, kAny, kAny, -1, kAny, 'A'},
        {QEL_CHARACTER_EVENT, kAny, kAny, -1, kAny, -1, 0, "a"},
        {QEL_KEYUP, kAny, kAny, -1, kAny, 'A'}}},
      {"left shift and a capital",
       [&] {
         // The press is expected as 160 but the release as 16. The release of the A key comes in
         // between and is skipped because its symbol differs.
         input_.Key(XK_Shift_L, true);
         input_.Tap(XK_a);
         input_.Key(XK_Shift_L, false);
       },
       {{QEL_KEYDOWN, kAny, kAny, -1, kAny, 160},
        {QEL_CHARACTER_EVENT, kAny, kAny, -1, kAny, -1, kKeyModifierShift, "A"},
        {QEL_KEYUP, kAny, kAny, -1, kAny, 16}}},
      {"right shift", [&] { input_.Tap(XK_Shift_R); }, {{QEL_KEYDOWN, kAny, kAny, -1, kAny, 161}}},
      {"left control",
       [&] {
         // Control stays down around the tap so that the key-down of B carries the modifier.
         input_.Key(XK_Control_L, true);
         input_.Tap(XK_b);
         input_.Key(XK_Control_L, false);
       },
       {{QEL_KEYDOWN, kAny, kAny, -1, kAny, 162}, {QEL_KEYDOWN, kAny, kAny, -1, kAny, 'B', kKeyModifierControl}}},
      {"right control", [&] { input_.Tap(XK_Control_R); }, {{QEL_KEYDOWN, kAny, kAny, -1, kAny, 163}}},
      // Alt makes system keys: no event type, but the record carries the left/right form.
      {"left alt", [&] { input_.Tap(XK_Alt_L); }, {{QEL_NO_EVENT, kAny, kAny, -1, kAny, 164}}},
      {"right alt", [&] { input_.Tap(XK_Alt_R); }, {{QEL_NO_EVENT, kAny, kAny, -1, kAny, 165}}},
      {"focus lost",
       [&] {
         // XSync waits until the server has processed the focus change, so the request is not left
         // in the client's output buffer while Expect pumps.
         XSetInputFocus(input_.display(), PointerRoot, RevertToPointerRoot, CurrentTime);
         XSync(input_.display(), False);
       },
       {{QEL_WINDOW_EXIT_FOCUS, -1, -1}}},
      {"focus back", [&] { platform::SetForegroundWindow(display_->GetWindowHandle()); },
       {{QEL_WINDOW_ENTER_FOCUS, -1, -1}}},
  };
  for (const Row& row : rows) {
    row.act();
    for (const Expected& want : row.events) Expect(want, row.name);
  }
}

TEST_F(ToolkitEvent, RepeatedPositionWritesCoordinatesWithoutAMove) {
  MoveToClient(50, 60);
  // Waiting for this move makes 50, 60 the position already reported before the messages below are
  // posted.
  Expect({QEL_MOUSE_MOVE, 50, 60}, "move");
  // Move messages at the position already reported, then at a new one.
  platform::HWND hwnd = display_->GetWindowHandle();
  platform::PostMessage(hwnd, platform::WM_MOUSEMOVE, 0, platform::MAKELPARAM(50, 60));
  platform::PostMessage(hwnd, platform::WM_MOUSEMOVE, 0, platform::MAKELPARAM(51, 60));
  // Every polled event is kept, not just the matching one, so the silent first record can be
  // examined. The pump stops at x 51, the second message.
  std::vector<Event> polled;
  ASSERT_TRUE(test::PumpEvents(display_, [&](const Event& e) {
    polled.push_back(e);
    return e.x == 51;
  }));
  // Exactly two records: the repeated position is still polled, with its coordinates, but as
  // QEL_NO_EVENT. Any stray event in between would fail this count.
  ASSERT_EQ(polled.size(), 2u);
  EXPECT_EQ(polled[0].type, static_cast<uint32_t>(QEL_NO_EVENT));
  EXPECT_EQ(polled[0].x, 50);
  EXPECT_EQ(polled[0].y, 60);
  EXPECT_EQ(polled[1].type, static_cast<uint32_t>(QEL_MOUSE_MOVE));
}

TEST_F(ToolkitEvent, CloseRequestLeavesTheWindowAndQuitEndsTheLoop) {
  ASSERT_TRUE(test::SendCloseRequest(input_.display(), "events"));
  Expect({QEL_WINDOW_CLOSE_EVENT}, "close");
  // A close request is only reported; the window stays visible until the application acts. The
  // terminate event comes from PostQuit.
  EXPECT_TRUE(display_->IsWindowVisible());

  display_->PostQuit();
  EXPECT_TRUE(test::PumpEvents(display_, [&](const Event& e) { return e.type == QEL_TERMINATE_APP; }));
}

TEST_F(ToolkitEvent, ResetAndButtonQueries) {
  Event e{};
  // Nonzero values show which fields Reset touches: the type and width survive while the mouse
  // state is cleared. The coordinates start at 0 from the initialiser, so reading -1 proves Reset
  // wrote them.
  e.type = 7;
  e.width = 5;
  e.mouse_state = 0xFFFFFFFF;
  e.Reset();
  EXPECT_EQ(e.x, -1);
  EXPECT_EQ(e.y, -1);
  EXPECT_EQ(e.mouse_state, 0u);
  EXPECT_EQ(e.type, 7u);
  EXPECT_EQ(e.width, 5);
  // Each case sets a single bit. Different bits can name the same button, as 0x10000 and 0x1000
  // both give 1, and a bit that belongs to no button gives 0.
  const struct {
    uint32_t state;
    int button;
  } cases[] = {{0x10000, 1}, {0x1000, 1}, {0x20000, 2}, {0x4000, 3}, {0x80000, 4}, {0x1000000, 0}, {0x100000, 0}};
  for (const auto& c : cases) {
    e.mouse_state = c.state;
    EXPECT_EQ(e.GetEventButton(), c.button) << std::hex << c.state;
  }
}

}  // namespace
}  // namespace qel
