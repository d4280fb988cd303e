// The image canvas's texture draw path in a 1600 x 1200 canvas, each frame drawn through the window
// compositor, presented and waited for (glFinish), against a bare Xlib + GLX program in its own process
// (bench/bare/BareImageQuad.cpp) drawing one textured quad of a 4096 x 4096 RGBA16F image at 1:1 in a
// window of the same size, told over a pipe to draw each frame:
// (a) a pan frame on a 4096 x 4096 RGBA8 image at 1:1, against the bare quad moved; goal 1.2x.
// (b) a wheel-zoom frame (1:1 and 1.25 in turn) on the same image, against the bare quad scaled; goal 1.2x.
// (c) an exposure change on a 4096 x 4096 half-float image at 1:1 (the changed frame on screen), against
//     the bare quad drawn with a new exposure uniform; goal 2x.
// (d) the same exposure change with the half-float image fitted to the canvas (minified: the chains
//     compute the picture at the canvas's pixels), against a second bare program fitting its quad; goal 2x.
// (e) a wheel-zoom frame with the RGBA8 image minified (fitted zoom and 1.25 times it in turn), against
//     the fitted bare quad's zoom step; goal 1.2x.
// Each also reports the process's CPU time per frame (process_cpu_ms), the rasteriser threads' included;
// the bare side's is its own process's and is not counted.
// (d) a full canvas frame under Vulkan next to the same under OpenGL (lavapipe and llvmpipe): a 4096 x 4096
//     RGBA8 image at 1:1 in a 1600 x 1200 canvas, the frame drawn as after a new item (image pass, exposure,
//     colour grade, tone map, display pass), the whole window composed, presented and waited for (glFinish,
//     or the Vulkan device idle); goal 1.25x. Each interface runs in a child process of its own (this
//     program again), kept for the whole run and told over a pipe to draw each frame; the child times the
//     frame itself, so the pipe is not counted, nor the read-backs taken after the frame.
// Run under xvfb-run.
#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Canvas/ImageCanvas.h"
#include "Canvas/ImageCanvasImpl.h"
#include "Documents/ImageItem.h"
#include "Documents/ViewSettings.h"
#include "Panels/CanvasTools.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "common/BenchMain.h"
#include "common/CanvasWindow.h"
#include "common/PipedProgram.h"

namespace {

constexpr int32_t kImageSide = 4096;
constexpr int32_t kCanvasWidth = 1600, kCanvasHeight = 1200;
// The zoom that fits the image to the canvas, as the fitted bare quad has it.
constexpr float kFittedZoom = static_cast<float>(kCanvasHeight) / static_cast<float>(kImageSide);

// The bare program: one byte back once the frame is on screen.
class BareQuad : public qel::bench::PipedProgram {
 public:
  // At 1:1, or fitted to its window.
  explicit BareQuad(bool fitted) : PipedProgram(DRAV_BARE_IMAGE_QUAD, Arguments(fitted), {}) {}

 private:
  static std::vector<std::string> Arguments(bool fitted) {
    std::vector<std::string> arguments{"half:" + std::to_string(kImageSide), std::to_string(kCanvasWidth),
                                       std::to_string(kCanvasHeight)};
    if (!fitted) arguments.push_back("1");
    return arguments;
  }

 public:
  bool Frame(char command) {
    char byte = 0;
    return Ask(command, &byte, 1);
  }
};

qel::ObjectRef<qel::BaseTexture> PatternTexture(int32_t width, int32_t height) {
  auto bitmap = std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, width, height, 1);
  qel::ImageSurface& surface = bitmap->GetSurface(0);
  for (int32_t y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(surface.GetData() + static_cast<size_t>(y) * surface.GetPitch());
    for (int32_t x = 0; x < width; ++x) row[x] = 0xff000000u | static_cast<uint32_t>((x ^ y) & 0xff) << 8 | (x & 0xff);
  }
  return qel::CreateTextureFromBitmapData(std::move(bitmap), "<bench>", 0);
}

qel::ObjectRef<qel::BaseTexture> HalfTexture(int32_t side) {
  auto bitmap = std::make_unique<qel::Image2D>(qel::RGBA16_FLOAT, side, side, 1);
  qel::ImageSurface& surface = bitmap->GetSurface(0);
  for (int32_t y = 0; y < side; ++y) {
    auto* row = reinterpret_cast<uint16_t*>(surface.GetData() + static_cast<size_t>(y) * surface.GetPitch());
    for (int32_t x = 0; x < side; ++x) {
      row[x * 4 + 0] = qel::FloatToHalf(50.0f * static_cast<float>(x) / static_cast<float>(side));
      row[x * 4 + 1] = qel::FloatToHalf(50.0f * static_cast<float>(y) / static_cast<float>(side));
      row[x * 4 + 2] = qel::FloatToHalf(25.0f);
      row[x * 4 + 3] = qel::FloatToHalf(1.0f);
    }
  }
  return qel::CreateTextureFromBitmapData(std::move(bitmap), "<bench>", 0);
}

