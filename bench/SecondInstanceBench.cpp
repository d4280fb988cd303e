// A second start of the viewer with a file: from the exec of `dravolith <file>` until the running
// instance's window thread has received the hand-off (event 31), and until the second start has ended with
// 0, each next to the exec of `dravolith -v` to its end, the floor of any start of the program, in the same
// run. Goals: within 1.5x to the receipt, within 1.2x to the exit.
//
// The running instance is this program started again in a child mode, the viewer run in it as its main
// runs it; it writes a byte on a pipe when its window thread dispatches the remote command, and another
// with the first frame it presents after. Every iteration of every row runs one hand-off and one
// `dravolith -v`, alternating which goes first, each followed by the instance at rest (its frame shown,
// then no processor time used): the timed start of each row follows the same steps, and a machine that
// drifts within a repetition moves both sides alike. Both timed programs are the viewer itself. Run under
// xvfb-run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "QelGraphics/Display/Event.h"
#include "common/BenchImages.h"
#include "common/BenchMain.h"
#include "common/SpawnedProgram.h"
#include "common/ViewerInProcess.h"
#include "support/ScratchDir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kModeVariable[] = "DRAV_HANDOFF_BENCH_FIRST";
constexpr char kEventPipeVariable[] = "DRAV_HANDOFF_BENCH_EVENT_FD";
constexpr char kStopPipeVariable[] = "DRAV_HANDOFF_BENCH_STOP_FD";
constexpr char kReady = 1;
constexpr char kReceived = 31;
constexpr char kShown = 32;
// Resting: no processor time used over this long (clock ticks are 10 ms), and at most this long to wait.
constexpr int kRestMs = 50;
constexpr int kMostRestWaitMs = 3000;
// Longer than any start on a loaded machine: a hand-off not seen by then failed.
constexpr int kWaitMs = 30000;

// The running instance: says when it is ready and when each hand-off arrives; ends when the benchmark
// closes its stop pipe (or ends).
int RunFirstInstance(int event_fd, int stop_fd) {
  qel::bench::ViewerScript script;
  script.before_loop = [event_fd](dravolith::Dravolith&, qel::WindowThread& thread) {
    auto owed = std::make_shared<bool>(false);
    // Fired as the window thread dispatches the event, before the viewer opens the file.
    thread.event_dispatched.connect([event_fd, owed](const qel::Event& event) {
      if (event.type != qel::QEL_REMOTE_COMMAND_EVENT) return;
      *owed = true;
      qel::bench::WriteAll(event_fd, &kReceived, 1);
    });
    thread.frame_presented.connect([event_fd, owed](uint64_t) {
      if (!*owed) return;
      *owed = false;
      qel::bench::WriteAll(event_fd, &kShown, 1);
    });
  };
  script.body = [event_fd, stop_fd](qel::WindowThread&) {
    if (!qel::bench::WriteAll(event_fd, &kReady, 1)) return false;
    char byte;
    while (read(stop_fd, &byte, 1) > 0) {
    }
    return true;
  };
  return qel::bench::RunViewerInProcess({}, script);
}

// Waits for one byte on fd; false on a time-out or an end of the pipe.
bool ReadByte(int fd, char* byte) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, kWaitMs) == 1 && read(fd, byte, 1) == 1;
}

