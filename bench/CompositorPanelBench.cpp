// The "Compositor" tab of the Tools window over a canvas showing a composition of 64 passes, next to the same
// over a composition of 4 (goal: at most 1.2x). One iteration is one pointer gesture (common/
// CompositorGestures.h: hovering over rows, a row's drag-out icon dragged over the rows and the input slots,
// let go over no slot), each event sent with XTest through the X server and taken by the window thread's own
// dispatch and render, finished. Both sides make the same moves over the same rows; only the length of the
// list differs. The heap allocations per move are reported (goal: none once warm). Run under xvfb-run with a
// screen of at least 1280 x 960.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/AllocationCounter.h"
#include "common/BenchMain.h"
#include "common/CanvasWindow.h"
#include "common/CompositorGestures.h"
#include "common/XTestPump.h"

namespace {

using qel::bench::GestureStep;

constexpr int32_t kWidth = 1200, kHeight = 940;
constexpr int32_t kRestX = kWidth - 5, kRestY = kHeight - 5;

struct Scene {
  Scene() {
    const qel::bench::CanvasWindow window = qel::bench::MakeCanvasWindow("compositor panel bench", kWidth, kHeight);
    thread = window.thread;
    canvas = window.canvas;
    if (!thread) return;
    pump = new qel::bench::XTestPump(thread);
    pump->run_timers = true;
    few = qel::bench::ChainedComposition(4);
    many = qel::bench::ChainedComposition(64);
    if (!few || !many) return;
    panel = &qel::bench::ShowCompositorTab(*canvas);
    ready = pump->ShowAt(kRestX, kRestY);
  }

  // Shows the item and finds where the gestures go; the first gestures grow what later ones reuse.
  bool Use(const std::shared_ptr<dravolith::ProceduralImageItem>& item) {
    if (shown == item) return true;
    canvas->SetImageItem(item, false);
    shown = item;
    thread->ProcessRelayoutQueue();
    if (!pump->MoveTo(kRestX - 1, kRestY) || !pump->MoveTo(kRestX, kRestY)) return false;
    if (!places.Find(*panel, *item, kWidth, kHeight)) return false;
    // Made here, so that the measured runs make no vectors of their own.
    for (int n = 0; n < 2; ++n) gesture_steps[n] = places.Gesture(n, kRestX, kRestY);
    for (int i = 0; i < 3; ++i) {
      if (Gesture() < 0) return false;
    }
    return true;
  }

  // One gesture; answers its pointer moves, or -1 when an event did not arrive.
  int Gesture() {
    int moves = 0;
    bool arrived = true;
    for (const GestureStep& step : gesture_steps[gestures++ % 2]) {
      if (step.kind == GestureStep::kMove) {
        arrived = pump->MoveTo(step.x, step.y) && arrived;
        ++moves;
      } else {
        arrived = pump->Button(step.kind == GestureStep::kPress) && arrived;
      }
    }
    return arrived ? moves : -1;
  }

  qel::WindowThread* thread = nullptr;
  dravolith::ImageCanvas* canvas = nullptr;
  dravolith::CompositorPanel* panel = nullptr;
  qel::bench::XTestPump* pump = nullptr;
  std::shared_ptr<dravolith::ProceduralImageItem> few, many, shown;
  qel::bench::CompositorGesturePlaces places;
  std::vector<GestureStep> gesture_steps[2];  // a gesture depends only on its number's parity
  int gestures = 0;
  bool ready = false;
};

Scene& GetScene() {
  static Scene* scene = new Scene;
  return *scene;
}

void RunGestures(benchmark::State& state, bool many) {
  Scene& scene = GetScene();
  if (!scene.ready || !scene.Use(many ? scene.many : scene.few)) {
    state.SkipWithError("no window taking pointer moves, or the list and slots are not where the gestures go");
    return;
  }
  // DRAV_ALLOCATION_SITES=N prints, for each run that allocated, the N call stacks that allocated most.
  static const char* const sites = std::getenv("DRAV_ALLOCATION_SITES");
  if (sites) qel::bench::StartRecordingSites();
  const int64_t allocations = scene.pump->allocations;
  // A gesture changes nothing the passes read: each run of them here is one too many.
  const int32_t pass_runs = scene.shown->frame_counter_;
  int64_t moves = 0;
  for (auto _ : state) {
    const int made = scene.Gesture();
    if (made < 0) {
      state.SkipWithError("a pointer event did not arrive");
      return;
    }
    moves += made;
  }
  if (sites) {
    qel::bench::StopRecordingSites();
    if (qel::bench::RecordedAllocations() > 0) {
      qel::bench::PrintAllocationSites(static_cast<size_t>(std::atoi(sites)), static_cast<double>(moves ? moves : 1));
    }
  }
  if (qel::bench::AnyLastSlotWired(*scene.shown)) state.SkipWithError("a gesture wired a slot");
  state.counters["pass_runs_per_gesture"] =
      static_cast<double>(scene.shown->frame_counter_ - pass_runs) / static_cast<double>(state.iterations());
  state.counters["moves_per_gesture"] = static_cast<double>(moves) / static_cast<double>(state.iterations());
  state.counters["allocations_per_move"] =
      static_cast<double>(scene.pump->allocations - allocations) / static_cast<double>(moves ? moves : 1);
}

void BM_GesturesOver64Passes(benchmark::State& state) { RunGestures(state, true); }
void BM_GesturesOver4Passes(benchmark::State& state) { RunGestures(state, false); }
BENCHMARK(BM_GesturesOver64Passes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GesturesOver4Passes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_GesturesOver64Passes", "BM_GesturesOver4Passes", 1.2})
