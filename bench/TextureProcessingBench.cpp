// Texture processing on a 4096² RGBA8 image: the full mip chain with BOX and with CUBIC against
// ImageMagick halving the same image level by level with the same filter (Box, Catrom), and the
// conversion to R10G10B10A2_UNORM and to R16G16B16A16_FLOAT against memcpy of the same bytes.
// The chain's error against a double-precision reference is reported as rms_lsb.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/BenchMain.h"
#include "common/FreshPages.h"
#include "support/ChildProcess.h"
#include "TextureKit/TextureProcessing.h"

namespace {

constexpr uint64_t kSize = 4096;

const texkit::ScratchImage& Source() {
  static const texkit::ScratchImage image = [] {
    texkit::ScratchImage s;
    (void)s.Initialize2D(texkit::DxgiFormat::R8G8B8A8_UNORM, kSize, kSize, 1, 1);
    // Smooth content with some noise, so neither filter sees a flat image.
    std::mt19937 rng(3);
    uint8_t* p = s.GetPixels();
    for (uint64_t y = 0; y < kSize; ++y)
      for (uint64_t x = 0; x < kSize; ++x)
        for (int c = 0; c < 4; ++c)
          *p++ = static_cast<uint8_t>(std::clamp<int>(int(128 + 100 * std::sin((x * (c + 1) + y * 3) * 0.01)) + int(rng() % 9) - 4, 0, 255));
    return s;
  }();
  return image;
}

uint32_t FilterOf(int64_t which) { return which == 0 ? texkit::kFilterBox : texkit::kFilterCubic; }

// The chain of level 1 onward in double precision, each level from the previous one, by the same
// filter definitions (box: the 2 x 2 average; cubic: Catmull-Rom, clamped edges).
double ChainRmsLsb(const texkit::ScratchImage& chain, uint32_t filter) {
  std::vector<double> level(Source().GetPixels(), Source().GetPixels() + Source().GetPixelsSize());
  uint64_t n = kSize;
  double sum = 0;
  uint64_t count = 0;
  auto weights = [&](int j, double u) {
    const double x = std::fabs(u - j);
    return x < 1 ? 1.5 * x * x * x - 2.5 * x * x + 1 : x < 2 ? -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2 : 0;
  };
  for (uint64_t l = 1; l < chain.GetDescription().mip_levels; ++l) {
    const uint64_t m = n / 2;
    std::vector<double> across(m * n * 4), next(m * m * 4);
    auto tap = [&](uint64_t i, int j) { return std::clamp<int64_t>(int64_t(2 * i) + j, 0, int64_t(n) - 1); };
    for (uint64_t y = 0; y < n; ++y)
      for (uint64_t x = 0; x < m; ++x)
        for (int c = 0; c < 4; ++c) {
          double v = 0;
          if (filter == texkit::kFilterBox) v = (level[(y * n + 2 * x) * 4 + c] + level[(y * n + 2 * x + 1) * 4 + c]) / 2;
          else
            for (int j = -1; j <= 2; ++j) v += weights(j, 0.5) * level[(y * n + tap(x, j)) * 4 + c];
          across[(y * m + x) * 4 + c] = v;
        }
    for (uint64_t y = 0; y < m; ++y)
      for (uint64_t x = 0; x < m; ++x)
        for (int c = 0; c < 4; ++c) {
          double v = 0;
          if (filter == texkit::kFilterBox) v = (across[(2 * y * m + x) * 4 + c] + across[((2 * y + 1) * m + x) * 4 + c]) / 2;
          else
            for (int j = -1; j <= 2; ++j) v += weights(j, 0.5) * across[(tap(y, j) * m + x) * 4 + c];
          next[(y * m + x) * 4 + c] = v;
        }
    const texkit::Surface* s = chain.GetImage(l, 0, 0);
    for (uint64_t i = 0; i < m * m * 4; ++i) {
      const double d = s->pixels[i] - std::clamp(next[i], 0.0, 255.0);
      sum += d * d;
      ++count;
    }
    level.swap(next);
    n = m;
  }
  return std::sqrt(sum / double(count));
}

void BM_MipChain(benchmark::State& state) {
  const uint32_t filter = FilterOf(state.range(0));
  (void)Source();  // made once, outside the timing
  texkit::ScratchImage chain;
  // Separate alpha: ImageMagick filters the four channels alike, and so does the reference.
  for (auto _ : state) {
    if (!texkit::GenerateMipMaps(Source(), filter | texkit::kFilterSeparateAlpha, 0, &chain).IsOk())
      state.SkipWithError("GenerateMipMaps failed");
    benchmark::DoNotOptimize(chain.GetPixels());
  }
  state.counters["rms_lsb"] = ChainRmsLsb(chain, filter);
}

std::string MagickPath() {
  for (const char* p : {"/usr/bin/convert", "/usr/local/bin/convert"})
    if (std::filesystem::exists(p)) return p;
  return {};
}

// ImageMagick: each level from the previous one's file, as the raw RGBA bytes it writes.
void BM_MipChainImageMagick(benchmark::State& state) {
  const std::string convert = MagickPath();
  if (convert.empty()) {
    state.SkipWithError("ImageMagick is not installed");
    return;
  }
  (void)Source();
  std::string dir = (std::filesystem::temp_directory_path() / "drav-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) return;
  std::ofstream(dir + "/0.rgba", std::ios::binary)
      .write(reinterpret_cast<const char*>(Source().GetPixels()), std::streamsize(Source().GetPixelsSize()));
  const char* filter = state.range(0) == 0 ? "Box" : "Catrom";
  for (auto _ : state) {
    for (uint64_t l = 1, n = kSize; n > 1; ++l, n /= 2) {
      const std::string size = std::to_string(n) + "x" + std::to_string(n);
      qel::test::ChildProcess child(convert, {"-size", size, "-depth", "8", "rgba:" + dir + "/" + std::to_string(l - 1) + ".rgba",
                                              "-filter", filter, "-resize", "50%", "rgba:" + dir + "/" + std::to_string(l) + ".rgba"});
      if (child.Wait() != 0) state.SkipWithError("convert failed");
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void BM_ConvertRgba8(benchmark::State& state) {
  const texkit::DxgiFormat target =
      state.range(0) == 0 ? texkit::DxgiFormat::R10G10B10A2_UNORM : texkit::DxgiFormat::R16G16B16A16_FLOAT;
  (void)Source();
  texkit::ScratchImage out;
  for (auto _ : state) {
    if (!texkit::Convert(Source(), target, texkit::kFilterDefault, 0.5f, &out).IsOk()) state.SkipWithError("Convert failed");
    benchmark::DoNotOptimize(out.GetPixels());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Source().GetPixelsSize()));
}

// The baseline: memcpy of the source's bytes into a fresh buffer of the target's size, as the
// conversion's result is a fresh image (both sides pay for the new pages).
void BM_MemcpyRgba8(benchmark::State& state) {
  (void)Source();
  const size_t size = Source().GetPixelsSize() * (state.range(0) == 0 ? 1 : 2);
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> target(new uint8_t[size]);
    std::memcpy(target.get(), Source().GetPixels(), Source().GetPixelsSize());
    if (size > Source().GetPixelsSize())
      std::memcpy(target.get() + Source().GetPixelsSize(), Source().GetPixels(), Source().GetPixelsSize());
    benchmark::DoNotOptimize(target.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Source().GetPixelsSize()));
}

// Argument 0: BOX (Box); 1: CUBIC (Catrom).
BENCHMARK(BM_MipChain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_MipChainImageMagick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
// Argument 0: R10G10B10A2_UNORM; 1: R16G16B16A16_FLOAT.
BENCHMARK(BM_ConvertRgba8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyRgba8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_MipChain", "BM_MipChainImageMagick", 1.0}, {"BM_ConvertRgba8", "BM_MemcpyRgba8", 4.0})
