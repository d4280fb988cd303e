// Exec to the first presented frame: the viewer started with no file (a fresh process running the whole
// start-up up to its main window's first present), next to a minimal Xlib + GLX program in a fresh process
// that opens a window of the same size and presents one cleared frame. Both are this program started again
// in a child mode, timed from before the spawn to the child's word on a pipe. Goal: within 2x.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "Application/Dravolith.h"
#include "Qel/Threads/WindowThread.h"
#include "Startup/Startup.h"
#include "common/BareGlxWindow.h"
#include "common/BenchMain.h"
#include "common/SpawnedProgram.h"
#include "support/ScratchDir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kModeVariable[] = "DRAV_STARTUP_BENCH_MODE";
constexpr char kPipeVariable[] = "DRAV_STARTUP_BENCH_FD";
constexpr int kWidth = 800;
constexpr int kHeight = 795;

void SayPresented(int fd) {
  const char byte = 1;
  if (write(fd, &byte, 1) != 1) std::_Exit(3);
}

int RunViewerChild(int fd) {
  std::atomic<bool> loop_over{false};
  std::thread watcher;
  dravolith::StartupHooks hooks;
  hooks.before_run = [&](dravolith::Dravolith& application) {
    qel::WindowThread* thread = application.GetMainWindowThread();
    thread->loop_ended.connect([&loop_over] { loop_over = true; });
    // A window with nothing in it draws only when asked: ask until a frame has been presented.
    watcher = std::thread([thread, fd, &loop_over] {
      while (thread->GetPresentedFrameCount() == 0 && !loop_over) {
        thread->RequestRedraw();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      if (loop_over) return;
      SayPresented(fd);
      thread->RequestExit();
    });
  };
  char program[] = "dravolith";
  char* argv[] = {program, nullptr};
  const int code = dravolith::RunDravolith(1, argv, hooks);
  if (watcher.joinable()) watcher.join();
  return code;
}

int RunBareGlxChild(int fd) {
  qel::bench::BareGlxWindow window(kWidth, kHeight, 0.141f);
  if (!window.ok()) return 2;
  SayPresented(fd);
  return 0;
}

// Seconds from the spawn of this program in `mode` to its first presented frame; negative on failure.
double TimeExecToFirstFrame(const char* mode) {
  qel::test::ScratchDir data, runtime;
  int fds[2];
  if (pipe(fds) != 0) return -1;
  qel::bench::SpawnedProgram child(qel::bench::SelfPath(), {},
                                   qel::bench::EnvironmentWith({{kModeVariable, mode},
                                                                {kPipeVariable, std::to_string(fds[1])},
                                                                {"XDG_DATA_HOME", data.Root().string()},
                                                                {"XDG_RUNTIME_DIR", runtime.Root().string()}}));

  const Clock::time_point start = Clock::now();
  const bool spawned = child.Start();
  close(fds[1]);
  char byte = 0;
  const bool presented = spawned && read(fds[0], &byte, 1) == 1;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  close(fds[0]);
  child.Wait();
  return presented ? seconds : -1;
}

void RunExecBenchmark(benchmark::State& state, const char* mode) {
  for (auto _ : state) {
    const double seconds = TimeExecToFirstFrame(mode);
    if (seconds < 0) {
      state.SkipWithError("no frame was presented (run under xvfb-run)");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_ViewerExecToFirstFrame(benchmark::State& state) { RunExecBenchmark(state, "viewer"); }
BENCHMARK(BM_ViewerExecToFirstFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_BareGlxExecToFirstFrame(benchmark::State& state) { RunExecBenchmark(state, "glx"); }
BENCHMARK(BM_BareGlxExecToFirstFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (const char* mode = std::getenv(kModeVariable)) {
    const char* fd = std::getenv(kPipeVariable);
    if (!fd) return 2;
    return std::string(mode) == "viewer" ? RunViewerChild(std::atoi(fd)) : RunBareGlxChild(std::atoi(fd));
  }
  return qel::bench::Main(argc, argv, {{"BM_ViewerExecToFirstFrame", "BM_BareGlxExecToFirstFrame", 2.0}});
}