struct Scene {
  // with_hdr: the half-float item of the exposure frames made too.
  explicit Scene(int api = qel::kGraphicsApiOpenGL, bool with_hdr = true) : api(api) {
    const qel::bench::CanvasWindow window =
        qel::bench::MakeCanvasWindow("draw path bench", kCanvasWidth, kCanvasHeight, api);
    thread = window.thread;
    canvas = window.canvas;
    if (!thread) return;

    picture = MakeItem(PatternTexture(kImageSide, kImageSide));
    if (with_hdr) hdr = MakeItem(HalfTexture(kImageSide));
    // The same textures, fitted to the canvas.
    fitted_picture = MakeItem(picture->GetTexture());
    fitted_picture->SetZoom(kFittedZoom);
    if (hdr) {
      fitted_hdr = MakeItem(hdr->GetTexture());
      fitted_hdr->fit_to_canvas_ = true;
      fitted_hdr->zoom_set_by_user_ = false;
    }
    Show(picture);
    ready = canvas->GetImpl()->draw_state_.counts.display_passes > 0;
  }

  static std::shared_ptr<dravolith::ImageItem> MakeItem(qel::ObjectRef<qel::BaseTexture> texture) {
    auto item = std::make_shared<dravolith::ImageItem>(std::move(texture), nullptr, nullptr);
    item->fit_to_canvas_ = false;
    item->zoom_set_by_user_ = true;
    item->SetZoom(1.0f);
    return item;
  }

  // Makes the item current, outside any timing, with its first frames drawn.
  void Show(const std::shared_ptr<dravolith::ImageItem>& item) {
    if (canvas->GetImageItem() == item) return;
    canvas->SetImageItem(item, false);
    for (int i = 0; i < 3; ++i) Frame();
  }

  void Frame() {
    canvas->RequestRedraw();
    thread->ProcessRelayoutQueue();
    thread->GetWindowCompositor()->Draw(false, false);
    thread->GetGraphicsDisplay()->SwapBuffer(true);
    if (api == qel::kGraphicsApiOpenGL) {
      glFinish();
    } else {
      thread->GetGraphicsDisplay()->WaitForGpuIdle();
    }
  }

  // The frame after a new item: nothing of the last frame's passes is reused.
  void FullFrame() {
    canvas->GetImpl()->item_changed_ = true;
    Frame();
  }

  // The poller's ticks until every read-back has arrived (the work is done: they arrive at the first).
  void TakeReadBacks() {
    for (int tick = 0; tick < 100 && thread->GetSyncObjectCount() > 0; ++tick) thread->GetTimerHandler()->RunTimers();
  }

  // A pan of one pixel there and back: the picture moves, nothing else changes.
  void PanFrame() {
    pan ^= 1;
    picture->SetPanOffset(pan, 0);
    Frame();
  }
  void ZoomFrame() {
    zoomed = !zoomed;
    picture->SetZoom(zoomed ? 1.25f : 1.0f);
    Frame();
  }
  void ZoomedOutFrame() {
    zoomed_out = !zoomed_out;
    fitted_picture->SetZoom(zoomed_out ? 1.25f * kFittedZoom : kFittedZoom);
    Frame();
  }
  void ExposureFrame(dravolith::ImageItem& item) {
    exposed = !exposed;
    item.GetEditedViewSettings()->transform_.exposureScale = exposed ? 1.5f : 0.0f;
    item.display_settings_changed_ = true;
    Frame();
  }

  int api;
  qel::WindowThread* thread = nullptr;
  dravolith::ImageCanvas* canvas = nullptr;
  std::shared_ptr<dravolith::ImageItem> picture, hdr, fitted_picture, fitted_hdr;
  int32_t pan = 0;
  bool zoomed = false, zoomed_out = false, exposed = false;
  bool ready = false;
};

Scene& GetScene() {
  static Scene* scene = new Scene;
  return *scene;
}

BareQuad& GetBare(bool fitted = false) {
  static BareQuad* bare = new BareQuad(false);
  static BareQuad* fitted_bare = new BareQuad(true);
  return fitted ? *fitted_bare : *bare;
}

template <class Frame>
void RunFrames(benchmark::State& state, const std::shared_ptr<dravolith::ImageItem> Scene::*item, Frame&& frame) {
  Scene& scene = GetScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL window thread, or the canvas drew nothing");
    return;
  }
  scene.Show(scene.*item);
  // The work of every thread, the rasteriser's included: steadier than the wall clock on a busy machine.
  timespec start{}, end{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
  for (auto _ : state) frame(scene);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
  const double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                         1e-9 * static_cast<double>(end.tv_nsec - start.tv_nsec);
  if (state.iterations() > 0) {
    state.counters["process_cpu_ms"] = 1e3 * seconds / static_cast<double>(state.iterations());
  }
}

