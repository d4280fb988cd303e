// Finding the area under the pointer: FindInputAreaAt through 1,000 views nested five deep (each view's
// layout holds the views below it side by side), next to a plain scan of the same 1,000 absolute
// rectangles for the last one that holds the point (the baseline). Goal: at most 3x the scan, with no heap
// allocation during the hit test.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/AllocationCounter.h"
#include "common/BenchMain.h"
#include "Qel/Areas/View.h"
#include "Qel/Layouts/Layout.h"
#include "QelGraphics/Display/Event.h"

namespace {

using qel::Area;
using qel::Geometry;
using qel::Layout;
using qel::ObjectRef;
using qel::Point;

class PlainView : public qel::View {
 public:
  void Draw(qel::GraphicsEngine&, bool) override {}
};

constexpr int kViews = 1000;
constexpr int kDepth = 5;
constexpr int kBranching = 4;
constexpr int32_t kWidth = 4096;
constexpr int32_t kHeight = 64;

struct Scene {
  Scene() {
    root = ObjectRef<Layout>::Adopt(new Layout);
    root->SetGeometry(0, 0, kWidth, kHeight);
    // Breadth first: every view of a level gets up to four views in its layout, until there are 1,000.
    std::vector<Layout*> parents = {root.Get()};
    std::vector<int32_t> widths = {kWidth};
    for (int level = 0; level < kDepth && static_cast<int>(views.size()) < kViews; ++level) {
      std::vector<Layout*> next;
      std::vector<int32_t> next_widths;
      for (size_t p = 0; p < parents.size() && static_cast<int>(views.size()) < kViews; ++p) {
        const int32_t width = widths[p] / kBranching;
        for (int i = 0; i < kBranching && static_cast<int>(views.size()) < kViews; ++i) {
          auto* view = new PlainView;
          parents[p]->AddChild(static_cast<size_t>(-1), view, 1, 0, 0, 100.0f);
          view->SetGeometry(i * width, 0, width, kHeight);
          auto* layout = new Layout;
          view->SetLayout(layout);
          layout->SetGeometry(0, 0, width, kHeight);
          views.push_back(view);
          next.push_back(layout);
          next_widths.push_back(width);
        }
      }
      parents = std::move(next);
      widths = std::move(next_widths);
    }
    for (const PlainView* view : views) rects.push_back(view->GetAbsoluteGeometry());
    const Geometry& last = rects.back();
    point = {last.x + last.width / 2, last.y + last.height / 2};
  }

  ObjectRef<Layout> root;
  std::vector<PlainView*> views;
  std::vector<Geometry> rects;
  Point point;
};

Scene& GetScene() {
  static Scene* scene = new Scene;
  return *scene;
}

void BM_FindInputAreaAt(benchmark::State& state) {
  Scene& scene = GetScene();
  if (scene.root->FindInputAreaAt(scene.point, qel::QEL_MOUSE_MOVE) != scene.views.back()) {
    state.SkipWithError("the hit test does not find the deepest view");
    return;
  }
  const int64_t allocations = qel::bench::CountedAllocations();
  for (auto _ : state) {
    Area* found = scene.root->FindInputAreaAt(scene.point, qel::QEL_MOUSE_MOVE);
    benchmark::DoNotOptimize(found);
  }
  const int64_t allocated = qel::bench::CountedAllocations() - allocations;
  state.counters["allocations"] = static_cast<double>(allocated);
  if (allocated != 0) state.SkipWithError("the hit test allocated");
}

void BM_ScanRectangles(benchmark::State& state) {
  Scene& scene = GetScene();
  const std::vector<Geometry>& rects = scene.rects;
  for (auto _ : state) {
    const Point p = scene.point;
    int found = -1;
    for (size_t i = 0; i < rects.size(); ++i) {
      const Geometry& r = rects[i];
      if (p.x >= r.x && p.y >= r.y && int64_t{p.x} < int64_t{r.x} + r.width && int64_t{p.y} < int64_t{r.y} + r.height) {
        found = static_cast<int>(i);
      }
    }
    benchmark::DoNotOptimize(found);
  }
}

}  // namespace

BENCHMARK(BM_FindInputAreaAt);
BENCHMARK(BM_ScanRectangles);

DRAV_BENCHMARK_MAIN({"BM_FindInputAreaAt", "BM_ScanRectangles", 3.0})
