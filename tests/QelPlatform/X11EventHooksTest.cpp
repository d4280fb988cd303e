// The X event hooks of a thread (drop targets, clipboard owners): a hook that adds hooks while it runs.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "QelPlatform/Internal/X11Thread.h"
#include "support/TestWindow.h"

namespace qel::platform {
namespace {

struct HookRun {
  int calls = 0;
  int added_calls = 0;
  size_t before = 0;
};

// The first drop target made inside a drop adds a hook while the drop's hook runs. The running hook is
// called in place, not copied, so it must stay where it is however many are added.
TEST(X11EventHooks, HookAddingHooksWhileItRunsKeepsRunning) {
  ASSERT_TRUE(test::StartWindowing());
  x11::ThreadState& state = x11::Current();
  Display* display = state.Connection();
  ASSERT_NE(display, nullptr);
  ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 4, 4, 0, 0, 0);
  const Atom probe = XInternAtom(display, "DRAV_HOOK_PROBE", False);

  HookRun run;
  run.before = state.event_hooks.size();
  // Captures one reference only, so the hook is kept inside its function object, where it is called from.
  state.event_hooks.push_back([&run](XEvent& event) {
    if (event.type != ClientMessage) return false;
    for (int i = 0; i < 64; ++i) {
      x11::Current().event_hooks.push_back([&run](XEvent&) {
        ++run.added_calls;
        return false;
      });
    }
    ++run.calls;  // read through the running hook after the additions
    return true;
  });

  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = window;
  message.xclient.message_type = probe;
  message.xclient.format = 32;
  XSendEvent(display, window, False, NoEventMask, &message);
  XSync(display, False);
  state.DrainX();

  EXPECT_EQ(run.calls, 1);
  EXPECT_EQ(run.added_calls, 0) << "the event was taken by the first hook";
  EXPECT_EQ(state.event_hooks.size(), run.before + 65);
  state.event_hooks.resize(run.before);
  XDestroyWindow(display, window);
  XSync(display, False);
}

}  // namespace
}  // namespace qel::platform
