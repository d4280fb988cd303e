// Input injected through XTest arrives as Windows messages packed as Windows packs them.
#include <gtest/gtest.h>

// Before the thread's internal header brings in gl.h: a test file built with this one includes glew.h.
#include <GL/glew.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "QelPlatform/Event.h"
#include "QelPlatform/Internal/X11Thread.h"
#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Time.h"
#include "QelPlatform/Wait.h"
#include "QelPlatform/WaitableTimer.h"
#include "QelPlatform/Window.h"
#include "QelPlatform/WindowInput.h"
#include "QelPlatform/WindowKeys.h"
#include "support/TestWindow.h"
#include "support/XTestInput.h"

namespace qel::platform {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

struct Seen {
  MSG msg;
  int16_t lshift = 0, rshift = 0, lcontrol = 0, rcontrol = 0, lmenu = 0, rmenu = 0;  // GetAsyncKeyState while handled
};
thread_local std::vector<Seen> t_seen;
thread_local int32_t t_caption_height = 0;  // custom frame: the caption's height in client pixels

LRESULT InputProc(HWND hwnd, uint32_t message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCHITTEST && t_caption_height > 0) {
    POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    ScreenToClient(hwnd, &p);
    return p.y < t_caption_height ? HTCAPTION : HTCLIENT;
  }
  Seen seen;
  seen.msg = {hwnd, message, wparam, lparam, 0, {}};
  seen.lshift = GetAsyncKeyState(VK_LSHIFT);
  seen.rshift = GetAsyncKeyState(VK_RSHIFT);
  seen.lcontrol = GetAsyncKeyState(VK_LCONTROL);
  seen.rcontrol = GetAsyncKeyState(VK_RCONTROL);
  seen.lmenu = GetAsyncKeyState(VK_LMENU);
  seen.rmenu = GetAsyncKeyState(VK_RMENU);
  t_seen.push_back(seen);
  if (message == WM_CLOSE) return 0;  // stays open
  return DefWindowProc(hwnd, message, wparam, lparam);
}

class WindowInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(test::RegisterTestWindowClass("test/input", InputProc, CS_DBLCLKS)); }

  void SetUp() override {
    ASSERT_TRUE(input_.ok());
    t_caption_height = 0;
    hwnd_ = CreateWindowEx(0, "test/input", "input", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300, nullptr);
    ASSERT_NE(hwnd_, nullptr);
    ShowWindow(hwnd_, SW_SHOW);
    ASSERT_TRUE(PumpUntil([](const MSG& m) { return m.message == WM_SETFOCUS; }));
    input_.MoveTo(300, 250);  // inside, away from where the tests click
    Pump(50);
    t_seen.clear();
  }

  void TearDown() override { DestroyWindow(hwnd_); }

  // Handles messages until one matches; false after two seconds.
  bool PumpUntil(const std::function<bool(const MSG&)>& done) { return test::PumpMessages(done); }

  void Pump(uint32_t ms) { test::PumpMessages(nullptr, ms); }

  std::vector<Seen> Of(std::initializer_list<uint32_t> ids) {
    std::vector<Seen> out;
    for (const Seen& s : t_seen) {
      for (uint32_t id : ids) {
        if (s.msg.message == id) out.push_back(s);
      }
    }
    return out;
  }

  test::XTestInput input_;
  HWND hwnd_ = nullptr;
};

// Binds symbols to key codes of the test's X server and puts the old map back at the end, so that every
// row of the translation can be typed, whatever the server's own keymap holds.
class KeyMapPatch {
 public:
  explicit KeyMapPatch(Display* d) : d_(d) {
    XDisplayKeycodes(d_, &min_, &max_);
    map_ = XGetKeyboardMapping(d_, static_cast<KeyCode>(min_), max_ - min_ + 1, &per_);
  }
  ~KeyMapPatch() {
    for (int code : changed_) {
      XChangeKeyboardMapping(d_, code, per_, map_ + (code - min_) * per_, 1);
    }
    XkbLockModifiers(d_, XkbUseCoreKbd, 0xFF, 0);
    XSync(d_, False);
    XFree(map_);
  }
  KeyMapPatch(const KeyMapPatch&) = delete;
  KeyMapPatch& operator=(const KeyMapPatch&) = delete;

