// The whole load chain on a 64 x 64 PNG, the last row of the chain, against the PNG codec called
// directly on the same file (reading it and decoding it), and against the system codecs reader
// alone. Every earlier reader takes its first look at the bytes the chain read once. Subject and
// baselines run interleaved in random order over several repetitions; at the end the ratios of
// the chain to each baseline are printed from the fastest and from the median repetitions, in
// wall-clock time and in processor time (which a busy machine disturbs less).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "QelGraphics/ImageIO/ImageLoader.h"
#include "QelGraphics/ImageIO/WicReader.h"
#include "QelPlatform/ImageCodec.h"
#include "support/CodecSamples.h"

namespace {

constexpr char kChain[] = "LoadChain64x64Png/Chain";
constexpr char kCodec[] = "LoadChain64x64Png/PngCodecDirect";
constexpr char kReader[] = "LoadChain64x64Png/SystemCodecsReaderAlone";

class PngFile {
 public:
  PngFile() : path_((std::filesystem::temp_directory_path() / "drav-load-chain-bench.png").string()) {
    qel::test::PngOptions options = qel::test::PngOf(6, 8);  // RGBA, 8 bits a sample
    options.width = options.height = 64;
    const std::vector<uint8_t> bytes = qel::test::EncodePng(options);
    FILE* file = std::fopen(path_.c_str(), "wb");
    if (file) {
      std::fwrite(bytes.data(), 1, bytes.size(), file);
      std::fclose(file);
    }
  }
  ~PngFile() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

const PngFile& File() {
  static const PngFile file;
  return file;
}

void Chain(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<qel::ImageInterface> bitmap = qel::LoadBitmapFromFile(File().Path(), 0);
    if (!bitmap || bitmap->GetWidth() != 64) state.SkipWithError("the chain did not load the PNG");
    benchmark::DoNotOptimize(bitmap);
  }
}

void CodecDirect(benchmark::State& state) {
  for (auto _ : state) {
    qel::platform::DecodedImage frame;
    if (qel::platform::DecodeImageFile(File().Path().c_str(), &frame) != qel::platform::DecodeStatus::kOk)
      state.SkipWithError("the codec did not decode the PNG");
    benchmark::DoNotOptimize(frame.pixels);
  }
}

void ReaderAlone(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<qel::Image2D> bitmap = qel::LoadWICBitmapFromFile(File().Path());
    if (!bitmap) state.SkipWithError("the reader did not load the PNG");
    benchmark::DoNotOptimize(bitmap);
  }
}

// Passes everything on to the console and keeps each repetition's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        Times& times = times_[run.run_name.function_name];
        times.real.push_back(run.GetAdjustedRealTime());
        times.cpu.push_back(run.GetAdjustedCPUTime());
      }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    const auto chain = times_.find(kChain);
    if (chain == times_.end()) return;
    for (const char* baseline : {kCodec, kReader}) {
      const auto other = times_.find(baseline);
      if (other == times_.end()) continue;
      const Times& a = chain->second;
      const Times& b = other->second;
      std::printf("chain / %s: real time min %.3f, median %.3f; processor time min %.3f, median %.3f\n", baseline,
                  Min(a.real) / Min(b.real), Median(a.real) / Median(b.real), Min(a.cpu) / Min(b.cpu),
                  Median(a.cpu) / Median(b.cpu));
    }
  }

 private:
  static double Min(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }
  static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  struct Times {
    std::vector<double> real, cpu;
  };
  std::map<std::string, Times> times_;
};

}  // namespace

BENCHMARK(Chain)->Name(kChain)->Repetitions(15)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(CodecDirect)->Name(kCodec)->Repetitions(15)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ReaderAlone)->Name(kReader)->Repetitions(15)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
  // Subject and baselines interleaved, so that a slow stretch of the machine falls on all of them.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
