// The image canvas's texture draw path in a 1600 x 1200 canvas, each frame drawn through the window
// compositor, presented and waited for (glFinish), against a bare Xlib + GLX program in its own process
// (bench/bare/BareImageQuad.cpp) drawing one textured quad of a 4096 x 4096 RGBA16F image at 1:1 in a
// window of the same size, told over a pipe to draw each frame:
// (a) a pan frame on a 4096 x 4096 RGBA8 image at 1:1, against the bare quad moved; goal 1.2x.
// (b) a wheel-zoom frame (1:1 and 1.25 in turn) on the same image, against the bare quad scaled; goal 1.2x.
// (c) an exposure change on a 4096 x 4096 half-float image at 1:1 (the changed frame on screen), against
//     the bare quad drawn with a new exposure uniform; goal 2x.
// (d) the same exposure change with the half-float image fitted to the canvas (minified: the display pass
//     picks each pixel's texel and runs the chain itself), against a second bare program fitting its quad;
//     goal 2x.
// (c') and (d') the same two exposure changes with the Tools window hidden; (c) and (d) show it with its
//     "Image" tab. Shown, an edit's frame still computes only what is on screen: the whole picture's chain
//     and the histogram wait until the edits settle (a drag's frames come back to back here, so none is
//     counted among them). Against the same bare programs.
// (c'') the frame that counts the histogram once the edits settled (1:1 and fitted), each after an
//     untimed exposure frame, against the same bare exposure frame: paid once a drag, not per edit.
// (e) a wheel-zoom frame with the RGBA8 image minified (fitted zoom and 1.25 times it in turn), against
//     the fitted bare quad's zoom step; goal 1.2x. With the Tools window shown, and again hidden: either way
//     set for the run, so a histogram owed from the run before is counted untimed.
// (f) a caret blink in a text field above the canvas (the field redraws its view) with the 4096 x 4096
//     RGBA8 image at 1:1 beside it, presented as the window thread presents it (only the rectangles the
//     frame redrew, onto the back buffer kept from the last frame), next to the same frame swapped whole
//     (the back buffer undefined afterwards, so every frame draws the canvas onto the window again: the
//     frame as it was before rectangles were presented), against the bare quad moved.
// The window is a row for the field taller than the canvas; every frame is presented as the window thread
// presents it.
// Each also reports the process's CPU time per frame (process_cpu_ms), the rasteriser threads' included;
// the bare side's is its own process's and is not counted.
// (d) a full canvas frame under Vulkan next to the same under OpenGL (lavapipe and llvmpipe): a 4096 x 4096
//     RGBA8 image at 1:1 in a 1600 x 1200 canvas, the frame drawn as after a new item (image pass, exposure,
//     colour grade, tone map, display pass), the whole window composed, presented and waited for (glFinish,
//     or the Vulkan device idle); goal 1.25x. Each interface runs in a child process of its own (this
//     program again), kept for the whole run and told over a pipe to draw each frame; the child times the
//     frame itself, so the pipe is not counted, nor the read-backs taken after the frame. The Tools window
//     is hidden, so no frame counts a histogram. With DRAV_PASS_TIMES=1 each child also prints its passes'
//     GPU times (timestamps) to the standard error stream when it ends: a diagnostic, not a figure.
//     Every interface puts a new picture's flattening and exposure measurement off to the next frame:
//     BM_MeasurementFrame<interface> times that next frame (reported only).
// (d'') the same full frame under Direct3D 12 (the layer over lavapipe) next to Vulkan; goal 1.3x. The same
//     child, the same frame: recording, execution, the whole window composed and presented, the device
//     idle. Every full frame also reports the child's CPU time over the frame (child_cpu_ms).
// Run under xvfb-run.
#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>
#include <vulkan/vulkan.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Canvas/ImageCanvas.h"
#include "Canvas/ImageCanvasImpl.h"
#include "Documents/ImageItem.h"
#include "Documents/ViewSettings.h"
#include "Panels/CanvasTools.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Text/TextInput.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/TextureViews/MovableView.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "common/BenchMain.h"
#include "common/CanvasWindow.h"
#include "common/PipedProgram.h"