  // A code that gives keysym unshifted (at any level when any_level: Num Lock selects it), else a spare
  // code bound to it; 0 when the server has no spare code left.
  KeyCode CodeFor(KeySym keysym, bool any_level) {
    if (any_level) return XKeysymToKeycode(d_, keysym);
    for (int code = min_; code <= max_; ++code) {
      if (Symbol(code, 0) == keysym) return static_cast<KeyCode>(code);
    }
    for (int code = min_ + 1; code <= max_; ++code) {
      bool spare = true;
      for (int i = 0; i < per_; ++i) spare = spare && Symbol(code, i) == NoSymbol;
      if (spare && !Changed(code)) {
        Set(static_cast<KeyCode>(code), keysym);
        return static_cast<KeyCode>(code);
      }
    }
    return 0;
  }
  void Set(KeyCode code, KeySym keysym) {
    if (!Changed(code)) changed_.push_back(code);
    XChangeKeyboardMapping(d_, code, 1, &keysym, 1);
    XSync(d_, False);
  }
  // Num Lock on or off, Caps Lock off.
  void SetLocks(bool num_lock) const {
    const unsigned int num = XkbKeysymToModifiers(d_, XK_Num_Lock);
    XkbLockModifiers(d_, XkbUseCoreKbd, num | LockMask, num_lock ? num : 0);
    XSync(d_, False);
  }

 private:
  KeySym Symbol(int code, int index) const { return map_[(code - min_) * per_ + index]; }
  bool Changed(int code) const { return std::find(changed_.begin(), changed_.end(), code) != changed_.end(); }

  Display* d_;
  int min_ = 0, max_ = 0, per_ = 0;
  KeySym* map_ = nullptr;
  std::vector<int> changed_;
};

void TapCode(Display* d, KeyCode code) {
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XSync(d, False);
}

struct KeyCase {
  KeySym keysym;
  uint32_t vk;
  bool extended;
  bool system;
  uint32_t specific;  // the left/right form reported down while the key is handled, or 0
  bool num_lock = false;
};

