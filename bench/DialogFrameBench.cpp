// Showing the Help dialog: the first Show (window thread, window, decoration, the 27-row list, first
// presented frame) next to a launcher's bare child window of the same size (goal: at most 1.5x) and to the
// least any toolkit can do, a bare X window with a GLX context made on a new thread, cleared and presented
// once; and a Show of the hidden dialog, which only maps the window and draws it again (goal: at most a
// fifth of the first). Run under xvfb-run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "common/BareGlxWindow.h"
#include "common/BenchMain.h"
#include "common/ChildWindows.h"
#include "Dialogs/HelpDialog.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Windows/ChildWindowLauncher.h"
#include "support/WindowThreadHarness.h"

namespace {

using Clock = std::chrono::steady_clock;
using qel::ChildWindowLauncher;
using qel::test::WaitFor;
using qel::test::WindowThreadHarness;

constexpr int kWidth = 460, kHeight = 768;

WindowThreadHarness* Owner() {
  static WindowThreadHarness* harness = new WindowThreadHarness({.title = "bench owner", .width = 900, .height = 900});
  return harness;
}

bool NoChildren() {
  return WaitFor([] {
    bool empty = false;
    Owner()->Call([&] { empty = Owner()->thread()->GetChildren().empty(); });
    return empty;
  }, 60000);
}

// Shows the frame and waits until its window presented a frame after the call; the seconds, or -1.
double ShowAndWait(dravolith::HelpDialog& dialog) {
  uint64_t before = 0;
  qel::WindowThread* child = nullptr;
  const Clock::time_point start = Clock::now();
  Owner()->Call([&] {
    if (qel::WindowThread* running = dialog.GetWindowThread()) before = running->GetPresentedFrameCount();
    dialog.Show();
    child = dialog.GetWindowThread();
  });
  if (!child) return -1;
  const bool presented = WaitFor([&] { return child->GetPresentedFrameCount() > before; }, 60000);
  return presented ? std::chrono::duration<double>(Clock::now() - start).count() : -1;
}

void BM_HelpDialogFirstShow(benchmark::State& state) {
  if (!Owner()->ok()) {
    state.SkipWithError("no window thread (run under xvfb-run)");
    return;
  }
  for (auto _ : state) {
    std::unique_ptr<dravolith::HelpDialog> dialog;
    Owner()->Call([&] { dialog = std::make_unique<dravolith::HelpDialog>(nullptr); });
    const double seconds = ShowAndWait(*dialog);
    Owner()->Call([&] { dialog.reset(); });
    if (seconds < 0 || !NoChildren()) {
      state.SkipWithError("the dialog presented no frame or did not end");
      return;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_HelpDialogFirstShow)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

void BM_HelpDialogShowAgain(benchmark::State& state) {
  if (!Owner()->ok()) {
    state.SkipWithError("no window thread (run under xvfb-run)");
    return;
  }
  std::unique_ptr<dravolith::HelpDialog> dialog;
  Owner()->Call([&] { dialog = std::make_unique<dravolith::HelpDialog>(nullptr); });
  ShowAndWait(*dialog);
  for (auto _ : state) {
    Owner()->Call([&] { dialog->Hide(); });
    WaitFor([&] {
      bool visible = true;
      Owner()->Call([&] { visible = dialog->IsVisible(); });
      return !visible;
    }, 60000);
    const double seconds = ShowAndWait(*dialog);
    if (seconds < 0) {
      state.SkipWithError("the dialog presented no frame");
      break;
    }
    state.SetIterationTime(seconds);
  }
  Owner()->Call([&] { dialog.reset(); });
  NoChildren();
}
BENCHMARK(BM_HelpDialogShowAgain)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

void BuildNothing(qel::AbstractThread*, void*) {}

void BM_LauncherChildFirstFrame(benchmark::State& state) {
  if (!Owner()->ok()) {
    state.SkipWithError("no window thread (run under xvfb-run)");
    return;
  }
  // The child-window benchmark's bare child: not modal, shown as it starts. (A modal launcher child whose
  // init function builds nothing presents no frame at all.)
  ChildWindowLauncher launcher(false, "bench child", &BuildNothing);
  launcher.SetSize(kWidth, kHeight);
  for (auto _ : state) {
    qel::WindowThread* child = nullptr;
    const Clock::time_point start = Clock::now();
    Owner()->Call([&] {
      launcher.Create(true);
      child = launcher.GetChild();
    });
    const bool presented = child && WaitFor([&] { return child->GetPresentedFrameCount() > 0; }, 60000);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    qel::bench::CloseChild(*Owner(), launcher);
    if (!presented) {
      state.SkipWithError("the child presented no frame");
      return;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_LauncherChildFirstFrame)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

void BM_BareGlxWindowFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    std::atomic<bool> presented{false}, failed{false}, release{false};
    const Clock::time_point start = Clock::now();
    std::thread thread([&] {
      qel::bench::BareGlxWindow window(kWidth, kHeight, 0.133f);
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
BENCHMARK(BM_BareGlxWindowFirstFrame)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_HelpDialogFirstShow", "BM_LauncherChildFirstFrame", 1.5},
                    {"BM_HelpDialogFirstShow", "BM_BareGlxWindowFirstFrame", 0},
                    {"BM_HelpDialogShowAgain", "BM_HelpDialogFirstShow", 0.2})