// The settings that make a start with a file hand it over, the file, and the running instance.
class RunningInstance {
 public:
  RunningInstance() {
    data_.WriteFile("Dravolith/Settings/dravolith.json",
                    std::string(R"({"application": {"force_single_instance_of_dravolith": true}})"));
    image_ = files_.WriteFile("small.png", qel::bench::PhotoPng(64, 64));
    int events[2], stop[2];
    if (pipe2(events, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0) return;
    // The child's ends stay open across its exec; this process keeps the other two.
    fcntl(events[1], F_SETFD, 0);
    fcntl(stop[0], F_SETFD, 0);
    event_fd_ = events[0];
    stop_fd_ = stop[1];
    first_ = std::make_unique<qel::bench::SpawnedProgram>(
        qel::bench::SelfPath(), std::vector<std::string>{},
        Environment({{kModeVariable, "1"},
                     {kEventPipeVariable, std::to_string(events[1])},
                     {kStopPipeVariable, std::to_string(stop[0])}}));
    const bool started = first_->Start();
    close(events[1]);
    close(stop[0]);
    char byte = 0;
    ready_ = started && ReadByte(event_fd_, &byte) && byte == kReady;
  }
  ~RunningInstance() {
    if (stop_fd_ >= 0) close(stop_fd_);
    if (first_ && first_->Wait() != 0) std::fprintf(stderr, "the running instance did not end in order\n");
    if (event_fd_ >= 0) close(event_fd_);
  }

  bool ready() const { return ready_; }

  // Waits for the instance's first frame after the hand-off it last received, then until it rests.
  bool WaitUntilShownAndResting() const {
    char byte = 0;
    if (!ReadByte(event_fd_, &byte) || byte != kShown) return false;
    WaitUntilResting();
    return true;
  }
  // Until the instance uses no processor time for a while (the file's decode, its picture's frames and
  // measurement, the list of open files growing by one); at least kRestMs.
  void WaitUntilResting() const {
    int64_t ticks = first_->CpuTicksSoFar();
    for (int waited = 0; waited < kMostRestWaitMs; waited += kRestMs) {
      poll(nullptr, 0, kRestMs);
      const int64_t now = first_->CpuTicksSoFar();
      if (now == ticks) return;
      ticks = now;
    }
  }
  const std::string& image() const { return image_; }
  int event_fd() const { return event_fd_; }

  std::vector<std::string> Environment(const qel::bench::EnvironmentChanges& more = {}) const {
    qel::bench::EnvironmentChanges changes = {{"XDG_DATA_HOME", data_.Root().string()},
                                              {"XDG_RUNTIME_DIR", runtime_.Root().string()}};
    changes.insert(changes.end(), more.begin(), more.end());
    return qel::bench::EnvironmentWith(changes);
  }

 private:
  qel::test::ScratchDir data_, runtime_, files_;
  std::string image_;
  std::unique_ptr<qel::bench::SpawnedProgram> first_;
  int event_fd_ = -1;
  int stop_fd_ = -1;
  bool ready_ = false;
};

RunningInstance& Instance() {
  static RunningInstance instance;
  return instance;
}

// One timed or untimed start of each kind. Every iteration of every row runs both, the other kind first,
// each followed by the instance at rest: so each timed start follows the same steps on both sides, and a
// machine drifting within a repetition moves both alike.
struct HandOffTimes {
  double to_receipt = 0;
  double to_exit = 0;
  int64_t faults = 0;
};

bool HandOff(const RunningInstance& first, HandOffTimes* times) {
  qel::bench::SpawnedProgram second(DRAV_VIEWER_PROGRAM, {first.image()}, first.Environment());
  const Clock::time_point start = Clock::now();
  if (!second.Start()) return false;
  char byte = 0;
  const bool received = ReadByte(first.event_fd(), &byte) && byte == kReceived;
  const Clock::time_point receipt = Clock::now();
  const bool ended = second.Wait() == 0;
  const Clock::time_point end = Clock::now();
  times->to_receipt = std::chrono::duration<double>(receipt - start).count();
  // The receipt may be read after the exit: the exit is then the later of the two.
  times->to_exit = std::chrono::duration<double>(std::max(end, receipt) - start).count();
  times->faults = second.EndedMinorFaults();
  return received && ended && first.WaitUntilShownAndResting();
}

bool Version(const RunningInstance& first, double* seconds, int64_t* faults) {
  qel::bench::SpawnedProgram version(DRAV_VIEWER_PROGRAM, {"-v"}, first.Environment());
  version.SilenceOutput();
  const Clock::time_point start = Clock::now();
  const bool ended = version.Start() && version.Wait() == 0;
  *seconds = std::chrono::duration<double>(Clock::now() - start).count();
  *faults = version.EndedMinorFaults();
  first.WaitUntilResting();
  return ended;
}

enum class Timed { kReceipt, kExit, kVersion };

void RunPairs(benchmark::State& state, Timed timed) {
  RunningInstance& first = Instance();
  if (!first.ready()) {
    state.SkipWithError("the running instance did not start (run under xvfb-run)");
    return;
  }
  int64_t faults = 0;
  bool version_first = true;
  for (auto _ : state) {
    HandOffTimes hand_off;
    double version_seconds = 0;
    int64_t version_faults = 0;
    // Alternating which goes first spreads any cost of following the other kind over both.
    const bool version_ok = !version_first || Version(first, &version_seconds, &version_faults);
    if (!HandOff(first, &hand_off)) {
      state.SkipWithError("the second start did not hand its file over, or the instance did not show it");
      return;
    }
    if (!version_ok || (!version_first && !Version(first, &version_seconds, &version_faults))) {
      state.SkipWithError("dravolith -v failed");
      return;
    }
    version_first = !version_first;
    switch (timed) {
      case Timed::kReceipt: state.SetIterationTime(hand_off.to_receipt); break;
      case Timed::kExit:
        state.SetIterationTime(hand_off.to_exit);
        faults += hand_off.faults;
        break;
      case Timed::kVersion:
        state.SetIterationTime(version_seconds);
        faults += version_faults;
        break;
    }
  }
  if (timed != Timed::kReceipt) {
    state.counters["faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
  }
}

// From the exec until the running instance's window thread has the hand-off.
void BM_HandOffToRunningInstance(benchmark::State& state) { RunPairs(state, Timed::kReceipt); }
BENCHMARK(BM_HandOffToRunningInstance)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// What the user waits for at the shell: the second start's exec to its exit with 0.
void BM_HandOffExecToExit(benchmark::State& state) { RunPairs(state, Timed::kExit); }
BENCHMARK(BM_HandOffExecToExit)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_VersionExec(benchmark::State& state) { RunPairs(state, Timed::kVersion); }
BENCHMARK(BM_VersionExec)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv(kModeVariable)) {
    const char* events = std::getenv(kEventPipeVariable);
    const char* stop = std::getenv(kStopPipeVariable);
    if (!events || !stop) return 2;
    return RunFirstInstance(std::atoi(events), std::atoi(stop));
  }
  // A write to a pipe whose reader has gone must fail, not end the benchmark.
  signal(SIGPIPE, SIG_IGN);
  return qel::bench::Main(argc, argv,
                          {{"BM_HandOffToRunningInstance", "BM_VersionExec", 1.5},
                           {"BM_HandOffExecToExit", "BM_VersionExec", 1.2}});
}
