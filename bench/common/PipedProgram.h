#pragma once
// A program started once and kept for a benchmark's whole run, told what to do by one command byte and
// answering with a fixed number of bytes once it is done; it is ready once it has sent its first byte. It
// finds its two pipes in DRAV_BARE_FD (answers) and DRAV_BARE_COMMANDS (commands) and ends when the
// command pipe closes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/SpawnedProgram.h"
#include "common/ViewerInProcess.h"

namespace qel::bench {

class PipedProgram {
 public:
  PipedProgram(const std::string& program, const std::vector<std::string>& arguments, EnvironmentChanges environment) {
    // Only the child's two ends are inherited: a later child holding this one's command end would keep it
    // from ever seeing the pipe close.
    int answers[2], commands[2];
    if (pipe2(answers, O_CLOEXEC) != 0 || pipe2(commands, O_CLOEXEC) != 0) return;
    fcntl(answers[1], F_SETFD, 0);
    fcntl(commands[0], F_SETFD, 0);
    environment.push_back({"DRAV_BARE_FD", std::to_string(answers[1])});
    environment.push_back({"DRAV_BARE_COMMANDS", std::to_string(commands[0])});
    child_ = std::make_unique<SpawnedProgram>(program, arguments, EnvironmentWith(environment));
    child_->SilenceOutput();
    const bool started = child_->Start();
    close(answers[1]);
    close(commands[0]);
    answers_ = answers[0];
    commands_ = commands[1];
    char byte = 0;
    ready_ = started && read(answers_, &byte, 1) == 1;
  }
  ~PipedProgram() {
    if (commands_ >= 0) close(commands_);
    if (answers_ >= 0) close(answers_);
  }
  PipedProgram(const PipedProgram&) = delete;
  PipedProgram& operator=(const PipedProgram&) = delete;

  bool ready() const { return ready_; }
  bool Ask(char command, void* answer, size_t bytes) {
    return write(commands_, &command, 1) == 1 && ReadAll(answers_, answer, bytes);
  }

 private:
  std::unique_ptr<SpawnedProgram> child_;
  int answers_ = -1, commands_ = -1;
  bool ready_ = false;
};

// This program again, started with the variable set to the value at the first call for them and kept for
// the whole run.
inline PipedProgram& KeptChildOfThisProgram(const std::string& variable, const std::string& value) {
  static auto* children = new std::map<std::string, PipedProgram*>;
  PipedProgram*& child = (*children)[variable + "=" + value];
  if (!child) child = new PipedProgram(SelfPath(), {}, {{variable, value}});
  return *child;
}

// Each iteration asks the child once and takes the seconds it answers as the iteration's time (manual
// time); a negative answer fails the run with refused, so does a child that did not start (not_ready).
inline void TimeChildIterations(benchmark::State& state, PipedProgram& child, char command, const char* not_ready,
                                const char* refused) {
  if (!child.ready()) {
    state.SkipWithError(not_ready);
    return;
  }
  for (auto _ : state) {
    double seconds = 0.0;
    if (!child.Ask(command, &seconds, sizeof(seconds))) {
      state.SkipWithError("the child stopped");
      return;
    }
    if (seconds < 0.0) {
      state.SkipWithError(refused);
      return;
    }
    state.SetIterationTime(seconds);
  }
}

// The child's side of a CPU-time figure: the process's CPU time (every thread's, a software driver's
// included) over the timed parts, told when asked.
class ChildCpuTime {
 public:
  void Start() { start_ = Now(); }
  void Stop() { seconds_ += Now() - start_; }
  // The seconds since the last take.
  double Take() {
    const double seconds = seconds_;
    seconds_ = 0.0;
    return seconds;
  }

 private:
  static double Now() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
  }
  double start_ = 0.0;
  double seconds_ = 0.0;
};

// After a run of TimeChildIterations: asks a child that keeps a ChildCpuTime, by the command, for the CPU
// seconds of the run's timed parts, as the counter child_cpu_ms per iteration.
inline void CountChildCpuTime(benchmark::State& state, PipedProgram& child, char command) {
  double seconds = 0.0;
  if (state.iterations() > 0 && child.ready() && child.Ask(command, &seconds, sizeof(seconds))) {
    state.counters["child_cpu_ms"] = 1e3 * seconds / static_cast<double>(state.iterations());
  }
}

// The child's side: its two pipes from the environment; false when it was not started as a piped program.
struct PipedProgramEnds {
  int answers = -1, commands = -1;
  bool Find() {
    const char* answers_fd = std::getenv("DRAV_BARE_FD");
    const char* commands_fd = std::getenv("DRAV_BARE_COMMANDS");
    if (!answers_fd || !commands_fd) return false;
    answers = std::atoi(answers_fd);
    commands = std::atoi(commands_fd);
    return true;
  }
  bool Ready() const {
    const char byte = 1;
    return WriteAll(answers, &byte, 1);
  }
  // The next command byte; false once the benchmark has closed the pipe.
  bool Next(char* command) const { return read(commands, command, 1) == 1; }
  bool Answer(const void* data, size_t bytes) const { return WriteAll(answers, data, bytes); }
};

}  // namespace qel::bench
