// Exec to the first presented frame, each case a fresh process, next to a bare program that links no library
// of the project (bench/bare/BareWindow.cpp):
// - the viewer started with no file, to its first present (which shows the laid-out interface), against a
//   bare Xlib + GLX program that opens a window of the same size and presents one cleared frame; goal 1.5x;
// - the viewer started with a 1024² PNG, to the first present that shows the image on the canvas, against
//   the bare program decoding the same file with libspng (the viewer's PNG library) and drawing it as a
//   texture; goal 1.5x.
// The viewer runs as its main runs it inside this program started again in a child mode; every side writes a
// byte on a pipe once the server holds the frame, and the time runs from before the spawn to that byte.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "Application/Dravolith.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "Startup/Startup.h"
#include "common/BenchImages.h"
#include "common/BenchMain.h"
#include "common/SpawnedProgram.h"
#include "support/ScratchDir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kModeVariable[] = "DRAV_STARTUP_BENCH_MODE";
constexpr char kPresentedVariable[] = "DRAV_BENCH_PRESENTED_FD";

// The viewer in this process; with a file, the first present that shows it counts.
int RunViewerChild(int fd, const char* file) {
  dravolith::StartupHooks hooks;
  hooks.before_run = [fd, file](dravolith::Dravolith& application) {
    qel::WindowThread* thread = application.GetMainWindowThread();
    thread->frame_presented.connect([fd, file, thread, app = &application](uint64_t) {
      if (file) {
        const std::shared_ptr<dravolith::ImageItem> item =
            app->GetController() ? app->GetController()->GetCurrentImage() : nullptr;
        if (!item || item->GetStatus() != dravolith::kStatusLoaded) return;
      }
      thread->GetGraphicsDisplay()->WaitForPresented();
      const char byte = 1;
      if (write(fd, &byte, 1) != 1) std::_Exit(3);
      thread->RequestExit();
    });
  };
  // As the program's main does.
  dravolith::KeepDriverFindingsBetweenRuns();
  std::string program = "dravolith", path = file ? file : "";
  char* argv[] = {program.data(), file ? path.data() : nullptr, nullptr};
  return dravolith::RunDravolith(file ? 2 : 1, argv, hooks);
}

// A PNG of 1024² in a scratch folder, made once.
const std::string& PngFile() {
  static qel::test::ScratchDir* folder = new qel::test::ScratchDir;
  static const std::string path = folder->WriteFile("photo.png", qel::bench::PhotoPng(1024, 1024));
  return path;
}

// Seconds from the spawn of the program to its byte, and the pages it had touched first by then; negative
// on failure.
double TimeExecToFirstFrame(const std::string& program, const std::vector<std::string>& arguments,
                            const char* mode, int64_t* faults) {
  qel::test::ScratchDir data, runtime;
  int fds[2];
  if (pipe(fds) != 0) return -1;
  qel::bench::EnvironmentChanges changes = {{kPresentedVariable, std::to_string(fds[1])},
                                            {"XDG_DATA_HOME", data.Root().string()},
                                            {"XDG_RUNTIME_DIR", runtime.Root().string()}};
  if (mode) changes.push_back({kModeVariable, mode});
  qel::bench::SpawnedProgram child(program, arguments, qel::bench::EnvironmentWith(changes));
  child.SilenceOutput();
  const Clock::time_point start = Clock::now();
  const bool spawned = child.Start();
  close(fds[1]);
  char byte = 0;
  const bool presented = spawned && read(fds[0], &byte, 1) == 1;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  *faults = child.MinorFaultsSoFar();
  close(fds[0]);
  return child.Wait() == 0 && presented ? seconds : -1;
}

void RunExecBenchmark(benchmark::State& state, const std::string& program, const std::vector<std::string>& arguments,
                      const char* mode) {
  int64_t faults = 0, all_faults = 0;
  for (auto _ : state) {
    const double seconds = TimeExecToFirstFrame(program, arguments, mode, &faults);
    if (seconds < 0) {
      state.SkipWithError("no frame was presented (run under xvfb-run)");
      return;
    }
    state.SetIterationTime(seconds);
    all_faults += faults;
  }
  state.counters["faults_to_first_frame"] =
      benchmark::Counter(static_cast<double>(all_faults), benchmark::Counter::kAvgIterations);
}

void BM_ViewerExecToFirstFrame(benchmark::State& state) {
  RunExecBenchmark(state, qel::bench::SelfPath(), {}, "viewer");
}
BENCHMARK(BM_ViewerExecToFirstFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_BareExecToFirstFrame(benchmark::State& state) { RunExecBenchmark(state, DRAV_BARE_WINDOW_PROGRAM, {}, nullptr); }
BENCHMARK(BM_BareExecToFirstFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_ViewerExecToPngFrame(benchmark::State& state) {
  RunExecBenchmark(state, qel::bench::SelfPath(), {PngFile()}, "viewer");
}
BENCHMARK(BM_ViewerExecToPngFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_BareExecToPngFrame(benchmark::State& state) {
  RunExecBenchmark(state, DRAV_BARE_WINDOW_PROGRAM, {PngFile()}, nullptr);
}
BENCHMARK(BM_BareExecToPngFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (const char* mode = std::getenv(kModeVariable)) {
    const char* fd = std::getenv(kPresentedVariable);
    if (!fd || std::string(mode) != "viewer") return 2;
    return RunViewerChild(std::atoi(fd), argc > 1 ? argv[1] : nullptr);
  }
  return qel::bench::Main(argc, argv,
                          {{"BM_ViewerExecToFirstFrame", "BM_BareExecToFirstFrame", 1.5},
                           {"BM_ViewerExecToPngFrame", "BM_BareExecToPngFrame", 1.5}});
}
