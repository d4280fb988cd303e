// The single-instance guard and the hand-off of a text from a second instance to the first.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "QelPlatform/InstanceGuard.h"
#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/Time.h"
#include "QelPlatform/Wait.h"
#include "QelPlatform/Window.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"
#include "support/TestWindow.h"

namespace qel::platform {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

struct Received {
  uintptr_t data = 0;
  std::string bytes;
  int count = 0;
};
thread_local Received t_received;

LRESULT GuardProc(HWND hwnd, uint32_t message, WPARAM wparam, LPARAM lparam) {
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
  static void SetUpTestSuite() { ASSERT_TRUE(test::RegisterTestWindowClass("test/guard", GuardProc)); }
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
    int before = t_received.count;
    test::PumpMessagesUntil([&] { return t_received.count != before; }, wait_ms);
    sender.join();
    return accepted && done;
  }

  // Handles the messages that have arrived, for up to wait_ms.
  void Pump(uint32_t wait_ms) { test::PumpMessages(nullptr, wait_ms); }

  // A client of the guard's socket, connected; -1 when it cannot connect (or, non-blocking, when the
  // listener's backlog is full).
  int ConnectRaw(int flags = 0) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = scratch_.Path("brennolt_dravolith_test.socket");
    strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  // The message as a second instance sends it: magic, dwData, length, its time-out, the bytes.
  static std::string Message(const std::string& text, uint32_t timeout_ms = 2000) {
    std::string m = "DRH2";
    auto put = [&](uint64_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) m.push_back(static_cast<char>(value >> (8 * i)));
    };
    put(1, 8);
    put(text.size(), 4);
    put(timeout_ms, 4);
    return m + text;
  }

  test::ScratchDir scratch_;
  test::ScopedEnv runtime_{"XDG_RUNTIME_DIR", scratch_.Root().c_str()};
  HWND hwnd_ = nullptr;
};

// Runs the second-instance helper as a process of its own; its exit code (0: the hand-off was taken).
int RunHelper(const std::vector<std::string>& arguments) {
  std::string helper = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "HandOffHelper").string();
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv{helper.data()};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
  int fd = ConnectRaw();
  ASSERT_GE(fd, 0);
  std::string header = Message(std::string(100, 'x')).substr(0, 20);
  ASSERT_EQ(write(fd, header.data(), header.size()), 20);
  EXPECT_TRUE(HandOff("/next"));
  EXPECT_EQ(t_received.bytes, "/next");
  close(fd);
}

// A text of exactly the limit is handed over whole; one byte more is refused on its announced length,
// with the answer 0 and a line saying so.
TEST_F(InstanceGuardTest, TheLimitIsTakenAndOneByteMoreIsRefused) {
  InstanceGuard guard("brennolt/dravolith test");
  ASSERT_TRUE(guard.StartListening(hwnd_));
  const std::string largest(InstanceGuard::kMaxHandOffBytes, 'm');
  ASSERT_TRUE(HandOff(largest));
  EXPECT_EQ(t_received.bytes, largest);

  ::testing::internal::CaptureStderr();
  int fd = ConnectRaw();
  ASSERT_GE(fd, 0);
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  const std::string header = Message(std::string(InstanceGuard::kMaxHandOffBytes + 1, 'x')).substr(0, 20);
  ASSERT_EQ(send(fd, header.data(), header.size(), MSG_NOSIGNAL), 20);
  uint8_t answer = 1;
  EXPECT_EQ(recv(fd, &answer, 1, 0), 1);
  EXPECT_EQ(answer, 0);
  close(fd);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[InstanceGuard] A hand-off of 1048577 bytes is refused (the limit is 1048576)."), std::string::npos)
      << log;
  EXPECT_EQ(t_received.bytes, largest);
}

// Peers that connect and say nothing, or stop inside their message, are served beside a real second
// instance, which gets its answer within its own time-out; the first instance acts on that message
// once and never on the stalled ones.
TEST_F(InstanceGuardTest, StalledAndSilentPeersDoNotHoldUpASecondInstance) {
  InstanceGuard guard("brennolt/dravolith test");
  guard.SetTimeoutMs(8000);
  ASSERT_TRUE(guard.StartListening(hwnd_));
  std::vector<int> peers;
  for (int i = 0; i < 3; ++i) peers.push_back(ConnectRaw());
  for (int i = 0; i < 3; ++i) {
    int fd = ConnectRaw();
    std::string part = Message("/stalled/" + std::to_string(i)).substr(0, 10 + 5 * i);
    ASSERT_EQ(write(fd, part.data(), part.size()), static_cast<ssize_t>(part.size()));
    peers.push_back(fd);
  }
  for (int fd : peers) ASSERT_GE(fd, 0);

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunHelper({"brennolt/dravolith test", "1", "0", "/from/the/second/instance"}), 0);
  // Served beside them, not after them: well before the stalled peers' own deadline (a loaded machine
  // may take a while to start the helper).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(6000));
  Pump(300);
  EXPECT_EQ(t_received.count, 1);
  EXPECT_EQ(t_received.bytes, "/from/the/second/instance");
  for (int fd : peers) close(fd);
  Pump(100);
  EXPECT_EQ(t_received.count, 1);
}

