// The pixel probe per pointer move on a 4096 x 4096 RGBA8 item, with the four probe signals connected as the
// status bar connects them, next to GetTexelValues alone on the same texels (goal: within 1.5x, and no heap
// allocation beyond the texel list's: allocs_per_probe equal on both). The same item once its bitmap let go of
// its pixels to the OpenGL device, probed as a pointer moves (a few texels per move, so a tile read back
// serves the next moves) and, the worst case, with every move in a tile not read yet. The TGA export of the
// same item (dialog answered at once) next to one write() of the file's bytes (goal: within 1.3x), and the
// export of the item on the device, read back for it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Bitmap/TexelValues.h"
#include "QelGraphics/ImageIO/TgaReader.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "QelPlatform/FileDialog.h"
#include "common/AllocationCounter.h"
#include "common/BenchMain.h"
#include "support/ResourceDisplay.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"

namespace {

constexpr int32_t kSide = 4096;

struct ProbeBenchSetup {
  qel::test::ScratchDir dir;
  qel::test::ScopedEnv env{"XDG_DATA_HOME", dir.Root().c_str()};
  dravolith::ImageController controller{static_cast<dravolith::ImageCanvasInterface*>(nullptr)};
  std::shared_ptr<dravolith::ImageItem> item;
  const qel::ImageSurface* surface = nullptr;
  int64_t sink = 0;

  ProbeBenchSetup() {
    auto image = std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, kSide, kSide, 1);
    qel::ImageSurface& s = image->GetSurface(0);
    for (int32_t y = 0; y < kSide; ++y) {
      uint8_t* row = s.GetData() + static_cast<int64_t>(y) * s.GetPitch();
      for (int32_t x = 0; x < kSide * 4; ++x) row[x] = static_cast<uint8_t>(x * 7 + y * 13);
    }
    item = controller.CreateImageItem(qel::CreateTextureFromBitmapData(std::move(image), "<bench>", 0), nullptr);
    item->SetFilePath(dir.Path("bench.png"));
    controller.SetCurrentImage(item, false);
    surface = &item->GetTexture()->GetImage()->GetSurface(0, 0);
    // What the status bar's views do with the values, reduced to keeping them.
    controller.pixel_position_changed.connect([this](int x, int y) { sink += x + y; });
    controller.pixel_unorm_changed.connect(
        [this](float r, float g, float b, float a, int c, int m, int x) { sink += int64_t(r + g + b + a) + c + m + x; });
    controller.pixel_float_changed.connect(
        [this](float r, float g, float b, float a, int c, int m, int x) { sink += int64_t(r + g + b + a) + c + m + x; });
    controller.pixel_uint_changed.connect(
        [this](int r, int g, int b, int a, int c, int m, int x) { sink += r + g + b + a + c + m + x; });
  }
};

ProbeBenchSetup& Setup() {
  static ProbeBenchSetup* setup = new ProbeBenchSetup;  // kept for the process: the item is 64 MiB
  return *setup;
}

// The same image on the OpenGL device of a display of its own, made after the host item, whose bitmap
// must keep its pixels.
struct DeviceProbeSetup {
  ProbeBenchSetup& host = Setup();
  qel::test::ResourceDisplay display{"probe bench", 64, 64};
  dravolith::ImageController controller{static_cast<dravolith::ImageCanvasInterface*>(nullptr)};
  std::shared_ptr<dravolith::ImageItem> item;
  bool released = false;

  DeviceProbeSetup() {
    if (!display.ok()) return;
    auto image = std::make_unique<qel::Image2D>(*static_cast<const qel::Image2D*>(host.item->GetTexture()->GetImage()));
    item = controller.CreateImageItem(qel::CreateTextureFromBitmapData(std::move(image), "<bench>", 0), nullptr);
    item->SetFilePath(host.dir.Path("device.png"));
    controller.SetCurrentImage(item, false);
    released = !item->GetTexture()->HoldsPixels();
    int64_t& sink = host.sink;
    controller.pixel_position_changed.connect([&sink](int x, int y) { sink += x + y; });
    controller.pixel_unorm_changed.connect([&sink](float r, float g, float b, float a, int c, int m, int x) {
      sink += int64_t(r + g + b + a) + c + m + x;
    });
  }
};

DeviceProbeSetup* DeviceSetup(benchmark::State& state) {
  static DeviceProbeSetup* setup = new DeviceProbeSetup;
  if (!setup->released) {
    state.SkipWithError("no OpenGL display, or the bitmap kept its pixels (run under xvfb-run)");
    return nullptr;
  }
  return setup;
}

// A pointer moving over the image a few texels per move.
struct Glide {
  int32_t x = 0, y = 0;
  void Step() {
    x = (x + 3) % kSide;
    y = (y + 1) % kSide;
  }
};

// A pointer wandering over the image, a new texel each move.
struct Wander {
  int32_t x = 0, y = 0;
  void Step() {
    x = (x + 97) % kSide;
    y = (y + 61) % kSide;
  }
};

void ReportAllocations(benchmark::State& state, int64_t before) {
  state.counters["allocs_per_probe"] =
      static_cast<double>(qel::bench::CountedAllocations() - before) / static_cast<double>(state.iterations());
}

