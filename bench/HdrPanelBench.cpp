// Dragging the HDR panel's "Exposure" slider with XTest over 30 steps, on a canvas showing a mid-grey
// RGBA16F image with the Tools window's "Image" tab: each step moves the pointer one pixel along the bar,
// and the window thread dispatches the move and draws the frame it asks for. Counted per step: the panel's
// change signals, the steps whose exposure reached the edited set, the frames drawn, the chains, image passes
// and histogram dispatches run. The baseline is a full frame of the same window, the canvas redrawn without
// input through the whole draw path (image pass, chain, histogram, display pass). Goal: a step within 1.1x
// of the full frame, one change signal, one chain and at most one histogram dispatch per step. Run under
// xvfb-run.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Canvas/ImageCanvas.h"
#include "Canvas/ImageCanvasImpl.h"
#include "common/AllocationCounter.h"
#include "common/BenchMain.h"
#include "common/XTestPump.h"
#include "Documents/ImageItem.h"
#include "Panels/CanvasDisplaySettings.h"
#include "Panels/CanvasTools.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/RangeValue.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Views/BasicView.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace {

constexpr int32_t kWindowWidth = 1100, kWindowHeight = 950;
constexpr int32_t kImageSize = 512;

std::shared_ptr<dravolith::ImageItem> MidGreyItem() {
  auto bitmap = std::make_unique<qel::Image2D>(qel::RGBA16_FLOAT, kImageSize, kImageSize, 1);
  qel::ImageSurface& surface = bitmap->GetSurface(0);
  const uint16_t grey = qel::FloatToHalf(0.18f), one = qel::FloatToHalf(1.0f);
  for (int32_t y = 0; y < kImageSize; ++y) {
    auto* row = reinterpret_cast<uint16_t*>(surface.GetData() + static_cast<size_t>(y) * surface.GetPitch());
    for (int32_t x = 0; x < kImageSize; ++x) {
      row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = grey;
      row[4 * x + 3] = one;
    }
  }
  return std::make_shared<dravolith::ImageItem>(qel::CreateTextureFromBitmapData(std::move(bitmap), "<grey>", 0),
                                                nullptr, nullptr);
}

struct Scene {
  Scene() {
    qel::InitializeToolkit();
    thread = qel::MakeMainWindowThread("hdr panel bench", kWindowWidth, kWindowHeight, 0, nullptr, false, nullptr,
                                       nullptr, qel::kGraphicsApiOpenGL);
    if (!thread) return;
    pump = new qel::bench::XTestPump(thread);
    canvas = new dravolith::ImageCanvas(nullptr, __FILE__, __LINE__);
    dravolith::CanvasTools* tools = dravolith::AttachCanvasTools(canvas);
    auto* layout = new qel::VLayout;
    layout->AppendView(canvas, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
    thread->SetLayout(layout);
    item = MidGreyItem();
    canvas->SetImageItem(item, false);
    if (!canvas->IsToolsWindowShown()) canvas->ToggleToolsWindow();
    panel = tools->DisplaySettings();
    if (!panel) return;
    panel->changed.connect([this] { ++changes; });
    thread->ProcessRelayoutQueue();
    if (!pump->ShowAt(kWindowWidth - 20, kWindowHeight - 20)) return;
    Frame();
    const qel::Geometry bar = panel->exposure_slider_->GetSlider()->GetAbsoluteGeometry();
    left = {bar.x + bar.width / 4, bar.y + bar.height / 2};
    width = bar.width / 2;
    ready = bar.width > 2 && panel->exposure_section_->IsEnabled();
  }

  void Frame() {
    thread->ProcessRelayoutQueue();
    thread->GetWindowCompositor()->Draw(true, false);
    glFinish();
  }

  qel::WindowThread* thread = nullptr;
  qel::bench::XTestPump* pump = nullptr;
  dravolith::ImageCanvas* canvas = nullptr;
  dravolith::CanvasDisplaySettings* panel = nullptr;
  std::shared_ptr<dravolith::ImageItem> item;
  qel::Point left;
  int32_t width = 0;
  int32_t step = 0;
  int64_t changes = 0;
  bool ready = false;
};

Scene& GetScene() {
  static Scene* scene = new Scene;
  return *scene;
}

void BM_ExposureDrag(benchmark::State& state) {
  Scene& scene = GetScene();
  if (!scene.ready) {
    state.SkipWithError("no panel taking pointer moves");
    return;
  }
  if (!scene.pump->MoveTo(scene.left.x, scene.left.y) || !scene.pump->Button(true)) {
    state.SkipWithError("the press did not arrive");
    return;
  }
  const int64_t changes = scene.changes;
  const uint64_t frames = scene.thread->GetPresentedFrameCount();
  const dravolith::ImageCanvasImpl& impl = *scene.canvas->GetImpl();
  const uint64_t chains = impl.draw_state_.counts.view_chains, image_passes = impl.draw_state_.counts.image_passes;
  const int64_t histograms = impl.histogram_dispatches_;
  int64_t followed = 0;
  bool arrived = true;
  for (auto _ : state) {
    scene.step = (scene.step + 1) % scene.width;
    arrived = scene.pump->MoveTo(scene.left.x + scene.step, scene.left.y) && arrived;
    const dravolith::ViewSettings* set = scene.panel->EditedSettings();
    if (set && set->transform_.exposureScale == scene.panel->exposure_slider_->GetValue()) ++followed;
  }
  const auto steps = static_cast<double>(state.iterations());
  state.counters["changes_per_step"] = static_cast<double>(scene.changes - changes) / steps;
  state.counters["steps_reaching_the_set"] = static_cast<double>(followed) / steps;
  state.counters["frames_per_step"] = static_cast<double>(scene.thread->GetPresentedFrameCount() - frames) / steps;
  state.counters["chains_per_step"] = static_cast<double>(impl.draw_state_.counts.view_chains - chains) / steps;
  state.counters["image_passes_per_step"] =
      static_cast<double>(impl.draw_state_.counts.image_passes - image_passes) / steps;
  state.counters["histograms_per_step"] = static_cast<double>(impl.histogram_dispatches_ - histograms) / steps;
  if (!scene.pump->Button(false) || !arrived) state.SkipWithError("a pointer action did not arrive");
}

void BM_FullFrame(benchmark::State& state) {
  Scene& scene = GetScene();
  if (!scene.ready) {
    state.SkipWithError("no window");
    return;
  }
  for (auto _ : state) {
    // The whole draw path, as the draw-path benchmark's full frame (image pass, chain, display pass), with
    // the histogram that a frame showing a new picture runs while the panel is shown.
    scene.canvas->GetImpl()->draw_state_.results_valid = false;
    scene.item->display_settings_changed_ = true;
    scene.canvas->RequestRedraw();
    scene.Frame();
  }
}

}  // namespace

BENCHMARK(BM_ExposureDrag)->Iterations(30);
BENCHMARK(BM_FullFrame)->Iterations(30);

DRAV_BENCHMARK_MAIN({"BM_ExposureDrag", "BM_FullFrame", 1.1})