// Every row of the keysym translation, ranges by both ends, the keypad with Num Lock off and on.
TEST_F(WindowInput, KeysGiveVirtualKeysWithWindowsBits) {
  const KeyCase cases[] = {
      {XK_a, 'A', false, false, 0},
      {XK_z, 'Z', false, false, 0},
      {XK_A, 'A', false, false, 0},
      {XK_Z, 'Z', false, false, 0},
      {XK_0, '0', false, false, 0},
      {XK_7, '7', false, false, 0},
      {XK_9, '9', false, false, 0},
      {XK_F1, VK_F1, false, false, 0},
      {XK_F5, VK_F1 + 4, false, false, 0},
      {XK_F10, VK_F1 + 9, false, true, 0},
      {XK_F12, VK_F1 + 11, false, false, 0},
      {XK_F24, VK_F1 + 23, false, false, 0},
      {XK_BackSpace, VK_BACK, false, false, 0},
      {XK_Tab, VK_TAB, false, false, 0},
      {XK_ISO_Left_Tab, VK_TAB, false, false, 0},
      {XK_Clear, VK_CLEAR, false, false, 0},
      {XK_Return, VK_RETURN, false, false, 0},
      {XK_KP_Enter, VK_RETURN, true, false, 0},
      {XK_Pause, VK_PAUSE, false, false, 0},
      {XK_Caps_Lock, VK_CAPITAL, false, false, 0},
      {XK_Escape, VK_ESCAPE, false, false, 0},
      {XK_space, VK_SPACE, false, false, 0},
      {XK_Prior, VK_PRIOR, true, false, 0},
      {XK_Next, VK_NEXT, true, false, 0},
      {XK_End, VK_END, true, false, 0},
      {XK_Home, VK_HOME, true, false, 0},
      {XK_Left, VK_LEFT, true, false, 0},
      {XK_Up, VK_UP, true, false, 0},
      {XK_Right, VK_RIGHT, true, false, 0},
      {XK_Down, VK_DOWN, true, false, 0},
      {XK_Insert, VK_INSERT, true, false, 0},
      {XK_Delete, VK_DELETE, true, false, 0},
      // The keypad with Num Lock off: navigation keys, not extended.
      {XK_KP_Begin, VK_CLEAR, false, false, 0},
      {XK_KP_Prior, VK_PRIOR, false, false, 0},
      {XK_KP_Next, VK_NEXT, false, false, 0},
      {XK_KP_End, VK_END, false, false, 0},
      {XK_KP_Home, VK_HOME, false, false, 0},
      {XK_KP_Left, VK_LEFT, false, false, 0},
      {XK_KP_Up, VK_UP, false, false, 0},
      {XK_KP_Right, VK_RIGHT, false, false, 0},
      {XK_KP_Down, VK_DOWN, false, false, 0},
      {XK_KP_Insert, VK_INSERT, false, false, 0},
      {XK_KP_Delete, VK_DELETE, false, false, 0},
      // The same keys with Num Lock on.
      {XK_KP_0, VK_NUMPAD0, false, false, 0, true},
      {XK_KP_5, VK_NUMPAD0 + 5, false, false, 0, true},
      {XK_KP_9, VK_NUMPAD0 + 9, false, false, 0, true},
      {XK_KP_Decimal, VK_DECIMAL, false, false, 0, true},
      {XK_KP_Multiply, VK_MULTIPLY, false, false, 0},
      {XK_KP_Add, VK_ADD, false, false, 0},
      {XK_KP_Separator, VK_SEPARATOR, false, false, 0},
      {XK_KP_Subtract, VK_SUBTRACT, false, false, 0},
      {XK_KP_Divide, VK_DIVIDE, true, false, 0},
      {XK_Select, VK_SELECT, false, false, 0},
      {XK_Print, VK_SNAPSHOT, true, false, 0},
      {XK_Execute, VK_EXECUTE, false, false, 0},
      {XK_Help, VK_HELP, false, false, 0},
      {XK_Super_L, VK_LWIN, true, false, 0},
      {XK_Super_R, VK_RWIN, true, false, 0},
      {XK_Menu, VK_APPS, true, false, 0},
      {XK_Num_Lock, VK_NUMLOCK, true, false, 0},
      {XK_Scroll_Lock, VK_SCROLL, false, false, 0},
      {XK_Shift_L, VK_SHIFT, false, false, VK_LSHIFT},
      {XK_Shift_R, VK_SHIFT, false, false, VK_RSHIFT},
      {XK_Control_L, VK_CONTROL, false, false, VK_LCONTROL},
      {XK_Control_R, VK_CONTROL, true, false, VK_RCONTROL},
      {XK_Alt_L, VK_MENU, false, true, VK_LMENU},
      {XK_Meta_L, VK_MENU, false, true, VK_LMENU},
      {XK_Alt_R, VK_MENU, true, true, VK_RMENU},
      {XK_Meta_R, VK_MENU, true, true, VK_RMENU},
      {XK_ISO_Level3_Shift, VK_MENU, true, true, VK_RMENU},
      // Punctuation by the US layout's positions.
      {XK_semicolon, VK_OEM_1, false, false, 0},
      {XK_equal, VK_OEM_PLUS, false, false, 0},
      {XK_comma, VK_OEM_COMMA, false, false, 0},
      {XK_minus, VK_OEM_MINUS, false, false, 0},
      {XK_period, VK_OEM_PERIOD, false, false, 0},
      {XK_slash, VK_OEM_2, false, false, 0},
      {XK_grave, VK_OEM_3, false, false, 0},
      {XK_bracketleft, VK_OEM_4, false, false, 0},
      {XK_backslash, VK_OEM_5, false, false, 0},
      {XK_bracketright, VK_OEM_6, false, false, 0},
      {XK_apostrophe, VK_OEM_7, false, false, 0},
      {XK_less, VK_OEM_102, false, false, 0},
  };
  KeyMapPatch keymap(input_.display());
  std::vector<KeyCode> codes;
  for (const KeyCase& c : cases) codes.push_back(keymap.CodeFor(c.keysym, c.num_lock));
  Pump(200);  // the mapping changes reach the window's connection
  for (size_t i = 0; i < std::size(cases); ++i) {
    const KeyCase& c = cases[i];
    SCOPED_TRACE(std::string(XKeysymToString(c.keysym)) + (c.num_lock ? " with Num Lock" : ""));
    ASSERT_NE(codes[i], 0) << "no key code for the symbol";
    keymap.SetLocks(c.num_lock);
    t_seen.clear();
    TapCode(input_.display(), codes[i]);
    uint32_t up = c.system ? WM_SYSKEYUP : WM_KEYUP;
    ASSERT_TRUE(PumpUntil([&](const MSG& m) { return m.message == up; }));
    std::vector<Seen> keys = Of({WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP});
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].msg.message, c.system ? WM_SYSKEYDOWN : WM_KEYDOWN);
    EXPECT_EQ(keys[0].msg.wParam, c.vk);
    EXPECT_EQ(keys[1].msg.wParam, c.vk);
    LPARAM down_bits = keys[0].msg.lParam, up_bits = keys[1].msg.lParam;
    EXPECT_EQ(down_bits & 0xFFFF, 1);  // repeat count
    EXPECT_EQ((down_bits >> 24) & 1, c.extended ? 1 : 0);
    EXPECT_EQ((down_bits >> 30) & 3, 0);     // was up, is going down
    EXPECT_EQ((up_bits >> 30) & 3, 3);       // was down, is going up
    EXPECT_EQ(keys[0].lshift < 0, c.specific == VK_LSHIFT);
    EXPECT_EQ(keys[0].rshift < 0, c.specific == VK_RSHIFT);
    EXPECT_EQ(keys[0].lcontrol < 0, c.specific == VK_LCONTROL);
    EXPECT_EQ(keys[0].rcontrol < 0, c.specific == VK_RCONTROL);
    EXPECT_EQ(keys[0].lmenu < 0, c.specific == VK_LMENU);
    EXPECT_EQ(keys[0].rmenu < 0, c.specific == VK_RMENU);
  }
}