// Peers that announce the largest message with the longest time-out and stall, as many as the waiting
// cap holds or more than the connection table holds, keep no second instance out: an announced size holds
// nothing back before its bytes arrive, and stalled peers give way to one that hands over now. A peer
// refused again and again is logged once.
TEST_F(InstanceGuardTest, PeersThatAnnounceMuchAndStallKeepNoInstanceOut) {
  for (int peers : {16, 40}) {
    SCOPED_TRACE(peers);
    InstanceGuard guard("brennolt/dravolith test");
    ASSERT_TRUE(guard.StartListening(hwnd_));
    std::vector<int> stalled;
    const std::string start = Message(std::string(InstanceGuard::kMaxHandOffBytes, 'x'), 60000).substr(0, 120);
    for (int i = 0; i < peers; ++i) {
      int fd = ConnectRaw(SOCK_NONBLOCK);
      ASSERT_GE(fd, 0) << "peer " << i << " found the backlog full";
      stalled.push_back(fd);
      ASSERT_EQ(send(fd, start.data(), start.size(), MSG_NOSIGNAL), static_cast<ssize_t>(start.size()));
      Pump(5);
    }
    Pump(200);
    EXPECT_EQ(guard.WaitingBytes(), 0u);
    const int before = t_received.count;
    EXPECT_TRUE(HandOff("/honest", 1, 5000));
    EXPECT_EQ(t_received.count, before + 1);
    EXPECT_EQ(t_received.bytes, "/honest");
    for (int fd : stalled) close(fd);
  }

  InstanceGuard guard("brennolt/dravolith test");
  guard.SetMaxWaitingBytes(10);
  ASSERT_TRUE(guard.StartListening(hwnd_));
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(SendHandOff("brennolt/dravolith test", 1, std::string(20, 'r'), 2000));
  const std::string log = ::testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t at = log.find("too many are waiting"); at != std::string::npos; at = log.find("too many are waiting", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << log;
}

// The first instance acts only once the sender has seen its acceptance and confirmed it, so a sender
// that gave up (and answers false) leaves nothing behind.
TEST_F(InstanceGuardTest, OnlyAConfirmedHandOffIsActedOn) {
  InstanceGuard guard("brennolt/dravolith test");
  ASSERT_TRUE(guard.StartListening(hwnd_));
  for (bool confirm : {false, true}) {
    SCOPED_TRACE(confirm ? "confirmed" : "given up");
    int fd = ConnectRaw();
    ASSERT_GE(fd, 0);
    std::string message = Message("/maybe");
    ASSERT_EQ(write(fd, message.data(), message.size()), static_cast<ssize_t>(message.size()));
    char answer = 0;
    ASSERT_EQ(read(fd, &answer, 1), 1);
    EXPECT_EQ(answer, 1);
    if (confirm) {
      ASSERT_EQ(write(fd, "\1", 1), 1);
    }
    close(fd);
    Pump(300);
    EXPECT_EQ(t_received.count, confirm ? 1 : 0);
  }
}

// With the listener's backlog full, connecting is part of the time-out instead of blocking past it.
TEST_F(InstanceGuardTest, AFullBacklogCostsTheSenderNoMoreThanItsTimeOut) {
  InstanceGuard guard("brennolt/dravolith test");
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = scratch_.Path("brennolt_dravolith_test.socket");
  strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 8; ++i) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      close(fd);
      break;
    }
    fillers.push_back(fd);
  }
  auto start = std::chrono::steady_clock::now();
  auto sent = std::async(std::launch::async, [] { return SendHandOff("brennolt/dravolith test", 1, "/x", 300); });
  bool in_time = sent.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  EXPECT_TRUE(in_time) << "the sender was still connecting after 3 s";
  close(listener);  // lets a sender still stuck in connect go
  EXPECT_FALSE(sent.get());
  if (in_time) {
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  }
  for (int fd : fillers) close(fd);
}

// Hand-offs the window has not handled yet are capped: beyond the cap a sender hears false, and once the
// window has handled what waits, hand-offs are taken again.
TEST_F(InstanceGuardTest, ReceivedHandOffsWaitingForTheWindowAreCapped) {
  InstanceGuard guard("brennolt/dravolith test");
  guard.SetMaxWaitingBytes(100000);
  ASSERT_TRUE(guard.StartListening(hwnd_));
  const std::string text(40000, 'w');
  auto send = [&] {
    return std::async(std::launch::async, [&] { return SendHandOff("brennolt/dravolith test", 1, text, 5000); }).get();
  };
  EXPECT_TRUE(send());
  EXPECT_TRUE(send());
  EXPECT_FALSE(send()) << "a third would pass the cap";
  EXPECT_LE(guard.WaitingBytes(), 100000u);
  Pump(300);
  EXPECT_EQ(t_received.count, 2);
  EXPECT_TRUE(send()) << "handled messages no longer count";
  Pump(300);
  EXPECT_EQ(t_received.count, 3);
}

}  // namespace
}  // namespace qel::platform