namespace {

constexpr int32_t kImageSide = 4096;
constexpr int32_t kCanvasWidth = 1600, kCanvasHeight = 1200;
// The row above the canvas that holds a text field.
constexpr int32_t kFieldRow = 40;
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
        qel::bench::MakeCanvasWindow("draw path bench", kCanvasWidth, kCanvasHeight + kFieldRow, api);
    thread = window.thread;
    canvas = window.canvas;
    if (!thread) return;
    canvas->SetGeometry(0, kFieldRow, kCanvasWidth, kCanvasHeight);
    field = new qel::TextInputLineFramed("1.5", qel::TextInputLineFramed::kDouble, "", __FILE__, __LINE__);
    static_cast<qel::Layout*>(thread->GetMainLayout())->AddChild(static_cast<size_t>(-1), field, 0, 0, 0, 0.0f);
    field->SetGeometry(8, 6, 300, 28);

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
    DrawAndPresent(false);
  }

  // swap_whole: presented as before rectangles were, the back buffer undefined afterwards.
  void DrawAndPresent(bool swap_whole) {
    thread->ProcessRelayoutQueue();
    qel::WindowCompositor* compositor = thread->GetWindowCompositor();
    compositor->Draw(false, false);
    const int64_t window_pixels = int64_t{thread->GetGraphicsDisplay()->GetWindowWidth()} *
                                  thread->GetGraphicsDisplay()->GetWindowHeight();
    // No rectangles: the whole window (a frame here always changes something).
    if (swap_whole || compositor->GetRectanglesToPresent().empty()) {
      presented_pixels += window_pixels;
    } else {
      for (const qel::DisplayRect& r : compositor->GetRectanglesToPresent()) {
        presented_pixels += int64_t{r.width} * r.height;
      }
    }
    if (swap_whole) {
      thread->GetGraphicsDisplay()->SwapBuffer(true);
    } else {
      compositor->PresentDrawnFrames();
    }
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
  // The field's caret blinks: it redraws its view, nothing of the canvas changes.
  void CaretFrame(bool swap_whole) {
    if (qel::Area* input = field->GetTextInput(); thread->GetWindowCompositor()->GetKeyFocusArea() != input) {
      thread->GetWindowCompositor()->SetKeyFocusArea(input, qel::KEY_NAV_NONE);
    }
    field->GetTextInput()->RequestRedraw();
    DrawAndPresent(swap_whole);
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
  qel::TextInputLineFramed* field = nullptr;
  int32_t pan = 0;
  // The window pixels the frames presented, a whole swap counting the window.
  int64_t presented_pixels = 0;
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

bool PassTimesWanted();
void EnablePassTimes(bool vulkan);
void BeginPassTimesFrame();
void EndPassTimesFrame(double frame_seconds);
void PrintPassTimes(const char* title);
void ClearPassTimes();

template <class Frame>
void RunFrames(benchmark::State& state, const std::shared_ptr<dravolith::ImageItem> Scene::*item, Frame&& frame) {
  Scene& scene = GetScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL window thread, or the canvas drew nothing");
    return;
  }
  scene.Show(scene.*item);
  // With DRAV_PASS_TIMES=1 each frame's passes are stamped too (a diagnostic: the stamps add their own cost).
  const bool timed = PassTimesWanted();
  if (timed) {
    EnablePassTimes(false);
    ClearPassTimes();
  }
  // The work of every thread, the rasteriser's included: steadier than the wall clock on a busy machine.
  timespec start{}, end{};
  const dravolith::DrawPathCounts before = scene.canvas->GetImpl()->draw_state_.counts;
  const int64_t presented_before = scene.presented_pixels;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
  for (auto _ : state) {
    if (!timed) {
      frame(scene);
      continue;
    }
    BeginPassTimesFrame();
    const auto frame_start = std::chrono::steady_clock::now();
    frame(scene);
    EndPassTimesFrame(std::chrono::duration<double>(std::chrono::steady_clock::now() - frame_start).count());
  }
  if (timed) PrintPassTimes("in-process frames");
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
  const double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                         1e-9 * static_cast<double>(end.tv_nsec - start.tv_nsec);
  if (state.iterations() > 0) {
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["process_cpu_ms"] = 1e3 * seconds / iterations;
    // The passes a frame ran, whatever the machine's load: image passes, view chains drawn into the
    // targets (the transform and the tone map), and display passes, of which those that ran the chain.
    const dravolith::DrawPathCounts& after = scene.canvas->GetImpl()->draw_state_.counts;
    const auto per_frame = [iterations](uint64_t a, uint64_t b) { return static_cast<double>(a - b) / iterations; };
    state.counters["image_passes"] = per_frame(after.image_passes, before.image_passes);
    state.counters["chains_into_targets"] =
        per_frame(after.view_chains - after.shown_chains, before.view_chains - before.shown_chains);
    state.counters["display_passes"] = per_frame(after.display_passes, before.display_passes);
    state.counters["display_chains"] = per_frame(after.shown_chains, before.shown_chains);
    state.counters["reshown"] = per_frame(after.reshown, before.reshown);
    state.counters["presented_px"] = static_cast<double>(scene.presented_pixels - presented_before) / iterations;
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

// The canvas's passes a caret frame drew (display passes, those only showing the last picture again) are
// among the counters RunFrames reports.
void BM_CaretBlinkFrame(benchmark::State& state) {
  RunFrames(state, &Scene::picture, [](Scene& scene) { scene.CaretFrame(false); });
}
void BM_CaretBlinkFrameSwappedWhole(benchmark::State& state) {
  RunFrames(state, &Scene::picture, [](Scene& scene) { scene.CaretFrame(true); });
}
void BM_BareCaretBlinkFrame(benchmark::State& state) { RunBare(state, 'p'); }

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
// The Tools window shown (with its "Image" tab) or hidden for the frames of one benchmark run, whatever the
// shared settings file says, and as it was after the run.
template <class Frame>
void RunFramesWithTools(benchmark::State& state, bool shown, const std::shared_ptr<dravolith::ImageItem> Scene::*item,
                        Frame&& frame) {
  Scene& scene = GetScene();
  dravolith::CanvasToolsInterface* tools = scene.canvas ? scene.canvas->GetTools() : nullptr;
  qel::MovableView* view = tools ? tools->GetView() : nullptr;
  if (!view) {
    state.SkipWithError("the canvas has no Tools window");
    return;
  }
  const bool was_shown = view->IsVisible();
  if (shown) {
    scene.canvas->ShowMovableView(view);
  } else {
    scene.canvas->HideMovableView(view);
  }
  if (shown && !scene.canvas->IsImageToolsTabActive()) {
    state.SkipWithError("the Tools window does not show its Image tab");
  } else {
    // A histogram owed since the window was hidden is counted in the first frame that shows it (the whole
    // picture's chain): untimed, or a repetition whose first frame is that count times it alone.
    if (shown) {
      scene.Show(scene.*item);
      scene.Frame();
    }
    RunFrames(state, item, frame);
  }
  if (was_shown) {
    scene.canvas->ShowMovableView(view);
  } else {
    scene.canvas->HideMovableView(view);
  }
}
void BM_ExposureFrame(benchmark::State& state) {
  RunFramesWithTools(state, true, &Scene::hdr, [](Scene& scene) { scene.ExposureFrame(*scene.hdr); });
}
void BM_BareExposureFrame(benchmark::State& state) { RunBare(state, 'e'); }
void BM_ExposureFrameToolsHidden(benchmark::State& state) {
  RunFramesWithTools(state, false, &Scene::hdr, [](Scene& scene) { scene.ExposureFrame(*scene.hdr); });
}
void BM_BareExposureFrameToolsHidden(benchmark::State& state) { RunBare(state, 'e'); }
void BM_FittedExposureFrameToolsHidden(benchmark::State& state) {
  RunFramesWithTools(state, false, &Scene::fitted_hdr, [](Scene& scene) { scene.ExposureFrame(*scene.fitted_hdr); });
}
void BM_BareFittedExposureFrameToolsHidden(benchmark::State& state) { RunBare(state, 'e', true); }
void BM_FittedExposureFrame(benchmark::State& state) {
  RunFramesWithTools(state, true, &Scene::fitted_hdr, [](Scene& scene) { scene.ExposureFrame(*scene.fitted_hdr); });
}
// An exposure frame untimed, then the frame the settled edits ask for (as the canvas's timer would).
void SettledCountFrame(benchmark::State& state, dravolith::ImageItem& item) {
  Scene& scene = GetScene();
  state.PauseTiming();
  scene.ExposureFrame(item);
  dravolith::ImageCanvasImpl& impl = *scene.canvas->GetImpl();
  const int64_t counted = impl.histogram_dispatches_;
  impl.StopHistogramTimer();
  impl.histogram_settling_ = false;
  state.ResumeTiming();
  scene.Frame();
  if (impl.histogram_dispatches_ != counted + 1) state.SkipWithError("the settled frame counted no histogram");
}
void BM_SettledCountFrame(benchmark::State& state) {
  RunFramesWithTools(state, true, &Scene::hdr, [&state](Scene& scene) { SettledCountFrame(state, *scene.hdr); });
}
void BM_BareSettledCountFrame(benchmark::State& state) { RunBare(state, 'e'); }
void BM_FittedSettledCountFrame(benchmark::State& state) {
  RunFramesWithTools(state, true, &Scene::fitted_hdr,
                     [&state](Scene& scene) { SettledCountFrame(state, *scene.fitted_hdr); });
}
void BM_BareFittedSettledCountFrame(benchmark::State& state) { RunBare(state, 'e', true); }
void BM_BareFittedExposureFrame(benchmark::State& state) { RunBare(state, 'e', true); }
void BM_ZoomedOutWheelZoomFrame(benchmark::State& state) {
  RunFramesWithTools(state, true, &Scene::fitted_picture, [](Scene& scene) { scene.ZoomedOutFrame(); });
}
void BM_BareZoomedOutZoomFrame(benchmark::State& state) { RunBare(state, 'z', true); }
// As a new user zooms a fitted picture: the Tools window (and its histogram) not shown.
void BM_ZoomedOutWheelZoomFrameToolsHidden(benchmark::State& state) {
  RunFramesWithTools(state, false, &Scene::fitted_picture, [](Scene& scene) { scene.ZoomedOutFrame(); });
}
void BM_BareZoomedOutZoomFrameToolsHidden(benchmark::State& state) { RunBare(state, 'z', true); }


// ---- Per-pass GPU times of a full-frame child (DRAV_PASS_TIMES=1) ----
// A diagnostic, not a figure: on Vulkan a timestamp at each render pass's begin and end and around each
// dispatch, written through the driver calls below (this program defines them and hands them on); on
// OpenGL a timestamp query at each frame-buffer binding and around each dispatch, through the toolkit's
// dispatch table. Each segment is told by its order in the frame, its target's size or its groups, and
// its draws; the averages over the frames go to the standard error stream when the child ends.

struct PassSegment {
  std::string label;
  int draws = 0;
};

struct PassTimes {
  bool on = false;
  bool vulkan = false;
  // Vulkan.
  VkDevice device = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkQueryPool pool = VK_NULL_HANDLE;
  double period_ns = 1.0;
  std::map<VkCommandBuffer, int> open;  // the segment a command buffer's render pass records
  // OpenGL.
  std::vector<GLuint> queries;
  int gl_open = -1;  // the segment the current binding started
  // Both: this frame's segments (stamps 2i and 2i + 1), and the sums over frames by order.
  std::vector<PassSegment> segments;
  std::vector<std::pair<std::string, double>> totals;
  std::vector<double> gaps;  // from the segment before's end
  int frames = 0;
  double frame_ms = 0.0;
  // Vulkan: the calls that submit or wait, their count and milliseconds over all frames, and when in its
  // frame the last submission came.
  std::map<std::string, std::pair<int, double>> calls;
  std::chrono::steady_clock::time_point frame_start;
  double last_submit_ms = 0.0, frame_last_submit_ms = 0.0;
  double first_stamp_ms = 0.0, last_stamp_ms = 0.0;
};

PassTimes& Times() {
  static PassTimes times;
  return times;
}

constexpr int kMaxSegments = 256;

template <class Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// A new segment's index; -1 when the frame has used them all.
int StartSegment(std::string label) {
  PassTimes& t = Times();
  if (static_cast<int>(t.segments.size()) >= kMaxSegments) return -1;
  t.segments.push_back({std::move(label), 0});
  return static_cast<int>(t.segments.size()) - 1;
}

void StampVk(VkCommandBuffer buffer, int segment, bool end) {
  PassTimes& t = Times();
  if (segment < 0) return;
  static const auto reset = Next<PFN_vkCmdResetQueryPool>("vkCmdResetQueryPool");
  static const auto write = Next<PFN_vkCmdWriteTimestamp>("vkCmdWriteTimestamp");
  const auto query = static_cast<uint32_t>(2 * segment + (end ? 1 : 0));
  // Reset outside any render pass, ahead of the first stamp.
  if (!end) reset(buffer, t.pool, query, 2);
  write(buffer, end ? VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, t.pool, query);
}

bool RecordingVk() { return Times().on && Times().vulkan && Times().pool != VK_NULL_HANDLE; }

// A render pass's segment, from its begin to its end on the same command buffer.
void OpenTargetSegmentVk(VkCommandBuffer buffer, const VkExtent2D& extent) {
  if (!RecordingVk()) return;
  const int segment = StartSegment("target " + std::to_string(extent.width) + "x" + std::to_string(extent.height));
  StampVk(buffer, segment, false);
  Times().open[buffer] = segment;
}

void CloseTargetSegmentVk(VkCommandBuffer buffer) {
  if (!RecordingVk()) return;
  auto found = Times().open.find(buffer);
  if (found == Times().open.end()) return;
  StampVk(buffer, found->second, true);
  Times().open.erase(found);
}

class TimedOpenGLDispatch : public qel::OpenGLDispatch {
 public:
  void BindFramebuffer(uint32_t target, uint32_t framebuffer) override {
    OpenGLDispatch::BindFramebuffer(target, framebuffer);
    if (target == GL_READ_FRAMEBUFFER || !Times().on) return;
    std::string label = "window";
    GLint texture = 0;
    if (framebuffer != 0) {
      glGetFramebufferAttachmentParameteriv(target, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                            &texture);
      GLint width = 0, height = 0;
      if (texture != 0) {
        glGetTextureLevelParameteriv(static_cast<GLuint>(texture), 0, GL_TEXTURE_WIDTH, &width);
        glGetTextureLevelParameteriv(static_cast<GLuint>(texture), 0, GL_TEXTURE_HEIGHT, &height);
      }
      label = "target " + std::to_string(width) + "x" + std::to_string(height);
    }
    Start(label);
  }
  void DrawArrays(uint32_t mode, int32_t first, int32_t count) override {
    Count();
    OpenGLDispatch::DrawArrays(mode, first, count);
  }
  void DrawArraysInstanced(uint32_t mode, int32_t first, int32_t count, int32_t instances) override {
    Count();
    OpenGLDispatch::DrawArraysInstanced(mode, first, count, instances);
  }
  void DrawElementsBaseVertex(uint32_t mode, int32_t count, uint32_t type, const void* indices,
                              int32_t base_vertex) override {
    Count();
    OpenGLDispatch::DrawElementsBaseVertex(mode, count, type, indices, base_vertex);
  }
  void DispatchCompute(uint32_t x, uint32_t y, uint32_t z) override {
    PassTimes& t = Times();
    const int previous = t.gl_open;
    Start("dispatch " + std::to_string(x) + "x" + std::to_string(y) + "x" + std::to_string(z));
    OpenGLDispatch::DispatchCompute(x, y, z);
    // The binding's draws after it go on in a segment of their own.
    Start(previous >= 0 ? t.segments[previous].label : std::string("window"));
  }

  void Start(std::string label) {
    PassTimes& t = Times();
    if (!t.on) return;
    if (t.gl_open >= 0) glQueryCounter(t.queries[2 * t.gl_open + 1], GL_TIMESTAMP);
    t.gl_open = StartSegment(std::move(label));
    if (t.gl_open >= 0) glQueryCounter(t.queries[2 * t.gl_open], GL_TIMESTAMP);
  }
  void Finish() {
    PassTimes& t = Times();
    if (t.gl_open >= 0) glQueryCounter(t.queries[2 * t.gl_open + 1], GL_TIMESTAMP);
    t.gl_open = -1;
  }

 private:
  static void Count() {
    PassTimes& t = Times();
    if (t.on && t.gl_open >= 0) ++t.segments[t.gl_open].draws;
  }
};

TimedOpenGLDispatch& GLTimes() {
  static TimedOpenGLDispatch dispatch;
  return dispatch;
}

bool PassTimesWanted() {
  const char* wanted = std::getenv("DRAV_PASS_TIMES");
  return wanted && std::string(wanted) == "1";
}

void ClearPassTimes() {
  PassTimes& t = Times();
  t.totals.clear();
  t.gaps.clear();
  t.calls.clear();
  t.frames = 0;
  t.frame_ms = t.last_submit_ms = t.first_stamp_ms = t.last_stamp_ms = 0.0;
}

void EnablePassTimes(bool vulkan) {
  PassTimes& t = Times();
  if (t.on) return;
  t.vulkan = vulkan;
  if (vulkan) {
    if (t.device == VK_NULL_HANDLE) return;
    VkQueryPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = 2 * kMaxSegments;
    if (vkCreateQueryPool(t.device, &info, nullptr, &t.pool) != VK_SUCCESS) return;
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(t.physical, &properties);
    t.period_ns = properties.limits.timestampPeriod;
  } else {
    t.queries.resize(2 * kMaxSegments);
    glGenQueries(static_cast<GLsizei>(t.queries.size()), t.queries.data());
    qel::SetOpenGLDispatchForTesting(&GLTimes());
  }
  t.on = true;
}

// Times a driver call of the frame under its name.
template <class Call>
auto TimedCall(const char* name, Call&& call) {
  PassTimes& t = Times();
  if (!t.on || !t.vulkan) return call();
  const auto start = std::chrono::steady_clock::now();
  auto result = call();
  const auto end = std::chrono::steady_clock::now();
  auto& entry = t.calls[name];
  ++entry.first;
  entry.second += std::chrono::duration<double, std::milli>(end - start).count();
  if (std::string(name) == "vkQueueSubmit") {
    t.frame_last_submit_ms = std::chrono::duration<double, std::milli>(end - t.frame_start).count();
  }
  return result;
}

void BeginPassTimesFrame() {
  PassTimes& t = Times();
  if (!t.on) return;
  t.frame_start = std::chrono::steady_clock::now();
  t.segments.clear();
  t.open.clear();
  if (!t.vulkan) GLTimes().Start("window");
}

// Called once the GPU is idle.
void EndPassTimesFrame(double frame_seconds) {
  PassTimes& t = Times();
  if (!t.on) return;
  // Each segment's stamps in nanoseconds: its time, and the time since the segment before it ended.
  std::vector<std::pair<double, double>> stamps(t.segments.size(), {0.0, 0.0});
  if (t.vulkan) {
    for (size_t i = 0; i < t.segments.size(); ++i) {
      uint64_t pair[2] = {};
      if (vkGetQueryPoolResults(t.device, t.pool, static_cast<uint32_t>(2 * i), 2, sizeof(pair), pair,
                                sizeof(uint64_t), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT) == VK_SUCCESS) {
        stamps[i] = {t.period_ns * static_cast<double>(pair[0]), t.period_ns * static_cast<double>(pair[1])};
      }
    }
  } else {
    GLTimes().Finish();
    glFinish();
    for (size_t i = 0; i < t.segments.size(); ++i) {
      GLuint64 begin = 0, end = 0;
      glGetQueryObjectui64v(t.queries[2 * i], GL_QUERY_RESULT, &begin);
      glGetQueryObjectui64v(t.queries[2 * i + 1], GL_QUERY_RESULT, &end);
      stamps[i] = {static_cast<double>(begin), static_cast<double>(end)};
    }
  }
  // The stamps and the frame's clock are both the monotonic clock here: where the first pass began and the
  // last ended, counted from the frame's start.
  if (!stamps.empty()) {
    const double start_ns = static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.frame_start.time_since_epoch()).count());
    t.first_stamp_ms += 1e-6 * (stamps.front().first - start_ns);
    t.last_stamp_ms += 1e-6 * (stamps.back().second - start_ns);
  }
  if (t.totals.size() < t.segments.size()) t.totals.resize(t.segments.size());
  if (t.gaps.size() < t.segments.size()) t.gaps.resize(t.segments.size());
  for (size_t i = 0; i < t.segments.size(); ++i) {
    t.totals[i].first = t.segments[i].label + ", " + std::to_string(t.segments[i].draws) + " draws";
    t.totals[i].second += 1e-6 * (stamps[i].second - stamps[i].first);
    if (i > 0) t.gaps[i] += 1e-6 * (stamps[i].first - stamps[i - 1].second);
  }
  ++t.frames;
  t.frame_ms += 1e3 * frame_seconds;
  t.last_submit_ms += t.frame_last_submit_ms;
}

void PrintPassTimes(const char* title) {
  PassTimes& t = Times();
  if (!t.on || t.frames == 0) return;
  std::fprintf(stderr,
               "[pass times, %s, %d frames, frame %.1f ms, last submission at %.1f ms, passes from %.1f to %.1f ms]\n",
               title, t.frames, t.frame_ms / t.frames, t.last_submit_ms / t.frames, t.first_stamp_ms / t.frames,
               t.last_stamp_ms / t.frames);
  for (const auto& [name, entry] : t.calls) {
    std::fprintf(stderr, "  %-52s %5.1f calls %9.1f ms\n", name.c_str(), static_cast<double>(entry.first) / t.frames,
                 entry.second / t.frames);
  }
  for (size_t i = 0; i < t.totals.size(); ++i) {
    if (t.totals[i].second / t.frames < 0.05) continue;
    std::fprintf(stderr, "  %3zu %-48s %9.1f ms, %9.1f ms after the one before\n", i, t.totals[i].first.c_str(),
                 t.totals[i].second / t.frames, t.gaps[i] / t.frames);
  }
}

}  // namespace

