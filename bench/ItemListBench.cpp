// A frame of an item list of 10,000 rows next to one of 10 rows, the baseline, in one window 240 pixels high
// (both show eight rows). A frame is the list's layout pass, a redraw of the list through the compositor into
// the window's texture and a wait for the GPU; the second pair times the list's layout pass and draw alone.
// Goal: at most 1.2x the baseline: the layout pass is a plain walk and the drawing culls every row that cannot
// be seen. The heap allocations are reported (goal: none in the list's layout and draw of a frame without input
// or animation), with the rows drawn per frame.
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
#include "QelGraphics/Engine/GraphicsEngine.h"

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
  // The list's own draw, once, outside the frames timed: warm, it must allocate nothing.
  qel::GraphicsEngine& engine = *window.thread->GetGraphicsEngine();
  list->Draw(engine, true);
  const int64_t before_draw = qel::bench::CountedAllocations();
  list->Draw(engine, true);
  state.counters["list_draw_allocations"] = static_cast<double>(qel::bench::CountedAllocations() - before_draw);
  compositor->Draw(true, false);
  glFinish();

  int64_t frames = 0, drawn = 0, layout_allocations = 0, request_allocations = 0, frame_allocations = 0;
  for (auto _ : state) {
    const int64_t start = qel::bench::CountedAllocations();
    benchmark::DoNotOptimize(list->ComputeContentSize());
    const int64_t laid_out = qel::bench::CountedAllocations();
    list->RequestRedraw();
    const int64_t requested = qel::bench::CountedAllocations();
    compositor->Draw(false, false);
    glFinish();
    layout_allocations += laid_out - start;
    request_allocations += requested - laid_out;
    frame_allocations += qel::bench::CountedAllocations() - start;
    drawn += static_cast<int64_t>(list->GetDrawnItemCount());
    ++frames;
  }
  const double n = frames ? static_cast<double>(frames) : 1.0;
  // The whole frame's, and of them the list's layout pass's and the redraw request's.
  state.counters["allocations_per_frame"] = static_cast<double>(frame_allocations) / n;
  state.counters["layout_allocations_per_frame"] = static_cast<double>(layout_allocations) / n;
  state.counters["request_allocations_per_frame"] = static_cast<double>(request_allocations) / n;
  state.counters["rows_per_frame"] = static_cast<double>(drawn) / n;
  if (frames && drawn == 0) state.SkipWithError("the list drew no rows");
}

void BM_ItemList10000RowsFrame(benchmark::State& state) { RunFrames(state, GetWindow().many, GetWindow().few); }
void BM_ItemList10RowsFrame(benchmark::State& state) { RunFrames(state, GetWindow().few, GetWindow().many); }

// The list's part of a frame alone: its layout pass and its draw into the window's target, and the wait for
// the GPU, without the compositor's fixed cost around them.
void RunLayoutAndDraw(benchmark::State& state, qel::UIItemListView* list, qel::UIItemListView* other) {
  Window& window = GetWindow();
  if (!window.thread) {
    state.SkipWithError("no window thread");
    return;
  }
  window.Use(list, other);
  qel::GraphicsEngine& engine = *window.thread->GetGraphicsEngine();
  for (auto _ : state) {
    benchmark::DoNotOptimize(list->ComputeContentSize());
    list->Draw(engine, true);
    glFinish();
  }
  state.counters["rows_per_frame"] = static_cast<double>(list->GetDrawnItemCount());
}

void BM_ItemList10000RowsLayoutAndDraw(benchmark::State& state) {
  RunLayoutAndDraw(state, GetWindow().many, GetWindow().few);
}
void BM_ItemList10RowsLayoutAndDraw(benchmark::State& state) {
  RunLayoutAndDraw(state, GetWindow().few, GetWindow().many);
}

}  // namespace

BENCHMARK(BM_ItemList10000RowsFrame);
BENCHMARK(BM_ItemList10RowsFrame);
BENCHMARK(BM_ItemList10000RowsLayoutAndDraw);
BENCHMARK(BM_ItemList10RowsLayoutAndDraw);

DRAV_BENCHMARK_MAIN({"BM_ItemList10000RowsFrame", "BM_ItemList10RowsFrame", 1.2},
                    {"BM_ItemList10000RowsLayoutAndDraw", "BM_ItemList10RowsLayoutAndDraw", 1.2})
