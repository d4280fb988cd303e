// The parameterised ACES pass over 1920 x 1080 next to the baseline ToneMapSDR over the same input into
// the same target, one draw and a glFinish per iteration. Goal: the ACES pass within 4x of ToneMapSDR
// (the closing ratio). Run under xvfb-run.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Canvas/OpenGL/AcesToneMapPasses.h"
#include "Canvas/OpenGL/ToneMapPasses.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "common/BenchMain.h"
#include "common/GlScene.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

struct AcesBenchScene {
  qel::bench::GlScene* gl = nullptr;
  qel::ObjectRef<qel::IOpenGLBaseTexture> input;
};

// Built on the first call and kept for the process, so both passes read the same texture. Without
// a display it comes back with a null gl and an empty input, so callers test gl before anything
// else.
AcesBenchScene* GetAcesScene() {
  static AcesBenchScene* scene = [] {
    auto* made = new AcesBenchScene;
    made->gl = qel::bench::MakeGlScene("aces", kWidth, 4, std::vector<uint32_t>(16, 0xFF808080u));
    if (!made->gl) return made;
    std::vector<uint16_t> texels(static_cast<size_t>(kWidth) * kHeight * 4);
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        uint16_t* texel = &texels[(static_cast<size_t>(y) * kWidth + x) * 4];
        // Red reaches 511/64, about 7.98, and green 255/128, about 1.99, so much of the input lies
        // above 1.0. At x = 100, y = 200 the texel is 1.5625, 1.5625, 44/256 = 0.171875.
        texel[0] = qel::FloatToHalf((x % 512) / 64.0f);
        texel[1] = qel::FloatToHalf((y % 256) / 128.0f);
        texel[2] = qel::FloatToHalf(((x ^ y) % 128) / 256.0f);
        texel[3] = qel::FloatToHalf(1.0f);
      }
    }
    auto texture = made->gl->device->CreateTexture2D(kWidth, kHeight, 1, qel::RGBA16_FLOAT, 0, "", 0);
    glTextureSubImage2D(texture->GetOpenGLID(), 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_HALF_FLOAT, texels.data());
    made->input = texture;
    return made;
  }();
  return scene;
}

void DrawPass(benchmark::State& state, dravolith::HDRQuadPass& pass) {
  AcesBenchScene* scene = GetAcesScene();
  qel::TexCoordTransform transform;
  const qel::Color white(1.0f, 1.0f, 1.0f, 1.0f);
  // One untimed draw checks the result that the loop ignores and keeps first-use work out of the
  // timing.
  if (!pass.Render(0, 0, kWidth, kHeight, scene->input, transform, white)) {
    state.SkipWithError("the pass did not draw");
    return;
  }
  // Drains the untimed draw, which would otherwise be waited for in the first iteration.
  glFinish();
  for (auto _ : state) {
    pass.Render(0, 0, kWidth, kHeight, scene->input, transform, white);
    // Without this wait the loop would time little more than submitting commands.
    glFinish();
  }
  state.counters["pixels_per_s"] =
      benchmark::Counter(static_cast<double>(kWidth) * kHeight, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ToneMapSDR(benchmark::State& state) {
  if (!GetAcesScene()->gl) return state.SkipWithError("no OpenGL display");
  // Static, so repeated runs of the benchmark reuse one pass; the gl test above must come first
  // because the constructor dereferences gl.
  static dravolith::ToneMapSDR pass(GetAcesScene()->gl->engine);
  DrawPass(state, pass);
}
// Wall time counts here, since CPU time can miss the wait for the GPU.
BENCHMARK(BM_ToneMapSDR)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ToneMapParameterizedACES(benchmark::State& state) {
  if (!GetAcesScene()->gl) return state.SkipWithError("no OpenGL display");
  static dravolith::ToneMapParameterizedACES pass(GetAcesScene()->gl->engine);
  DrawPass(state, pass);
}
BENCHMARK(BM_ToneMapParameterizedACES)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_ToneMapParameterizedACES", "BM_ToneMapSDR", 4.0})
