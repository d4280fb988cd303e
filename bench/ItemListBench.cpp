// A frame of an item list of 10,000 rows next to one of 10 rows, the baseline, in one window 240 pixels high
// (both show eight rows). A frame is the list's layout pass, a redraw of the list through the compositor into
// the window's texture and a wait for the GPU. Goal: at most 1.2x the baseline: the layout pass is a plain walk
// and the drawing culls every row that cannot be seen. The heap allocations of a frame are reported (goal: none
// in an idle frame, one without input or animation), with the rows drawn per frame.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/AllocationCounter.h"
#include "common/BenchMain.h"
#include "Panels/ItemListView.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/GraphicsDisplay.h"

namespace {

constexpr int32_t kWidth = 300;
constexpr int32_t kHeight = 240;

struct Window {
  Window() {
    qel::InitializeToolkit();
    thread = qel::MakeMainWindowThread("item list bench", kWidth, kHeight, 0, nullptr, false, nullptr, nullptr,
                                       qel::kGraphicsApiOpenGL);
    if (!thread) return;
    auto* main = new qel::Layout;
    thread->SetLayout(main);
    main->SetGeometry(0, 0, kWidth, kHeight);
    for (auto [list, rows] : {std::pair{&few, 10}, {&many, 10000}}) {
      *list = new qel::UIItemListView(__FILE__, __LINE__);
      main->AddChild(static_cast<size_t>(-1), *list, 1, 0, 0, 100.0f);
      (*list)->SetGeometry(0, 0, kWidth, 0);
      for (int i = 0; i < rows; ++i) (*list)->AddItem("Pass " + std::to_string(i), std::make_shared<int>(i));
      // One current row, as the canvas and the compositor panel always have.
      (*list)->SelectItem((*list)->GetItem(1)->payload);
    }
  }
  // Only the subject of the running benchmark is drawn.
  void Use(qel::View* shown, qel::View* hidden) {
    hidden->Hide();
    shown->Show();
    thread->GetWindowCompositor()->Draw(true, false);
    glFinish();
  }

  qel::WindowThread* thread = nullptr;
  qel::UIItemListView* few = nullptr;
  qel::UIItemListView* many = nullptr;
};

Window& GetWindow() {
  static Window* window = new Window;
  return *window;
}

void RunFrames(benchmark::State& state, qel::UIItemListView* list, qel::UIItemListView* other) {
  Window& window = GetWindow();
  if (!window.thread) {
    state.SkipWithError("no window thread");
    return;
  }
  window.Use(list, other);
  qel::WindowCompositor* compositor = window.thread->GetWindowCompositor();
  int64_t frames = 0, drawn = 0;
  const int64_t allocations_before = qel::bench::CountedAllocations();
  for (auto _ : state) {
    benchmark::DoNotOptimize(list->ComputeContentSize());
    list->RequestRedraw();
    compositor->Draw(false, false);
    glFinish();
    drawn += static_cast<int64_t>(list->GetDrawnItemCount());
    ++frames;
  }
  const int64_t allocations = qel::bench::CountedAllocations() - allocations_before;
  state.counters["allocations_per_frame"] = frames ? static_cast<double>(allocations) / frames : 0.0;
  state.counters["rows_per_frame"] = frames ? static_cast<double>(drawn) / frames : 0.0;
  if (frames && drawn == 0) state.SkipWithError("the list drew no rows");
}

void BM_ItemList10000RowsFrame(benchmark::State& state) { RunFrames(state, GetWindow().many, GetWindow().few); }
void BM_ItemList10RowsFrame(benchmark::State& state) { RunFrames(state, GetWindow().few, GetWindow().many); }

}  // namespace

BENCHMARK(BM_ItemList10000RowsFrame);
BENCHMARK(BM_ItemList10RowsFrame);

DRAV_BENCHMARK_MAIN({"BM_ItemList10000RowsFrame", "BM_ItemList10RowsFrame", 1.2})