// Keys of a layout whose symbols the table does not name (Cyrillic, or French accented letters on the
// digit row) take the virtual key of the US key at their position.
TEST_F(WindowInput, KeysOfOtherLayoutsTakeTheirUsPosition) {
  struct PositionCase {
    int evdev_code;  // the X key code less 8
    KeySym keysym;
    uint32_t vk;
  };
  const PositionCase cases[] = {
      {2, XK_ampersand, '1'},
      {10, XK_ccedilla, '9'},
      {11, XK_agrave, '0'},
      {12, XK_parenright, VK_OEM_MINUS},
      {13, XK_exclamdown, VK_OEM_PLUS},
      {16, XK_Cyrillic_shorti, 'Q'},
      {25, XK_Cyrillic_ze, 'P'},
      {26, XK_Cyrillic_ha, VK_OEM_4},
      {27, XK_Cyrillic_hardsign, VK_OEM_6},
      {30, XK_Cyrillic_ef, 'A'},
      {38, XK_Cyrillic_de, 'L'},
      {39, XK_Cyrillic_zhe, VK_OEM_1},
      {40, XK_Cyrillic_e, VK_OEM_7},
      {41, XK_Cyrillic_io, VK_OEM_3},
      {43, XK_Greek_SIGMA, VK_OEM_5},
      {44, XK_Cyrillic_ya, 'Z'},
      {50, XK_Cyrillic_softsign, 'M'},
      {51, XK_Cyrillic_be, VK_OEM_COMMA},
      {52, XK_Cyrillic_yu, VK_OEM_PERIOD},
      {53, XK_Greek_omega, VK_OEM_2},
      {86, XK_Greek_alpha, VK_OEM_102},
  };
  KeyMapPatch keymap(input_.display());
  for (const PositionCase& c : cases) keymap.Set(static_cast<KeyCode>(c.evdev_code + 8), c.keysym);
  Pump(200);
  for (const PositionCase& c : cases) {
    SCOPED_TRACE(XKeysymToString(c.keysym));
    t_seen.clear();
    TapCode(input_.display(), static_cast<KeyCode>(c.evdev_code + 8));
    ASSERT_TRUE(PumpUntil([](const MSG& m) { return m.message == WM_KEYUP; }));
    std::vector<Seen> keys = Of({WM_KEYDOWN, WM_KEYUP});
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].msg.wParam, c.vk);
    EXPECT_EQ(keys[1].msg.wParam, c.vk);
    EXPECT_EQ((keys[0].msg.lParam >> 16) & 0xFF, c.evdev_code);  // the scan code is the position
  }
}

