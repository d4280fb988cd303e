// A frame of a ListView of 10,000 CellStaticText rows next to a frame of the same view holding 100 rows, in
// the same run; the view shows 24 rows either way. Run under xvfb-run.
//
// An iteration is one frame: the view lays its rows out again (ComputeContentSize) and draws itself in full,
// then a wait for the GPU; in the scrolled pair the frame first scrolls the view by one row (ten frames
// down, ten up). Goals: the 10,000-row frame within 1.3x of the 100-row frame, idle or scrolled, and label
// textures only for the rows drawn: labels_textured (labels holding a text texture after the frames) at
// most the two labels of each row on screen that the run has drawn, whatever the row count.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/BenchMain.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Lists/Cells.h"
#include "Qel/Lists/ListLayout.h"
#include "Qel/Lists/ListView.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace {

constexpr int32_t kWindowWidth = 400;
constexpr int32_t kWindowHeight = 600;

struct RowsWindow {
  RowsWindow() {
    qel::InitializeToolkit();
    thread = qel::MakeMainWindowThread("list rows bench", kWindowWidth, kWindowHeight, 0, nullptr, false, nullptr,
                                       nullptr, qel::kGraphicsApiOpenGL);
    if (!thread) return;
    engine = thread->GetGraphicsEngine();
    // The window's main layout bounds what the list shows, as in the program.
    main = new qel::Layout;
    thread->SetLayout(main);
    engine->SetWindowViewport(0, 0, kWindowWidth, kWindowHeight);
    engine->SetOrthographicProjection(kWindowWidth, kWindowHeight);
    engine->ResetModelViewStack();
  }

  // A view of `rows` file rows ("name" and a size), drawn once so that the rows on screen have their text.
  qel::ObjectRef<qel::ListView> MakeView(int rows) {
    auto view = qel::ObjectRef<qel::ListView>::Adopt(new qel::ListView());
    for (int i = 0; i < rows; ++i) {
      view->AddEntry(new qel::CellStaticText("image_" + std::to_string(i) + ".dds", std::to_string(i * 4096) + " bytes",
                                             true));
    }
    main->AddChild(qel::Layout::kAppend, view.Get(), 0, 0, 0, 100.0f);
    view->SetGeometry(0, 0, kWindowWidth, kWindowHeight);
    Frame(*view);
    glFinish();
    return view;
  }

  void Frame(qel::ListView& view) {
    view.ComputeContentSize();
    view.DrawIfNeeded(*engine, true);
  }

  qel::WindowThread* thread = nullptr;
  qel::GraphicsEngine* engine = nullptr;
  qel::Layout* main = nullptr;
};

RowsWindow* GetWindow() {
  static RowsWindow* window = new RowsWindow;
  return window->thread ? window : nullptr;
}

int64_t TexturedLabels(qel::ListView& view) {
  int64_t textured = 0;
  for (qel::Area* child : view.GetListLayout()->GetChildren()) {
    auto* row = dynamic_cast<qel::CellStaticText*>(child);
    if (!row) continue;
    textured += row->GetLabel()->GetTextTexture() ? 1 : 0;
    textured += row->GetSecondText()->GetTextTexture() ? 1 : 0;
  }
  return textured;
}

void RunRows(benchmark::State& state, int rows, bool scrolled) {
  RowsWindow* window = GetWindow();
  if (!window) {
    state.SkipWithError("no window thread");
    return;
  }
  qel::ObjectRef<qel::ListView> view = window->MakeView(rows);
  if (view->GetListLayout()->GetChildCount() != static_cast<size_t>(rows)) {
    state.SkipWithError("the rows did not join the list");
    return;
  }
  int64_t frame = 0;
  for (auto _ : state) {
    if (scrolled) {
      if ((frame++ / 10) % 2 == 0) {
        view->ScrollDown(1.0f, 25);
      } else {
        view->ScrollUp(1.0f, 25);
      }
    }
    window->Frame(*view);
    glFinish();
  }
  state.counters["rows"] = rows;
  state.counters["labels_textured"] = static_cast<double>(TexturedLabels(*view));
  window->main->RemoveChild(view.Get());
  view = nullptr;
}

void BM_TenThousandRows(benchmark::State& state) { RunRows(state, 10000, false); }
void BM_HundredRows(benchmark::State& state) { RunRows(state, 100, false); }
void BM_TenThousandRowsScrolled(benchmark::State& state) { RunRows(state, 10000, true); }
void BM_HundredRowsScrolled(benchmark::State& state) { RunRows(state, 100, true); }

BENCHMARK(BM_TenThousandRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HundredRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TenThousandRowsScrolled)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HundredRowsScrolled)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_TenThousandRows", "BM_HundredRows", 1.3},
                    {"BM_TenThousandRowsScrolled", "BM_HundredRowsScrolled", 1.3})
