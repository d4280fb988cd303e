// The canvas's pixel grid at zoom 16 over a 1600 x 1200 canvas (a 100 x 75 image filling it: two levels,
// 1- and 10-texel marks) next to a bare line list of the same vertices through the engine's line renderer,
// into the same RGBA8 target. An iteration draws one frame and waits for the GPU. The grid is one instanced
// draw per level; the goal is to be no slower than the line list (ratio <= 1.0). Run under xvfb-run.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Canvas/CanvasOverlayLayout.h"
#include "Canvas/ImageCanvas.h"
#include "Canvas/ImageCanvasImpl.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "Panels/CanvasTools.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Engine/EngineRenderers.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "common/BenchMain.h"
#include "common/GlScene.h"

namespace {

constexpr int32_t kCanvasWidth = 1600, kCanvasHeight = 1200;
constexpr int32_t kTexelsX = 100, kTexelsY = 75;
constexpr float kZoom = 16.0f;

struct OverlayScene {
  qel::bench::GlScene* gl = nullptr;
  std::unique_ptr<dravolith::ImageController> controller;
  qel::ObjectRef<dravolith::ImageCanvas> canvas;
  std::shared_ptr<dravolith::ImageItem> item;
  std::vector<qel::TexturedVertex> lines;  // the grid's crosses as a line list
};

OverlayScene* GetScene() {
  static OverlayScene* scene = [] {
    auto* made = new OverlayScene;
    made->gl = qel::bench::MakeGlScene("overlays", kCanvasWidth, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu));
    if (!made->gl) return made;
    made->controller =
        std::make_unique<dravolith::ImageController>(static_cast<dravolith::ImageCanvasInterface*>(nullptr));
    made->canvas = qel::ObjectRef<dravolith::ImageCanvas>::Adopt(
        new dravolith::ImageCanvas(made->controller.get(), __FILE__, __LINE__));
    dravolith::AttachCanvasTools(made->canvas.Get());
    made->canvas->SetMinimumSize(0, 0);
    made->canvas->SetGeometry(0, 0, kCanvasWidth, kCanvasHeight);
    auto bitmap = std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, kTexelsX, kTexelsY, 1);
    made->item = std::make_shared<dravolith::ImageItem>(
        qel::CreateTextureFromBitmapData(std::move(bitmap), "<bench>", 0), nullptr, nullptr);
    made->item->SetZoom(kZoom);
    made->canvas->GetImpl()->pixel_grid_shown_ = true;
    // The same marks the grid draws this frame, each cross two segments of black at the level's opacity.
    const dravolith::GridPlan plan = dravolith::PlanPixelGrid(1, kZoom);
    for (int32_t l = 0; l < plan.level_count; ++l) {
      dravolith::GridLevelLayout layout;
      if (!dravolith::LayOutGridLevel(0, 0, kZoom, plan.levels[l].spacing, kTexelsX, kTexelsY, kCanvasWidth,
                                      kCanvasHeight, &layout)) {
        continue;
      }
      const float a = plan.levels[l].opacity;
      for (int32_t k = 0; k < layout.count; ++k) {
        const float x = static_cast<float>(layout.first_x +
                                           static_cast<int32_t>(kZoom * (k % layout.columns) * plan.levels[l].spacing));
        const float y = static_cast<float>(layout.first_y +
                                           static_cast<int32_t>(kZoom * (k / layout.columns) * plan.levels[l].spacing));
        const float ends[4][2] = {
            {x + 0.5f, y - 2.0f}, {x + 0.5f, y + 3.0f}, {x - 2.0f, y + 0.5f}, {x + 3.0f, y + 0.5f}};
        for (const auto& end : ends) made->lines.push_back({end[0], end[1], 0, 1, 0, 0, 0, 0, 0, 0, 0, a});
      }
    }
    return made;
  }();
  return scene;
}

void BM_GridFrame(benchmark::State& state) {
  OverlayScene* scene = GetScene();
  if (!scene->gl) {
    state.SkipWithError("no OpenGL 4.5 display");
    return;
  }
  dravolith::ImageCanvasImpl& impl = *scene->canvas->GetImpl();
  for (auto _ : state) {
    impl.grid_spacing_ = 1;
    impl.DrawPixelGrid(*scene->gl->engine, scene->item.get(), 0, 0);
    glFinish();
  }
  state.counters["vertices"] = static_cast<double>(scene->lines.size());
}

void BM_BareLineList(benchmark::State& state) {
  OverlayScene* scene = GetScene();
  if (!scene->gl) {
    state.SkipWithError("no OpenGL 4.5 display");
    return;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(scene->lines.data());
  const std::span<const uint8_t> vertices(bytes, scene->lines.size() * sizeof(qel::TexturedVertex));
  for (auto _ : state) {
    scene->gl->engine->DrawLineList(vertices, static_cast<int32_t>(scene->lines.size()));
    glFinish();
  }
  state.counters["vertices"] = static_cast<double>(scene->lines.size());
}

BENCHMARK(BM_GridFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareLineList)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_GridFrame", "BM_BareLineList", 1.0})