TEST_F(WindowInput, CharactersArriveAsUtf16Units) {
  // A spare key made to type U+1F600, which needs a surrogate pair.
  Display* d = input_.display();
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(d, &min_code, &max_code);
  KeySym smiley = 0x0101F600;
  XChangeKeyboardMapping(d, max_code - 1, 1, &smiley, 1);
  XSync(d, False);
  Pump(100);  // the mapping change reaches our connection
  // The thread opens its input method with its first key, which can take longer than the cases below wait.
  input_.Tap(XK_a);
  ASSERT_TRUE(PumpUntil([](const MSG& m) { return m.message == WM_KEYUP; }));
  Pump(50);

  struct CharCase {
    std::function<void()> type;
    uint32_t message;
    std::u16string units;
  };
  const CharCase cases[] = {
      {[&] { input_.Tap(XK_a); }, WM_CHAR, u"a"},
      {[&] { input_.Key(XK_Shift_L, true); input_.Tap(XK_a); input_.Key(XK_Shift_L, false); }, WM_CHAR, u"A"},
      {[&] { input_.Tap(XK_Tab); }, WM_CHAR, u"\t"},
      {[&] { input_.Key(XK_Alt_L, true); input_.Tap(XK_x); input_.Key(XK_Alt_L, false); }, WM_SYSCHAR, u"x"},
      {[&] { XTestFakeKeyEvent(d, max_code - 1, True, 0); XTestFakeKeyEvent(d, max_code - 1, False, 0); XSync(d, False); },
       WM_CHAR, u"\U0001F600"},
      {[&] { input_.Tap(XK_Delete); }, WM_CHAR, u""},
  };
  for (const CharCase& c : cases) {
    t_seen.clear();
    c.type();
    Pump(150);
    std::u16string units;
    for (const Seen& s : Of({WM_CHAR, WM_SYSCHAR})) {
      EXPECT_EQ(s.msg.message, c.message);
      units.push_back(static_cast<char16_t>(s.msg.wParam));
    }
    EXPECT_EQ(units, c.units) << "case with " << c.units.size() << " units";
  }
  // Alt held turns the key itself into a system key with the context bit.
  t_seen.clear();
  input_.Key(XK_Alt_L, true);
  input_.Tap(XK_x);
  input_.Key(XK_Alt_L, false);
  Pump(150);
  std::vector<Seen> sys = Of({WM_SYSKEYDOWN});
  ASSERT_EQ(sys.size(), 2u);  // Alt, then X
  EXPECT_EQ(sys[1].msg.wParam, static_cast<WPARAM>('X'));
  EXPECT_EQ((sys[1].msg.lParam >> 29) & 1, 1);
}

TEST_F(WindowInput, AThreadOpensItsInputMethodWithItsFirstKey) {
  // A thread of its own, so that no earlier key of this process's threads has opened one.
  bool tried_before_key = true, tried_after_key = false;
  std::u16string typed;
  std::thread thread([&] {
    HWND hwnd = CreateWindowEx(0, "test/input", "first key", WS_OVERLAPPEDWINDOW, 120, 120, 200, 100, nullptr);
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    ASSERT_TRUE(PumpUntil([](const MSG& m) { return m.message == WM_SETFOCUS; }));
    Pump(50);
    tried_before_key = x11::Current().InputMethodTried();
    t_seen.clear();
    input_.Tap(XK_q);
    PumpUntil([](const MSG& m) { return m.message == WM_CHAR; });
    tried_after_key = x11::Current().InputMethodTried();
    for (const Seen& s : Of({WM_CHAR})) typed.push_back(static_cast<char16_t>(s.msg.wParam));
    DestroyWindow(hwnd);
  });
  thread.join();
  EXPECT_FALSE(tried_before_key);
  EXPECT_TRUE(tried_after_key);
  EXPECT_EQ(typed, u"q");
}

