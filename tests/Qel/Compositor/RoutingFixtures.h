/*
 * Lets a test push one Event at a time through a window's compositor and then compare plain
 * strings. Route goes straight to RouteEvent, the views that the routing reaches turn their
 * signals into entries of the fixture's log_ in the order they fire, and Take hands those entries
 * over and empties the list. The views hold a bare pointer to that list, so it has to outlive
 * them. SetUp must have run before AddView or Route, because both use the layout and compositor it
 * sets.
 */
#pragma once
// What the compositor tests share: a window thread whose loop never runs with a plain main layout filling
// the window, views that log what they hear into one list, and events made by hand and routed directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Qel/Areas/AreaFixtures.h"
#include "Qel/Areas/View.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Layouts/Layout.h"
#include "QelGraphics/Display/Event.h"

namespace qel::test {

// Answers the child after or before the one on the focus chain.
class NavigationLayout : public Layout {
 public:
  // Does not wrap around: with children {A, B} and A on the focus chain, next gives B and previous
  // gives null.
  Area* FindKeyFocusTarget(KeyNavDirection direction) override {
    const std::vector<Area*>& children = GetChildren();
    auto it = std::find(children.begin(), children.end(), GetKeyFocusChainChild());
    // Has to come first, since it + 1 below is undefined when the chain child is null or not in
    // the list.
    if (it == children.end()) return nullptr;
    if (direction == KEY_NAV_NEXT && it + 1 != children.end()) return *(it + 1);
    if (direction == KEY_NAV_PREVIOUS && it != children.begin()) return *(it - 1);
    return nullptr;
  }
};

using Log = std::vector<std::string>;

// Logs "<name>.<what>" for the mouse, key, focus and drag hooks, with positions where they tell something.
class LoggedView : public View {
 public:
  LoggedView(Log* log, std::string name) : log_(log), name_(std::move(name)) {
    // The handler keeps the pointer what, not a copy of the text, which holds because the names
    // passed below are string literals.
    auto at = [this](const char* what) {
      return [this, what](int x, int y, unsigned long, unsigned long) { Note(what, x, y); };
    };
    mouse_down.connect(at("down"));
    mouse_up.connect(at("up"));
    mouse_click.connect(at("click"));
    mouse_double_click.connect(at("double"));
    mouse_enter.connect(at("enter"));
    mouse_leave.connect(at("leave"));
    mouse_down_outside.connect(at("outside"));
    mouse_down_elsewhere.connect(at("elsewhere"));
    // Moves and drags log the distance travelled, not the position: a step of 3 right and 1 up
    // reads "move(3,-1)".
    mouse_move.connect([this](int, int, int dx, int dy, unsigned long, unsigned long) { Note("move", dx, dy); });
    mouse_drag.connect([this](int, int, int dx, int dy, unsigned long, unsigned long) { Note("drag", dx, dy); });
    mouse_wheel.connect([this](int, int, int delta, unsigned long, unsigned long) { Note("wheel", delta); });
    mouse_cancel.connect([this] { Note("cancel"); });
    key_down.connect([this](unsigned long, unsigned long key, unsigned long, const char*, unsigned short) {
      Note("key_down", static_cast<int>(key));
    });
    key_up.connect([this](unsigned long key, unsigned long, unsigned long) { Note("key_up", static_cast<int>(key)); });
    key_activated.connect([this](Area*) { Note("activated"); });
    begin_key_focus.connect([this] { Note("focus_in"); });
    end_key_focus.connect([this] { Note("focus_out"); });
    begin_keyboard_grab.connect([this](InputArea*) { Note("grab_begin"); });
    end_keyboard_grab.connect([this](InputArea*) { Note("grab_end"); });
    window_focus_lost.connect([this] { Note("focus_lost"); });
    drag_enter.connect([this](int x, int y) { Note("drag_enter", x, y); });
    drag_over.connect([this](int x, int y) { Note("drag_over", x, y); });
    drag_leave.connect([this](int, int) { Note("drag_leave"); });
    drop.connect([this](int x, int y) { Note("drop", x, y); });
    drop_notify.connect([this] { Note("drop_notify"); });
  }

  void Draw(GraphicsEngine&, bool) override {}
  bool WantsKeyEvent(uint32_t, uint32_t, const char*) override { return wants_keys; }

  bool wants_keys = false;

 private:
  void Note(const char* what) { log_->push_back(name_ + "." + what); }
  void Note(const char* what, int a) { log_->push_back(name_ + "." + what + "(" + std::to_string(a) + ")"); }
  void Note(const char* what, int a, int b) {
    log_->push_back(name_ + "." + what + "(" + std::to_string(a) + "," + std::to_string(b) + ")");
  }

  // Borrowed from the fixture, and shared by its views so that their entries interleave in firing
  // order.
  Log* log_;
  std::string name_;
};

inline Event MakeEvent(uint32_t type, int32_t x = 0, int32_t y = 0) {
  Event event;
  // Fields that a caller does not set read as zero, so a bare MakeEvent carries no button bits and
  // no modifiers.
  std::memset(&event, 0, sizeof event);
  event.type = type;
  event.x = x;
  event.y = y;
  return event;
}

// A left-button event with the bits the display gives it.
inline Event LeftButtonEvent(uint32_t type, int32_t x, int32_t y) {
  Event event = MakeEvent(type, x, y);
  // A press carries both bits, a move only the held one and a release only the released one; other
  // types keep a zero mouse_state.
  if (type == QEL_MOUSE_PRESSED) event.mouse_state = kMouseButtonPressed | kMouseButtonHeld;
  if (type == QEL_MOUSE_MOVE) event.mouse_state = kMouseButtonHeld;
  if (type == QEL_MOUSE_RELEASED) event.mouse_state = kMouseButtonReleased;
  return event;
}

// Keys carry (-1, -1), a point left of and above the window's origin.
inline Event KeyEvent(uint32_t type, uint32_t key, uint32_t modifiers = 0) {
  Event event = MakeEvent(type, -1, -1);
  event.key_symbol = key;
  event.modifiers = modifiers;
  return event;
}

class CompositorFixture : public WindowThreadFixture {
 protected:
  // The base creates thread_, so it runs first. A failed assertion here makes gtest skip the test
  // body, so bodies can use main_ and compositor_ unchecked.
  void SetUp() override {
    WindowThreadFixture::SetUp();
    ASSERT_NE(thread_, nullptr);
    main_ = Make(new Layout);
    thread_->SetLayout(main_.Get());
    compositor_ = thread_->GetWindowCompositor();
  }
  void TearDown() override {
    // Empties the layout before the base tears the window thread down, while log_ still exists for
    // whatever the views note on their way out.
    main_->Clear();
    WindowThreadFixture::TearDown();
  }

  // A logged view at (x, y) in the main layout (which sits at the window's origin).
  LoggedView* AddView(const std::string& name, int32_t x, int32_t y, int32_t width, int32_t height,
                      Layout* layout = nullptr) {
    auto* view = new LoggedView(&log_, name);
    Append(layout ? layout : main_.Get(), view);
    // Set after the append, so these numbers have the last word on where the view sits.
    view->SetGeometry(x, y, width, height);
    return view;
  }

  void Route(const Event& event) { compositor_->RouteEvent(event); }
  void Route(uint32_t type, int32_t x, int32_t y) { Route(MakeEvent(type, x, y)); }
  // The log so far, emptied.
  Log Take() { return std::exchange(log_, {}); }

  ObjectRef<Layout> main_;
  WindowCompositor* compositor_ = nullptr;
  Log log_;
};

}  // namespace qel::test
