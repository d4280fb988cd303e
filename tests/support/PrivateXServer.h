#pragma once
// A private Xvfb for one test process, so that injected input, focus and pointer position are not
// shared with tests running in parallel on the common server. A test file asks for it once:
//   static const bool kPrivateServer = qel::test::UsePrivateXServer(__FILE__);
// A test program holds many files: the server starts (once) only when a test of such a file is going
// to run. DISPLAY points at the private server from then on; without Xvfb it stays as it was. The
// server ends at process exit, after the test's own connections have closed, or when its last client
// goes.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

extern char** environ;

namespace qel::test {

class PrivateXServer : public ::testing::Environment {
 public:
  explicit PrivateXServer(std::string geometry = "1920x1080x24") : geometry_(std::move(geometry)) {}

  // The process's one server, registered with GoogleTest on first use.
  static PrivateXServer& Get() {
    static auto* const server = static_cast<PrivateXServer*>(::testing::AddGlobalTestEnvironment(new PrivateXServer));
    return *server;
  }
  void AddFile(const char* file) { files_.insert(file); }

  void SetUp() override {
    if (!AnyTestToRun()) return;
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
  bool AnyTestToRun() const {
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
      const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
      for (int j = 0; j < suite.total_test_count(); ++j) {
        const ::testing::TestInfo& info = *suite.GetTestInfo(j);
        if (info.should_run() && files_.count(info.file())) return true;
      }
    }
    return false;
  }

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

  std::set<std::string> files_;
  std::string geometry_;
  std::string display_;
  pid_t pid_ = 0;
};

// The tests of this file (pass __FILE__) run on the process's private server.
inline bool UsePrivateXServer(const char* file) {
  PrivateXServer::Get().AddFile(file);
  return true;
}

}  // namespace qel::test
