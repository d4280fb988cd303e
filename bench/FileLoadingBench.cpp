// Opening files through the controller: from LoadFiles until no load runs (the last file's item current),
// with the decoding on the loading worker and the items made on the window thread, against decoding the
// same files with LoadBitmapFromFile in a loop on one thread. Two sets: 200 small PNGs (goal: at most
// 2 ms more per file, median) and eight 4096² BC7 DDS files with their mip chains (goal: 1.1×).
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Documents/ImageController.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/ImageIO/ImageLoader.h"
#include "common/BenchImages.h"
#include "common/BenchMain.h"
#include "support/DdsWriter.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"
#include "support/WindowThreadHarness.h"

namespace dravolith {
namespace {

constexpr int32_t kLargeSide = 4096;
constexpr int kSmallFiles = 200;
constexpr int kLargeFiles = 8;

std::vector<uint8_t> Bc7Dds() {
  qel::test::DdsDescription description = qel::test::DdsDX10Format(static_cast<uint32_t>(qel::BC7_UNORM));
  description.width = description.height = kLargeSide;
  description.mips = 13;
  description.flags |= 0x20000;
  int64_t bytes = 0;
  for (int level = 0; level < 13; ++level) {
    const int64_t blocks = (std::max(kLargeSide >> level, 1) + 3) / 4;
    bytes += blocks * blocks * 16;
  }
  std::vector<uint8_t> data(static_cast<size_t>(bytes));
  std::mt19937 random(11);
  for (size_t i = 0; i + 4 <= data.size(); i += 4) {
    const uint32_t value = random();
    std::memcpy(data.data() + i, &value, 4);
  }
  // Every block names a mode, as an encoder's output does.
  for (size_t i = 0; i < data.size(); i += 16) data[i] |= 0x40;
  return qel::test::MakeDds(description, data);
}

struct Files {
  qel::test::ScratchDir dir;
  std::vector<std::string> small;
  std::vector<std::string> large;
};

Files& GetFiles() {
  static Files* files = [] {
    auto* f = new Files;
    const std::vector<uint8_t> png = qel::bench::PhotoPng(64, 64);
    for (int i = 0; i < kSmallFiles; ++i) f->small.push_back(f->dir.WriteFile("s" + std::to_string(i) + ".png", png));
    const std::vector<uint8_t> dds = Bc7Dds();
    for (int i = 0; i < kLargeFiles; ++i) f->large.push_back(f->dir.WriteFile("l" + std::to_string(i) + ".dds", dds));
    return f;
  }();
  return *files;
}

// One window thread with its controller for the whole program.
struct Viewer {
  // The settings store lives in a scratch folder, not in the user's.
  qel::test::ScratchDir settings_dir;
  qel::test::ScopedEnv settings{"XDG_DATA_HOME", settings_dir.Root().c_str()};
  std::unique_ptr<qel::test::WindowThreadHarness> harness;
  std::unique_ptr<ImageController> controller;
};

Viewer& GetViewer() {
  static Viewer* viewer = [] {
    auto* v = new Viewer;
    v->harness = std::make_unique<qel::test::WindowThreadHarness>(qel::test::WindowThreadHarness::Options{});
    if (v->harness->ok()) v->harness->Call([v] { v->controller = std::make_unique<ImageController>(); });
    return v;
  }();
  return *viewer;
}

void LoadThroughController(benchmark::State& state, const std::vector<std::string>& paths) {
  Viewer& viewer = GetViewer();
  if (!viewer.controller) {
    state.SkipWithError("no window thread");
    return;
  }
  for (auto _ : state) {
    viewer.harness->Call([&] { viewer.controller->LoadFiles(paths); });
    qel::test::WaitFor([&] {
      bool loading = true;
      viewer.harness->Call([&] { loading = viewer.controller->IsLoadingFiles(); });
      return !loading;
    }, 600000);
    state.PauseTiming();
    size_t count = 0;
    viewer.harness->Call([&] {
      count = viewer.controller->GetItemCount();
      viewer.controller->CloseAllImages();
    });
    if (count != paths.size()) state.SkipWithError("a file did not load");
    state.ResumeTiming();
  }
}

void LoadInALoop(benchmark::State& state, const std::vector<std::string>& paths) {
  for (auto _ : state) {
    for (const std::string& path : paths) {
      std::unique_ptr<qel::ImageInterface> image = qel::LoadBitmapFromFile(path, ImageController::kImageLoadOption);
      if (!image) state.SkipWithError("a file did not load");
      benchmark::DoNotOptimize(image.get());
    }
  }
}

void BM_LoadFiles_SmallPng(benchmark::State& state) { LoadThroughController(state, GetFiles().small); }
void BM_LoadBitmapLoop_SmallPng(benchmark::State& state) { LoadInALoop(state, GetFiles().small); }
void BM_LoadFiles_LargeBc7(benchmark::State& state) { LoadThroughController(state, GetFiles().large); }
void BM_LoadBitmapLoop_LargeBc7(benchmark::State& state) { LoadInALoop(state, GetFiles().large); }

}  // namespace
}  // namespace dravolith

BENCHMARK(dravolith::BM_LoadFiles_SmallPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(dravolith::BM_LoadBitmapLoop_SmallPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(dravolith::BM_LoadFiles_LargeBc7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(dravolith::BM_LoadBitmapLoop_LargeBc7)->Unit(benchmark::kMillisecond)->UseRealTime();

// The small files' goal is absolute (2 ms per file), so their ratio is shown without one.
DRAV_BENCHMARK_MAIN({"BM_LoadFiles_SmallPng", "BM_LoadBitmapLoop_SmallPng", 0},
                    {"BM_LoadFiles_LargeBc7", "BM_LoadBitmapLoop_LargeBc7", 1.1})
