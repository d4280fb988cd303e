// 100,000 new rows through a window thread's relayout queue: each row queued, queued once more (a
// repeat, dropped), then the queue run. Baseline: the same rows laid out directly, one RelayoutArea each,
// which is what running the queue does per row without any queue. Run under xvfb-run (the window thread
// opens its window).
#include <benchmark/benchmark.h>

#include <vector>

#include "common/BenchMain.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "support/ToolkitStart.h"

namespace {

using namespace qel;

constexpr int kRows = 100000;

// A main window thread made on the bench's own thread, whose loop never runs.
WindowThread* Thread() {
  static WindowThread* thread = [] {
    if (!test::StartToolkit()) return static_cast<WindowThread*>(nullptr);
    return MakeMainWindowThread("relayout bench", 320, 240, 0, nullptr, false, nullptr, nullptr, kGraphicsApiOpenGL);
  }();
  return thread;
}

struct Rows {
  Rows() {
    for (int i = 0; i < kRows; ++i) rows.push_back(ObjectRef<Layout>::Adopt(new Layout));
  }
  std::vector<ObjectRef<Layout>> rows;
};

void BM_RelayoutQueueRows(benchmark::State& state) {
  WindowThread* thread = Thread();
  if (!thread) {
    state.SkipWithError("no window thread (run under xvfb-run)");
    return;
  }
  Rows rows;
  thread->ProcessRelayoutQueue();
  for (auto _ : state) {
    for (const auto& row : rows.rows) thread->ScheduleRelayout(row.Get());
    for (const auto& row : rows.rows) thread->ScheduleRelayout(row.Get());
    thread->ProcessRelayoutQueue();
  }
}

void BM_DirectRelayoutRows(benchmark::State& state) {
  WindowThread* thread = Thread();
  if (!thread) {
    state.SkipWithError("no window thread (run under xvfb-run)");
    return;
  }
  Rows rows;
  for (auto _ : state) {
    for (const auto& row : rows.rows) thread->RelayoutArea(row.Get(), false);
  }
}

BENCHMARK(BM_RelayoutQueueRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectRelayoutRows)->Unit(benchmark::kMillisecond);

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_RelayoutQueueRows", "BM_DirectRelayoutRows"})