// The Vulkan calls the diagnostic stamps around: this program's definitions come first, and each hands
// the call on to the loader's.
extern "C" {

VKAPI_ATTR VkResult VKAPI_CALL vkCreateDevice(VkPhysicalDevice physical, const VkDeviceCreateInfo* info,
                                              const VkAllocationCallbacks* allocator, VkDevice* device) {
  static const auto next = Next<PFN_vkCreateDevice>("vkCreateDevice");
  const VkResult result = next(physical, info, allocator, device);
  if (result == VK_SUCCESS) {
    Times().device = *device;
    Times().physical = physical;
  }
  return result;
}

VKAPI_ATTR VkResult VKAPI_CALL vkQueueSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits,
                                             VkFence fence) {
  static const auto next = Next<PFN_vkQueueSubmit>("vkQueueSubmit");
  return TimedCall("vkQueueSubmit", [&] { return next(queue, count, submits, fence); });
}

VKAPI_ATTR VkResult VKAPI_CALL vkWaitForFences(VkDevice device, uint32_t count, const VkFence* fences, VkBool32 all,
                                               uint64_t timeout) {
  static const auto next = Next<PFN_vkWaitForFences>("vkWaitForFences");
  return TimedCall("vkWaitForFences", [&] { return next(device, count, fences, all, timeout); });
}

