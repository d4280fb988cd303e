#pragma once
// Programs run as child processes by the tests: a helper beside the test program, or the current test
// again in a fresh process (for what holds once per process, such as the process's main window thread, or
// for an environment that must be set before anything starts).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildTest.h"

extern char** environ;

namespace qel::test {

inline constexpr char kFreshProcessVariable[] = "DRAV_TEST_IN_FRESH_PROCESS";

// A program started with the arguments and the environment plus `extra_env` (NAME=value), its standard
// output and error going to one pipe.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> argv_copies{program};
    argv_copies.insert(argv_copies.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env_copies;
    for (char** v = environ; *v; ++v) env_copies.emplace_back(*v);
    env_copies.insert(env_copies.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> argv, envp;
    for (std::string& a : argv_copies) argv.push_back(a.data());
    for (std::string& e : env_copies) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    output_fd_ = fds[0];
  }
  ~ChildProcess() { Wait(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Zero once the program has been waited for.
  pid_t pid() const { return pid_; }
  int output_fd() const { return output_fd_; }
  // Reads the rest of the output and waits for the end; the exit code, or -1 when it did not exit.
  int Wait() {
    if (output_fd_ >= 0) {
      char buffer[4096];
      for (ssize_t n; (n = read(output_fd_, buffer, sizeof(buffer))) > 0;) output_.append(buffer, size_t(n));
      close(output_fd_);
      output_fd_ = -1;
    }
    if (pid_ > 0) {
      int status = 0;
      exit_code_ = waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = 0;
    }
    return exit_code_;
  }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = 0;
  int output_fd_ = -1;
  int exit_code_ = -1;
  std::string output_;
};

// A program built beside the test program.
inline std::string HelperPath(const std::string& name) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// The name of the running test, "Suite.Name".
inline std::string CurrentTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

}  // namespace qel::test

// Put first in a test body: the body then runs in a fresh process of its own, with the environment
// variables given ("NAME=value") added.
#define DRAV_RUN_IN_FRESH_PROCESS(...)                                                                    \
  if (!::qel::test::IsChildTest(::qel::test::kFreshProcessVariable)) {                                    \
    EXPECT_TRUE(::qel::test::RunChildTest(::qel::test::CurrentTestName(), ::qel::test::kFreshProcessVariable, \
                                          {__VA_ARGS__}));                                                \
    return;                                                                                               \
  }
