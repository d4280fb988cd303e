// Opening files through the controller: from LoadFiles until the last file's item is current, with the
// decoding on the load's workers and the items made on the window thread, against decoding the same files
// with LoadBitmapFromFile in a loop on one thread. Two sets: 200 small PNGs (goal: at most 2 ms more per
// file, median) and eight 4096² BC7 DDS files with their mip chains (goal: 1.1×).
// The large files' time is then split, each part alone: reading with the bitmaps kept (as items keep
// them), on the calling thread, on a new thread, and on as many threads as a load has decoders; item
// creation from bitmaps read beforehand; the device textures that the canvas's first draw of each item
// makes (through the engine, and level by level through a device texture's lock); and, as the driver's
// floor, a bare glCompressedTextureSubImage2D of the same blocks.
// The per-level counters are milliseconds per file.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/ImageSurface.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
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

// Timed from LoadFiles until the last file's item is current (its image_changed); the load's worker then
// ends untimed before the items are closed for the next round.
void LoadThroughController(benchmark::State& state, const std::vector<std::string>& paths) {
  Viewer& viewer = GetViewer();
  if (!viewer.controller) {
    state.SkipWithError("no window thread");
    return;
  }
  std::mutex shown_mutex;
  std::condition_variable shown_changed;
  size_t shown = 0;
  sigc::connection watch;
  viewer.harness->Call([&] {
    watch = viewer.controller->image_changed.connect([&](ImageItemInfo) {
      {
        std::lock_guard lock(shown_mutex);
        ++shown;
      }
      shown_changed.notify_all();
    });
  });
  for (auto _ : state) {
    viewer.harness->Call([&] { viewer.controller->LoadFiles(paths); });
    {
      std::unique_lock lock(shown_mutex);
      shown_changed.wait_for(lock, std::chrono::minutes(10), [&] { return shown >= paths.size(); });
    }
    state.PauseTiming();
    qel::test::WaitFor([&] {
      bool loading = true;
      viewer.harness->Call([&] { loading = viewer.controller->IsLoadingFiles(); });
      return !loading;
    }, 600000);
    size_t count = 0;
    viewer.harness->Call([&] {
      count = viewer.controller->GetItemCount();
      viewer.controller->CloseAllImages();
    });
    if (count != paths.size()) state.SkipWithError("a file did not load");
    {
      std::lock_guard lock(shown_mutex);
      shown = 0;
    }
    state.ResumeTiming();
  }
  viewer.harness->Call([&] { watch.disconnect(); });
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

// ---- The large files' time, part by part ----

std::vector<std::unique_ptr<qel::ImageInterface>> ReadAll(const std::vector<std::string>& paths) {
  std::vector<std::unique_ptr<qel::ImageInterface>> bitmaps;
  for (const std::string& path : paths) bitmaps.push_back(qel::LoadBitmapFromFile(path, ImageController::kImageLoadOption));
  return bitmaps;
}

// Reading, every bitmap kept until all are read, as the items keep them.
void BM_ReadKept_LargeBc7(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::unique_ptr<qel::ImageInterface>> bitmaps = ReadAll(GetFiles().large);
    state.PauseTiming();
    for (const auto& bitmap : bitmaps) {
      if (!bitmap) state.SkipWithError("a file did not load");
    }
    bitmaps.clear();
    state.ResumeTiming();
  }
}

// The same on a thread of its own for each round, as each load's worker is: what LoadFiles adds to this
// is its own (hand-off, item creation, the worker's start and end); what this adds to the loop is the
// first touch of memory that the bitmaps keep.
void BM_ReadKeptOnAThread_LargeBc7(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::unique_ptr<qel::ImageInterface>> bitmaps;
    std::thread reader([&] { bitmaps = ReadAll(GetFiles().large); });
    reader.join();
    state.PauseTiming();
    for (const auto& bitmap : bitmaps) {
      if (!bitmap) state.SkipWithError("a file did not load");
    }
    bitmaps.clear();
    state.ResumeTiming();
  }
}

