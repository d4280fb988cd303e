// Typing into a text field: from an XTest key press to the first frame presented after the field took the
// key, in a single-line field holding 1,000 characters, next to the same in an empty field (the baseline),
// in the same run and on the same X server (run under xvfb-run). The presses alternate between a letter and
// Backspace, so each field keeps its length. Goal: the full field within 1.2x of the empty one at the median.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/BenchMain.h"
#include "common/XReceiver.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Text/TextInput.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelPlatform/Window.h"
#include "support/WindowThreadHarness.h"

namespace {

using Clock = std::chrono::steady_clock;
using qel::test::WindowThreadHarness;

constexpr int kWindowWidth = 800, kWindowHeight = 60;

// One window with one focused field; counts the field's edits and notes the frame count at each.
struct FieldWindow {
  std::unique_ptr<WindowThreadHarness> harness;
  std::atomic<uint64_t> edits{0};
  std::atomic<uint64_t> frames_at_edit{0};
  int left = 0, top = 0;
};

FieldWindow* OpenFieldWindow(const std::string& title, size_t characters, int top) {
  auto* window = new FieldWindow;
  window->left = 40;
  window->top = top;
  window->harness = std::make_unique<WindowThreadHarness>(WindowThreadHarness::Options{
      .title = title, .width = kWindowWidth, .height = kWindowHeight,
      .before_loop = [window, characters](qel::WindowThread& thread) {
        thread.GetGraphicsDisplay()->SetWindowPosition(window->left, window->top);
        auto* main = new qel::Layout;
        thread.SetLayout(main);
        std::string text;
        for (size_t i = 0; i < characters; ++i) text.push_back(static_cast<char>('a' + i % 26));
        auto* field = new qel::TextInputLine(text);
        main->AddChild(static_cast<size_t>(-1), field, 1, 0, 0, 100.0f);
        field->SetGeometry(10, 10, kWindowWidth - 20, 30);
        field->text_edited.connect([window, &thread] {
          window->frames_at_edit.store(thread.GetPresentedFrameCount(), std::memory_order_relaxed);
          window->edits.fetch_add(1, std::memory_order_release);
        });
        thread.GetWindowCompositor()->SetKeyFocusArea(field, qel::KEY_NAV_NONE);
      }});
  if (!window->harness->ok()) {
    delete window;
    return nullptr;
  }
  return window;
}

void MeasureKeys(benchmark::State& state, FieldWindow* window) {
  if (!window) {
    state.SkipWithError("no window thread (run under xvfb-run)");
    return;
  }
  Display* injector = XOpenDisplay(nullptr);
  if (!injector) {
    state.SkipWithError("no X display (run under xvfb-run)");
    return;
  }
  // The keyboard goes to the measured window (a window that opens takes it), with the pointer over it.
  window->harness->Call([window] {
    qel::platform::SetForegroundWindow(window->harness->thread()->GetGraphicsDisplay()->GetWindowHandle());
  });
  XTestFakeMotionEvent(injector, -1, window->left + kWindowWidth / 2, window->top + kWindowHeight / 2, CurrentTime);
  XSync(injector, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const KeyCode letter = XKeysymToKeycode(injector, XK_x);
  const KeyCode backspace = XKeysymToKeycode(injector, XK_BackSpace);
  qel::WindowThread* thread = window->harness->thread();

  std::vector<double> latencies_us;
  uint64_t step = 0;
  for (auto _ : state) {
    const KeyCode key = (step++ & 1) ? backspace : letter;
    const uint64_t edits = window->edits.load(std::memory_order_acquire);
    const auto start = Clock::now();
    XTestFakeKeyEvent(injector, key, True, CurrentTime);
    XFlush(injector);
    const auto give_up = start + std::chrono::seconds(2);
    while (window->edits.load(std::memory_order_acquire) == edits && Clock::now() < give_up) {
    }
    const uint64_t frames = window->frames_at_edit.load(std::memory_order_relaxed);
    while (thread->GetPresentedFrameCount() <= frames && Clock::now() < give_up) {
    }
    const auto end = Clock::now();
    XTestFakeKeyEvent(injector, key, False, CurrentTime);
    XSync(injector, False);
    if (end >= give_up) {
      state.SkipWithError("a key press reached no presented frame");
      break;
    }
    const double seconds = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(seconds);
    latencies_us.push_back(seconds * 1e6);
    // Lets the release and its frame pass before the next press.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  XCloseDisplay(injector);
  qel::bench::ReportLatencies(state, std::move(latencies_us));
}

FieldWindow* FullField() {
  static FieldWindow* window = [] {
    qel::InitializeToolkit();
    return OpenFieldWindow("1000 characters", 1000, 40);
  }();
  return window;
}

FieldWindow* EmptyField() {
  static FieldWindow* window = [] {
    qel::InitializeToolkit();
    return OpenFieldWindow("empty", 0, 200);
  }();
  return window;
}

// Both windows open before either is measured.
void BM_KeyToFrameFullField(benchmark::State& state) {
  EmptyField();
  MeasureKeys(state, FullField());
}
BENCHMARK(BM_KeyToFrameFullField)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_KeyToFrameEmptyField(benchmark::State& state) {
  FullField();
  MeasureKeys(state, EmptyField());
}
BENCHMARK(BM_KeyToFrameEmptyField)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_KeyToFrameFullField", "BM_KeyToFrameEmptyField", 1.2})
