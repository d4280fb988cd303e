// Dragging a knot in the spline curve editor: a mouse move routed through the window compositor to the
// editor (the knot follows the pointer ten pixels up, then back down, and the spline is rebuilt), then
// the frame drawn and waited for. The baseline is the same editor with the same knots redrawn each frame
// without input, in the same run. Goal: the drag frame within 1.2x of the redraw.
// Run under xvfb-run.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/BenchMain.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/SplineCurveEditor.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Display/GraphicsDisplay.h"

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;
constexpr int32_t kEditorWidth = 600, kEditorHeight = 440;

struct Scene {
  Scene() {
    qel::InitializeToolkit();
    thread = qel::MakeMainWindowThread("spline editor bench", kWidth, kHeight, 0, nullptr, false, nullptr, nullptr,
                                       qel::kGraphicsApiOpenGL);
    if (!thread) return;
    auto* main = new qel::Layout;
    thread->SetLayout(main);
    editor = new qel::SplineCurveEditor(__FILE__, __LINE__);
    main->AddChild(static_cast<size_t>(-1), editor, 1, 0, 0, 100.0f);
    editor->SetGeometry(0, 0, kEditorWidth, kEditorHeight);
    // A tone curve of five knots; the middle one is dragged.
    editor->SetKnots({{0.0, 0.0, false, false},
                      {0.25, 0.18, false, false},
                      {0.5, 0.5, false, false},
                      {0.75, 0.82, false, false},
                      {1.0, 1.0, false, false}});
    Frame(true);

    std::memset(&event, 0, sizeof event);
    press_x = editor->KnotPixelX(0.5);
    press_y = editor->KnotPixelY(0.5);
    event.x = press_x;
    event.y = press_y;
    event.type = qel::QEL_MOUSE_MOVE;
    thread->GetWindowCompositor()->RouteEvent(event);
    event.type = qel::QEL_MOUSE_PRESSED;
    event.mouse_state = qel::kMouseButtonPressed | qel::kMouseButtonHeld;
    thread->GetWindowCompositor()->RouteEvent(event);
    event.type = qel::QEL_MOUSE_MOVE;
    event.mouse_state = qel::kMouseButtonHeld;
    for (int i = 0; i < 4; ++i) {
      Drag();
      Frame(false);
    }
  }

  // Ten pixels up, then back: the knot follows the pointer.
  void Drag() {
    step ^= 1;
    event.y = press_y - 10 * step;
    thread->GetWindowCompositor()->RouteEvent(event);
  }

  void Frame(bool full) {
    thread->ProcessRelayoutQueue();
    thread->GetWindowCompositor()->Draw(full, false);
    glFinish();
  }

  bool KnotFollows() const {
    // Within a pixel: each move starts from the knot's truncated pixel.
    return editor->GetKnots().size() == 5 &&
           std::abs(editor->KnotPixelY(editor->GetKnots()[2].y) - (press_y - 10 * step)) <= 1;
  }

  qel::WindowThread* thread = nullptr;
  qel::SplineCurveEditor* editor = nullptr;
  qel::Event event;
  int32_t press_x = 0;
  int32_t press_y = 0;
  int32_t step = 0;
};

Scene& GetScene() {
  static Scene* scene = new Scene;
  return *scene;
}

void BM_DragKnot(benchmark::State& state) {
  Scene& scene = GetScene();
  if (!scene.thread || !scene.editor) {
    state.SkipWithError("no window thread");
    return;
  }
  for (auto _ : state) {
    scene.Drag();
    scene.Frame(false);
  }
  if (!scene.KnotFollows()) state.SkipWithError("the knot did not follow the pointer");
}

void BM_RedrawEditor(benchmark::State& state) {
  Scene& scene = GetScene();
  if (!scene.thread || !scene.editor) {
    state.SkipWithError("no window thread");
    return;
  }
  for (auto _ : state) {
    scene.editor->RequestRedraw();
    scene.Frame(false);
  }
}

}  // namespace

BENCHMARK(BM_DragKnot);
BENCHMARK(BM_RedrawEditor);

DRAV_BENCHMARK_MAIN({"BM_DragKnot", "BM_RedrawEditor", 1.2})
