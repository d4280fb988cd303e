#pragma once
// Input injected through XTest on a connection of its own, as a user's devices would produce it.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace qel::test {

class XTestInput {
 public:
  XTestInput() : display_(XOpenDisplay(nullptr)) {}
  ~XTestInput() {
    if (display_) XCloseDisplay(display_);
  }
  XTestInput(const XTestInput&) = delete;
  XTestInput& operator=(const XTestInput&) = delete;

  bool ok() const {
    int event_base, error_base, major, minor;
    return display_ && XTestQueryExtension(display_, &event_base, &error_base, &major, &minor);
  }
  Display* display() const { return display_; }

  // A move always makes a motion event at (x, y): a pointer that already sits there (where a fresh server puts it,
  // or where a test before left it) is moved one pixel aside first.
  void MoveTo(int x, int y) {
    if (PointerAt(x, y)) XTestFakeMotionEvent(display_, -1, Aside(x), y, CurrentTime);
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
  }
  bool PointerAt(int x, int y) const {
    ::Window root = 0, child = 0;
    int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
    unsigned int mask = 0;
    return XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y, &window_x,
                         &window_y, &mask) &&
           root_x == x && root_y == y;
  }
  // The pixel beside x that a move aside goes to.
  static int Aside(int x) { return x > 0 ? x - 1 : x + 1; }
  // Delays are server milliseconds between this event and the one before.
  void Button(unsigned int button, bool down, unsigned long delay_ms = 0) {
    XTestFakeButtonEvent(display_, button, down ? True : False, delay_ms);
    XSync(display_, False);
  }
  void Click(unsigned int button, unsigned long delay_ms = 0) {
    Button(button, true, delay_ms);
    Button(button, false);
  }
  void Key(KeySym keysym, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), down ? True : False, CurrentTime);
    XSync(display_, False);
  }
  void Tap(KeySym keysym) {
    Key(keysym, true);
    Key(keysym, false);
  }
  // Gives the keyboard focus to the window, as a window manager does when the user activates it.
  void Focus(::Window window) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  // Another program's small window at the screen's corner, shown and given the keyboard focus: the window
  // that had it loses it. It goes with this connection.
  ::Window OpenWindowTakingFocus() {
    const ::Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 40, 40, 0, 0, 0);
    XMapRaised(display_, window);
    XSync(display_, False);
    Focus(window);
    return window;
  }

 private:
  Display* display_;
};

}  // namespace qel::test