VKAPI_ATTR VkResult VKAPI_CALL vkQueueWaitIdle(VkQueue queue) {
  static const auto next = Next<PFN_vkQueueWaitIdle>("vkQueueWaitIdle");
  return TimedCall("vkQueueWaitIdle", [&] { return next(queue); });
}

VKAPI_ATTR VkResult VKAPI_CALL vkDeviceWaitIdle(VkDevice device) {
  static const auto next = Next<PFN_vkDeviceWaitIdle>("vkDeviceWaitIdle");
  return TimedCall("vkDeviceWaitIdle", [&] { return next(device); });
}

VKAPI_ATTR VkResult VKAPI_CALL vkQueuePresentKHR(VkQueue queue, const VkPresentInfoKHR* info) {
  static const auto next = Next<PFN_vkQueuePresentKHR>("vkQueuePresentKHR");
  return TimedCall("vkQueuePresentKHR", [&] { return next(queue, info); });
}

VKAPI_ATTR VkResult VKAPI_CALL vkAcquireNextImageKHR(VkDevice device, VkSwapchainKHR swapchain, uint64_t timeout,
                                                     VkSemaphore semaphore, VkFence fence, uint32_t* index) {
  static const auto next = Next<PFN_vkAcquireNextImageKHR>("vkAcquireNextImageKHR");
  return TimedCall("vkAcquireNextImageKHR", [&] { return next(device, swapchain, timeout, semaphore, fence, index); });
}

