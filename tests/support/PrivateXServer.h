#pragma once
// A private Xvfb for one test process, so that injected input, focus and pointer position are not
// shared with tests running in parallel on the common server. Register it as a global environment:
//   static auto* const kServer = ::testing::AddGlobalTestEnvironment(new qel::test::PrivateXServer);
// DISPLAY points at the private server from SetUp on; without Xvfb it stays as it was. The server ends
// at process exit, after the test's own connections have closed, or when its last client goes.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace qel::test {

class PrivateXServer : public ::testing::Environment {
 public:
  explicit PrivateXServer(std::string geometry = "1920x1080x24") : geometry_(std::move(geometry)) {}

  void SetUp() override {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string fd_text = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", geometry_.c_str(),
                          "-nolisten", "tcp", "-terminate", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      pid_ = 0;
      close(fds[0]);
      return;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    // Thread-local connections close when exit() begins; atexit handlers run after that.
    Pid() = pid_;
    atexit(Stop);
  }

  const std::string& display() const { return display_; }

 private:
  static pid_t& Pid() {
    static pid_t pid = 0;
    return pid;
  }
  static void Stop() {
    if (Pid() > 0) {
      kill(Pid(), SIGTERM);
      int status = 0;
      waitpid(Pid(), &status, 0);
      Pid() = 0;
    }
  }

  std::string geometry_;
  std::string display_;
  pid_t pid_ = 0;
};

}  // namespace qel::test
