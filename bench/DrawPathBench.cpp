// The image canvas's texture draw path on a 4096 x 4096 RGBA8 image in a 1600 x 1200 canvas, each frame
// drawn through the window compositor and waited for (glFinish):
// (a) a pan frame, which reuses the views of the last frame and draws only the display pass, next to a
//     view of the same size that draws one bare textured quad of a 1600 x 1200 texture; goal 1.5x.
// (b) a full frame (flattening, image pass, the view's chain, display pass), next to seven bare copies of
//     the 4096 x 4096 region between two RGBA16F targets of the same context; goal 1.3x.
// Each also reports the process's CPU time per frame (process_cpu_ms), the rasteriser threads' included.
// Run under xvfb-run.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "Canvas/ImageCanvas.h"
#include "Canvas/ImageCanvasImpl.h"
#include "Documents/ImageItem.h"
#include "Panels/CanvasTools.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/Matrix4.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "common/BenchMain.h"

namespace {

constexpr int32_t kImageSide = 4096;
constexpr int32_t kCanvasWidth = 1600, kCanvasHeight = 1200;

// One textured quad of a canvas-sized texture: the least a frame of the canvas can cost.
class BareQuadView : public qel::View {
 public:
  explicit BareQuadView(qel::DeviceTextureRef texture) : texture_(std::move(texture)) {}
  void Draw(qel::GraphicsEngine& engine, bool) override {
    engine.DrawTexturedQuad(0, 0, kCanvasWidth, kCanvasHeight, texture_, qel::TexCoordTransform(),
                            qel::Color(1.0f, 1.0f, 1.0f, 1.0f));
  }

 private:
  qel::DeviceTextureRef texture_;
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

struct Scene {
  Scene() {
    qel::InitializeToolkit();
    thread = qel::MakeMainWindowThread("draw path bench", kCanvasWidth, kCanvasHeight, 0, nullptr, false, nullptr,
                                       nullptr, qel::kGraphicsApiOpenGL);
    if (!thread) return;
    qel::GraphicsDisplay* display = thread->GetGraphicsDisplay();
    display->MakeContextCurrent();
    auto* main = new qel::Layout;
    thread->SetLayout(main);
    canvas = new dravolith::ImageCanvas(nullptr, __FILE__, __LINE__);
    dravolith::AttachCanvasTools(canvas);
    main->AddChild(static_cast<size_t>(-1), canvas, 1, 0, 0, 100.0f);
    canvas->SetGeometry(0, 0, kCanvasWidth, kCanvasHeight);
    bare_texture = PatternTexture(kCanvasWidth, kCanvasHeight);
    bare = new BareQuadView(qel::BaseTexture::GetDeviceTexture(bare_texture.Get()));
    main->AddChild(static_cast<size_t>(-1), bare, 1, 0, 0, 100.0f);
    bare->SetGeometry(0, 0, kCanvasWidth, kCanvasHeight);

    item = std::make_shared<dravolith::ImageItem>(PatternTexture(kImageSide, kImageSide), nullptr, nullptr);
    item->zoom_set_by_user_ = true;
    item->SetZoom(1.0f);
    canvas->SetImageItem(item, false);

    qel::GpuDevice* device = display->GetGpuDevice();
    for (auto& target : copy_targets) {
      target = device->CreateTexture2D(kImageSide, kImageSide, 1, qel::RGBA16_FLOAT, qel::kTextureRenderTarget, "", 0);
    }
    copy_frame_buffer = device->CreateFrameBufferObject();
    copy_frame_buffer->SetSizeAndFormat(kImageSide, kImageSide, qel::RGBA16_FLOAT);
    for (int i = 0; i < 3; ++i) CanvasFrame(true);
    ready = copy_targets[0] && copy_targets[1] && canvas->GetImpl()->draw_state_.counts.display_passes > 0;
  }

  void CanvasFrame(bool full) {
    if (full) canvas->GetImpl()->draw_state_.results_valid = false;
    // A pan of one pixel there and back: the picture moves, nothing else changes.
    pan ^= 1;
    item->SetPanOffset(pan, 0);
    canvas->RequestRedraw();
    thread->ProcessRelayoutQueue();
    thread->GetWindowCompositor()->Draw(false, false);
    glFinish();
  }

  void BareFrame() {
    bare->RequestRedraw();
    thread->ProcessRelayoutQueue();
    thread->GetWindowCompositor()->Draw(false, false);
    glFinish();
  }

  // Seven copies of the region from one RGBA16F target into the other and back.
  void RegionCopies() {
    qel::GraphicsEngine* engine = thread->GetGraphicsDisplay()->GetGraphicsEngine();
    copy_frame_buffer->SetViewport(0, 0, kImageSide, kImageSide);
    for (int i = 0; i < 7; ++i) {
      copy_frame_buffer->SetTextureAttachment(0, copy_targets[(i + 1) % 2], 0);
      copy_frame_buffer->Activate(false);
      engine->SetModelViewMatrix(qel::Matrix4());
      engine->SetOrthographicProjection(kImageSide, kImageSide);
      engine->DrawTexturedQuad(0, 0, kImageSide, kImageSide, copy_targets[i % 2], qel::TexCoordTransform(),
                               qel::Color(1.0f, 1.0f, 1.0f, 1.0f));
    }
    copy_frame_buffer->Deactivate();
    glFinish();
  }

  qel::WindowThread* thread = nullptr;
  dravolith::ImageCanvas* canvas = nullptr;
  BareQuadView* bare = nullptr;
  qel::ObjectRef<qel::BaseTexture> bare_texture;
  std::shared_ptr<dravolith::ImageItem> item;
  qel::ObjectRef<qel::IOpenGLBaseTexture> copy_targets[2];
  qel::ObjectRef<qel::IOpenGLFrameBufferObject> copy_frame_buffer;
  int32_t pan = 0;
  bool ready = false;
};

Scene& GetScene() {
  static Scene* scene = new Scene;
  return *scene;
}

template <class Frame>
void RunFrames(benchmark::State& state, Frame&& frame) {
  Scene& scene = GetScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL window thread, or the canvas drew nothing");
    return;
  }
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

void BM_PanFrame(benchmark::State& state) {
  const uint64_t reused = GetScene().canvas ? GetScene().canvas->GetImpl()->draw_state_.counts.reused_frames : 0;
  RunFrames(state, [](Scene& scene) { scene.CanvasFrame(false); });
  if (GetScene().canvas && GetScene().canvas->GetImpl()->draw_state_.counts.reused_frames == reused) {
    state.SkipWithError("the pan frames did not reuse the views");
  }
}

void BM_BareCanvasQuad(benchmark::State& state) {
  RunFrames(state, [](Scene& scene) { scene.BareFrame(); });
}

void BM_FullFrame(benchmark::State& state) {
  RunFrames(state, [](Scene& scene) { scene.CanvasFrame(true); });
}

void BM_SevenRegionCopies(benchmark::State& state) {
  RunFrames(state, [](Scene& scene) { scene.RegionCopies(); });
}

}  // namespace

BENCHMARK(BM_PanFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCanvasQuad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SevenRegionCopies)->Unit(benchmark::kMillisecond);

DRAV_BENCHMARK_MAIN({"BM_PanFrame", "BM_BareCanvasQuad", 1.5}, {"BM_FullFrame", "BM_SevenRegionCopies", 1.3})
