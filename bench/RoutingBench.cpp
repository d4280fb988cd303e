// Routing a mouse move through the window compositor in a window of 1,000 views nested five deep and 20
// visible floating frames that the pointer misses, next to a bare FindInputAreaAt over the same view tree
// (the baseline). The pointer moves back and forth inside the deepest view, so the area under it stays the
// same, as in the steady state of a drag over one control. Goal: at most 2x the bare hit test, with no heap
// allocation per routed move.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/AllocationCounter.h"
#include "common/BenchMain.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Areas/View.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Display/GraphicsDisplay.h"

namespace {

using qel::Area;
using qel::Layout;
using qel::ObjectRef;
using qel::Point;

class PlainView : public qel::View {
 public:
  void Draw(qel::GraphicsEngine&, bool) override {}
};

constexpr int kViews = 1000;
constexpr int kFrames = 20;
constexpr int32_t kWindowWidth = 4096;
constexpr int32_t kWindowHeight = 400;
constexpr int32_t kTreeHeight = 64;

struct Window {
  Window() {
    qel::InitializeToolkit();
    thread = qel::MakeMainWindowThread("routing bench", kWindowWidth, kWindowHeight, 0, nullptr, false, nullptr,
                                       nullptr, qel::kGraphicsApiOpenGL);
    if (!thread) return;
    auto* main = new Layout;
    thread->SetLayout(main);
    // Level by level, each view's layout takes up to four views side by side, until there are 1,000.
    std::vector<Layout*> level = {main};
    int made = 0;
    while (made < kViews && !level.empty()) {
      std::vector<Layout*> next;
      for (Layout* parent : level) {
        const int32_t width = (parent == main ? kWindowWidth : parent->GetWidth()) / 4;
        for (int i = 0; i < 4 && made < kViews; ++i, ++made) {
          auto* view = new PlainView;
          parent->AddChild(static_cast<size_t>(-1), view, 1, 0, 0, 100.0f);
          view->SetGeometry(i * width, 0, width, kTreeHeight);
          auto* layout = new Layout;
          view->SetLayout(layout);
          layout->SetGeometry(0, 0, width, kTreeHeight);
          next.push_back(layout);
          deepest = view;
        }
      }
      level = std::move(next);
    }
    // Below the tree, where the pointer never goes.
    for (int i = 0; i < kFrames; ++i) {
      frames.push_back(ObjectRef<qel::Frame>::Adopt(new qel::Frame("bench")));
      frames.back()->SetGeometry(i * 80, 200, 60, 60);
      frames.back()->Show();
    }
    const qel::Geometry g = deepest->GetAbsoluteGeometry();
    point = {g.x + g.width / 2, g.y + g.height / 2};
    std::memset(&event, 0, sizeof event);
    event.type = qel::QEL_MOUSE_MOVE;
  }

  qel::WindowThread* thread = nullptr;
  std::vector<ObjectRef<qel::Frame>> frames;
  PlainView* deepest = nullptr;
  Point point;
  qel::Event event;
};

Window& GetWindow() {
  static Window* window = new Window;
  return *window;
}

void BM_RouteMouseMove(benchmark::State& state) {
  Window& window = GetWindow();
  if (!window.thread) {
    state.SkipWithError("no window thread");
    return;
  }
  qel::WindowCompositor* compositor = window.thread->GetWindowCompositor();
  qel::Event& event = window.event;
  event.x = window.point.x;
  event.y = window.point.y;
  compositor->RouteEvent(event);
  if (compositor->GetMouseOverArea() != window.deepest) {
    state.SkipWithError("the move does not reach the deepest view");
    return;
  }
  const int64_t allocations = qel::bench::CountedAllocations();
  int32_t step = 0;
  for (auto _ : state) {
    event.x = window.point.x + (step ^= 1);
    compositor->RouteEvent(event);
  }
  const int64_t allocated = qel::bench::CountedAllocations() - allocations;
  state.counters["allocations"] = static_cast<double>(allocated);
  if (allocated != 0) state.SkipWithError("routing a move allocated");
  if (compositor->GetMouseOverArea() != window.deepest) state.SkipWithError("the area under the pointer changed");
}

void BM_FindInputAreaAt(benchmark::State& state) {
  Window& window = GetWindow();
  if (!window.thread) {
    state.SkipWithError("no window thread");
    return;
  }
  Area* main = window.thread->GetMainLayout();
  int32_t step = 0;
  for (auto _ : state) {
    Area* found = main->FindInputAreaAt({window.point.x + (step ^= 1), window.point.y}, qel::QEL_MOUSE_MOVE);
    benchmark::DoNotOptimize(found);
  }
}

}  // namespace

BENCHMARK(BM_RouteMouseMove);
BENCHMARK(BM_FindInputAreaAt);

DRAV_BENCHMARK_MAIN({"BM_RouteMouseMove", "BM_FindInputAreaAt", 2.0})
