// Dragging across a range value slider with XTest: the left button pressed at the bar's left end, then each
// step moves the pointer one pixel further along the bar (back to its left end after its right one), and
// the window thread's own dispatch and render take the move. The baseline is the same drag over a plain view
// of the same size below it, which fills itself and asks for a redraw on every move: what any view that
// follows the pointer costs. A label in the window stands for the rest of a panel. Goal: at most 1.2x the
// baseline's frame, and only the value field's text drawn again per frame. Text drawing is counted where
// every text of the process is drawn, the glyph runs handed to pango-cairo (intercepted below): the runs
// drawn per step, the distinct cairo targets they went to, and the steps that changed the field's text.
// Run under xvfb-run.
#include <dlfcn.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <set>
#include <string>

#include "common/AllocationCounter.h"
#include "common/BenchMain.h"
#include "common/XTestPump.h"
#include "Qel/Controls/RangeValue.h"
#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Text/StaticText.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Views/BasicView.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace {

constexpr int32_t kControlWidth = 400, kControlHeight = 30;

struct TextDraws {
  int64_t runs = 0;
  std::set<void*> targets;
  bool counting = false;
};

TextDraws& GetTextDraws() {
  static TextDraws draws;
  return draws;
}

}  // namespace

// Every glyph run the text bitmaps draw comes through here; the bench's own definition takes the call and
// hands it on to pango-cairo's.
extern "C" void pango_cairo_show_glyph_string(void* cairo, void* font, void* glyphs) {
  using Show = void (*)(void*, void*, void*);
  static const auto show = reinterpret_cast<Show>(dlsym(RTLD_NEXT, "pango_cairo_show_glyph_string"));
  TextDraws& draws = GetTextDraws();
  if (draws.counting) {
    ++draws.runs;
    draws.targets.insert(cairo);
  }
  if (show) show(cairo, font, glyphs);
}

namespace {

// Fills itself and redraws on every drag.
class PlainDragView : public qel::View {
 public:
  PlainDragView() {
    mouse_drag.connect([this](int, int, int, int, unsigned long, unsigned long) { RequestRedraw(); });
  }
  void Draw(qel::GraphicsEngine& engine, bool) override {
    engine.DrawColorQuad(0, 0, GetGeometry().width, GetGeometry().height, qel::Color(0xff303030u));
  }
};

struct DragTarget {
  qel::Point left;
  int32_t width = 0;
  int32_t step = 0;
};

struct Scene {
  Scene() {
    qel::InitializeToolkit();
    thread = qel::MakeMainWindowThread("range value drag bench", 440, 140, 0, nullptr, false, nullptr, nullptr,
                                       qel::kGraphicsApiOpenGL);
    if (!thread) return;
    pump = new qel::bench::XTestPump(thread);
    auto* main = new qel::Layout;
    thread->SetLayout(main);
    slider = new qel::RangeValue(0.0f, 0.0f, 1.0f, __FILE__, __LINE__);
    main->AddChild(static_cast<size_t>(-1), slider, 1, 0, 0, 100.0f);
    slider->SetGeometry(10, 10, kControlWidth, kControlHeight);
    plain = new PlainDragView;
    main->AddChild(static_cast<size_t>(-1), plain, 1, 0, 0, 100.0f);
    plain->SetGeometry(10, 60, kControlWidth, kControlHeight);
    label = new qel::StaticText("Exposure", false, __FILE__, __LINE__);
    main->AddChild(static_cast<size_t>(-1), label, 1, 0, 0, 100.0f);
    label->SetGeometry(10, 105, 200, 24);
    thread->RelayoutArea(slider, false);
    if (!pump->ShowAt(430, 130)) return;

    const qel::Geometry bar = slider->GetSlider()->GetAbsoluteGeometry();
    on_slider = {{bar.x, bar.y + bar.height / 2}, bar.width, 0};
    const qel::Geometry g = plain->GetAbsoluteGeometry();
    on_plain = {{g.x + kControlWidth - bar.width, g.y + g.height / 2}, bar.width, 0};
    ready = bar.width > 1;
  }

  // Presses at the left end of the target; the drags then move along it.
  bool Press(DragTarget& target) {
    target.step = 0;
    return pump->MoveTo(target.left.x, target.left.y) && pump->Button(true);
  }
  bool Release() { return pump->Button(false); }
  bool Drag(DragTarget& target) {
    target.step = (target.step + 1) % target.width;
    return pump->MoveTo(target.left.x + target.step, target.left.y);
  }

  qel::WindowThread* thread = nullptr;
  qel::bench::XTestPump* pump = nullptr;
  qel::RangeValue* slider = nullptr;
  PlainDragView* plain = nullptr;
  qel::StaticText* label = nullptr;
  DragTarget on_slider, on_plain;
  bool ready = false;
};

Scene& GetScene() {
  static Scene* scene = new Scene;
  return *scene;
}

void RunDrag(benchmark::State& state, DragTarget Scene::*which) {
  Scene& scene = GetScene();
  if (!scene.ready) {
    state.SkipWithError("no window taking pointer moves");
    return;
  }
  DragTarget& target = scene.*which;
  if (!scene.Press(target)) {
    state.SkipWithError("the press did not arrive");
    return;
  }
  TextDraws& draws = GetTextDraws();
  draws = {};
  draws.counting = true;
  const uint32_t label_renders = scene.label->GetRenderCount();
  const int64_t allocations = scene.pump->allocations;
  int64_t text_changes = 0;
  std::string shown = scene.slider->GetValueField()->GetText();
  bool arrived = true;
  for (auto _ : state) {
    arrived = scene.Drag(target) && arrived;
    std::string now = scene.slider->GetValueField()->GetText();
    if (now != shown) ++text_changes;
    shown = std::move(now);
  }
  draws.counting = false;
  const auto steps = static_cast<double>(state.iterations());
  state.counters["text_runs_per_step"] = static_cast<double>(draws.runs) / steps;
  state.counters["text_changes_per_step"] = static_cast<double>(text_changes) / steps;
  state.counters["text_targets"] = static_cast<double>(draws.targets.size());
  state.counters["label_renders"] = static_cast<double>(scene.label->GetRenderCount() - label_renders);
  state.counters["allocations_per_step"] = static_cast<double>(scene.pump->allocations - allocations) / steps;
  if (!scene.Release() || !arrived) state.SkipWithError("a pointer action did not arrive");
}

void BM_DragRangeValue(benchmark::State& state) {
  RunDrag(state, &Scene::on_slider);
  const Scene& scene = GetScene();
  if (!scene.ready) return;
  // The release stays where the last drag went: the value is that pixel's.
  const auto expected = static_cast<float>(static_cast<double>(scene.on_slider.step) / scene.on_slider.width);
  if (scene.slider->GetValue() != expected) state.SkipWithError("the value did not follow the pointer");
}

void BM_DragPlainView(benchmark::State& state) { RunDrag(state, &Scene::on_plain); }

}  // namespace

BENCHMARK(BM_DragRangeValue);
BENCHMARK(BM_DragPlainView);

DRAV_BENCHMARK_MAIN({"BM_DragRangeValue", "BM_DragPlainView", 1.2})
