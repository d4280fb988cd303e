// The per-thread queue: order, peeking, filters, thread messages, quit, sending, and its place in the wait.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Wait.h"
#include "QelPlatform/Window.h"
#include "support/TestWindow.h"

namespace qel::platform {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

// One list per thread, so a procedure run on another thread would not show up in the test's own
// list.
thread_local std::vector<uint32_t> t_handled;

// Records each message before handling it. WM_USER + 7 returns twice its wparam, a result the
// tests can recognise: 21 gives 42.
LRESULT RecordingProc(HWND hwnd, uint32_t message, WPARAM wparam, LPARAM lparam) {
  t_handled.push_back(message);
  if (message == WM_USER + 7) return static_cast<LRESULT>(wparam * 2);
  return DefWindowProc(hwnd, message, wparam, lparam);
}

// Gives each test a fresh window of a class registered once for the suite. Creating the window may
// itself queue and deliver messages, so the queue is drained and the record cleared before the
// test body starts.
class MessageQueue : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(test::RegisterTestWindowClass("test/queue", RecordingProc)); }
  void SetUp() override {
    hwnd_ = CreateWindowEx(0, "test/queue", "queue", WS_OVERLAPPEDWINDOW, 10, 10, 100, 80, nullptr);
    ASSERT_NE(hwnd_, nullptr);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    t_handled.clear();
  }
  void TearDown() override { DestroyWindow(hwnd_); }

  HWND hwnd_ = nullptr;
};

TEST_F(MessageQueue, PostedMessagesComeInOrderAndPeekingLeavesThem) {
  for (uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(PostMessage(hwnd_, WM_USER + i, i, -static_cast<LPARAM>(i)));
  // Posted to the thread, not to a window, so it arrives with a null hwnd.
  ASSERT_TRUE(PostThreadMessage(GetCurrentThreadId(), WM_APP, 42, 0));

  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
  // The peek with PM_NOREMOVE left this message in place, so it appears again as the first entry
  // of the order below.
  EXPECT_EQ(msg.message, WM_USER);
  // A range filter skips what lies outside it, leaving it queued.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
  // A window filter skips the thread message.
  std::vector<uint32_t> order;
  while (PeekMessage(&msg, hwnd_, 0, 0, PM_REMOVE)) order.push_back(msg.message);
  // WM_USER + 3 is absent because the range filter has already removed it.
  EXPECT_EQ(order, (std::vector<uint32_t>{WM_USER, WM_USER + 1, WM_USER + 2, WM_USER + 4}));
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.message, WM_APP);
  EXPECT_EQ(msg.wParam, 42u);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueue, DispatchAndSendReachTheProcedure) {
  PostMessage(hwnd_, WM_USER + 1, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  DispatchMessage(&msg);
  EXPECT_EQ(SendMessage(hwnd_, WM_USER + 7, 21, 0), 42);
  EXPECT_EQ(t_handled, (std::vector<uint32_t>{WM_USER + 1, WM_USER + 7}));

  // Another thread's window is not called across threads.
  std::atomic<LRESULT> answer{-1};
  // The answer starts at -1, so a 0 after the join shows that the call returned 0, and not that it
  // never ran. A call that reached the procedure would have given 42.
  std::thread other([&] { answer = SendMessage(hwnd_, WM_USER + 7, 21, 0); });
  other.join();
  EXPECT_EQ(answer, 0);
}

TEST_F(MessageQueue, QuitComesAfterPostedMessages) {
  // Posted first on purpose: the quit must still come out after the ordinary message.
  PostQuitMessage(3);
  PostMessage(hwnd_, WM_USER, 0, 0);
  MSG msg;
  EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), 1);
  EXPECT_EQ(msg.message, WM_USER);
  // GetMessage returns 0 for WM_QUIT, which ends a usual message loop; the exit code travels in
  // wParam.
  EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueue, AnotherThreadsPostEndsTheWait) {
  // The window's late events from the X server would answer the wait too: let them in first.
  test::PumpMessages([](const MSG&) { return false; }, 100);
  // Taken here because the same call inside the lambda would name the posting thread.
  uint32_t self = GetCurrentThreadId();
  // Proves the queue is quiet before the long wait, which could otherwise end because of an older
  // message.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, false, 0), kWaitTimeout);
  std::thread poster([&] {
    // Gives the main thread time to enter its wait, so that the post has to wake it.
    Sleep(30);
    PostThreadMessage(self, WM_APP + 1, 0, 0);
  });
  // With no handles given, the index that stands for queue input is 0, so input is reported as
  // kWaitObject0 itself.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, false, 5000), kWaitObject0);
  poster.join();
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_APP + 1u);
  // Drained: the wait no longer answers input.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, false, 0), kWaitTimeout);
}

TEST_F(MessageQueue, ThreadsWithoutQueueAndDestroyedWindowsRefusePosts) {
  EXPECT_FALSE(PostThreadMessage(0xFFFFFFF0u, WM_APP, 0, 0));
  HWND other = CreateWindowEx(0, "test/queue", "other", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr);
  ASSERT_TRUE(PostMessage(other, WM_USER, 0, 0));
  ASSERT_TRUE(DestroyWindow(other));
  EXPECT_FALSE(IsWindow(other));
  EXPECT_FALSE(PostMessage(other, WM_USER, 0, 0));
  // What was queued for it went with it.
  MSG msg;
  // The filter keeps unrelated messages, such as those caused by creating and destroying windows,
  // from failing the check.
  EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
}

TEST_F(MessageQueue, RegisteredIdsAreSharedByName) {
  // The id depends on the name alone: repeated calls, even from another thread, agree. An empty
  // name gives 0.
  uint32_t a = RegisterWindowMessage("drav-test-a");
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(RegisterWindowMessage("drav-test-a"), a);
  uint32_t from_thread = 0;
  std::thread([&] { from_thread = RegisterWindowMessage("drav-test-a"); }).join();
  EXPECT_EQ(from_thread, a);
  EXPECT_NE(RegisterWindowMessage("drav-test-b"), a);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

TEST_F(MessageQueue, PaintWaitsUntilValidated) {
  ShowWindow(hwnd_, SW_SHOWNA);
  // The exposure of the new window asks for a paint; it stays until the procedure validates.
  MSG msg;
  bool painted = false;
  // Bounded to 200 rounds of at most 20 ms waiting, about four seconds, so a paint that never
  // comes fails the test and does not hang it.
  for (int i = 0; i < 200 && !painted; ++i) {
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      MsgWaitForMultipleObjects(0, nullptr, false, 20);
      continue;
    }
    if (msg.message == WM_PAINT) {
      MSG again;
      // Even PM_REMOVE does not use up a paint request: the message just taken is found again,
      // because nothing has validated the window yet.
      ASSERT_TRUE(PeekMessage(&again, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
      DispatchMessage(&msg);  // the default validates
      painted = true;
    }
  }
  ASSERT_TRUE(painted);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

}  // namespace
}  // namespace qel::platform
