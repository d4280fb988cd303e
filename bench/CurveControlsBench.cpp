// The histogram refilled with 256 new bins and drawn every frame, next to the bare work under it in the
// same run: the same 1,024 bytes uploaded with glTextureSubImage2D into a texture of that size and one quad
// drawn by the function-graph renderer. And the function graph on its log2 axis (256 samples, grid, labels
// and markers) redrawn every frame. Run under xvfb-run.
//
// An iteration is one frame followed by a wait for the GPU. Goals: the histogram frame within 1.1x of the
// bare upload and quad, and no heap allocation per frame for either control in steady state
// (allocs_per_frame 0).
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/AllocationCounter.h"
#include "common/BenchMain.h"
#include "Qel/Controls/FunctionGraph.h"
#include "Qel/Controls/Histogram.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Engine/OpenGL/FunctionGraph2DRenderer.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int kBins = 256;
constexpr int32_t kPlotX = 10, kPlotY = 10, kPlotWidth = 400, kPlotHeight = 220;

struct CurveWindow {
  CurveWindow() {
    qel::InitializeToolkit();
    thread = qel::MakeMainWindowThread("curve bench", kWidth, kHeight, 0, nullptr, false, nullptr, nullptr,
                                       qel::kGraphicsApiOpenGL);
    if (!thread) return;
    engine = thread->GetGraphicsEngine();
    auto* main = new qel::Layout;
    thread->SetLayout(main);
    main->SetGeometry(0, 0, kWidth, kHeight);
    histogram = new qel::Histogram(__FILE__, __LINE__);
    graph = new qel::FunctionGraph(__FILE__, __LINE__);
    for (qel::View* view : {static_cast<qel::View*>(histogram), static_cast<qel::View*>(graph)}) {
      main->AddChild(static_cast<size_t>(-1), view, 0, 0, 0, 100.0f);
      view->SetGeometry(kPlotX, kPlotY, kPlotWidth, kPlotHeight);
    }
    // The tone-curve graph of the HDR panel.
    graph->EnableLogScale();
    graph->SetLogReference(0.18f);
    graph->SetXRange(0.01f, 10.0f);
    graph->SetYRange(-0.01f, 1.5f);
    graph->SetFunction([](float x) { return x / (1.0f + x); });
    bins.resize(kBins);
    bytes.resize(4 * kBins);
    bare_texture = engine->GetGpuDevice()->CreateTexture2D(kBins, 1, 0, qel::RGBA8_UNORM, 0, "", 0);
    bare_renderer = std::make_unique<qel::FunctionGraph2DRenderer>();
    engine->SetWindowViewport(0, 0, kWidth, kHeight);
    engine->SetOrthographicProjection(kWidth, kHeight);
    engine->ResetModelViewStack();
  }

  // New bins each frame, so that every frame has something to upload.
  void NextBins() {
    ++frame;
    for (int i = 0; i < kBins; ++i) {
      const float v = 10.0f + 9.0f * std::sin(0.05f * static_cast<float>(i + frame));
      bins[static_cast<size_t>(i)] = {v, v * 0.5f, v * 0.25f, v * 0.8f};
    }
  }

  void HistogramFrame() {
    NextBins();
    histogram->SetBins(bins);
    engine->PushModelViewTranslation(kPlotX, kPlotY, 0.0f);
    histogram->Draw(*engine, true);
    engine->PopModelViewMatrix();
    // The redraw the setter queued is the frame just drawn.
    histogram->ResetDrawQueued();
  }

  // The same bytes the histogram makes of its bins, uploaded bare, and the one quad that shades them.
  void BareFrame() {
    NextBins();
    for (int i = 0; i < kBins; ++i) {
      const qel::HistogramBin& bin = bins[static_cast<size_t>(i)];
      uint8_t* texel = &bytes[4 * static_cast<size_t>(i)];
      texel[0] = static_cast<uint8_t>(bin.red / 20.0f * 255.0f);
      texel[1] = static_cast<uint8_t>(bin.green / 20.0f * 255.0f);
      texel[2] = static_cast<uint8_t>(bin.blue / 20.0f * 255.0f);
      texel[3] = static_cast<uint8_t>(bin.luminance / 20.0f * 255.0f);
    }
    glTextureSubImage2D(bare_texture->GetOpenGLID(), 0, 0, 0, kBins, 1, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    qel::AlphaBlendScope blend(*engine, true, qel::BLEND_ONE, qel::BLEND_ONE_MINUS_SRC_ALPHA);
    qel::ColorMaskScope mask(*engine, true, true, true, false);
    bare_renderer->SetRectOffset(kPlotX, kPlotY);
    bare_renderer->SetFunctionTexture(bare_texture);
    bare_renderer->Render(1, 1, 0, kPlotWidth - 2, kPlotHeight - 2, kWidth, kHeight,
                          qel::Color(0.7f, 0.7f, 0.7f, 1.0f), qel::Color(0.12f, 0.12f, 0.12f, 1.0f));
  }

  void GraphFrame() {
    engine->PushModelViewTranslation(kPlotX, kPlotY, 0.0f);
    graph->Draw(*engine, true);
    engine->PopModelViewMatrix();
  }

  qel::WindowThread* thread = nullptr;
  qel::GraphicsEngine* engine = nullptr;
  qel::Histogram* histogram = nullptr;
  qel::FunctionGraph* graph = nullptr;
  std::vector<qel::HistogramBin> bins;
  std::vector<uint8_t> bytes;
  qel::ObjectRef<qel::IOpenGLTexture2D> bare_texture;
  std::unique_ptr<qel::FunctionGraph2DRenderer> bare_renderer;
  int frame = 0;
};

CurveWindow* GetWindow() {
  static CurveWindow* window = new CurveWindow;
  return window->thread && window->bare_texture ? window : nullptr;
}

template <class Frame>
void Run(benchmark::State& state, Frame frame) {
  CurveWindow* window = GetWindow();
  if (!window) {
    state.SkipWithError("no window thread");
    return;
  }
  // The first frames make the textures and fill the lock buffers' cache and the engine's vertex rings.
  for (int i = 0; i < 50; ++i) frame(*window);
  glFinish();
  const int64_t allocations = qel::bench::CountedAllocations();
  for (auto _ : state) {
    frame(*window);
    glFinish();
  }
  const auto frames = static_cast<double>(state.iterations());
  state.counters["allocs_per_frame"] =
      frames > 0 ? static_cast<double>(qel::bench::CountedAllocations() - allocations) / frames : 0;
}

void BM_HistogramFrame(benchmark::State& state) {
  Run(state, [](CurveWindow& window) { window.HistogramFrame(); });
}

void BM_BareUploadAndQuad(benchmark::State& state) {
  Run(state, [](CurveWindow& window) { window.BareFrame(); });
}

void BM_FunctionGraphFrame(benchmark::State& state) {
  Run(state, [](CurveWindow& window) { window.GraphFrame(); });
}

BENCHMARK(BM_HistogramFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareUploadAndQuad)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FunctionGraphFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_HistogramFrame", "BM_BareUploadAndQuad", 1.1})