VKAPI_ATTR void VKAPI_CALL vkCmdBeginRenderPass(VkCommandBuffer buffer, const VkRenderPassBeginInfo* begin,
                                                VkSubpassContents contents) {
  static const auto next = Next<PFN_vkCmdBeginRenderPass>("vkCmdBeginRenderPass");
  OpenTargetSegmentVk(buffer, begin->renderArea.extent);
  next(buffer, begin, contents);
}

VKAPI_ATTR void VKAPI_CALL vkCmdEndRenderPass(VkCommandBuffer buffer) {
  static const auto next = Next<PFN_vkCmdEndRenderPass>("vkCmdEndRenderPass");
  next(buffer);
  CloseTargetSegmentVk(buffer);
}

// The Direct3D 12 layer's passes: dynamic rendering.
VKAPI_ATTR void VKAPI_CALL vkCmdBeginRendering(VkCommandBuffer buffer, const VkRenderingInfo* info) {
  static const auto next = Next<PFN_vkCmdBeginRendering>("vkCmdBeginRendering");
  OpenTargetSegmentVk(buffer, info->renderArea.extent);
  next(buffer, info);
}

VKAPI_ATTR void VKAPI_CALL vkCmdEndRendering(VkCommandBuffer buffer) {
  static const auto next = Next<PFN_vkCmdEndRendering>("vkCmdEndRendering");
  next(buffer);
  CloseTargetSegmentVk(buffer);
}

