// The single-instance guard and the hand-off of a text from a second instance to the first.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "QelPlatform/InstanceGuard.h"
#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/Time.h"
#include "QelPlatform/Wait.h"
#include "QelPlatform/Window.h"
#include "support/PrivateXServer.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"

namespace qel::platform {
namespace {

static const bool kPrivateServer = test::UsePrivateXServer(__FILE__);

struct Received {
  uintptr_t data = 0;
  std::string bytes;
  int count = 0;
};
thread_local Received t_received;

LRESULT Proc(HWND hwnd, uint32_t message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    t_received.data = copy->dwData;
    t_received.bytes.assign(static_cast<const char*>(copy->lpData), copy->cbData);
    ++t_received.count;
    return 1;
  }
  return DefWindowProc(hwnd, message, wparam, lparam);
}

class InstanceGuardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(InitializeWindowing());
    WNDCLASSEX window_class;
    window_class.lpfnWndProc = Proc;
    window_class.lpszClassName = "test/guard";
    RegisterClassEx(window_class);
  }
  void SetUp() override {
    chmod(scratch_.Root().c_str(), 0700);
    hwnd_ = CreateWindowEx(0, "test/guard", "guard", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr);
    t_received = {};
  }
  void TearDown() override { DestroyWindow(hwnd_); }

  // Sends from another thread (as another process would) while this thread handles its messages.
  bool HandOff(const std::string& text, uintptr_t data = 1, uint32_t wait_ms = 10000) {
    bool accepted = false;
    bool done = false;
    std::thread sender([&] {
      // Generous: under a loaded sanitizer run the sender may be scheduled late.
      accepted = SendHandOff("brennolt/dravolith test", data, text, wait_ms);
      done = true;
    });
    uint32_t start = GetTickCount();
    int before = t_received.count;
    while (GetTickCount() - start < wait_ms && t_received.count == before) {
      MSG msg;
      if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      else MsgWaitForMultipleObjects(0, nullptr, false, 20);
    }
    sender.join();
    return accepted && done;
  }

  test::ScratchDir scratch_;
  test::ScopedEnv runtime_{"XDG_RUNTIME_DIR", scratch_.Root().c_str()};
  HWND hwnd_ = nullptr;
};

TEST_F(InstanceGuardTest, OnlyTheFirstHoldsTheGuardUntilItGoes) {
  auto first = std::make_unique<InstanceGuard>("brennolt/dravolith test");
  EXPECT_TRUE(first->IsFirstInstance());
  {
    InstanceGuard second("brennolt/dravolith test");
    EXPECT_FALSE(second.IsFirstInstance());
    EXPECT_FALSE(SendHandOff("brennolt/dravolith test", 1, "x"));  // nobody listens yet
  }
  InstanceGuard other("another name");
  EXPECT_TRUE(other.IsFirstInstance());
  first.reset();
  InstanceGuard after("brennolt/dravolith test");
  EXPECT_TRUE(after.IsFirstInstance());
}

TEST_F(InstanceGuardTest, TextsOfAnyLengthArriveAsCopyData) {
  InstanceGuard guard("brennolt/dravolith test");
  ASSERT_TRUE(guard.StartListening(hwnd_));
  for (size_t length : {size_t{1}, size_t{255}, size_t{256}, size_t{4096}, size_t{100000}}) {
    std::string text(length, 'p');
    text[0] = '/';
    ASSERT_TRUE(HandOff(text, 1)) << length;
    EXPECT_EQ(t_received.bytes, text);
    EXPECT_EQ(t_received.data, 1u);
  }
  ASSERT_TRUE(HandOff("", 7));
  EXPECT_EQ(t_received.bytes, "");
  EXPECT_EQ(t_received.data, 7u);
}

TEST_F(InstanceGuardTest, RefusesOtherUsersOversizedAndStalledMessages) {
  InstanceGuard guard("brennolt/dravolith test");
  guard.SetTimeoutMs(1000);
  ASSERT_TRUE(guard.StartListening(hwnd_));

  guard.SetPeerUidReader([](int, uint32_t* uid) {
    *uid = getuid() + 1;
    return true;
  });
  EXPECT_FALSE(HandOff("/from/someone/else", 1, 500));
  EXPECT_EQ(t_received.count, 0);
  guard.SetPeerUidReader(nullptr);

  EXPECT_FALSE(SendHandOff("brennolt/dravolith test", 1, std::string(InstanceGuard::kMaxHandOffBytes + 1, 'x')));

  // A client that announces more than it sends is dropped after the time-out; the next one is heard.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = scratch_.Path("brennolt_dravolith_test.socket");
  strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  const unsigned char header[16] = {'D', 'R', 'H', '1', 1, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0};
  ASSERT_EQ(write(fd, header, sizeof(header)), 16);
  EXPECT_TRUE(HandOff("/next"));
  EXPECT_EQ(t_received.bytes, "/next");
  close(fd);
}

}  // namespace
}  // namespace qel::platform
