// Nine-slice rectangles through the painter, next to the same pieces drawn as separate textured quads
// through the engine on the same context and target. Run under xvfb-run.
//
// An iteration is one frame of 1000 rectangles of 24 x 16 pixels from a 12 x 12 texture with 4-texel
// borders (9000 pieces), then a wait for the GPU. BM_NineSlice draws each rectangle as one batch of 18
// triangles; BM_SeparatePieces draws the 9000 pieces one textured quad at a time, with the same texel
// windows, colour and blending. Goals: the nine-slice frame at most a third of the separate pieces' time,
// and allocs_per_rect 0 in steady state.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/AllocationCounter.h"
#include "common/BenchMain.h"
#include "common/GlScene.h"
#include "Qel/Painter/BasePainter.h"
#include "QelGraphics/Engine/TexCoordTransform.h"

namespace {

constexpr int32_t kSide = 256;
constexpr int32_t kTexture = 12;
constexpr int32_t kBorder = 4;
constexpr int32_t kWidth = 24, kHeight = 16;
constexpr int32_t kRects = 1000;
const qel::Color kTint(0.9f, 0.8f, 0.7f, 1.0f);

int32_t RectX(int32_t i) { return (i * 7) % (kSide - kWidth); }
int32_t RectY(int32_t i) { return (i * 13) % (kSide - kHeight); }

qel::bench::GlScene* GetScene() {
  static qel::bench::GlScene* scene = [] {
    std::vector<uint32_t> texels(kTexture * kTexture);
    for (int32_t i = 0; i < kTexture * kTexture; ++i) texels[i] = 0xC0000000u | (0x30507u * static_cast<uint32_t>(i));
    return qel::bench::MakeGlScene("nine slices", kSide, kTexture, texels);
  }();
  return scene;
}

void NineSliceFrame(qel::bench::GlScene& scene, qel::BasePainter& painter) {
  for (int32_t i = 0; i < kRects; ++i) {
    painter.DrawSliceScaledTexture(*scene.engine, {RectX(i), RectY(i), kWidth, kHeight},
                                   qel::DeviceTextureRef(scene.texture), kBorder, kBorder, kBorder, kBorder, false,
                                   false, kTint);
  }
}

// The pieces of the same nine slices, each its own quad, in the same order and blending.
void SeparatePiecesFrame(qel::bench::GlScene& scene) {
  const float T = kTexture, b = kBorder, W = kWidth, H = kHeight;
  const float cols[3][4] = {{0, b, 0, b}, {b, T - b, b, W - b}, {T - b, T, W - b, W}};  // u0, u1, x0, x1
  const float rows[3][4] = {{0, b, 0, b}, {b, T - b, b, H - b}, {T - b, T, H - b, H}};
  qel::GpuRS* states = scene.engine->GetRenderStates();
  states->SetAlphaBlend(true, qel::BLEND_SRC_ALPHA, qel::BLEND_ONE_MINUS_SRC_ALPHA, 0, false);
  qel::TexCoordTransform transform;
  transform.SetMode(qel::TexCoordMode::Texels);
  for (int32_t i = 0; i < kRects; ++i) {
    const float x = static_cast<float>(RectX(i)), y = static_cast<float>(RectY(i));
    for (const auto& r : rows) {
      for (const auto& c : cols) {
        transform.SetTexCoords(c[0], r[0], c[1], r[1]);
        scene.engine->DrawTexturedQuad(x + c[2], y + r[2], c[3] - c[2], r[3] - r[2],
                                       qel::DeviceTextureRef(scene.texture), transform, kTint);
      }
    }
  }
  states->SetBlendEnable(false, 0);
}

void Finish(benchmark::State& state, int64_t allocations) {
  const int64_t rects = static_cast<int64_t>(state.iterations()) * kRects;
  state.SetItemsProcessed(rects);
  state.counters["allocs_per_rect"] = rects ? static_cast<double>(allocations) / static_cast<double>(rects) : 0;
}

void BM_NineSlice(benchmark::State& state) {
  qel::bench::GlScene* scene = GetScene();
  if (!scene) {
    state.SkipWithError("no OpenGL 4.5 display");
    return;
  }
  qel::BasePainter painter(nullptr);
  // Steady state: programs built, rings and their buffers in use.
  NineSliceFrame(*scene, painter);
  glFinish();
  const int64_t allocations = qel::bench::CountedAllocations();
  for (auto _ : state) {
    NineSliceFrame(*scene, painter);
    glFinish();
  }
  Finish(state, qel::bench::CountedAllocations() - allocations);
}

void BM_SeparatePieces(benchmark::State& state) {
  qel::bench::GlScene* scene = GetScene();
  if (!scene) {
    state.SkipWithError("no OpenGL 4.5 display");
    return;
  }
  SeparatePiecesFrame(*scene);
  glFinish();
  const int64_t allocations = qel::bench::CountedAllocations();
  for (auto _ : state) {
    SeparatePiecesFrame(*scene);
    glFinish();
  }
  Finish(state, qel::bench::CountedAllocations() - allocations);
}

BENCHMARK(BM_NineSlice)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SeparatePieces)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_NineSlice", "BM_SeparatePieces", 1.0 / 3.0})