void RunBare(benchmark::State& state, char command, bool fitted = false) {
  BareQuad& bare = GetBare(fitted);
  if (!bare.ready()) {
    state.SkipWithError("the bare program showed nothing (run under xvfb-run)");
    return;
  }
  for (auto _ : state) {
    if (!bare.Frame(command)) {
      state.SkipWithError("the bare program stopped");
      return;
    }
  }
}

void BM_PanFrame(benchmark::State& state) {
  const uint64_t reused = GetScene().canvas ? GetScene().canvas->GetImpl()->draw_state_.counts.reused_frames : 0;
  RunFrames(state, &Scene::picture, [](Scene& scene) { scene.PanFrame(); });
  if (GetScene().canvas && GetScene().canvas->GetImpl()->draw_state_.counts.reused_frames == reused) {
    state.SkipWithError("the pan frames did not reuse the views");
  }
}
void BM_BarePanFrame(benchmark::State& state) { RunBare(state, 'p'); }
void BM_WheelZoomFrame(benchmark::State& state) {
  RunFrames(state, &Scene::picture, [](Scene& scene) { scene.ZoomFrame(); });
}
void BM_BareZoomFrame(benchmark::State& state) { RunBare(state, 'z'); }
void BM_ExposureFrame(benchmark::State& state) {
  RunFrames(state, &Scene::hdr, [](Scene& scene) { scene.ExposureFrame(*scene.hdr); });
}
void BM_BareExposureFrame(benchmark::State& state) { RunBare(state, 'e'); }
void BM_FittedExposureFrame(benchmark::State& state) {
  RunFrames(state, &Scene::fitted_hdr, [](Scene& scene) { scene.ExposureFrame(*scene.fitted_hdr); });
}
void BM_BareFittedExposureFrame(benchmark::State& state) { RunBare(state, 'e', true); }
void BM_ZoomedOutWheelZoomFrame(benchmark::State& state) {
  RunFrames(state, &Scene::fitted_picture, [](Scene& scene) { scene.ZoomedOutFrame(); });
}
void BM_BareZoomedOutZoomFrame(benchmark::State& state) { RunBare(state, 'z', true); }

// ---- A full frame per interface ----

constexpr char kChildVariable[] = "DRAV_DRAW_PATH_INTERFACE";

// In the child: the canvas on its interface, the picture shown; then for each command byte one full frame,
// answered with its seconds (negative when the frame did not run the image pass and the chains again).
int RunFullFrameChild(int api) {
  qel::bench::PipedProgramEnds ends;
  if (!ends.Find()) return 2;
  Scene scene(api, false);
  if (!scene.ready) return 3;
  scene.TakeReadBacks();
  if (!ends.Ready()) return 4;
  char command = 0;
  while (ends.Next(&command)) {
    const dravolith::DrawPathCounts before = scene.canvas->GetImpl()->draw_state_.counts;
    const auto start = std::chrono::steady_clock::now();
    scene.FullFrame();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const dravolith::DrawPathCounts& after = scene.canvas->GetImpl()->draw_state_.counts;
    if (after.image_passes == before.image_passes || after.view_chains == before.view_chains) seconds = -1.0;
    scene.TakeReadBacks();
    if (!ends.Answer(&seconds, sizeof(seconds))) return 5;
  }
  return 0;
}

void RunFullFrames(benchmark::State& state, int api) {
  qel::bench::TimeChildIterations(
      state, qel::bench::KeptChildOfThisProgram(kChildVariable, api == qel::kGraphicsApiVulkan ? "vulkan" : "opengl"),
      'f', "the canvas did not draw on the interface (run under xvfb-run)",
      "a frame did not run the image pass and the chains");
}

void BM_FullFrameVulkan(benchmark::State& state) { RunFullFrames(state, qel::kGraphicsApiVulkan); }
void BM_FullFrameOpenGL(benchmark::State& state) { RunFullFrames(state, qel::kGraphicsApiOpenGL); }

}  // namespace

BENCHMARK(BM_PanFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePanFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WheelZoomFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareZoomFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExposureFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareExposureFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FittedExposureFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareFittedExposureFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomedOutWheelZoomFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareZoomedOutZoomFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullFrameVulkan)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullFrameOpenGL)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (const char* api = std::getenv(kChildVariable)) {
    return RunFullFrameChild(std::string(api) == "vulkan" ? qel::kGraphicsApiVulkan : qel::kGraphicsApiOpenGL);
  }
  return qel::bench::Main(argc, argv,
                          {{"BM_PanFrame", "BM_BarePanFrame", 1.2},
                           {"BM_WheelZoomFrame", "BM_BareZoomFrame", 1.2},
                           {"BM_ExposureFrame", "BM_BareExposureFrame", 2.0},
                           {"BM_FittedExposureFrame", "BM_BareFittedExposureFrame", 2.0},
                           {"BM_ZoomedOutWheelZoomFrame", "BM_BareZoomedOutZoomFrame", 1.2},
                           {"BM_FullFrameVulkan", "BM_FullFrameOpenGL", 1.25}});
}