TEST_F(WindowInput, ButtonsDoubleClicksAndWheel) {
  input_.MoveTo(150, 160);  // client (50, 60)
  ASSERT_TRUE(PumpUntil([](const MSG& m) { return m.message == WM_MOUSEMOVE; }));
  auto last_move = Of({WM_MOUSEMOVE}).back();
  EXPECT_EQ(GET_X_LPARAM(last_move.msg.lParam), 50);
  EXPECT_EQ(GET_Y_LPARAM(last_move.msg.lParam), 60);

  t_seen.clear();
  input_.Click(Button1);
  input_.Click(Button1);  // within the threshold: a double click
  input_.Click(Button1);  // a third press starts over
  input_.Click(Button1, 600);  // too late for a double click
  input_.MoveTo(160, 160);
  input_.Click(Button1);  // 10 pixels away
  Pump(200);
  std::vector<uint32_t> presses;
  for (const Seen& s : Of({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK})) presses.push_back(s.msg.message);
  EXPECT_EQ(presses, (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN, WM_LBUTTONDOWN,
                                            WM_LBUTTONDOWN}));
  std::vector<Seen> downs = Of({WM_LBUTTONDOWN});
  EXPECT_EQ(downs[0].msg.wParam, MK_LBUTTON);
  EXPECT_EQ(GET_X_LPARAM(downs[0].msg.lParam), 50);
  EXPECT_EQ(GET_Y_LPARAM(downs[0].msg.lParam), 60);
  EXPECT_EQ(Of({WM_LBUTTONUP})[0].msg.wParam, 0u);

  // The right button while the left is held carries both; shift and control ride along.
  t_seen.clear();
  input_.Key(XK_Control_L, true);
  input_.Button(Button1, true);
  input_.Button(Button3, true);
  input_.Button(Button3, false);
  input_.Button(Button1, false);
  input_.Key(XK_Control_L, false);
  ASSERT_TRUE(PumpUntil([](const MSG& m) { return m.message == WM_LBUTTONUP; }));
  ASSERT_EQ(Of({WM_RBUTTONDOWN}).size(), 1u);
  EXPECT_EQ(Of({WM_RBUTTONDOWN})[0].msg.wParam, MK_LBUTTON | MK_RBUTTON | MK_CONTROL);
  EXPECT_EQ(Of({WM_RBUTTONUP})[0].msg.wParam, MK_LBUTTON | MK_CONTROL);

  // Wheel notches: ±120 in the high word, the position in screen coordinates.
  t_seen.clear();
  input_.Click(4);
  input_.Click(5);
  ASSERT_TRUE(PumpUntil([&](const MSG&) { return Of({WM_MOUSEWHEEL}).size() == 2; }));
  std::vector<Seen> wheel = Of({WM_MOUSEWHEEL});
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0].msg.wParam), 120);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[1].msg.wParam), -120);
  EXPECT_EQ(GET_X_LPARAM(wheel[0].msg.lParam), 160);
  EXPECT_EQ(GET_Y_LPARAM(wheel[0].msg.lParam), 160);
}

// A reply wait on the thread's connection (a frame's buffer swap makes one) reads the events that came
// before the reply into Xlib's queue, leaving the socket empty: a wait that only watched the socket would
// sleep on them until some later byte arrived, or until a long timer among its handles fired.
TEST_F(WindowInput, AnEventAlreadyReadIntoXlibsQueueEndsTheWait) {
  input_.MoveTo(150, 160);
  ASSERT_TRUE(PumpUntil([](const MSG& m) { return m.message == WM_MOUSEMOVE; }));
  Pump(50);
  Display* display = x11::Current().Connection();
  ASSERT_NE(display, nullptr);
  Handle long_timer = CreateWaitableTimer();
  Handle unset = CreateEvent(true, false);
  ASSERT_NE(long_timer, nullptr);
  Handle handles[] = {unset, long_timer};
  const struct {
    uint32_t count;  // 1: the timer alone; 2: an unset event, then the timer
    unsigned int button;
    int delta;
  } cases[] = {{0, 4, 120}, {1, 5, -120}, {2, 4, 120}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    Handle* list = c.count == 0 ? nullptr : c.count == 1 ? &long_timer : handles;
    ASSERT_TRUE(SetWaitableTimer(long_timer, 5000, 0));
    ASSERT_EQ(MsgWaitForMultipleObjects(c.count, list, false, 0), kWaitTimeout) << "nothing was pending";
    t_seen.clear();
    input_.Click(c.button);
    // Reply waits read the notch into the queue once the server has sent it.
    for (int i = 0; i < 200 && XEventsQueued(display, QueuedAlready) == 0; ++i) {
      XSync(display, False);
      if (XEventsQueued(display, QueuedAlready) == 0) Sleep(10);
    }
    ASSERT_GT(XEventsQueued(display, QueuedAlready), 0);
    pollfd socket{ConnectionNumber(display), POLLIN, 0};
    ASSERT_EQ(poll(&socket, 1, 0), 0) << "the socket still held bytes: the wait would see them anyway";

    // Input, not the timer: the wait did not sleep until the timer fired.
    EXPECT_EQ(MsgWaitForMultipleObjects(c.count, list, false, 10000), kWaitObject0 + c.count);
    CancelWaitableTimer(long_timer);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    std::vector<Seen> wheel = Of({WM_MOUSEWHEEL});
    ASSERT_EQ(wheel.size(), 1u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0].msg.wParam), c.delta);
  }
  CloseHandle(unset);
  CloseHandle(long_timer);
}

