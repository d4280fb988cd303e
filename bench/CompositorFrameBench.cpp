// A window thread's frame through the window compositor, each next to a minimal GLX program on a window of
// the same size: an idle frame (no view queued: the persistent main texture copied onto the window as one
// textured quad) against one window-sized textured quad (goal: at most 1.5x), and a full redraw of 1,000
// coloured views against 1,000 coloured quads drawn one call each (goal: at most 2x). Every frame is
// presented and finished (glFinish) inside the timing. Resident memory per window thread is reported, with
// what the 4096 x 4096 main targets cost in it and what window-sized targets would. Run under xvfb-run.
#include <benchmark/benchmark.h>

// Buffer objects are in the GL library itself; only their prototypes are asked for.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/BareGlxWindow.h"
#include "common/BenchMain.h"
#include "common/ChildWindows.h"
#include "Qel/Areas/View.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Windows/ChildWindowLauncher.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "support/WindowThreadHarness.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace qel;
using bench::ResidentKiB;
using test::WaitFor;
using test::WindowThreadHarness;

constexpr int kWidth = 800, kHeight = 600;
constexpr int kColumns = 40, kRows = 25;  // 1,000 views of 20 x 24

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class QuadView : public View {
 public:
  explicit QuadView(const Color& colour) : colour_(colour) {}
  void Draw(GraphicsEngine& engine, bool) override {
    AlphaBlendScope opaque(engine, false, BLEND_ONE, BLEND_ZERO);
    engine.DrawColorQuad(0, 0, GetGeometry().width, GetGeometry().height, colour_);
  }

 private:
  Color colour_;
};

Color CellColour(int i) {
  return Color(static_cast<float>(i % 7) / 6.0f, static_cast<float>(i % 11) / 10.0f, static_cast<float>(i % 13) / 12.0f,
               1.0f);
}

// A window thread whose main layout holds 1,000 views in a grid over the window.
WindowThreadHarness* Window() {
  static WindowThreadHarness* harness =
      new WindowThreadHarness({.title = "compositor bench", .width = kWidth, .height = kHeight,
                               .before_loop = [](WindowThread& thread) {
                                 auto* layout = new Layout;
                                 thread.SetLayout(layout);
                                 const int cell_width = kWidth / kColumns, cell_height = kHeight / kRows;
                                 for (int i = 0; i < kColumns * kRows; ++i) {
                                   auto* view = new QuadView(CellColour(i));
                                   layout->AddChild(static_cast<size_t>(-1), view, 1, 0, 0, 100.0f);
                                   view->SetGeometry(i % kColumns * cell_width, i / kColumns * cell_height,
                                                     cell_width, cell_height);
                                 }
                               }});
  return harness;
}

// One frame drawn by the compositor, presented and finished on the window thread; answers its seconds.
double CompositorFrame(bool full) {
  double seconds = -1;
  WindowThreadHarness* window = Window();
  window->Call([&] {
    WindowThread* thread = window->thread();
    const Clock::time_point start = Clock::now();
    thread->GetWindowCompositor()->Draw(full, false);
    thread->GetGraphicsDisplay()->SwapBuffer(true);
    glFinish();
    seconds = Seconds(Clock::now() - start);
  });
  return seconds;
}

