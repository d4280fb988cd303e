// One wheel notch per frame over a scroll view holding a VLayout of 10,000 rows of 20 pixels, next to a view
// written here that draws only the rows its offset shows, directly, as the baseline. A frame is the notch,
// the compositor's frame into the window's texture and a wait for the GPU. Goal: at most 2x the baseline's
// frame: the layout draws only the rows in the visible region and stops at the first one past it. Each
// benchmark runs from the first row and from row 9,000 (scrolling down and starting again there at the end),
// since the walk to the first visible row still grows with the scroll position. The rows the scroll view drew
// per frame are reported.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdint>

#include "common/BenchMain.h"
#include "Qel/Areas/View.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Scrolling/ScrollView.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace {

constexpr int32_t kRows = 10000;
constexpr int32_t kRowHeight = 20;
constexpr int32_t kWidth = 400;
constexpr int32_t kHeight = 300;
constexpr int32_t kNotch = 32;

qel::Color RowColour(int32_t i) { return qel::Color(0xff000000u | static_cast<uint32_t>(i * 2654435761u >> 8)); }

int64_t rows_drawn = 0;

class FlatRow : public qel::View {
 public:
  explicit FlatRow(int32_t index) : colour_(RowColour(index)) {}
  void Draw(qel::GraphicsEngine& engine, bool) override {
    ++rows_drawn;
    qel::AlphaBlendScope opaque(engine, false, qel::BLEND_ONE, qel::BLEND_ZERO);
    engine.DrawColorQuad(0, 0, GetWidth(), GetHeight(), colour_);
  }

 private:
  qel::Color colour_;
};

// The baseline: the rows under its offset, each one quad, with nothing between the view and the engine.
class DirectRows : public qel::View {
 public:
  void Draw(qel::GraphicsEngine& engine, bool) override {
    qel::AlphaBlendScope opaque(engine, false, qel::BLEND_ONE, qel::BLEND_ZERO);
    engine.PushClippingRectangle({0, 0, GetWidth(), GetHeight()});
    const int32_t first = -offset / kRowHeight;
    for (int32_t i = first; i < kRows && i * kRowHeight + offset < GetHeight(); ++i) {
      engine.DrawColorQuad(0, i * kRowHeight + offset, GetWidth() - 7, kRowHeight, RowColour(i));
    }
    engine.PopClippingRectangle();
  }
  int32_t offset = 0;
};

struct Window {
  Window() {
    qel::InitializeToolkit();
    thread = qel::MakeMainWindowThread("scroll view bench", kWidth, kHeight, 0, nullptr, false, nullptr, nullptr,
                                       qel::kGraphicsApiOpenGL);
    if (!thread) return;
    auto* main = new qel::Layout;
    thread->SetLayout(main);
    scroll = new qel::ScrollView;
    main->AddChild(static_cast<size_t>(-1), scroll, 1, 0, 0, 100.0f);
    scroll->SetGeometry(0, 0, kWidth, kHeight);
    scroll->EnableVerticalScrollBar();
    auto* rows = new qel::VLayout;
    for (int32_t i = 0; i < kRows; ++i) {
      auto* row = new FlatRow(i);
      row->SetMinimumHeight(kRowHeight);
      row->SetMaximumHeight(kRowHeight);
      rows->AppendView(row, 0);
    }
    scroll->SetContent(rows, false);
    scroll->PositionContent(0, 0);
    direct = new DirectRows;
    main->AddChild(static_cast<size_t>(-1), direct, 1, 0, 0, 100.0f);
    direct->SetGeometry(0, 0, kWidth, kHeight);
  }
  // Only the subject of the running benchmark is drawn.
  void Use(qel::View* shown, qel::View* hidden) {
    hidden->Hide();
    shown->Show();
    thread->GetWindowCompositor()->Draw(true, false);
    glFinish();
  }
  void Frame() {
    thread->GetWindowCompositor()->Draw(false, false);
    glFinish();
  }

  qel::WindowThread* thread = nullptr;
  qel::ScrollView* scroll = nullptr;
  DirectRows* direct = nullptr;
};

Window& GetWindow() {
  static Window* window = new Window;
  return *window;
}

void BM_ScrollViewWheelFrame(benchmark::State& state) {
  Window& window = GetWindow();
  if (!window.thread) {
    state.SkipWithError("no window thread");
    return;
  }
  window.Use(window.scroll, window.direct);
  const int32_t end = kHeight - kRows * kRowHeight;
  const int32_t start = static_cast<int32_t>(state.range(0)) * kRowHeight;
  auto restart = [&] {
    window.scroll->ScrollToTop();
    window.scroll->ScrollDown(1.0f, start);
  };
  restart();
  rows_drawn = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    // Back to the start at the end, so every frame scrolls.
    if (window.scroll->GetOffsetY() == end) restart();
    window.scroll->mouse_wheel.Fire(100, 100, -120, 0, 0);
    window.Frame();
    ++frames;
  }
  state.counters["rows_per_frame"] = frames ? static_cast<double>(rows_drawn) / frames : 0.0;
  if (frames && rows_drawn == 0) state.SkipWithError("the scroll view drew no rows");
}

void BM_DirectRowsFrame(benchmark::State& state) {
  Window& window = GetWindow();
  if (!window.thread) {
    state.SkipWithError("no window thread");
    return;
  }
  window.Use(window.direct, window.scroll);
  const int32_t end = kHeight - kRows * kRowHeight;
  const int32_t start = -static_cast<int32_t>(state.range(0)) * kRowHeight;
  window.direct->offset = start;
  for (auto _ : state) {
    window.direct->offset = window.direct->offset - kNotch < end ? start : window.direct->offset - kNotch;
    window.direct->RequestRedraw();
    window.Frame();
  }
}

}  // namespace

BENCHMARK(BM_ScrollViewWheelFrame)->Arg(0)->Arg(9000);
BENCHMARK(BM_DirectRowsFrame)->Arg(0)->Arg(9000);

DRAV_BENCHMARK_MAIN({"BM_ScrollViewWheelFrame", "BM_DirectRowsFrame", 2.0})
