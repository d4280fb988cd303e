// Hovering a panel of 100 buttons: each step moves the pointer with XTest onto the next button, and the
// window thread's own dispatch and render take the move (the button left and the one entered redraw). The
// baseline is the same panel with the pointer moved between two empty places of the window and the same two
// buttons asked to redraw: the same frame with nothing hovered. Goal: after a first pass over every button,
// no heap allocation and no label rendered again while hovering, and a frame within 1.1x of the baseline's.
// With DRAV_ALLOCATION_SITES=N in the environment, the first hover run of 100 steps or more also prints the
// N call stacks that allocated most. Run under xvfb-run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/AllocationCounter.h"
#include "common/BenchMain.h"
#include "common/XTestPump.h"
#include "Qel/Controls/Button.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Text/StaticText.h"
#include "Qel/Threads/WindowThread.h"

namespace {

using qel::Geometry;

constexpr int kButtons = 100;
constexpr int kColumns = 10;
constexpr int32_t kWidth = 1000, kHeight = 400;

// Between the first two columns of buttons: over the panel, over no button.
constexpr int32_t kGapX = 97;

Geometry ButtonPlace(int i) { return {5 + (i % kColumns) * 95, 5 + (i / kColumns) * 38, 90, 30}; }

struct Scene {
  Scene() {
    qel::InitializeToolkit();
    thread = qel::MakeMainWindowThread("button hover bench", kWidth, kHeight, 0, nullptr, false, nullptr, nullptr,
                                       qel::kGraphicsApiOpenGL);
    if (!thread) return;
    pump = new qel::bench::XTestPump(thread);
    auto* panel = new qel::Layout;
    thread->SetLayout(panel);
    for (int i = 0; i < kButtons; ++i) {
      auto* button = new qel::Button("Button " + std::to_string(i), __FILE__, __LINE__);
      panel->AddChild(static_cast<size_t>(-1), button, 1, 0, 0, 100.0f);
      const Geometry g = ButtonPlace(i);
      button->SetGeometry(g.x, g.y, g.width, g.height);
      buttons.push_back(button);
    }
    if (!pump->ShowAt(kGapX, 20)) return;
    // The first pass over every button grows what later passes reuse.
    for (int i = 0; i < kButtons; ++i) Hover();
    ready = MoveToGap();
  }

  bool Hover() {
    next = (next + 1) % kButtons;
    const Geometry g = ButtonPlace(next);
    return pump->MoveTo(g.x + g.width / 2, g.y + g.height / 2);
  }

  // To the other of the two empty places. Kept across runs: a run starting where the last one ended would
  // move the pointer where it stands, and no move would come.
  bool MoveToGap() {
    gap_low = !gap_low;
    return pump->MoveTo(kGapX, gap_low ? 60 : 20);
  }

  uint64_t LabelRenders() const {
    uint64_t renders = 0;
    for (qel::Button* button : buttons) renders += button->GetLabelView()->GetRenderCount();
    return renders;
  }

  qel::WindowThread* thread = nullptr;
  qel::bench::XTestPump* pump = nullptr;
  std::vector<qel::Button*> buttons;
  int next = -1;
  bool gap_low = false;
  bool ready = false;
};

Scene& GetScene() {
  static Scene* scene = new Scene;
  return *scene;
}

void BM_HoverButtons(benchmark::State& state) {
  Scene& scene = GetScene();
  if (!scene.ready) {
    state.SkipWithError("no window taking pointer moves");
    return;
  }
  static const char* const sites = std::getenv("DRAV_ALLOCATION_SITES");
  static bool sites_printed = false;
  const bool record = sites && !sites_printed && state.max_iterations >= 100;
  if (record) qel::bench::StartRecordingSites();
  const uint64_t renders = scene.LabelRenders();
  const int64_t allocations = scene.pump->allocations;
  bool arrived = true;
  for (auto _ : state) arrived = scene.Hover() && arrived;
  if (record) {
    qel::bench::StopRecordingSites();
    qel::bench::PrintAllocationSites(static_cast<size_t>(std::atoi(sites)), static_cast<double>(state.iterations()));
    sites_printed = true;
  }
  state.counters["allocations_per_move"] =
      static_cast<double>(scene.pump->allocations - allocations) / static_cast<double>(state.iterations());
  state.counters["label_renders"] = static_cast<double>(scene.LabelRenders() - renders);
  if (!arrived) state.SkipWithError("a pointer move did not arrive");
}

void BM_RedrawNothingHovered(benchmark::State& state) {
  Scene& scene = GetScene();
  if (!scene.ready) {
    state.SkipWithError("no window taking pointer moves");
    return;
  }
  const int64_t allocations = scene.pump->allocations;
  bool arrived = true;
  for (auto _ : state) {
    // The two buttons a hover step redraws: the one left and the one entered.
    scene.buttons[static_cast<size_t>(scene.next)]->RequestRedraw();
    scene.buttons[static_cast<size_t>((scene.next + 1) % kButtons)]->RequestRedraw();
    arrived = scene.MoveToGap() && arrived;
  }
  state.counters["allocations_per_move"] =
      static_cast<double>(scene.pump->allocations - allocations) / static_cast<double>(state.iterations());
  if (!arrived) state.SkipWithError("a pointer move did not arrive");
}

}  // namespace

BENCHMARK(BM_HoverButtons);
BENCHMARK(BM_RedrawNothingHovered);

DRAV_BENCHMARK_MAIN({"BM_HoverButtons", "BM_RedrawNothingHovered", 1.1})
