#pragma once
// The main of every benchmark program. Subjects and their baselines run interleaved in random order
// over several repetitions, so that a machine that slows down or speeds up between two blocks of runs
// cannot pass for a difference between them; each declared pair is then reported as the ratio of the
// subject's real time to its baseline's, at the minimum and at the median of the repetitions, with
// the repetitions and iterations behind both. Flags given on the command line win over these
// defaults. The console shows the aggregates of repeated runs; --benchmark_out keeps every run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qel::bench {

// Every run whose name is `subject` followed by nothing or by "/..." is compared with the run named
// `baseline` followed by the same rest (arguments, thread count, time kind). `goal`, when above 0,
// is the largest ratio the subject may take.
struct Ratio {
  std::string subject;
  std::string baseline;
  double goal = 0;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
        Series& series = series_[run.benchmark_name()];
        series.seconds.push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
        series.iterations += run.iterations;
      }
      if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1 || run.error_occurred) shown.push_back(run);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  // One line per pair measured on both sides (a filter may leave out either), each beginning "ratio ".
  void PrintRatios(const std::vector<Ratio>& ratios) const {
    for (const Ratio& ratio : ratios) {
      for (const auto& [name, subject] : series_) {
        if (name.compare(0, ratio.subject.size(), ratio.subject) != 0) continue;
        const std::string rest = name.substr(ratio.subject.size());
        if (!rest.empty() && rest[0] != '/') continue;
        const auto baseline = series_.find(ratio.baseline + rest);
        if (baseline != series_.end()) PrintRatio(name, subject, baseline->first, baseline->second, ratio.goal);
      }
    }
    std::fflush(stdout);
  }

 private:
  struct Series {
    std::vector<double> seconds;  // per iteration, one entry per repetition
    int64_t iterations = 0;
  };

  static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  static void PrintRatio(const std::string& subject_name, const Series& subject, const std::string& baseline_name,
                         const Series& baseline, double goal) {
    const double least = *std::min_element(subject.seconds.begin(), subject.seconds.end()) /
                         *std::min_element(baseline.seconds.begin(), baseline.seconds.end());
    const double median = Median(subject.seconds) / Median(baseline.seconds);
    std::printf("ratio %s : %s  min %.3f  median %.3f  (%zu repetitions, %lld iterations : %zu repetitions, %lld iterations)",
                subject_name.c_str(), baseline_name.c_str(), least, median, subject.seconds.size(),
                static_cast<long long>(subject.iterations), baseline.seconds.size(),
                static_cast<long long>(baseline.iterations));
    if (goal > 0) std::printf("  goal <= %.2f %s", goal, median <= goal ? "met" : "missed");
    std::printf("\n");
  }

  std::map<std::string, Series> series_;
};

inline int Main(int argc, char** argv, const std::vector<Ratio>& ratios) {
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string repetitions = "--benchmark_repetitions=5";
  std::vector<char*> args = {argv[0], interleave.data(), repetitions.data()};
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(ratios);
  benchmark::Shutdown();
  return 0;
}

}  // namespace qel::bench

// Replaces BENCHMARK_MAIN(): DRAV_BENCHMARK_MAIN({"BM_Load", "BM_PlainRead", 1.1}, ...).
#define DRAV_BENCHMARK_MAIN(...)                                   \
  int main(int argc, char** argv) {                                \
    return ::qel::bench::Main(argc, argv, {__VA_ARGS__});         \
  }