// The same on as many threads as a load has decoders, each taking the next file: the floor of LoadFiles
// now that it decodes several files at once.
void BM_ReadKeptOnWorkers_LargeBc7(benchmark::State& state) {
  const std::vector<std::string>& paths = GetFiles().large;
  for (auto _ : state) {
    std::vector<std::unique_ptr<qel::ImageInterface>> bitmaps(paths.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> readers;
    for (size_t t = 0; t < LoadDecoderCount(paths.size()); ++t) {
      readers.emplace_back([&] {
        for (size_t i = next++; i < paths.size(); i = next++) {
          bitmaps[i] = qel::LoadBitmapFromFile(paths[i], ImageController::kImageLoadOption);
        }
      });
    }
    for (std::thread& reader : readers) reader.join();
    state.PauseTiming();
    for (const auto& bitmap : bitmaps) {
      if (!bitmap) state.SkipWithError("a file did not load");
    }
    bitmaps.clear();
    state.ResumeTiming();
  }
}

// Items made by AddLoadedImage from bitmaps read beforehand; with `upload`, only the device textures that
// the canvas's first draw of each item then makes, mip chain and all, are timed.
void MakeItems(benchmark::State& state, bool upload) {
  Viewer& viewer = GetViewer();
  if (!viewer.controller) {
    state.SkipWithError("no window thread");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<ImageLoadRequest> requests(GetFiles().large.size());
    std::vector<std::unique_ptr<qel::ImageInterface>> bitmaps = ReadAll(GetFiles().large);
    for (size_t i = 0; i < requests.size(); ++i) {
      requests[i].path = GetFiles().large[i];
      requests[i].image = std::move(bitmaps[i]);
    }
    if (!upload) state.ResumeTiming();
    viewer.harness->Call([&] {
      for (ImageLoadRequest& request : requests) viewer.controller->AddLoadedImage(request);
    });
    if (upload) {
      state.ResumeTiming();
      viewer.harness->Call([&] {
        for (const std::shared_ptr<ImageItem>& item : viewer.controller->GetItems()) {
          if (!qel::BaseTexture::GetDeviceTexture(item->GetTexture().Get())) state.SkipWithError("no device texture");
        }
        glFinish();
      });
    }
    state.PauseTiming();
    size_t count = 0;
    viewer.harness->Call([&] {
      count = viewer.controller->GetItemCount();
      viewer.controller->CloseAllImages();
    });
    if (count != requests.size()) state.SkipWithError("an item was not made");
    state.ResumeTiming();
  }
}

void BM_MakeItems_LargeBc7(benchmark::State& state) { MakeItems(state, false); }
void BM_DeviceTextures_LargeBc7(benchmark::State& state) { MakeItems(state, true); }

// Milliseconds per file of each mip level, as counters: the first three alone, the rest together.
struct LevelTimes {
  double ms[4] = {};
  void Add(int32_t level, double ms_spent) { ms[std::min(level, 3)] += ms_spent; }
  void Report(benchmark::State& state, size_t files) const {
    const double per_file = static_cast<double>(state.iterations()) * static_cast<double>(files);
    const char* names[4] = {"level0_ms", "level1_ms", "level2_ms", "levels3up_ms"};
    for (int i = 0; i < 4; ++i) state.counters[names[i]] = per_file > 0 ? ms[i] / per_file : 0.0;
  }
};

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Uploads each file's levels into a texture of the same storage, one level at a time with the driver
// finished after each (the texture's creation, where the driver clears its storage, is not in the
// per-level times); `bare` calls glCompressedTextureSubImage2D on the bitmap's own blocks, otherwise
// the device texture's lock lends a buffer that the blocks are copied into and its unlock uploads.
void UploadLevels(benchmark::State& state, bool bare) {
  Viewer& viewer = GetViewer();
  if (!viewer.controller) {
    state.SkipWithError("no window thread");
    return;
  }
  const std::vector<std::unique_ptr<qel::ImageInterface>> bitmaps = ReadAll(GetFiles().large);
  LevelTimes times;
  for (auto _ : state) {
    viewer.harness->Call([&] {
      qel::GpuDevice* device = qel::GetThreadGraphicsDisplay()->GetGpuDevice();
      // Every texture is kept until all are made, as the items keep theirs.
      std::vector<qel::ObjectRef<qel::IOpenGLTexture2D>> kept;
      for (const auto& bitmap : bitmaps) {
        const qel::PixelFormatId format = bitmap->GetFormat();
        const int32_t levels = bitmap->GetNumMipmap();
        auto texture = device->CreateTexture2D(bitmap->GetWidth(), bitmap->GetHeight(), levels, format, 0, __FILE__, __LINE__);
        for (int32_t level = 0; level < levels; ++level) {
          const qel::ImageSurface& surface = bitmap->GetSurface(0, level);
          const int64_t size = int64_t{surface.GetPitch()} * surface.GetBlockRowCount();
          const auto start = std::chrono::steady_clock::now();
          if (bare) {
            glCompressedTextureSubImage2D(texture->GetOpenGLID(), level, 0, 0, surface.GetWidth(), surface.GetHeight(),
                                          texture->GetGLInternalFormat(), static_cast<GLsizei>(size), surface.GetData());
          } else {
            qel::LockedRect locked;
            if (texture->LockRect(level, &locked, nullptr) == qel::kLockOk) {
              std::memcpy(locked.bits, surface.GetData(), static_cast<size_t>(size));
              texture->UnlockRect(level);
            }
          }
          glFinish();
          times.Add(level, MsSince(start));
        }
        kept.push_back(std::move(texture));
      }
    });
  }
  times.Report(state, bitmaps.size());
}

void BM_LockUploadLevels_LargeBc7(benchmark::State& state) { UploadLevels(state, false); }
void BM_BareUploadLevels_LargeBc7(benchmark::State& state) { UploadLevels(state, true); }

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
BENCHMARK(dravolith::BM_ReadKept_LargeBc7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(dravolith::BM_ReadKeptOnAThread_LargeBc7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(dravolith::BM_ReadKeptOnWorkers_LargeBc7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(dravolith::BM_MakeItems_LargeBc7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(dravolith::BM_DeviceTextures_LargeBc7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(dravolith::BM_LockUploadLevels_LargeBc7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(dravolith::BM_BareUploadLevels_LargeBc7)->Unit(benchmark::kMillisecond)->UseRealTime();

// The small files' goal is absolute (2 ms per file), so their ratio is shown without one. The names are
// the registered ones, namespace and all.
DRAV_BENCHMARK_MAIN({"dravolith::BM_LoadFiles_SmallPng", "dravolith::BM_LoadBitmapLoop_SmallPng", 0},
                    {"dravolith::BM_LoadFiles_LargeBc7", "dravolith::BM_LoadBitmapLoop_LargeBc7", 1.1},
                    {"dravolith::BM_LoadFiles_LargeBc7", "dravolith::BM_ReadKeptOnAThread_LargeBc7", 0},
                    {"dravolith::BM_LoadFiles_LargeBc7", "dravolith::BM_ReadKeptOnWorkers_LargeBc7", 0},
                    {"dravolith::BM_LockUploadLevels_LargeBc7", "dravolith::BM_BareUploadLevels_LargeBc7", 0})
