// Dragging one of 20 movable views on a canvas: a mouse move routed through the window compositor to the
// pressed view (the canvas moves it one pixel, back and forth), then the frame drawn and waited for. The
// baseline is a view beside it that draws the same 21 textured quads (the canvas checkerboard and the 20
// views' checkerboards) directly, redrawn each frame. Goal: at most 2x the baseline's frame, with no heap
// allocation per drag event (counted over the routing and the relayout it queues, not the frame).
// Run under xvfb-run.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <sigc++/adaptors/bind.h>

#include "common/AllocationCounter.h"
#include "common/BenchMain.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/TextureViews/CanvasView.h"
#include "Qel/TextureViews/MovableView.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace {

using qel::Color;
using qel::DeviceTextureRef;
using qel::Geometry;

constexpr int kViews = 20;
constexpr int32_t kCanvasWidth = 480, kCanvasHeight = 360;
constexpr int32_t kViewWidth = 80, kViewHeight = 60;

Geometry ViewPlace(int i) { return {5 + (i % 5) * 95, 5 + (i / 5) * 85, kViewWidth, kViewHeight}; }

DeviceTextureRef Checkerboard(uint32_t a, uint32_t b) {
  const qel::Image2D image(16, 16, Color(a), Color(b), 8, 8);
  auto texture = qel::ObjectRef<qel::BaseTexture>::Adopt(new qel::Texture2D(image, __FILE__, __LINE__));
  return qel::BaseTexture::GetDeviceTexture(texture.Get());
}

// The same quads the canvas shows, drawn straight through the engine.
class DirectQuadsView : public qel::View {
 public:
  DirectQuadsView()
      : canvas_(Checkerboard(qel::CanvasView::kDarkCell, qel::CanvasView::kLightCell)),
        view_(Checkerboard(qel::MovableView::kDarkCell, qel::MovableView::kBlackCell)) {
    texels_.SetMode(qel::TexCoordMode::Offset);
  }
  void Draw(qel::GraphicsEngine& engine, bool) override {
    engine.DrawTexturedQuadPremultiplied(0, 0, kCanvasWidth, kCanvasHeight, canvas_, texels_, Color(0xffffffffu));
    for (int i = 0; i < kViews; ++i) {
      const Geometry g = ViewPlace(i);
      engine.DrawTexturedQuadPremultiplied(g.x, g.y, g.width, g.height, view_, texels_, Color(0xffffffffu));
    }
  }

 private:
  DeviceTextureRef canvas_;
  DeviceTextureRef view_;
  qel::TexCoordTransform texels_;
};

struct Scene {
  Scene() {
    qel::InitializeToolkit();
    thread = qel::MakeMainWindowThread("canvas drag bench", 1000, 400, 0, nullptr, false, nullptr, nullptr,
                                       qel::kGraphicsApiOpenGL);
    if (!thread) return;
    auto* main = new qel::Layout;
    thread->SetLayout(main);
    canvas = new qel::CanvasView(__FILE__, __LINE__);
    main->AddChild(static_cast<size_t>(-1), canvas, 1, 0, 0, 100.0f);
    canvas->SetGeometry(0, 0, kCanvasWidth, kCanvasHeight);
    for (int i = 0; i < kViews; ++i) {
      auto* view = new qel::MovableView(__FILE__, __LINE__);
      canvas->AddMovableView(view);
      view->mouse_down.connect(sigc::bind(sigc::mem_fun(*canvas, &qel::CanvasView::OnChildMouseDown), view));
      view->mouse_drag.connect(sigc::bind(sigc::mem_fun(*canvas, &qel::CanvasView::OnChildMouseDrag), view));
      const Geometry g = ViewPlace(i);
      view->SetGeometry(g.x, g.y, g.width, g.height);
      if (i == 7) dragged = view;
    }
    quads = new DirectQuadsView;
    main->AddChild(static_cast<size_t>(-1), quads, 1, 0, 0, 100.0f);
    quads->SetGeometry(500, 0, kCanvasWidth, kCanvasHeight);
    Frame(true);

    std::memset(&event, 0, sizeof event);
    const Geometry g = dragged->GetAbsoluteGeometry();
    press = {g.x + 20, g.y + 20};
    event.x = press.x;
    event.y = press.y;
    event.type = qel::QEL_MOUSE_MOVE;
    thread->GetWindowCompositor()->RouteEvent(event);
    event.type = qel::QEL_MOUSE_PRESSED;
    event.mouse_state = qel::kMouseButtonPressed;
    thread->GetWindowCompositor()->RouteEvent(event);
    event.type = qel::QEL_MOUSE_MOVE;
    event.mouse_state = qel::kMouseButtonHeld;
    base_x = dragged->GetX();
    // The first drags grow what later ones reuse (dirty rectangles, the relayout queue).
    for (int i = 0; i < 4; ++i) {
      Drag();
      Frame(false);
    }
  }

  // One pixel right, then back: the view follows the pointer.
  void Drag() {
    step ^= 1;
    event.x = press.x + step;
    thread->GetWindowCompositor()->RouteEvent(event);
    thread->ProcessRelayoutQueue();
  }

  void Frame(bool full) {
    thread->ProcessRelayoutQueue();
    thread->GetWindowCompositor()->Draw(full, false);
    glFinish();
  }

  qel::WindowThread* thread = nullptr;
  qel::CanvasView* canvas = nullptr;
  qel::MovableView* dragged = nullptr;
  DirectQuadsView* quads = nullptr;
  qel::Point press;
  qel::Event event;
  int32_t base_x = 0;
  int32_t step = 0;
};

Scene& GetScene() {
  static Scene* scene = new Scene;
  return *scene;
}

void BM_DragMovableView(benchmark::State& state) {
  Scene& scene = GetScene();
  if (!scene.thread || !scene.dragged) {
    state.SkipWithError("no window thread");
    return;
  }
  int64_t allocations = 0;
  for (auto _ : state) {
    const int64_t before = qel::bench::CountedAllocations();
    scene.Drag();
    allocations += qel::bench::CountedAllocations() - before;
    scene.thread->GetWindowCompositor()->Draw(false, false);
    glFinish();
  }
  state.counters["allocations_per_drag"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  if (scene.dragged->GetX() != scene.base_x + scene.step) state.SkipWithError("the view did not follow the pointer");
  if (allocations != 0) state.SkipWithError("a drag event allocated");
}

void BM_DirectQuads(benchmark::State& state) {
  Scene& scene = GetScene();
  if (!scene.thread) {
    state.SkipWithError("no window thread");
    return;
  }
  for (auto _ : state) {
    scene.quads->RequestRedraw();
    scene.Frame(false);
  }
}

}  // namespace

BENCHMARK(BM_DragMovableView);
BENCHMARK(BM_DirectQuads);

DRAV_BENCHMARK_MAIN({"BM_DragMovableView", "BM_DirectQuads", 2.0})
