// Opening a menu: a press on the "File" title of a menu bar (its page of 8 rows and a separator opening in
// its frame) and the window thread's frame, presented and waited for on the GPU, next to the same press on a
// plain view that only asks for a redraw, as the baseline. The press is delivered in-process to the title,
// as the compositor delivers it; each iteration closes the menu again outside the timing, as a release
// outside the page does (through the bar, which would otherwise still take its menu for open and the next
// press for a second click). Goal: within 1.2x.
// The heap allocations of every opening after the first are reported per opening.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdint>

#include "common/AllocationCounter.h"
#include "common/BenchMain.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Areas/View.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/MenuBar.h"
#include "Qel/Controls/MenuPage.h"
#include "Qel/Controls/MenuPageDescriptor.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Views/BasicView.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace {

constexpr int32_t kWidth = 500;
constexpr int32_t kHeight = 400;

class PlainView : public qel::View {
 public:
  void Draw(qel::GraphicsEngine& engine, bool) override { engine.DrawColorQuad(0, 0, 40, 40, qel::Color(0xff303030u)); }
};

struct Window {
  Window() {
    qel::InitializeToolkit();
    thread = qel::MakeMainWindowThread("menu bench", kWidth, kHeight, 0, nullptr, false, nullptr, nullptr,
                                       qel::kGraphicsApiOpenGL);
    if (!thread) return;
    auto* layout = new qel::VLayout();
    thread->SetLayout(layout);
    bar = new qel::MenuBar();
    layout->AppendView(bar, 0, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
    plain = new PlainView();
    layout->AppendView(plain, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
    auto* file = new qel::MenuPageDescriptor();
    for (const char* label : {"Open", "Open folder", "Reload", "Close", "Export", "Convert", "Options"}) {
      file->AddAction(label, sigc::signal<void>());
    }
    file->AddSeparator();
    file->AddAction("Quit", sigc::signal<void>());
    bar->AddMenu("File", file);
    thread->RelayoutArea(layout, false);
    Frame();
  }
  // The window thread's own frame: drawn through the compositor, presented, its redraw bookkeeping reset.
  void Frame() {
    thread->RenderFrame(qel::Event{}, true);
    glFinish();
  }
  qel::BasicView* Title() const { return bar->GetTitle(0)->GetView(); }

  qel::WindowThread* thread = nullptr;
  qel::MenuBar* bar = nullptr;
  PlainView* plain = nullptr;
};

Window& GetWindow() {
  static Window* window = new Window;
  return *window;
}

void BM_MenuOpenFrame(benchmark::State& state) {
  Window& window = GetWindow();
  if (!window.thread) {
    state.SkipWithError("no window thread");
    return;
  }
  qel::MenuPage* page = window.bar->GetTitle(0)->GetPage();
  // The first opening builds what later ones reuse.
  window.Title()->EmitMouseDown(5, 5, 1, 0);
  page->dismissed.emit();
  window.Frame();
  int64_t allocations = 0, openings = 0;
  for (auto _ : state) {
    const int64_t before = qel::bench::CountedAllocations();
    window.Title()->EmitMouseDown(5, 5, 1, 0);
    allocations += qel::bench::CountedAllocations() - before;
    ++openings;
    window.Frame();
    state.PauseTiming();
    if (!window.bar->IsOpen() || !window.bar->GetTitle(0)->GetFrame()->IsVisible()) {
      state.SkipWithError("the press did not open the menu");
      break;
    }
    page->dismissed.emit();
    window.Frame();
    state.ResumeTiming();
  }
  state.counters["allocations_per_opening"] = openings ? static_cast<double>(allocations) / openings : 0.0;
}

void BM_PlainPressFrame(benchmark::State& state) {
  Window& window = GetWindow();
  if (!window.thread) {
    state.SkipWithError("no window thread");
    return;
  }
  window.plain->mouse_down.connect([&window](int, int, unsigned long, unsigned long) { window.plain->RequestRedraw(); });
  for (auto _ : state) {
    window.plain->EmitMouseDown(5, 5, 1, 0);
    window.Frame();
    state.PauseTiming();
    window.Frame();
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_MenuOpenFrame);
BENCHMARK(BM_PlainPressFrame);

DRAV_BENCHMARK_MAIN({"BM_MenuOpenFrame", "BM_PlainPressFrame", 1.2})