TEST_F(WindowInput, LeaveIsReportedOncePerRequest) {
  TrackMouseEvent(hwnd_, TME_LEAVE);
  input_.MoveTo(700, 700);
  input_.MoveTo(200, 200);
  input_.MoveTo(700, 700);  // no new request: no second leave
  Pump(200);
  EXPECT_EQ(Of({WM_MOUSELEAVE}).size(), 1u);
}

TEST_F(WindowInput, DisabledWindowsGetNoInput) {
  EnableWindow(hwnd_, false);
  input_.MoveTo(150, 150);
  input_.Click(Button1);
  input_.Tap(XK_a);
  Pump(200);
  EXPECT_TRUE(Of({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_KEYDOWN, WM_CHAR}).empty());
  EXPECT_TRUE(EnableWindow(hwnd_, true));  // it was disabled
}

TEST_F(WindowInput, CloseRequestAndGeometryChanges) {
  // The window manager's close request.
  ASSERT_TRUE(test::SendCloseRequest(input_.display(), "input"));
  ASSERT_TRUE(PumpUntil([](const MSG& m) { return m.message == WM_CLOSE; }));
  EXPECT_TRUE(IsWindow(hwnd_));

  // A move and resize from another thread comes back as size, end of sizing and move.
  t_seen.clear();
  std::thread([&] { MoveWindow(hwnd_, 40, 50, 320, 200, false); }).join();
  ASSERT_TRUE(PumpUntil([](const MSG& m) { return m.message == WM_MOVE; }));
  std::vector<Seen> sizes = Of({WM_SIZE});
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].msg.wParam, SIZE_RESTORED);
  EXPECT_EQ(sizes[0].msg.lParam, MAKELPARAM(320, 200));
  EXPECT_EQ(Of({WM_EXITSIZEMOVE}).size(), 1u);
  RECT rect;
  ASSERT_TRUE(GetWindowRect(hwnd_, &rect));
  EXPECT_EQ(rect.left, 40);
  EXPECT_EQ(rect.top, 50);
  EXPECT_EQ(rect.right, 360);
  EXPECT_EQ(rect.bottom, 250);
}

TEST_F(WindowInput, CaptionPressMovesACustomFrameWindowWithoutAWindowManager) {
  ExtendFrameIntoClientArea(hwnd_);
  t_caption_height = 30;
  input_.MoveTo(200, 110);  // caption at client (100, 10)
  Pump(50);
  t_seen.clear();
  input_.Button(Button1, true);
  Pump(50);
  input_.MoveTo(260, 150);
  Pump(50);
  input_.MoveTo(250, 140);
  input_.Button(Button1, false);
  ASSERT_TRUE(PumpUntil([](const MSG& m) { return m.message == WM_EXITSIZEMOVE; }));
  RECT rect;
  GetWindowRect(hwnd_, &rect);
  EXPECT_EQ(rect.left, 150);
  EXPECT_EQ(rect.top, 130);
  EXPECT_EQ(rect.right - rect.left, 400);
  ASSERT_EQ(Of({WM_NCLBUTTONDOWN}).size(), 1u);
  EXPECT_EQ(Of({WM_NCLBUTTONDOWN})[0].msg.wParam, static_cast<WPARAM>(HTCAPTION));
  EXPECT_EQ(GET_X_LPARAM(Of({WM_NCLBUTTONDOWN})[0].msg.lParam), 200);  // screen point
  EXPECT_TRUE(Of({WM_LBUTTONDOWN, WM_LBUTTONUP}).empty());

  // The client area below the caption still gets client presses.
  t_seen.clear();
  input_.MoveTo(rect.left + 100, rect.top + 100);
  input_.Click(Button1);
  ASSERT_TRUE(PumpUntil([](const MSG& m) { return m.message == WM_LBUTTONUP; }));
  EXPECT_EQ(Of({WM_LBUTTONDOWN}).size(), 1u);
  EXPECT_TRUE(Of({WM_NCLBUTTONDOWN}).empty());
}

}  // namespace
}  // namespace qel::platform