void BM_GetTexelValues(benchmark::State& state) {
  ProbeBenchSetup& setup = Setup();
  Wander wander;
  const int64_t before = qel::bench::CountedAllocations();
  for (auto _ : state) {
    qel::TexelValueList values = qel::GetTexelValues(*setup.surface, wander.x, wander.y);
    benchmark::DoNotOptimize(values.data());
    wander.Step();
  }
  ReportAllocations(state, before);
}

void BM_ProbePixel(benchmark::State& state) {
  ProbeBenchSetup& setup = Setup();
  Wander wander;
  const int64_t before = qel::bench::CountedAllocations();
  for (auto _ : state) {
    setup.controller.ProbePixel(wander.x, wander.y);
    wander.Step();
  }
  benchmark::DoNotOptimize(setup.sink);
  ReportAllocations(state, before);
}

template <class Path>
void ProbeOnDevice(benchmark::State& state) {
  DeviceProbeSetup* setup = DeviceSetup(state);
  if (!setup) return;
  Path path;
  const int64_t before = qel::bench::CountedAllocations();
  for (auto _ : state) {
    setup->controller.ProbePixel(path.x, path.y);
    path.Step();
  }
  benchmark::DoNotOptimize(setup->host.sink);
  ReportAllocations(state, before);
}

void BM_ProbePixelDevice(benchmark::State& state) { ProbeOnDevice<Glide>(state); }
void BM_ProbePixelDeviceNewTiles(benchmark::State& state) { ProbeOnDevice<Wander>(state); }

// For reading the figures: the two emissions of one probe alone, with the same slots.
void BM_ProbeSignalsOnly(benchmark::State& state) {
  ProbeBenchSetup& setup = Setup();
  Wander wander;
  const int64_t before = qel::bench::CountedAllocations();
  for (auto _ : state) {
    setup.controller.pixel_position_changed.Fire(wander.x, wander.y);
    setup.controller.pixel_unorm_changed.Fire(0.5f, 0.25f, 0.0f, 1.0f, 30, 7, 1);
    wander.Step();
  }
  benchmark::DoNotOptimize(setup.sink);
  ReportAllocations(state, before);
}

// The bytes the export writes, written with one call.
void BM_WriteTgaBytes(benchmark::State& state) {
  ProbeBenchSetup& setup = Setup();
  const std::string path = setup.dir.Path("bytes.tga");
  std::vector<uint8_t> bytes(qel::kTgaHeaderSize + int64_t{kSide} * kSide * 4 + qel::kTgaFooterSize);
  std::memset(bytes.data(), 0x5A, bytes.size());
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      state.SkipWithError("write failed");
    }
    if (fd >= 0) ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_ExportTga(benchmark::State& state) {
  ProbeBenchSetup& setup = Setup();
  const std::string path = setup.dir.Path("export.tga");
  qel::platform::SetFileDialogHandlerForTesting([&](const qel::platform::FileDialogRequest&) {
    return qel::platform::FileDialogResult{qel::platform::FileDialogOutcome::kChosen, {path}};
  });
  for (auto _ : state) setup.controller.ExportCurrentImageAsTga();
  qel::platform::SetFileDialogHandlerForTesting(nullptr);
  if (::access(path.c_str(), F_OK) != 0) state.SkipWithError("nothing was written");
  state.SetBytesProcessed(state.iterations() * (qel::kTgaHeaderSize + int64_t{kSide} * kSide * 4 + qel::kTgaFooterSize));
}

void BM_ExportTgaDevice(benchmark::State& state) {
  DeviceProbeSetup* setup = DeviceSetup(state);
  if (!setup) return;
  const std::string path = setup->host.dir.Path("export-device.tga");
  qel::platform::SetFileDialogHandlerForTesting([&](const qel::platform::FileDialogRequest&) {
    return qel::platform::FileDialogResult{qel::platform::FileDialogOutcome::kChosen, {path}};
  });
  for (auto _ : state) setup->controller.ExportCurrentImageAsTga();
  qel::platform::SetFileDialogHandlerForTesting(nullptr);
  if (::access(path.c_str(), F_OK) != 0) state.SkipWithError("nothing was written");
  state.SetBytesProcessed(state.iterations() *
                          (qel::kTgaHeaderSize + int64_t{kSide} * kSide * 4 + qel::kTgaFooterSize));
}

BENCHMARK(BM_GetTexelValues)->Iterations(200000);
BENCHMARK(BM_ProbePixel)->Iterations(200000);
BENCHMARK(BM_ProbePixelDevice)->Iterations(200000);
BENCHMARK(BM_ProbePixelDeviceNewTiles)->Iterations(2000);
BENCHMARK(BM_ProbeSignalsOnly)->Iterations(200000);
BENCHMARK(BM_WriteTgaBytes)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_ExportTga)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_ExportTgaDevice)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_ProbePixel", "BM_GetTexelValues", 1.5}, {"BM_ProbePixelDevice", "BM_GetTexelValues", 3.0},
                    {"BM_ProbePixelDeviceNewTiles", "BM_GetTexelValues"}, {"BM_ExportTga", "BM_WriteTgaBytes", 1.3},
                    {"BM_ExportTgaDevice", "BM_WriteTgaBytes"});
