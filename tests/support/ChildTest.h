#pragma once
// Runs one test of the calling test program again in a child process with extra environment variables
// (a driver told to claim another OpenGL version, say), for what a process can set only before it
// starts. The child test skips itself unless its marker variable is set.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace qel::test {

// Whether the marker variable is set, that is whether this process is the child.
inline bool IsChildTest(const char* marker) { return std::getenv(marker) != nullptr; }

// Runs the test named by filter ("Suite.Name") with the variables ("NAME=value") and marker=1 added to
// this environment; passes when the child ran exactly that test and it passed, and shows the child's
// output otherwise.
inline ::testing::AssertionResult RunChildTest(const std::string& filter, const char* marker,
                                               const std::vector<std::string>& variables) {
  std::string executable(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", executable.data(), executable.size() - 1);
  if (length <= 0) return ::testing::AssertionFailure() << "no path to this program";
  executable.resize(static_cast<size_t>(length));

  std::vector<std::string> environment;
  for (char** v = environ; *v; ++v) environment.emplace_back(*v);
  environment.insert(environment.end(), variables.begin(), variables.end());
  environment.push_back(std::string(marker) + "=1");
  std::vector<char*> envp;
  for (std::string& v : environment) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string filter_flag = "--gtest_filter=" + filter;
  char* argv[] = {executable.data(), filter_flag.data(), nullptr};

  int fds[2];
  if (pipe(fds) != 0) return ::testing::AssertionFailure() << "no pipe";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return ::testing::AssertionFailure() << "the child did not start";
  }
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) output.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return ::testing::AssertionFailure() << "the child was lost";
  const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                      output.find("[  PASSED  ] 1 test.") != std::string::npos &&
                      output.find("SKIPPED") == std::string::npos;
  if (!passed) return ::testing::AssertionFailure() << output;
  return ::testing::AssertionSuccess();
}

}  // namespace qel::test
