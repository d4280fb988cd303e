// Opening a child window through a launcher, from ChildWindowLauncher::Create on the parent's thread to
// the child's first presented frame, next to the least any toolkit can do: a bare X window with a GLX
// context made on a new thread, cleared and presented once (goal: at most 1.3x). Each side's window is
// torn down outside the timing. Resident memory per child window is reported beside (ten children open at
// once). Run under xvfb-run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/BareGlxWindow.h"
#include "common/BenchMain.h"
#include "common/ChildWindows.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Windows/ChildWindowLauncher.h"
#include "QelPlatform/GlContext.h"
#include "support/WindowThreadHarness.h"

namespace {

using Clock = std::chrono::steady_clock;
using qel::bench::ResidentKiB;
using qel::ChildWindowLauncher;
using qel::test::WaitFor;
using qel::test::WindowThreadHarness;

constexpr int kChildWidth = 320, kChildHeight = 200;

WindowThreadHarness* Parent() {
  static WindowThreadHarness* harness = new WindowThreadHarness({.title = "bench parent", .width = 640, .height = 480});
  return harness;
}

void BuildNothing(qel::AbstractThread*, void*) {}

// Opens a child and waits for its first presented frame; answers the seconds it took, or -1. With
// `loop_started`, also the seconds until the child's loop began.
double OpenChild(ChildWindowLauncher& launcher, double* loop_started = nullptr) {
  WindowThreadHarness* parent = Parent();
  std::atomic<qel::WindowThread*> child{nullptr};
  const Clock::time_point start = Clock::now();
  std::atomic<int64_t> started_ns{-1};
  sigc::connection connection = launcher.started.connect(
      [&] { started_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count(); });
  parent->Call([&] {
    launcher.Create(true);
    child = launcher.GetChild();
  });
  if (!child) return -1;
  // The child presents its first frame as soon as it is drawn.
  const bool presented = WaitFor([&] { return child.load()->GetPresentedFrameCount() > 0; }, 60000);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  WaitFor([&] { return started_ns >= 0; }, 60000);
  connection.disconnect();
  if (loop_started) *loop_started = static_cast<double>(started_ns.load()) * 1e-9;
  return presented ? seconds : -1;
}

void CloseChild(ChildWindowLauncher& launcher) { qel::bench::CloseChild(*Parent(), launcher); }

void BM_LauncherChildFirstFrame(benchmark::State& state) {
  if (!Parent()->ok()) {
    state.SkipWithError("no window thread (run under xvfb-run)");
    return;
  }
  ChildWindowLauncher launcher(false, "bench child", &BuildNothing);
  launcher.SetSize(kChildWidth, kChildHeight);
  double loop_start_total = 0;
  const uint64_t configs_before = qel::platform::GetGlConfigChoiceCount();
  for (auto _ : state) {
    double loop_started = 0;
    const double seconds = OpenChild(launcher, &loop_started);
    loop_start_total += loop_started;
    if (seconds < 0) {
      state.SkipWithError("the child presented no frame");
      return;
    }
    state.SetIterationTime(seconds);
    CloseChild(launcher);
  }
  // How much of it the child's set-up took, before its loop began.
  state.counters["ms_to_loop_start"] =
      benchmark::Counter(loop_start_total * 1e3 / static_cast<double>(state.iterations()));
  // Whether a child sets OpenGL up again for itself (the driver's screen, the configurations): a count the
  // machine's load does not change.
  state.counters["gl_setups_per_child"] =
      benchmark::Counter(static_cast<double>(qel::platform::GetGlConfigChoiceCount() - configs_before) /
                         static_cast<double>(state.iterations()));
}
BENCHMARK(BM_LauncherChildFirstFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// A new thread: display connection, window, GLX context, one clear and present, finished. Made beside the
// same parent window the children have: without another window open in the process, the driver is loaded
// and unloaded with each bare window, which the children never pay.
void BM_BareGlxWindowFirstFrame(benchmark::State& state) {
  if (!Parent()->ok()) {
    state.SkipWithError("no window thread (run under xvfb-run)");
    return;
  }
  for (auto _ : state) {
    std::atomic<bool> presented{false}, failed{false}, release{false};
    const Clock::time_point start = Clock::now();
    std::thread thread([&] {
      qel::bench::BareGlxWindow window(kChildWidth, kChildHeight, 0.133f);
      if (!window.ok()) {
        failed = true;
        return;
      }
      presented = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    WaitFor([&] { return presented || failed; }, 60000);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    release = true;
    thread.join();
    if (failed) {
      state.SkipWithError("no GLX window (run under xvfb-run)");
      return;
    }
  }
}
BENCHMARK(BM_BareGlxWindowFirstFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_ChildWindowResidentMemory(benchmark::State& state) {
  if (!Parent()->ok()) {
    state.SkipWithError("no window thread (run under xvfb-run)");
    return;
  }
  constexpr int kChildren = 10;
  double per_child_kib = 0;
  for (auto _ : state) {
    // One child first, so that what the first child loads once (driver, shaders) is not counted.
    std::vector<std::unique_ptr<ChildWindowLauncher>> launchers;
    launchers.push_back(std::make_unique<ChildWindowLauncher>(false, "warm child", &BuildNothing));
    OpenChild(*launchers.back());
    const double before = ResidentKiB();
    for (int i = 0; i < kChildren; ++i) {
      launchers.push_back(std::make_unique<ChildWindowLauncher>(false, "resident child", &BuildNothing));
      OpenChild(*launchers.back());
    }
    per_child_kib = (ResidentKiB() - before) / kChildren;
    for (auto& launcher : launchers) CloseChild(*launcher);
  }
  state.counters["KiB_per_child"] = per_child_kib;
}
BENCHMARK(BM_ChildWindowResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_LauncherChildFirstFrame", "BM_BareGlxWindowFirstFrame", 1.3})
