// The single-instance guard between real processes: one of two instances started together is the first,
// the other's path reaches it as a remote command, and a later start shows its iconified window again.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "Qel/Program/SingleInstanceGuard.h"
#include "QelPlatform/InstanceGuard.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"
#include "support/TestWindow.h"
#include "support/WindowThreadHarness.h"

namespace qel {
namespace {

// Input, focus and the pointer are not shared with tests running in parallel.
DRAV_USE_PRIVATE_X_SERVER();

class SingleInstanceGuardTest : public ::testing::Test {
 protected:
  void SetUp() override { chmod(scratch_.Root().c_str(), 0700); }

  std::vector<std::string> Environment() const { return {"XDG_RUNTIME_DIR=" + scratch_.Root().string()}; }

  test::ScratchDir scratch_;
  test::ScopedEnv runtime_{"XDG_RUNTIME_DIR", scratch_.Root().c_str()};
};

// Reads the child's output until it holds `token`; false after the time-out or at its end.
bool ReadUntil(test::ChildProcess& child, const std::string& token, std::string* output, int timeout_ms = 30000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (output->find(token) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd pfd{child.output_fd(), POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[512];
    const ssize_t n = read(child.output_fd(), buffer, sizeof(buffer));
    if (n <= 0) return false;
    output->append(buffer, static_cast<size_t>(n));
  }
  return true;
}

TEST_F(SingleInstanceGuardTest, TwoInstancesStartedTogether) {
  const std::string path = "/images/a folder/Ünïcode name.dds";
  const std::string helper = test::HelperPath("ProgramInstanceHelper");
  test::ChildProcess one(helper, {"drav-pair", "run", path}, Environment());
  test::ChildProcess two(helper, {"drav-pair", "run", path}, Environment());
  ASSERT_TRUE(one.started() && two.started());
  // Each says first which one it is; the second then hands its path over and ends.
  std::string output_one, output_two;
  ASSERT_TRUE(ReadUntil(one, "\n", &output_one)) << output_one;
  ASSERT_TRUE(ReadUntil(two, "\n", &output_two)) << output_two;
  const bool one_is_first = output_one.rfind("first", 0) == 0;
  test::ChildProcess* first = one_is_first ? &one : &two;
  test::ChildProcess* second = one_is_first ? &two : &one;
  std::string& first_output = one_is_first ? output_one : output_two;
  const std::string second_start = one_is_first ? output_two : output_one;
  EXPECT_EQ(first_output.rfind("first", 0), 0u) << first_output;
  EXPECT_EQ(second->Wait(), 0);
  EXPECT_EQ(second_start + second->output(), "second\nsent 1\n");
  EXPECT_TRUE(ReadUntil(*first, "remote 31 " + path + "\n", &first_output)) << first_output;

  SingleInstanceGuard third("drav-pair", "instance drav-pair", 101);
  EXPECT_TRUE(third.IsAnotherInstanceRunning());
  EXPECT_EQ(third.SendToOtherInstance(""), 0);
  EXPECT_NE(third.SendToOtherInstance("quit"), 0);
  EXPECT_EQ(first->Wait(), 0);
  EXPECT_NE((first_output + first->output()).find("remote 31 quit\n"), std::string::npos) << first->output();
}

TEST_F(SingleInstanceGuardTest, ActivatingShowsTheOtherInstancesIconifiedWindow) {
  test::ChildProcess first(test::HelperPath("ProgramInstanceHelper"), {"drav-icon", "iconify"}, Environment());
  std::string output;
  ASSERT_TRUE(ReadUntil(first, "iconified\n", &output)) << output;
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  auto map_state = [&] {
    XWindowAttributes attributes{};
    ::Window window = test::FindWindowByTitle(display, "instance drav-icon");
    return window && XGetWindowAttributes(display, window, &attributes) ? attributes.map_state : -1;
  };
  EXPECT_TRUE(test::WaitFor([&] { return map_state() == IsUnmapped; }, 30000));

  SingleInstanceGuard second("drav-icon", "instance drav-icon", 101);
  ASSERT_TRUE(second.IsAnotherInstanceRunning());
  EXPECT_TRUE(second.ActivateOtherInstance());
  EXPECT_TRUE(test::WaitFor([&] { return map_state() == IsViewable; }, 30000));
  EXPECT_NE(second.SendToOtherInstance("quit"), 0);
  EXPECT_EQ(first.Wait(), 0);
  // Being shown again is no command.
  EXPECT_EQ((output + first.output()).find("remote 31 \n"), std::string::npos) << first.output();
  XCloseDisplay(display);
}

// A peer that breaks the rules: kinds other than a path carry no command, whatever text comes with them,
// and a path without its terminating zero arrives whole; a text too long for a hand-off is refused at once.
// The first instance goes on taking commands.
TEST_F(SingleInstanceGuardTest, APeerBreakingTheRulesGetsNoOtherCommandThrough) {
  test::ChildProcess first(test::HelperPath("ProgramInstanceHelper"), {"drav-peer", "run"}, Environment());
  std::string output;
  ASSERT_TRUE(ReadUntil(first, "listening\n", &output)) << output;
  EXPECT_TRUE(platform::SendHandOff("drav-peer", SingleInstanceGuard::kHandOffActivate, "quit"));
  EXPECT_TRUE(platform::SendHandOff("drav-peer", 7, "quit"));
  EXPECT_TRUE(platform::SendHandOff("drav-peer", SingleInstanceGuard::kHandOffPath, "/no/terminating/zero"));
  // Handled in the order sent: once the path is printed, the two before it have had their turn.
  EXPECT_TRUE(ReadUntil(first, "remote 31 /no/terminating/zero\n", &output)) << output;

  SingleInstanceGuard second("drav-peer", "instance drav-peer", 101);
  ASSERT_TRUE(second.IsAnotherInstanceRunning());
  // Too long for a hand-off with its terminating zero: no waiting for a first instance could change that.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(second.SendToOtherInstance(std::string(platform::InstanceGuard::kMaxHandOffBytes, 'x')), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_NE(second.SendToOtherInstance("quit"), 0);
  EXPECT_EQ(first.Wait(), 0);
  output += first.output();
  size_t commands = 0;
  for (size_t at = output.find("remote "); at != std::string::npos; at = output.find("remote ", at + 1)) ++commands;
  EXPECT_EQ(commands, 2u) << output;
}

// Second instances started together (a file manager opening five files), or while the first instance's
// window thread is busy: each one's path opens exactly once, and paths handed over one after another
// open in that order.
TEST_F(SingleInstanceGuardTest, EveryHandedOverPathOpensOnceInArrivalOrder) {
  test::ChildProcess first(test::HelperPath("ProgramInstanceHelper"), {"drav-many", "run"}, Environment());
  std::string output;
  ASSERT_TRUE(ReadUntil(first, "listening\n", &output)) << output;
  SingleInstanceGuard later("drav-many", "instance drav-many", 101);
  ASSERT_TRUE(later.IsAnotherInstanceRunning());
  auto count = [&](const std::string& line) {
    size_t n = 0;
    for (size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1)) ++n;
    return n;
  };
  constexpr int kRounds = 20, kTogether = 5;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string prefix = "/round " + std::to_string(round) + "/";
    std::vector<std::string> paths;
    for (int i = 0; i < kTogether; ++i) paths.push_back(prefix + std::to_string(i) + ".dds");
    std::vector<int32_t> sent(kTogether, 0);
    ASSERT_NE(later.SendToOtherInstance("busy"), 0);
    if (round % 2 == 0) {
      std::vector<std::thread> senders;
      for (int i = 0; i < kTogether; ++i) senders.emplace_back([&, i] { sent[i] = later.SendToOtherInstance(paths[i]); });
      for (std::thread& sender : senders) sender.join();
    } else {
      for (int i = 0; i < kTogether; ++i) sent[i] = later.SendToOtherInstance(paths[i]);
    }
    ASSERT_NE(later.SendToOtherInstance(prefix + "end"), 0);
    ASSERT_TRUE(ReadUntil(first, "remote 31 " + prefix + "end\n", &output)) << output;
    size_t last_at = 0;
    for (int i = 0; i < kTogether; ++i) {
      EXPECT_NE(sent[i], 0) << paths[i];
      EXPECT_EQ(count("remote 31 " + paths[i] + "\n"), 1u) << paths[i] << "\n" << output;
      if (round % 2 == 1) {
        const size_t at = output.find("remote 31 " + paths[i] + "\n");
        EXPECT_GT(at, last_at) << paths[i] << " out of order";
        last_at = at;
      }
    }
  }
  EXPECT_NE(later.SendToOtherInstance("quit"), 0);
  EXPECT_EQ(first.Wait(), 0);
}

TEST_F(SingleInstanceGuardTest, AloneThereIsNobodyToHandTo) {
  SingleInstanceGuard* guard = nullptr;
  CreateSingleInstanceGuard(&guard, "drav-alone", "alone", 101);
  ASSERT_NE(guard, nullptr);
  EXPECT_FALSE(guard->IsAnotherInstanceRunning());
  EXPECT_EQ(SingleInstanceGuard::GetProcessGuard(), guard);
  EXPECT_EQ(guard->SendToOtherInstance("/some/path"), 0);
  EXPECT_FALSE(guard->ActivateOtherInstance());  // nothing to activate
  delete guard;
  EXPECT_EQ(SingleInstanceGuard::GetProcessGuard(), nullptr);
}

}  // namespace
}  // namespace qel
