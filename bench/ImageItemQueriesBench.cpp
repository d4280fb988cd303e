// The item queries the canvas's draw path makes every frame (GetMipWidth, GetMipHeight, GetLayerIndex,
// GetMipLevel, GetViewMode, GetTexture), 10^6 rounds per item kind, next to the baseline of the same
// answers read straight from the texture resource. The counters give the heap allocations per round
// (goal: 0); the closing ratios compare the time per round with the baseline's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "Documents/ImageItem.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "common/AllocationCounter.h"
#include "common/BenchMain.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"

namespace {

using dravolith::ImageItem;
using qel::BaseTexture;
using qel::ObjectRef;

constexpr int64_t kRounds = 1000000;

// Items read the settings store when they are made; it lives in a scratch folder for the run.
struct SettingsHome {
  qel::test::ScratchDir dir;
  qel::test::ScopedEnv env{"XDG_DATA_HOME", dir.Root().c_str()};
};

ObjectRef<BaseTexture> MakeTexture(std::unique_ptr<qel::ImageInterface> bitmap) {
  return qel::CreateTextureFromBitmapData(std::move(bitmap), "<bench>", 0);
}

std::shared_ptr<ImageItem> MakeItem(int kind) {
  static SettingsHome home;
  switch (kind) {
    case 0:
      return std::make_shared<ImageItem>(MakeTexture(std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, 64, 32, 4)),
                                         nullptr, nullptr);
    case 1:
      return std::make_shared<dravolith::CubemapImageItem>(
          MakeTexture(std::make_unique<qel::ImageCubemap>(qel::RGBA8_UNORM, 16, 16, 3)), nullptr, nullptr);
    case 2:
      return std::make_shared<dravolith::VolumeImageItem>(
          MakeTexture(std::make_unique<qel::Image3D>(qel::RGBA16_FLOAT, 16, 16, 16, 3)), nullptr, nullptr);
    default: {
      auto multi = std::make_shared<dravolith::MultiLayerImageItem>(nullptr, nullptr);
      multi->AddLayer(std::make_shared<ImageItem>(
          MakeTexture(std::make_unique<qel::Image2D>(qel::RGBA32_FLOAT, 32, 32, 1)), nullptr, multi));
      return multi;
    }
  }
}

const char* KindName(int kind) {
  static const char* const names[] = {"2D", "cube", "volume", "multi-layer"};
  return names[kind];
}

void Report(benchmark::State& state, int64_t allocations_before) {
  state.counters["allocs_per_round"] = static_cast<double>(qel::bench::CountedAllocations() - allocations_before) /
                                       static_cast<double>(state.iterations());
  state.SetLabel(KindName(static_cast<int>(state.range(0))));
}

// Baseline: the same six answers read off the texture resource, with no item in between.
void BM_TextureQueries(benchmark::State& state) {
  std::shared_ptr<ImageItem> item = MakeItem(static_cast<int>(state.range(0)));
  ObjectRef<BaseTexture> texture = item->GetTexture();
  BaseTexture* resource = texture.Get();
  const int64_t before = qel::bench::CountedAllocations();
  for (auto _ : state) {
    int32_t sum = resource->GetWidth() + resource->GetHeight() + resource->GetDepth() + resource->GetNumMipmap() +
                  resource->GetFormat();
    ObjectRef<BaseTexture> copy = texture;
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(copy.Get());
  }
  Report(state, before);
}

void BM_ItemQueries(benchmark::State& state) {
  std::shared_ptr<ImageItem> item = MakeItem(static_cast<int>(state.range(0)));
  ImageItem* shown = item.get();
  const int64_t before = qel::bench::CountedAllocations();
  for (auto _ : state) {
    int32_t sum = shown->GetMipWidth() + shown->GetMipHeight() + shown->GetLayerIndex() + shown->GetMipLevel() +
                  shown->GetViewMode();
    ObjectRef<BaseTexture> texture = shown->GetTexture();
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(texture.Get());
  }
  Report(state, before);
}

BENCHMARK(BM_TextureQueries)->DenseRange(0, 3)->Iterations(kRounds);
BENCHMARK(BM_ItemQueries)->DenseRange(0, 3)->Iterations(kRounds);

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_ItemQueries", "BM_TextureQueries"});