VKAPI_ATTR void VKAPI_CALL vkCmdDraw(VkCommandBuffer buffer, uint32_t vertices, uint32_t instances,
                                     uint32_t first_vertex, uint32_t first_instance) {
  static const auto next = Next<PFN_vkCmdDraw>("vkCmdDraw");
  if (RecordingVk()) {
    auto found = Times().open.find(buffer);
    if (found != Times().open.end() && found->second >= 0) ++Times().segments[found->second].draws;
  }
  next(buffer, vertices, instances, first_vertex, first_instance);
}

VKAPI_ATTR void VKAPI_CALL vkCmdDispatch(VkCommandBuffer buffer, uint32_t x, uint32_t y, uint32_t z) {
  static const auto next = Next<PFN_vkCmdDispatch>("vkCmdDispatch");
  const int segment = RecordingVk() ? StartSegment("dispatch " + std::to_string(x) + "x" + std::to_string(y) + "x" +
                                                   std::to_string(z))
                                    : -1;
  StampVk(buffer, segment, false);
  next(buffer, x, y, z);
  StampVk(buffer, segment, true);
}

}  // extern "C"

namespace {

// ---- A full frame per interface ----

constexpr char kChildVariable[] = "DRAV_DRAW_PATH_INTERFACE";

const char* InterfaceTitle(int api) {
  if (api == qel::kGraphicsApiVulkan) return "Vulkan";
  return api == qel::kGraphicsApiD3D12 ? "Direct3D 12" : "OpenGL";
}

const char* InterfaceName(int api) {
  if (api == qel::kGraphicsApiVulkan) return "vulkan";
  return api == qel::kGraphicsApiD3D12 ? "d3d12" : "opengl";
}

// In the child: the canvas on its interface, the picture shown; then for each command byte one full frame,
// answered with its seconds (negative when the frame did not run the image pass and the chains again).
// The full frame leaves out the flattening and the exposure measurement where the canvas puts them off to
// the next frame: command 'm' draws a full frame untimed and answers the seconds of that next frame
// (negative when it did not flatten).
int RunFullFrameChild(int api) {
  qel::bench::PipedProgramEnds ends;
  if (!ends.Find()) return 2;
  Scene scene(api, false);
  if (!scene.ready) return 3;
  // Hidden, as otherwise every frame would count a histogram, on one interface and not the other.
  qel::bench::HideCanvasTools(scene.canvas);
  scene.FullFrame();
  scene.TakeReadBacks();
  const bool timed = PassTimesWanted();
  // The Direct3D 12 layer records through Vulkan: its passes are stamped there.
  if (timed) EnablePassTimes(api != qel::kGraphicsApiOpenGL);
  if (!ends.Ready()) return 4;
  const char* title = InterfaceTitle(api);
  qel::bench::ChildCpuTime cpu;
  char command = 0;
  while (ends.Next(&command)) {
    if (command == 'c') {
      const double cpu_seconds = cpu.Take();
      if (!ends.Answer(&cpu_seconds, sizeof(cpu_seconds))) return 5;
      continue;
    }
    const bool measurement = command == 'm';
    if (measurement) scene.FullFrame();
    const dravolith::DrawPathCounts before = scene.canvas->GetImpl()->draw_state_.counts;
    BeginPassTimesFrame();
    const auto start = std::chrono::steady_clock::now();
    cpu.Start();
    if (measurement) {
      scene.Frame();
    } else {
      scene.FullFrame();
    }
    cpu.Stop();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EndPassTimesFrame(seconds);
    const dravolith::DrawPathCounts& after = scene.canvas->GetImpl()->draw_state_.counts;
    if (measurement ? after.flattenings == before.flattenings
                    : after.image_passes == before.image_passes || after.view_chains == before.view_chains) {
      seconds = -1.0;
    }
    scene.TakeReadBacks();
    if (!ends.Answer(&seconds, sizeof(seconds))) {
      PrintPassTimes(title);
      return 5;
    }
  }
  PrintPassTimes(title);
  return 0;
}

void RunFullFrames(benchmark::State& state, int api, char command = 'f') {
  qel::bench::PipedProgram& child = qel::bench::KeptChildOfThisProgram(kChildVariable, InterfaceName(api));
  qel::bench::TimeChildIterations(
      state, child, command, "the canvas did not draw on the interface (run under xvfb-run)",
      command == 'm' ? "the frame after a full frame did not flatten" : "a frame did not run the image pass and the chains");
  qel::bench::CountChildCpuTime(state, child, 'c');
}

void BM_FullFrameVulkan(benchmark::State& state) { RunFullFrames(state, qel::kGraphicsApiVulkan); }
void BM_FullFrameOpenGL(benchmark::State& state) { RunFullFrames(state, qel::kGraphicsApiOpenGL); }
void BM_FullFrameD3D12(benchmark::State& state) { RunFullFrames(state, qel::kGraphicsApiD3D12); }
// The frame after a full frame, which flattens and measures the new picture.
void BM_MeasurementFrameOpenGL(benchmark::State& state) { RunFullFrames(state, qel::kGraphicsApiOpenGL, 'm'); }
void BM_MeasurementFrameVulkan(benchmark::State& state) { RunFullFrames(state, qel::kGraphicsApiVulkan, 'm'); }
void BM_MeasurementFrameD3D12(benchmark::State& state) { RunFullFrames(state, qel::kGraphicsApiD3D12, 'm'); }

}  // namespace

