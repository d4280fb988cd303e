// The ACES look-up table built from its settings, 32^3 and 64^3 entries, on every core next to the baseline
// of the same build on one thread. Entries are independent, so the goal is a speed-up of at least 0.7 x the
// core count: the closing ratio (all cores : one thread) at most 1 / (0.7 x cores).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include "Canvas/Aces/AcesLut.h"
#include "common/BenchMain.h"

namespace {

unsigned Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

void BuildTable(benchmark::State& state, unsigned threads) {
  dravolith::aces::AcesLut lut;
  const int side = static_cast<int>(state.range(0));
  lut.Request().width = lut.Request().height = lut.Request().depth = side;
  for (auto _ : state) {
    if (!lut.BuildLut(threads)) state.SkipWithError("the table was refused");
    benchmark::DoNotOptimize(lut.Entries().data());
  }
  state.counters["entries_per_s"] =
      benchmark::Counter(static_cast<double>(side) * side * side, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["threads"] = threads;
}

void AcesLutBuildOneThread(benchmark::State& state) { BuildTable(state, 1); }
void AcesLutBuildAllCores(benchmark::State& state) { BuildTable(state, Cores()); }

// CPU time is the whole process's: all cores' CPU against one thread's shows what spreading the work
// costs, apart from how many cores a loaded machine gives.
BENCHMARK(AcesLutBuildOneThread)
    ->Arg(32)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(AcesLutBuildAllCores)
    ->Arg(32)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  const double goal = 1.0 / (0.7 * Cores());
  return qel::bench::Main(argc, argv, {{"AcesLutBuildAllCores", "AcesLutBuildOneThread", goal}});
}
