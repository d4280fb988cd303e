// Laying out a tree of 10 nested vertical layouts, each holding 100 views and the next layout:
// VLayout::ComputeContentSize of the root, next to a single-pass box layout of the same constraints written
// here (the baseline), which shares each column's height by stretch factor once and recurses. Goal: at
// most 4x the box layout. The passes each layout took are reported as a counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/BenchMain.h"
#include "Qel/Areas/View.h"
#include "Qel/Layouts/LinearLayout.h"

namespace {

using qel::ObjectRef;
using qel::VLayout;

constexpr int kLevels = 10;
constexpr int kViews = 100;
constexpr int32_t kWidth = 400;
constexpr int32_t kHeight = 200000;

class PlainView : public qel::View {
 public:
  void Draw(qel::GraphicsEngine&, bool) override {}
};

// Eight children in ten keep 2 pixels, the others stretch by 1 or 2; the nested layout stretches by 90, so
// that the deepest column still has room.
int32_t StretchOf(int i) { return i % 10 == 0 ? 1 : i % 10 == 5 ? 2 : 0; }
constexpr int32_t kFixed = 2;
constexpr int32_t kNestedStretch = 90;

struct Tree {
  Tree() {
    root = ObjectRef<VLayout>::Adopt(new VLayout);
    VLayout* layout = root.Get();
    for (int level = 0; level < kLevels; ++level) {
      layouts.push_back(layout);
      for (int i = 0; i < kViews; ++i) {
        auto* view = new PlainView;
        if (StretchOf(i) == 0) view->SetFixedHeight(kFixed);
        layout->AppendView(view, StretchOf(i));
        views.push_back(view);
      }
      if (level + 1 < kLevels) {
        auto* nested = new VLayout;
        layout->AppendLayout(nested, kNestedStretch);
        layout = nested;
      }
    }
    root->SetGeometry(0, 0, kWidth, kHeight);
  }

  ObjectRef<VLayout> root;
  std::vector<VLayout*> layouts;
  std::vector<PlainView*> views;
};

// The baseline: plain records, one pass per column.
struct Box {
  int32_t stretch = 1;
  int32_t fixed = 0;  // > 0: the size along the column, not stretching
  int32_t x = 0, y = 0, width = 0, height = 0;
  std::unique_ptr<std::vector<Box>> column;  // the nested column
};

void LayOutColumn(std::vector<Box>& column, int32_t x, int32_t y, int32_t width, int32_t height) {
  int64_t free = height;
  int32_t largest = 0;
  float parts = 0;
  Box* last = nullptr;
  for (Box& box : column) {
    if (box.fixed > 0) {
      free -= box.fixed;
    } else {
      largest = std::max(largest, box.stretch);
    }
  }
  for (Box& box : column) {
    if (box.fixed > 0) continue;
    parts += static_cast<float>(box.stretch) / static_cast<float>(largest);
    last = &box;
  }
  const int64_t unit = static_cast<int64_t>(static_cast<float>(free) / parts);
  int64_t allocated = 0;
  int64_t position = y;
  for (Box& box : column) {
    int64_t size = box.fixed;
    if (box.fixed == 0) {
      size = box.stretch == largest ? unit : box.stretch * unit / largest;
      allocated += size;
      if (&box == last && free > allocated) size += free - allocated;
    }
    box.x = x;
    box.y = static_cast<int32_t>(position);
    box.width = width;
    box.height = static_cast<int32_t>(size);
    position += size;
    if (box.column) LayOutColumn(*box.column, 0, 0, box.width, box.height);
  }
}

std::vector<Box> MakeBoxes(int level) {
  std::vector<Box> column(kViews);
  for (int i = 0; i < kViews; ++i) {
    column[i].stretch = StretchOf(i);
    column[i].fixed = StretchOf(i) == 0 ? kFixed : 0;
  }
  if (level + 1 < kLevels) {
    Box nested;
    nested.stretch = kNestedStretch;
    nested.column = std::make_unique<std::vector<Box>>(MakeBoxes(level + 1));
    column.push_back(std::move(nested));
  }
  return column;
}

void BM_VLayoutComputeContentSize(benchmark::State& state) {
  Tree tree;
  std::vector<Box> boxes = MakeBoxes(0);
  tree.root->ComputeContentSize();
  LayOutColumn(boxes, 0, 0, kWidth, kHeight);
  // Both agree on the deepest column.
  const Box* deepest = &boxes.back();
  while (deepest->column && deepest->column->back().column) deepest = &deepest->column->back();
  const Box& last_box = (*deepest->column)[kViews - 1];
  const qel::View* last_view = tree.views.back();
  if (last_view->GetY() != last_box.y || last_view->GetHeight() != last_box.height) {
    state.SkipWithError("the layouts disagree");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(tree.root->ComputeContentSize());
  int64_t passes = 0;
  for (const VLayout* layout : tree.layouts) passes += layout->GetPassCount();
  state.counters["passes_per_layout"] = static_cast<double>(passes) / kLevels;
}

void BM_SinglePassBoxLayout(benchmark::State& state) {
  std::vector<Box> boxes = MakeBoxes(0);
  for (auto _ : state) {
    LayOutColumn(boxes, 0, 0, kWidth, kHeight);
    benchmark::DoNotOptimize(boxes.data());
  }
}

}  // namespace

BENCHMARK(BM_VLayoutComputeContentSize);
BENCHMARK(BM_SinglePassBoxLayout);

DRAV_BENCHMARK_MAIN({"BM_VLayoutComputeContentSize", "BM_SinglePassBoxLayout", 4.0})