BENCHMARK(BM_PanFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePanFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WheelZoomFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareZoomFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExposureFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareExposureFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExposureFrameToolsHidden)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareExposureFrameToolsHidden)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FittedExposureFrameToolsHidden)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareFittedExposureFrameToolsHidden)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FittedExposureFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareFittedExposureFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettledCountFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSettledCountFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FittedSettledCountFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareFittedSettledCountFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomedOutWheelZoomFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareZoomedOutZoomFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomedOutWheelZoomFrameToolsHidden)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareZoomedOutZoomFrameToolsHidden)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaretBlinkFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaretBlinkFrameSwappedWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCaretBlinkFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullFrameVulkan)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullFrameOpenGL)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullFrameD3D12)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasurementFrameOpenGL)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasurementFrameVulkan)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasurementFrameD3D12)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (const char* api = std::getenv(kChildVariable)) {
    for (int interface : {qel::kGraphicsApiVulkan, qel::kGraphicsApiD3D12, qel::kGraphicsApiOpenGL}) {
      if (std::string(api) == InterfaceName(interface)) return RunFullFrameChild(interface);
    }
    return 1;
  }
  return qel::bench::Main(argc, argv,
                          {{"BM_PanFrame", "BM_BarePanFrame", 1.2},
                           {"BM_WheelZoomFrame", "BM_BareZoomFrame", 1.2},
                           {"BM_ExposureFrame", "BM_BareExposureFrame", 2.0},
                           {"BM_FittedExposureFrame", "BM_BareFittedExposureFrame", 2.0},
                           {"BM_ZoomedOutWheelZoomFrame", "BM_BareZoomedOutZoomFrame", 1.2},
                           {"BM_ZoomedOutWheelZoomFrameToolsHidden", "BM_BareZoomedOutZoomFrameToolsHidden", 1.2},
                           {"BM_CaretBlinkFrame", "BM_BareCaretBlinkFrame", 0},
                           {"BM_CaretBlinkFrameSwappedWhole", "BM_BareCaretBlinkFrame", 0},
                           {"BM_FullFrameVulkan", "BM_FullFrameOpenGL", 1.25},
                           {"BM_FullFrameD3D12", "BM_FullFrameVulkan", 1.3}});
}
