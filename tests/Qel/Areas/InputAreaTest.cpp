// Input areas: each hook's signals in order, the mouse-inside flag, drop targets registered with the
// window's display, and areas torn down on a thread without window thread or after their window thread is
// gone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AreaFixtures.h"
#include "Qel/Areas/InputArea.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "QelGraphics/Display/DropTarget.h"
#include "QelPlatform/Window.h"

namespace qel {
namespace {

using test::Append;
using test::Make;
using test::RecordingView;
using test::WindowThreadFixture;

// Connects a recorder to every signal of the area: the name, then the arguments.
struct HookLog {
  // Connects every recorder when it is built. The slots capture this, so a log must stay where it
  // was made, neither copied nor moved, for as long as the area can emit.
  explicit HookLog(InputArea& a) {
    // Makes a slot for a signal with a position and two unsigned long arguments. Both are cast to
    // long so that Add can take a single list type: four("down") called with 1, 2, 3, 4 records
    // "down 1 2 3 4".
    auto four = [this](const char* name) {
      return [this, name](int x, int y, unsigned long b, unsigned long k) { Add(name, {x, y, (long)b, (long)k}); };
    };
    // The same for signals that also carry a movement. The deltas stay signed, so a dx of -3 is
    // recorded as "-3".
    auto six = [this](const char* name) {
      return [this, name](int x, int y, int dx, int dy, unsigned long b, unsigned long k) {
        Add(name, {x, y, dx, dy, (long)b, (long)k});
      };
    };
    // A signal without arguments leaves just its name, which is enough to show that it fired and
    // at which place in the order.
    auto none = [this](const char* name) { return [this, name] { Add(name, {}); }; };
    // Records whether the pointer passed along is the area the log was built for, as 1 or 0. It
    // compares addresses and never looks into the area.
    auto self = [this, &a](const char* name) {
      return [this, name, &a](InputArea* area) { Add(name, {area == &a}); };
    };
    a.mouse_move.connect(six("move"));
    a.mouse_move_notify.connect(none("move_notify"));
    a.mouse_down.connect(four("down"));
    a.mouse_down_notify.connect(none("down_notify"));
    a.mouse_down_area.connect(self("down_area"));
    a.mouse_up.connect(four("up"));
    a.mouse_up_notify.connect(none("up_notify"));
    a.mouse_up_area.connect(self("up_area"));
    a.mouse_enter.connect(four("enter"));
    a.mouse_enter_notify.connect(none("enter_notify"));
    a.mouse_leave.connect(four("leave"));
    a.mouse_leave_notify.connect(none("leave_notify"));
    a.mouse_click.connect(four("click"));
    a.mouse_click_notify.connect(none("click_notify"));
    a.mouse_click_area.connect(self("click_area"));
    a.mouse_double_click.connect(four("double"));
    a.mouse_double_click_notify.connect(none("double_notify"));
    a.mouse_drag.connect(six("drag"));
    a.mouse_drag_notify.connect(none("drag_notify"));
    // Five arguments fit neither helper, so the wheel signal gets its own slot; the key signals
    // below do so for the same reason.
    a.mouse_wheel.connect([this](int x, int y, int d, unsigned long b, unsigned long k) {
      Add("wheel", {x, y, d, (long)b, (long)k});
    });
    a.mouse_cancel.connect(none("cancel"));
    a.key_up.connect([this](unsigned long c, unsigned long s, unsigned long m) { Add("key_up", {(long)c, (long)s, (long)m}); });
    a.key_up_notify.connect(none("key_up_notify"));
    // The text becomes part of the name because the value list holds numbers only: "a" with 34,
    // 65, 2, 3 gives "key_down a 34 65 2 3". The text must not be null, since it is appended to a
    // std::string.
    a.key_down.connect([this](unsigned long t, unsigned long c, unsigned long m, const char* text, unsigned short r) {
      Add(std::string("key_down ") + text, {(long)t, (long)c, (long)m, r});
    });
    a.key_down_notify.connect(none("key_down_notify"));
    a.mouse_down_outside.connect(four("outside"));
    a.mouse_down_elsewhere.connect(four("elsewhere"));
  }
  // Joins the name and the values with single spaces; an empty list leaves the bare name.
  void Add(const std::string& name, std::initializer_list<long> values) {
    std::string line = name;
    for (long v : values) line += " " + std::to_string(v);
    calls.push_back(line);
  }
  // Hands over the lines so far and leaves the log empty, so a later call returns only what was
  // recorded since.
  std::vector<std::string> Take() { return std::exchange(calls, {}); }
  std::vector<std::string> calls;
};

// Compares the whole list of recorded lines for each hook, so a missing signal, an extra one or a
// changed order fails alike.
TEST(InputArea, EachHookEmitsItsFullSignalThenTheArgumentLessOne) {
  struct Case {
    std::function<void(InputArea&)> hook;
    std::vector<std::string> signals;
  };
  // The arguments within a call differ from each other, so two that were swapped on the way to the
  // signal would change the recorded line.
  const Case cases[] = {
      {[](InputArea& a) { a.EmitMouseDown(1, 2, 3, 4); }, {"down 1 2 3 4", "down_notify", "down_area 1"}},
      {[](InputArea& a) { a.EmitMouseUp(1, 2, 3, 4); }, {"up 1 2 3 4", "up_notify", "up_area 1"}},
      {[](InputArea& a) { a.EmitMouseMove(1, 2, -3, 4, 5, 6); }, {"move 1 2 -3 4 5 6", "move_notify"}},
      {[](InputArea& a) { a.EmitMouseDrag(1, 2, 3, -4, 5, 6); }, {"drag 1 2 3 -4 5 6", "drag_notify"}},
      {[](InputArea& a) { a.EmitMouseClick(1, 2, 3, 4); }, {"click 1 2 3 4", "click_notify", "click_area 1"}},
      {[](InputArea& a) { a.EmitMouseDoubleClick(1, 2, 3, 4); }, {"double 1 2 3 4", "double_notify"}},
      {[](InputArea& a) { a.EmitMouseEnter(1, 2, 3, 4); }, {"enter 1 2 3 4", "enter_notify"}},
      {[](InputArea& a) { a.EmitMouseLeave(1, 2, 3, 4); }, {"leave 1 2 3 4", "leave_notify"}},
      {[](InputArea& a) { a.EmitKeyUp(65, 97, 2); }, {"key_up 65 97 2", "key_up_notify"}},
      {[](InputArea& a) { a.EmitKeyDown(34, 65, 2, "a", 3); }, {"key_down a 34 65 2 3", "key_down_notify"}},
      // No companion follows these.
      {[](InputArea& a) { a.EmitMouseWheel(1, 2, -120, 3, 4); }, {"wheel 1 2 -120 3 4"}},
      {[](InputArea& a) { a.EmitMouseCancel(); }, {"cancel"}},
      {[](InputArea& a) { a.EmitMouseDownOutside(1, 2, 3, 4); }, {"outside 1 2 3 4"}},
      {[](InputArea& a) { a.EmitMouseNotify(1, 2, 3, 4); }, {"elsewhere 1 2 3 4"}},
  };
  for (const Case& c : cases) {
    // A new area and a new log for each case keep the signals of one hook out of the list of the
    // next.
    ObjectRef<InputArea> area = Make(new InputArea);
    HookLog log(*area);
    c.hook(*area);
    EXPECT_EQ(log.Take(), c.signals);
  }

  // No slot is connected here: the inside flag is set and cleared by the enter and leave hooks
  // themselves, whether or not anyone listens.
  ObjectRef<InputArea> area = Make(new InputArea);
  area->EmitMouseEnter(0, 0, 0, 0);
  EXPECT_TRUE(area->IsMouseInside());
  area->EmitMouseLeave(0, 0, 0, 0);
  EXPECT_FALSE(area->IsMouseInside());
  // The takeover path stays closed: no area claims the mouse.
  EXPECT_FALSE(area->HasMouseTakeover());
  EXPECT_FALSE(area->ClaimMouseOwnership(Event()));
}

TEST(InputArea, AnAreaRemovedByASlotOfItsOwnHookIsToldWholeAndGoesAfterIt) {
  // The first slot of each hook takes the area out of its layout, which held its only reference; every
  // signal of the hook is still told (the sanitizers see a touch of a freed area or a signal destroyed
  // while it emits), and the area goes when the hook returns.
  struct Case {
    // Connects the given removal callback to the signal that the hook emits first; hook then calls
    // the hook, and signals lists what must still be recorded.
    std::function<void(InputArea&, std::function<void()>)> connect;
    std::function<void(InputArea&)> hook;
    std::vector<std::string> signals;
  };
  // Takes a pointer to a signal member and returns a function that connects the removal to it. The
  // slot ignores the arguments and keeps its own copy of the callback, so it doesn't depend on the
  // caller's.
  auto four = [](auto member) {
    return [member](InputArea& a, std::function<void()> remove) {
      (a.*member).connect([remove](int, int, unsigned long, unsigned long) { remove(); });
    };
  };
  // The counterpart for the two signals with six arguments, move and drag.
  auto six = [](auto member) {
    return [member](InputArea& a, std::function<void()> remove) {
      (a.*member).connect([remove](int, int, int, int, unsigned long, unsigned long) { remove(); });
    };
  };
  const Case cases[] = {
      {four(&InputArea::mouse_down), [](InputArea& a) { a.EmitMouseDown(1, 2, 3, 4); },
       {"down 1 2 3 4", "down_notify", "down_area 1"}},
      {four(&InputArea::mouse_up), [](InputArea& a) { a.EmitMouseUp(1, 2, 3, 4); },
       {"up 1 2 3 4", "up_notify", "up_area 1"}},
      {six(&InputArea::mouse_move), [](InputArea& a) { a.EmitMouseMove(1, 2, 3, 4, 5, 6); },
       {"move 1 2 3 4 5 6", "move_notify"}},
      {six(&InputArea::mouse_drag), [](InputArea& a) { a.EmitMouseDrag(1, 2, 3, 4, 5, 6); },
       {"drag 1 2 3 4 5 6", "drag_notify"}},
      {four(&InputArea::mouse_click), [](InputArea& a) { a.EmitMouseClick(1, 2, 3, 4); },
       {"click 1 2 3 4", "click_notify", "click_area 1"}},
      {four(&InputArea::mouse_double_click), [](InputArea& a) { a.EmitMouseDoubleClick(1, 2, 3, 4); }, {"double 1 2 3 4", "double_notify"}},
      {four(&InputArea::mouse_enter), [](InputArea& a) { a.EmitMouseEnter(1, 2, 3, 4); },
       {"enter 1 2 3 4", "enter_notify"}},
      {four(&InputArea::mouse_leave), [](InputArea& a) { a.EmitMouseLeave(1, 2, 3, 4); },
       {"leave 1 2 3 4", "leave_notify"}},
      {[](InputArea& a, std::function<void()> remove) {
         a.key_up.connect([remove](unsigned long, unsigned long, unsigned long) { remove(); });
       },
       [](InputArea& a) { a.EmitKeyUp(65, 97, 2); }, {"key_up 65 97 2", "key_up_notify"}},
      {[](InputArea& a, std::function<void()> remove) {
         a.key_down.connect([remove](unsigned long, unsigned long, unsigned long, const char*, unsigned short) {
           remove();
         });
       },
       [](InputArea& a) { a.EmitKeyDown(34, 65, 2, "a", 3); }, {"key_down a 34 65 2 3", "key_down_notify"}},
      {[](InputArea& a, std::function<void()> remove) {
         a.mouse_wheel.connect([remove](int, int, int, unsigned long, unsigned long) { remove(); });
       },
       [](InputArea& a) { a.EmitMouseWheel(1, 2, -120, 3, 4); }, {"wheel 1 2 -120 3 4"}},
      {[](InputArea& a, std::function<void()> remove) { a.mouse_cancel.connect([remove] { remove(); }); },
       [](InputArea& a) { a.EmitMouseCancel(); }, {"cancel"}},
      {four(&InputArea::mouse_down_outside), [](InputArea& a) { a.EmitMouseDownOutside(1, 2, 3, 4); }, {"outside 1 2 3 4"}},
      {four(&InputArea::mouse_down_elsewhere), [](InputArea& a) { a.EmitMouseNotify(1, 2, 3, 4); }, {"elsewhere 1 2 3 4"}},
  };
  for (const Case& c : cases) {
    ObjectRef<Layout> layout = Make(new Layout);
    // A raw pointer, because an ObjectRef here would keep the area alive past the removal and gone
    // would stay false.
    auto* area = new InputArea;
    Append(layout.Get(), area);
    bool gone = false;
    // The flag lives outside the area, so it can still be read once the area has been destroyed.
    area->destroyed.connect([&gone](Object*) { gone = true; });
    // Connected before the log, so the area has already left its layout when the recorder hears
    // the first signal. With the order swapped, that first line would be recorded while the layout
    // still held the area.
    c.connect(*area, [&layout, area] { layout->RemoveChild(area); });
    HookLog log(*area);
    // From here on area points to a destroyed object; the checks below use only the log, the flag
    // and the layout.
    c.hook(*area);
    EXPECT_EQ(log.Take(), c.signals);
    // The cases share one loop, so the first expected signal is printed to tell which hook failed.
    EXPECT_TRUE(gone) << c.signals.front();
    EXPECT_TRUE(layout->GetChildren().empty());
  }
}

class InputAreaOnWindow : public WindowThreadFixture {
 protected:
  // The drop area at a client point: its area, or null.
  InputArea* DropAreaAt(int32_t x, int32_t y, int32_t* kind = nullptr) {
    // Tests give points in client coordinates while the display looks areas up by screen position,
    // so the point is converted in place first. This keeps the expectations independent of where
    // the window stands on the screen.
    GraphicsDisplay* display = thread_->GetGraphicsDisplay();
    platform::POINT point{x, y};
    platform::ClientToScreen(display->GetWindowHandle(), &point);
    DropArea found;
    // On a miss kind is not written and keeps its earlier value, so it means something only when
    // an area is returned.
    if (!display->FindDropAreaAt(point, &found)) return nullptr;
    if (kind) *kind = found.kind;
    return found.area;
  }
};

// The root at (20, 10) and the area at (5, 5) put the target at client point (25, 15). With 40 x
// 30 pixels it covers x 25 to 64 and y 15 to 44.
TEST_F(InputAreaOnWindow, ADropTargetRegistersItsWindowRectangleAndFollowsMoves) {
  ObjectRef<Layout> root = Make(new Layout);
  root->SetGeometry(20, 10, 200, 200);
  auto* area = new InputArea;
  area->SetGeometry(5, 5, 40, 30);
  Append(root.Get(), area);
  // The point lies inside the area, yet nothing is found: geometry alone doesn't make an area a
  // drop target.
  EXPECT_EQ(DropAreaAt(30, 20), nullptr);

  // The first argument turns the area into a drag source, the second into a drop target; the
  // checks here and further down tell them apart.
  area->SetDragAndDropEnabled(false, true);
  EXPECT_TRUE(area->IsDropTarget());
  int32_t kind = 0;
  EXPECT_EQ(DropAreaAt(25, 15, &kind), area);
  EXPECT_EQ(kind, InputArea::kDefaultDropKind);
  // (64, 44) is the last pixel inside; x = 65 is the first one past the right edge, as the right
  // and bottom edges are exclusive.
  EXPECT_EQ(DropAreaAt(64, 44), area);
  EXPECT_EQ(DropAreaAt(65, 15), nullptr);

  // The new place is 20 + 100 = 120 and 10 + 100 = 110. Moving the area updates the registration
  // without another enabling call, and the old place must stop answering.
  area->SetPosition(100, 100);
  EXPECT_EQ(DropAreaAt(25, 15), nullptr);
  EXPECT_EQ(DropAreaAt(120, 110), area);
  // Changes the kind of the registered target while its rectangle stays as it was.
  area->AcceptFileDrops();
  EXPECT_EQ(DropAreaAt(120, 110, &kind), area);
  EXPECT_EQ(kind, InputArea::kFileDropKind);

  area->SetDragAndDropEnabled(false, false);
  EXPECT_EQ(DropAreaAt(120, 110), nullptr);

  // A drop target that goes takes its registration with it.
  area->SetDragAndDropEnabled(true, true);
  EXPECT_TRUE(area->IsDragSource());
  EXPECT_EQ(DropAreaAt(120, 110), area);
  root->RemoveChild(area);
  EXPECT_EQ(DropAreaAt(120, 110), nullptr);
}

// Covers three situations in turn: a tree released from another thread while the window thread
// lives, a tree that lives wholly on such a thread, and trees that outlive the window thread. Few
// results are compared; most of the test is that these calls run through.
TEST_F(InputAreaOnWindow, AreasTornDownOffTheirThreadOrAfterItsEndTouchNothingOfIt) {
  // Made on the window thread, on its key-focus chain, queued and registered as a drop target.
  ObjectRef<RecordingView> root = Make(new RecordingView);
  auto* layout = new Layout;
  root->SetLayout(layout);
  auto* target = new InputArea;
  Append(layout, target);
  target->SetDragAndDropEnabled(false, true);
  ObjectRef<RecordingView> focused = Make(new RecordingView);
  auto* focus_layout = new Layout;
  focused->SetLayout(focus_layout);
  auto* focus = new InputArea;
  Append(focus_layout, focus);
  focus->SetKeyFocusChain();
  ObjectRef<RecordingView> queued = Make(new RecordingView);
  queued->SetSize(40, 40);
  // Without a queued area the later releases would have no queue entry to deal with, and the test
  // would pass without showing anything.
  ASSERT_GT(thread_->GetRelayoutQueueSize(), 0u);

  // Released on a thread without window thread: nothing of the window is touched from there.
  std::thread([&] { root = nullptr; }).join();

  // Made on a thread without window thread, with the same calls.
  std::thread([] {
    ObjectRef<RecordingView> view = Make(new RecordingView);
    auto* content = new Layout;
    view->SetLayout(content);
    auto* leaf = new InputArea;
    Append(content, leaf);
    leaf->SetDragAndDropEnabled(false, true);
    leaf->SetKeyFocusChain();
    // Joining the key-focus chain gives no focus here, as this thread has no window thread to hold
    // it.
    EXPECT_FALSE(leaf->HasKeyFocus());
    leaf->SetSize(10, 10);
    view->RequestRedraw();
    view->QueueRedrawRegion();
    // Drops the layout's reference to the leaf, so an area that asked for both drop target and key
    // focus is torn down here; the view and its layout follow at the end of the lambda.
    content->RemoveChild(leaf);
  }).join();

  // After the window thread is gone the others are resized, redrawn and released.
  delete thread_;
  // The pointer belongs to the fixture, whose teardown still runs after this body, so it must not
  // keep the address of the deleted thread.
  thread_ = nullptr;
  focused->SetSize(50, 50);
  focused->RequestRedraw();
  // Taken before the removal, since focus itself must not be used afterwards. It turns null
  // because the layout held the last reference.
  ObjectWeakRef<Area> weak_focus(focus);
  focus_layout->RemoveChild(focus);
  EXPECT_TRUE(weak_focus.IsNull());
  // These views were made on the window thread and are released after its end, so their teardown
  // has to manage without it.
  focused = nullptr;
  queued = nullptr;
}

}  // namespace
}  // namespace qel
