// Placing an expanded tree of 10,000 list rows (100 top-level rows of 99 children each): one
// ListLayout::ComputeContentSize pass over rows already placed (told to place them again, as a change to the
// tree would), next to the baseline, a plain loop that sets
// the same geometries on the same rows in tree order. Goal: at most 3x the plain loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/BenchMain.h"
#include "Qel/Lists/ListEntry.h"
#include "Qel/Lists/ListLayout.h"

namespace {

using qel::ListEntry;
using qel::ListLayout;
using qel::ObjectRef;

constexpr int kTopLevel = 100;
constexpr int kChildren = 99;
constexpr int32_t kWidth = 400;

struct RowTree {
  RowTree() {
    layout = ObjectRef<ListLayout>::Adopt(new ListLayout());
    layout->SetGeometry(0, 0, kWidth, 600);
    for (int i = 0; i < kTopLevel; ++i) {
      auto* top = new ListEntry(true);
      for (int j = 0; j < kChildren; ++j) top->AppendChild(new ListEntry(true));
      layout->AddEntry(top);
    }
    layout->ComputeContentSize();
    for (qel::ListNode* node = layout->GetRootEntry()->GetFirstChild(); node;
         node = node->NextInSubtree(layout->GetRootEntry())) {
      rows.push_back(ListEntry::FromNode(node));
    }
  }
  ObjectRef<ListLayout> layout;
  std::vector<ListEntry*> rows;
};

void BM_ListLayoutPlacement(benchmark::State& state) {
  RowTree tree;
  if (tree.rows.size() != kTopLevel * (kChildren + 1) || tree.rows.back()->GetY() != 25 * 9999) {
    state.SkipWithError("the tree did not place");
    return;
  }
  for (auto _ : state) {
    tree.layout->InvalidatePlacement();
    benchmark::DoNotOptimize(tree.layout->ComputeContentSize());
  }
}

void BM_PlainRowGeometryLoop(benchmark::State& state) {
  RowTree tree;
  for (auto _ : state) {
    int32_t y = 0;
    for (ListEntry* row : tree.rows) {
      row->SetGeometry(0, y, kWidth, 25);
      y += 25;
    }
    benchmark::DoNotOptimize(y);
  }
}

}  // namespace

BENCHMARK(BM_ListLayoutPlacement);
BENCHMARK(BM_PlainRowGeometryLoop);

DRAV_BENCHMARK_MAIN({"BM_ListLayoutPlacement", "BM_PlainRowGeometryLoop", 3.0})