void CompositorFrames(benchmark::State& state, bool full) {
  if (!Window()->ok()) {
    state.SkipWithError("no window thread (run under xvfb-run)");
    return;
  }
  WaitFor([] { return Window()->thread()->GetPresentedFrameCount() > 0; }, 60000);
  for (auto _ : state) {
    const double seconds = CompositorFrame(full);
    if (seconds < 0) {
      state.SkipWithError("the window thread did not run the frame");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_IdleFrame(benchmark::State& state) { CompositorFrames(state, false); }
void BM_ThousandViewsFullRedraw(benchmark::State& state) { CompositorFrames(state, true); }
BENCHMARK(BM_IdleFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThousandViewsFullRedraw)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The minimal program: its own connection, a double-buffered GLX window of the same size and a
// compatibility context, drawing with the fixed pipeline.
class BareGlx {
 public:
  BareGlx() {
    if (!glx_.ok()) return;
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWidth, kHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The same kind of source as the compositor's: four half floats per texel.
    std::vector<uint16_t> texels(static_cast<size_t>(kWidth) * kHeight * 4, 0x3800);  // 0.5
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, kWidth, kHeight, 0, GL_RGBA, GL_HALF_FLOAT, texels.data());
    // The quads' corners and colours in a buffer made once, as a program drawing the same grid every frame
    // keeps them. Floats: integer positions would be converted on every draw; colours per vertex: a current
    // colour changed between draws costs the software rasteriser a flush per draw.
    std::vector<GLfloat> corners;
    const int cell_width = kWidth / kColumns, cell_height = kHeight / kRows;
    for (int i = 0; i < kColumns * kRows; ++i) {
      const auto x = static_cast<GLfloat>(i % kColumns * cell_width);
      const auto y = static_cast<GLfloat>(i / kColumns * cell_height);
      const auto w = static_cast<GLfloat>(cell_width), h = static_cast<GLfloat>(cell_height);
      const Color c = CellColour(i);
      for (auto [cx, cy] : {std::pair{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}) {
        corners.insert(corners.end(), {cx, cy, c.red, c.green, c.blue, c.alpha});
      }
    }
    glGenBuffers(1, &corners_);
    glBindBuffer(GL_ARRAY_BUFFER, corners_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(corners.size() * sizeof(GLfloat)), corners.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glFinish();
    ok_ = true;
  }
  ~BareGlx() {
    if (!glx_.ok()) return;
    if (texture_) glDeleteTextures(1, &texture_);
    if (corners_) glDeleteBuffers(1, &corners_);
  }
  bool ok() const { return ok_; }

  void TexturedQuad() {
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2i(0, 0);
    glTexCoord2f(1, 0);
    glVertex2i(kWidth, 0);
    glTexCoord2f(1, 1);
    glVertex2i(kWidth, kHeight);
    glTexCoord2f(0, 1);
    glVertex2i(0, kHeight);
    glEnd();
    glDisable(GL_TEXTURE_2D);
  }
  void ColouredQuads() {
    glClearColor(0.133f, 0.133f, 0.133f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // One glDrawArrays per quad: begin/end pairs (glRect) would be merged into one draw by the driver.
    glBindBuffer(GL_ARRAY_BUFFER, corners_);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, 6 * sizeof(GLfloat), nullptr);
    glColorPointer(4, GL_FLOAT, 6 * sizeof(GLfloat), reinterpret_cast<const void*>(2 * sizeof(GLfloat)));
    for (int i = 0; i < kColumns * kRows; ++i) glDrawArrays(GL_TRIANGLE_FAN, i * 4, 4);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  void Present() {
    glXSwapBuffers(glx_.display(), glx_.window());
    glFinish();
  }

 private:
  bench::BareGlxWindow glx_{kWidth, kHeight, 0.133f};
  GLuint texture_ = 0;
  GLuint corners_ = 0;
  bool ok_ = false;
};

// The minimal program runs on a thread of its own, as the window thread does, and keeps its context there.
void BareFrames(benchmark::State& state, bool quads) {
  std::thread thread([&] {
    BareGlx bare;
    if (!bare.ok()) {
      state.SkipWithError("no GLX window (run under xvfb-run)");
      return;
    }
    // Its first frames pay for the driver's set-up, as the window thread's first frames did.
    for (int i = 0; i < 3; ++i) {
      quads ? bare.ColouredQuads() : bare.TexturedQuad();
      bare.Present();
    }
    for (auto _ : state) {
      const Clock::time_point start = Clock::now();
      quads ? bare.ColouredQuads() : bare.TexturedQuad();
      bare.Present();
      state.SetIterationTime(Seconds(Clock::now() - start));
    }
  });
  thread.join();
}

void BM_BareTexturedQuad(benchmark::State& state) { BareFrames(state, false); }
void BM_BareThousandQuads(benchmark::State& state) { BareFrames(state, true); }
BENCHMARK(BM_BareTexturedQuad)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareThousandQuads)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BuildNothing(AbstractThread*, void*) {}

// Opens a child window thread of the bench window and waits for its first presented frame, by which its
// compositor has made and drawn into its targets.
bool OpenChild(ChildWindowLauncher& launcher) {
  std::atomic<WindowThread*> child{nullptr};
  Window()->Call([&] {
    launcher.Create(true);
    child = launcher.GetChild();
  });
  return child && WaitFor([&] { return child.load()->GetPresentedFrameCount() > 0; }, 60000);
}

void CloseChild(ChildWindowLauncher& launcher) { bench::CloseChild(*Window(), launcher); }

// What one frame's use of a colour and depth target of this size keeps resident: made, attached, depth and
// stencil cleared and a window-sized corner drawn, as the main layout pass does.
double TargetKiB(int32_t width, int32_t height) {
  double kib = 0;
  Window()->Call([&] {
    WindowThread* thread = Window()->thread();
    GraphicsEngine* engine = thread->GetGraphicsEngine();
    GpuDevice* device = thread->GetGraphicsDisplay()->GetGpuDevice();
    const double before = ResidentKiB();
    {
      ObjectRef<IOpenGLFrameBufferObject> frame_buffer = device->CreateFrameBufferObject();
      ObjectRef<IOpenGLTexture2D> colour =
          device->CreateTexture2D(width, height, 1, RGBA16_FLOAT, kTextureRenderTarget, "<bench>", 0);
      ObjectRef<IOpenGLTexture2D> depth =
          device->CreateTexture2D(width, height, 1, D24_UNORM_S8_UINT, kTextureDepthTarget, "<bench>", 0);
      frame_buffer->SetSizeAndFormat(width, height, RGBA16_FLOAT);
      frame_buffer->SetViewport(0, 0, kWidth, kHeight);
      frame_buffer->SetTextureAttachment(0, colour, 0);
      frame_buffer->SetDepthTextureAttachment(depth, 0);
      frame_buffer->Activate(true);
      engine->SetViewport(0, 0, kWidth, kHeight);
      engine->SetOrthographicProjection(kWidth, kHeight);
      device->Clear(Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, false, true, true);
      engine->DrawColorQuad(0, 0, kWidth, kHeight, Color(0.5f, 0.5f, 0.5f, 1.0f));
      glFinish();
      kib = ResidentKiB() - before;
      frame_buffer->Deactivate();
    }
    glFinish();
  });
  return kib;
}

void BM_WindowThreadResidentMemory(benchmark::State& state) {
  if (!Window()->ok()) {
    state.SkipWithError("no window thread (run under xvfb-run)");
    return;
  }
  constexpr int kChildren = 6;
  double per_thread_kib = 0;
  for (auto _ : state) {
    // One child first, so that what the first one loads once (driver, shaders) is not counted.
    std::vector<std::unique_ptr<ChildWindowLauncher>> launchers;
    launchers.push_back(std::make_unique<ChildWindowLauncher>(false, "warm child", &BuildNothing));
    launchers.back()->SetSize(kWidth, kHeight);
    OpenChild(*launchers.back());
    const double before = ResidentKiB();
    for (int i = 0; i < kChildren; ++i) {
      launchers.push_back(std::make_unique<ChildWindowLauncher>(false, "resident child", &BuildNothing));
      launchers.back()->SetSize(kWidth, kHeight);
      if (!OpenChild(*launchers.back())) {
        state.SkipWithError("a child presented no frame");
        return;
      }
    }
    per_thread_kib = (ResidentKiB() - before) / kChildren;
    for (auto& launcher : launchers) CloseChild(*launcher);
  }
  state.counters["KiB_per_window_thread"] = per_thread_kib;
}
BENCHMARK(BM_WindowThreadResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Apart from the children: their threads give memory back for a while after they end.
void BM_MainTargetsResidentMemory(benchmark::State& state) {
  if (!Window()->ok()) {
    state.SkipWithError("no window thread (run under xvfb-run)");
    return;
  }
  for (auto _ : state) {
    // The small one first: the large one's memory goes back only some time after it is deleted.
    state.counters["KiB_targets_window_sized"] = TargetKiB(kWidth, kHeight);
    state.counters["KiB_targets_4096"] = TargetKiB(4096, 4096);
  }
}
BENCHMARK(BM_MainTargetsResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_IdleFrame", "BM_BareTexturedQuad", 1.5}, {"BM_ThousandViewsFullRedraw", "BM_BareThousandQuads", 2.0})
