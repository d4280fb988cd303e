// A frame of 1,000 visible labels that did not change since their last frame, next to a frame of 1,000
// plain textured quads of the same sizes (each label's own texture, at the same place) through the same
// engine, in the same run. Run under xvfb-run.
//
// An iteration is one frame: each label is drawn where its layout put it (BM_UnchangedLabels: the label's
// own draw, which clips to the label, sets its blending and draws its texture), or its texture is drawn
// there as one textured quad with the blending set once (BM_PlainQuads), then a wait for the GPU. Goals:
// the label frame within 1.15x of the quads, no texture made or uploaded per frame (uploads_per_frame 0)
// and no heap allocation per label in steady state (allocs_per_label 0).
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/AllocationCounter.h"
#include "common/BenchMain.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace {

constexpr int kLabels = 1000;
constexpr int32_t kWindowWidth = 1024;
constexpr int32_t kWindowHeight = 768;
constexpr int kColumns = 16;

struct LabelWindow {
  LabelWindow() {
    qel::InitializeToolkit();
    thread = qel::MakeMainWindowThread("label bench", kWindowWidth, kWindowHeight, 0, nullptr, false, nullptr,
                                       nullptr, qel::kGraphicsApiOpenGL);
    if (!thread) return;
    engine = thread->GetGraphicsEngine();
    auto* main = new qel::Layout;
    thread->SetLayout(main);
    for (int i = 0; i < kLabels; ++i) {
      auto* label = new qel::StaticTextLine("Label " + std::to_string(i));
      main->AddChild(static_cast<size_t>(-1), label, 0, 0, 0, 100.0f);
      label->ComputeContentSize();
      label->SetPosition((i % kColumns) * (kWindowWidth / kColumns), (i / kColumns) * 12);
      labels.push_back(label);
    }
    engine->SetWindowViewport(0, 0, kWindowWidth, kWindowHeight);
    engine->SetOrthographicProjection(kWindowWidth, kWindowHeight);
    engine->ResetModelViewStack();
    // The first frame renders every label once.
    LabelFrame();
    glFinish();
  }

  void LabelFrame() {
    for (qel::StaticTextLine* label : labels) {
      engine->PushModelViewTranslation(static_cast<float>(label->GetX()), static_cast<float>(label->GetY()), 0.0f);
      label->Draw(*engine, false);
      engine->PopModelViewMatrix();
    }
  }

  void QuadFrame() {
    qel::AlphaBlendScope blend(*engine, true, qel::BLEND_ONE, qel::BLEND_ONE_MINUS_SRC_ALPHA);
    qel::TexCoordTransform transform;
    transform.SetMode(qel::TexCoordMode::Offset);
    transform.SetWrap(qel::WRAP_CLAMP_TO_EDGE, qel::WRAP_CLAMP_TO_EDGE, qel::WRAP_REPEAT);
    const qel::Color white(1.0f, 1.0f, 1.0f, 1.0f);
    for (qel::StaticTextLine* label : labels) {
      const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture = label->GetTextTexture();
      engine->PushModelViewTranslation(static_cast<float>(label->GetX()), static_cast<float>(label->GetY()), 0.0f);
      engine->DrawTexturedQuad(0.0f, 0.0f, static_cast<float>(texture->GetWidth()),
                               static_cast<float>(texture->GetHeight()), texture, transform, white);
      engine->PopModelViewMatrix();
    }
  }

  uint64_t Renders() const {
    uint64_t renders = 0;
    for (const qel::StaticTextLine* label : labels) renders += label->GetRenderCount();
    return renders;
  }

  qel::WindowThread* thread = nullptr;
  qel::GraphicsEngine* engine = nullptr;
  std::vector<qel::StaticTextLine*> labels;
};

LabelWindow* GetWindow() {
  static LabelWindow* window = new LabelWindow;
  return window->thread ? window : nullptr;
}

template <class Frame>
void Run(benchmark::State& state, Frame frame) {
  LabelWindow* window = GetWindow();
  if (!window) {
    state.SkipWithError("no window thread");
    return;
  }
  frame(*window);
  glFinish();
  const int64_t allocations = qel::bench::CountedAllocations();
  const uint64_t renders = window->Renders();
  for (auto _ : state) {
    frame(*window);
    glFinish();
  }
  const auto frames = static_cast<double>(state.iterations());
  const double labels = frames * kLabels;
  state.SetItemsProcessed(static_cast<int64_t>(labels));
  state.counters["allocs_per_label"] =
      labels > 0 ? static_cast<double>(qel::bench::CountedAllocations() - allocations) / labels : 0;
  state.counters["uploads_per_frame"] = frames > 0 ? static_cast<double>(window->Renders() - renders) / frames : 0;
}

void BM_UnchangedLabels(benchmark::State& state) {
  Run(state, [](LabelWindow& window) { window.LabelFrame(); });
}

void BM_PlainQuads(benchmark::State& state) {
  Run(state, [](LabelWindow& window) { window.QuadFrame(); });
}

BENCHMARK(BM_UnchangedLabels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainQuads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_UnchangedLabels", "BM_PlainQuads", 1.15})
