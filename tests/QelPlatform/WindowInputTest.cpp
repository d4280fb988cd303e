// Input injected through XTest arrives as Windows messages packed as Windows packs them.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Time.h"
#include "QelPlatform/Wait.h"
#include "QelPlatform/Window.h"
#include "QelPlatform/WindowInput.h"
#include "QelPlatform/WindowKeys.h"
#include "support/PrivateXServer.h"
#include "support/X11Probe.h"
#include "support/XTestInput.h"

namespace qel::platform {
namespace {

static const bool kPrivateServer = test::UsePrivateXServer(__FILE__);

struct Seen {
  MSG msg;
  int16_t lshift = 0, rshift = 0, lcontrol = 0, rcontrol = 0;  // GetAsyncKeyState while handled
};
thread_local std::vector<Seen> t_seen;
thread_local int32_t t_caption_height = 0;  // custom frame: the caption's height in client pixels

LRESULT Proc(HWND hwnd, uint32_t message, WPARAM wparam, LPARAM lparam) {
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
  t_seen.push_back(seen);
  if (message == WM_CLOSE) return 0;  // stays open
  return DefWindowProc(hwnd, message, wparam, lparam);
}

class WindowInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(InitializeWindowing());
    WNDCLASSEX window_class;
    window_class.style = CS_DBLCLKS;
    window_class.lpfnWndProc = Proc;
    window_class.lpszClassName = "test/input";
    RegisterClassEx(window_class);
  }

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

  static void Handle(const MSG& msg) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }

  // Handles messages until one matches; false after two seconds.
  bool PumpUntil(const std::function<bool(const MSG&)>& done) {
    uint32_t start = GetTickCount();
    while (GetTickCount() - start < 2000) {
      MSG msg;
      if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        Handle(msg);
        if (done(msg)) return true;
      } else {
        MsgWaitForMultipleObjects(0, nullptr, false, 50);
      }
    }
    return false;
  }

  void Pump(uint32_t ms) {
    uint32_t start = GetTickCount();
    while (GetTickCount() - start < ms) {
      MSG msg;
      if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) Handle(msg);
      else MsgWaitForMultipleObjects(0, nullptr, false, 10);
    }
  }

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

struct KeyCase {
  KeySym keysym;
  uint32_t vk;
  bool extended;
  bool system;
  uint32_t specific;  // the left/right form reported down while the key is handled, or 0
};

TEST_F(WindowInput, KeysGiveVirtualKeysWithWindowsBits) {
  const KeyCase cases[] = {
      {XK_a, 'A', false, false, 0},
      {XK_7, '7', false, false, 0},
      {XK_F5, VK_F1 + 4, false, false, 0},
      {XK_Left, VK_LEFT, true, false, 0},
      {XK_Delete, VK_DELETE, true, false, 0},
      {XK_KP_Enter, VK_RETURN, true, false, 0},
      {XK_Return, VK_RETURN, false, false, 0},
      {XK_minus, VK_OEM_MINUS, false, false, 0},
      {XK_bracketleft, VK_OEM_4, false, false, 0},
      {XK_Shift_L, VK_SHIFT, false, false, VK_LSHIFT},
      {XK_Shift_R, VK_SHIFT, false, false, VK_RSHIFT},
      {XK_Control_L, VK_CONTROL, false, false, VK_LCONTROL},
      {XK_Control_R, VK_CONTROL, true, false, VK_RCONTROL},
      {XK_Alt_L, VK_MENU, false, true, 0},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(XKeysymToString(c.keysym));
    t_seen.clear();
    input_.Tap(c.keysym);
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
