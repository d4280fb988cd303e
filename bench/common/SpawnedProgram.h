#pragma once
// Programs started by the whole-process benchmarks: this program again in a child mode, or the viewer
// itself, with an environment of their own (scratch settings and runtime folders, the mode, a pipe for
// the child's word) built before the clock starts.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace qel::bench {

using EnvironmentChanges = std::vector<std::pair<std::string, std::string>>;

// This process's environment with each named variable replaced (or added).
inline std::vector<std::string> EnvironmentWith(const EnvironmentChanges& changes) {
  std::vector<std::string> environment;
  for (char** v = environ; *v; ++v) {
    const std::string entry(*v);
    bool replaced = false;
    for (const auto& [name, value] : changes) replaced = replaced || entry.rfind(name + "=", 0) == 0;
    if (!replaced) environment.push_back(entry);
  }
  for (const auto& [name, value] : changes) environment.push_back(name + "=" + value);
  return environment;
}

inline std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// A program and its argument and environment vectors, made ready so that Start costs only the spawn.
class SpawnedProgram {
 public:
  SpawnedProgram(std::string program, std::vector<std::string> arguments, std::vector<std::string> environment)
      : program_(std::move(program)), arguments_(std::move(arguments)), environment_(std::move(environment)) {
    arguments_.insert(arguments_.begin(), program_);
    for (std::string& a : arguments_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    for (std::string& e : environment_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }
  ~SpawnedProgram() { Wait(); }
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;

  // Its standard output goes to /dev/null (what a version line costs is the write, not a reader).
  void SilenceOutput() { silent_ = true; }

  bool Start() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (silent_) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int result = posix_spawn(&pid_, program_.c_str(), &actions, nullptr, argv_.data(), envp_.data());
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) pid_ = 0;
    return result == 0;
  }

  // The exit code; -1 when it did not start or did not end by itself.
  int Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    const pid_t waited = waitpid(pid_, &status, 0);
    pid_ = 0;
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::string program_;
  std::vector<std::string> arguments_;
  std::vector<std::string> environment_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
  bool silent_ = false;
  pid_t pid_ = 0;
};

}  // namespace qel::bench
