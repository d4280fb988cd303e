// Hovering a panel of 100 buttons: each step moves the pointer with XTest onto the next button, and the
// window thread's own dispatch and render take the move (the button left and the one entered redraw). The
// baseline is the same panel with the pointer moved between two empty places of the window and the same two
// buttons asked to redraw: the same frame with nothing hovered. Goal: after a first pass over every button,
// no heap allocation and no label rendered again while hovering, and a frame within 1.1x of the baseline's.
// Run under xvfb-run.
#include <GL/glew.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "common/AllocationCounter.h"
#include "common/BenchMain.h"
#include "Qel/Controls/Button.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Text/StaticText.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelPlatform/Window.h"

namespace {

using qel::Geometry;

constexpr int kButtons = 100;
constexpr int kColumns = 10;
constexpr int32_t kWidth = 1000, kHeight = 400;

// Between the first two columns of buttons: over the panel, over no button.
constexpr int32_t kGapX = 97;

Geometry ButtonPlace(int i) { return {5 + (i % kColumns) * 95, 5 + (i / kColumns) * 38, 90, 30}; }

struct Scene {
  Scene() {
    qel::InitializeToolkit();
    injector = XOpenDisplay(nullptr);
    thread = qel::MakeMainWindowThread("button hover bench", kWidth, kHeight, 0, nullptr, false, nullptr, nullptr,
                                       qel::kGraphicsApiOpenGL);
    if (!thread || !injector) return;
    display = thread->GetGraphicsDisplay();
    auto* panel = new qel::Layout;
    thread->SetLayout(panel);
    for (int i = 0; i < kButtons; ++i) {
      auto* button = new qel::Button("Button " + std::to_string(i), __FILE__, __LINE__);
      panel->AddChild(static_cast<size_t>(-1), button, 1, 0, 0, 100.0f);
      const Geometry g = ButtonPlace(i);
      button->SetGeometry(g.x, g.y, g.width, g.height);
      buttons.push_back(button);
    }
    thread->ShowWindow();
    // Until the window takes pointer moves: it is mapped and placed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!MoveTo(kGapX, 20) && std::chrono::steady_clock::now() < deadline) {
    }
    // The first pass over every button grows what later passes reuse.
    for (int i = 0; i < kButtons; ++i) Hover();
    ready = MoveTo(kGapX, 60);
  }

  // Moves the pointer to window point (x, y) and runs the window thread's dispatch and render for every
  // event until the move has been dispatched; false when it did not arrive within a second.
  bool MoveTo(int32_t x, int32_t y) {
    qel::platform::RECT rect{};
    qel::platform::GetWindowRect(display->GetWindowHandle(), &rect);
    XTestFakeMotionEvent(injector, -1, rect.left + x, rect.top + y, CurrentTime);
    XSync(injector, False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    qel::Event event;
    while (std::chrono::steady_clock::now() < deadline) {
      while (display->PollEvent(&event)) {
        const int64_t before = qel::bench::CountedAllocations();
        thread->DispatchEvent(event);
        thread->RenderFrame(event, false);
        glFinish();
        allocations += qel::bench::CountedAllocations() - before;
        if (event.type == qel::QEL_MOUSE_MOVE && event.x == x && event.y == y) return true;
      }
      std::this_thread::yield();
    }
    return false;
  }

  bool Hover() {
    next = (next + 1) % kButtons;
    const Geometry g = ButtonPlace(next);
    return MoveTo(g.x + g.width / 2, g.y + g.height / 2);
  }

  uint64_t LabelRenders() const {
    uint64_t renders = 0;
    for (qel::Button* button : buttons) renders += button->GetLabelView()->GetRenderCount();
    return renders;
  }

  Display* injector = nullptr;
  qel::WindowThread* thread = nullptr;
  qel::GraphicsDisplay* display = nullptr;
  std::vector<qel::Button*> buttons;
  int next = -1;
  int64_t allocations = 0;
  bool ready = false;
};

Scene& GetScene() {
  static Scene* scene = new Scene;
  return *scene;
}

void BM_HoverButtons(benchmark::State& state) {
  Scene& scene = GetScene();
  if (!scene.ready) {
    state.SkipWithError("no window taking pointer moves");
    return;
  }
  const uint64_t renders = scene.LabelRenders();
  scene.allocations = 0;
  bool arrived = true;
  for (auto _ : state) arrived = scene.Hover() && arrived;
  state.counters["allocations_per_move"] =
      static_cast<double>(scene.allocations) / static_cast<double>(state.iterations());
  state.counters["label_renders"] = static_cast<double>(scene.LabelRenders() - renders);
  if (!arrived) state.SkipWithError("a pointer move did not arrive");
  // Told in the counters rather than as an error, so that the frame times are kept next to them.
}

void BM_RedrawNothingHovered(benchmark::State& state) {
  Scene& scene = GetScene();
  if (!scene.ready) {
    state.SkipWithError("no window taking pointer moves");
    return;
  }
  int step = 0;
  bool arrived = true;
  for (auto _ : state) {
    step ^= 1;
    // The two buttons a hover step redraws: the one left and the one entered.
    scene.buttons[static_cast<size_t>(scene.next)]->RequestRedraw();
    scene.buttons[static_cast<size_t>((scene.next + 1) % kButtons)]->RequestRedraw();
    arrived = scene.MoveTo(kGapX, step ? 20 : 60) && arrived;
  }
  if (!arrived) state.SkipWithError("a pointer move did not arrive");
}

}  // namespace

BENCHMARK(BM_HoverButtons);
BENCHMARK(BM_RedrawNothingHovered);

DRAV_BENCHMARK_MAIN({"BM_HoverButtons", "BM_RedrawNothingHovered", 1.1})
