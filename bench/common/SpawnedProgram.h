#pragma once
// Programs started by the whole-process benchmarks: this program again in a child mode, or the viewer
// itself, with an environment of their own (scratch settings and runtime folders, the mode, a pipe for
// the child's word) built before the clock starts.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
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
    rusage usage{};
    const pid_t waited = wait4(pid_, &status, 0, &usage);
    pid_ = 0;
    if (waited > 0) ended_minor_faults_ = usage.ru_minflt;
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Pages the running program has touched first so far (minor faults: a load-independent measure of a
  // start, each one slow on a virtual machine); -1 when it cannot be read.
  int64_t MinorFaultsSoFar() const {
    const std::vector<int64_t> fields = StatFields(8);
    return fields.empty() ? -1 : fields[7];
  }
  // The processor time the running program has used so far, in clock ticks (user and system); -1 when it
  // cannot be read.
  int64_t CpuTicksSoFar() const {
    const std::vector<int64_t> fields = StatFields(13);
    return fields.empty() ? -1 : fields[11] + fields[12];
  }
  // The minor faults of the whole run, once it has been waited for; -1 before.
  int64_t EndedMinorFaults() const { return ended_minor_faults_; }

 private:
  // The first count numeric fields of /proc/<pid>/stat after the program's name; empty when they cannot
  // be read. The name in parentheses may hold spaces: the fields are counted after its closing one.
  std::vector<int64_t> StatFields(int count) const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text;
    if (pid_ <= 0 || !std::getline(stat, text)) return {};
    std::istringstream fields(text.substr(text.rfind(')') + 1));
    std::string field;
    std::vector<int64_t> values;
    // The first field is the state, a letter.
    if (!(fields >> field)) return {};
    values.push_back(0);
    while (static_cast<int>(values.size()) < count && fields >> field) values.push_back(std::stoll(field));
    return static_cast<int>(values.size()) == count ? values : std::vector<int64_t>{};
  }

  std::string program_;
  std::vector<std::string> arguments_;
  std::vector<std::string> environment_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
  bool silent_ = false;
  pid_t pid_ = 0;
  int64_t ended_minor_faults_ = -1;
};

}  // namespace qel::bench
