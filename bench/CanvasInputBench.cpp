// The image canvas's pointer input. BM_CanvasEvents routes 10,000 synthetic wheel, move and drag events
// through the window compositor to the canvas's handlers and counts the heap allocations they make (goal:
// none). BM_CanvasWheelToZoom times an XTest wheel turn until the controller's zoom_changed arrives on the
// canvas's running window thread; BM_BareXlibWheel, its baseline, times the same turn until a bare Xlib loop
// on the same server reads the button press. Goal: medians within 0.1 ms of each other. Run under xvfb-run.
#include <GL/glew.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "Canvas/ImageCanvas.h"
#include "Canvas/ImageCanvasImpl.h"
#include "common/AllocationCounter.h"
#include "common/BenchMain.h"
#include "common/XReceiver.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "Panels/CanvasTools.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "QelPlatform/Window.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"

namespace {

constexpr int32_t kWidth = 400, kHeight = 300;
constexpr int kEvents = 10000;

// The canvas reads the user's settings: a Tools window they left open would lie over the canvas and take
// the wheel. The benchmark keeps its settings in a folder of its own, for the whole process.
void UsePrivateSettings() {
  static qel::test::ScratchDir dir;
  static qel::test::ScopedEnv env("XDG_DATA_HOME", dir.Root().c_str());
}

std::shared_ptr<dravolith::ImageItem> LargeItem() {
  auto bitmap = std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, 256, 256, 1);
  auto item = std::make_shared<dravolith::ImageItem>(
      qel::CreateTextureFromBitmapData(std::move(bitmap), __FILE__, __LINE__), nullptr, nullptr);
  item->SetZoom(4.0f);
  item->zoom_set_by_user_ = true;
  return item;
}

// A canvas filling a main window thread that the benchmark drives by hand.
struct EventScene {
  EventScene() {
    UsePrivateSettings();
    qel::InitializeToolkit();
    thread = qel::MakeMainWindowThread("canvas events bench", kWidth, kHeight, 0, nullptr, false, nullptr, nullptr,
                                       qel::kGraphicsApiOpenGL);
    if (!thread) return;
    auto* main = new qel::Layout;
    thread->SetLayout(main);
    canvas = new dravolith::ImageCanvas(&controller, __FILE__, __LINE__);
    dravolith::AttachCanvasTools(canvas);
    main->AddChild(static_cast<size_t>(-1), canvas, 1, 0, 0, 100.0f);
    canvas->SetGeometry(0, 0, kWidth, kHeight);
    item = LargeItem();
    canvas->SetImageItem(item, false);
    std::memset(&event, 0, sizeof event);
    thread->GetWindowCompositor()->Draw(true, false);
    // A first pass grows what later ones reuse (dirty rectangles, the relayout queue): one measured pass and
    // its frame.
    for (int i = 0; i < kEvents; ++i) Send(i);
    Frame();
  }

  // Event i of a repeating sequence: move, wheel away, wheel toward, press, two drags, release.
  void Send(int i) {
    const int32_t x = 150 + (i & 7), y = 120 + ((i >> 3) & 7);
    event.x = x;
    event.y = y;
    switch (i % 7) {
      case 0:
        event.type = qel::QEL_MOUSE_MOVE;
        event.mouse_state = 0;
        break;
      case 1:
      case 2:
        event.type = qel::QEL_MOUSE_WHEEL_EVENT;
        event.mouse_state = qel::kMouseWheel;
        event.wheel_delta = i % 7 == 1 ? 120 : -120;
        break;
      case 3:
        event.type = qel::QEL_MOUSE_PRESSED;
        event.mouse_state = qel::kMouseButtonPressed;
        break;
      case 4:
      case 5:
        event.type = qel::QEL_MOUSE_MOVE;
        event.mouse_state = qel::kMouseButtonHeld;
        event.x = x + (i % 7) * 3;
        break;
      default:
        event.type = qel::QEL_MOUSE_RELEASED;
        event.mouse_state = qel::kMouseButtonReleased;
        break;
    }
    thread->GetWindowCompositor()->RouteEvent(event);
    thread->ProcessRelayoutQueue();
  }

  // The frame the thread's loop draws after input; it also forgets the rectangles the input made dirty.
  void Frame() {
    thread->RenderFrame(event, true);
    glFinish();
  }

  dravolith::ImageController controller;
  qel::WindowThread* thread = nullptr;
  dravolith::ImageCanvas* canvas = nullptr;
  std::shared_ptr<dravolith::ImageItem> item;
  qel::Event event;
};

void BM_CanvasEvents(benchmark::State& state) {
  static EventScene* scene = new EventScene;
  if (!scene->thread) {
    state.SkipWithError("no window thread");
    return;
  }
  int64_t allocations = 0;
  int wheel_turns = 0;
  scene->controller.view_panned.connect([&wheel_turns] { ++wheel_turns; });
  for (auto _ : state) {
    const int64_t before = qel::bench::CountedAllocations();
    // Where any allocation came from is told below.
    qel::bench::StartRecordingSites();
    for (int i = 0; i < kEvents; ++i) scene->Send(i);
    qel::bench::StopRecordingSites();
    const int64_t made = qel::bench::CountedAllocations() - before;
    if (made != 0 && allocations == 0) qel::bench::PrintAllocationSites(8, kEvents);
    allocations += made;
    state.PauseTiming();
    scene->Frame();
    state.ResumeTiming();
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["events"] = static_cast<double>(kEvents) * static_cast<double>(state.iterations());
  if (wheel_turns == 0) state.SkipWithError("no wheel event reached the canvas");
  if (allocations != 0) state.SkipWithError("the canvas's input allocated");
}
BENCHMARK(BM_CanvasEvents)->Unit(benchmark::kMillisecond);

// ---- Wheel latency ----

using qel::bench::Arrival;
using qel::bench::LatencyClock;

// The frames the canvas's thread had presented when the last zoom_changed came.
std::atomic<uint64_t> frames_at_zoom{0};

// The canvas on a window thread running its own loop; each zoom_changed is an arrival.
void CanvasThread(Arrival* arrival, std::atomic<qel::WindowThread*>* out) {
  qel::WindowThread* thread = qel::MakeMainWindowThread("canvas wheel bench", kWidth, kHeight, 0, nullptr, false,
                                                        nullptr, nullptr, qel::kGraphicsApiOpenGL);
  if (!thread) {
    arrival->ready = true;
    return;
  }
  dravolith::ImageController controller;
  auto* main = new qel::Layout;
  thread->SetLayout(main);
  auto* canvas = new dravolith::ImageCanvas(&controller, __FILE__, __LINE__);
  dravolith::AttachCanvasTools(canvas);
  main->AddChild(static_cast<size_t>(-1), canvas, 1, 0, 0, 100.0f);
  canvas->SetGeometry(0, 0, kWidth, kHeight);
  canvas->SetImageItem(LargeItem(), false);
  // Stored before the arrival is told: read once the arrival is seen, it is this turn's count.
  controller.zoom_changed.connect([arrival, thread](float) {
    frames_at_zoom.store(thread->GetPresentedFrameCount(), std::memory_order_relaxed);
    arrival->Record();
  });
  thread->loop_started.connect([thread, arrival] {
    qel::platform::RECT rect;
    qel::platform::GetWindowRect(thread->GetGraphicsDisplay()->GetWindowHandle(), &rect);
    arrival->left = rect.left;
    arrival->top = rect.top;
    arrival->ready = true;
  });
  *out = thread;
  thread->Run(0);
  while (!arrival->stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  delete thread;
}

void BareXlibThread(Arrival* arrival) {
  qel::bench::RunBareXlibReceiver(arrival, kWidth, kHeight, ButtonPressMask, ButtonPress);
}

// Turns the wheel away and back, alternately, over the receiver's window and times each turn's arrival.
// With a window thread, the next turn waits until the frame drawn after the last one is presented: a turn
// that came in while the canvas still drew would time the frame, not the input.
void MeasureTurns(benchmark::State& state, Arrival& arrival, qel::WindowThread* thread) {
  Display* injector = XOpenDisplay(nullptr);
  if (!injector) {
    state.SkipWithError("no X display (run under xvfb-run)");
    return;
  }
  XTestFakeMotionEvent(injector, -1, arrival.left + 150, arrival.top + 120, CurrentTime);
  XSync(injector, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<double> latencies_us;
  int step = 0;
  for (auto _ : state) {
    const uint64_t before = arrival.count.load(std::memory_order_acquire);
    const unsigned int button = (++step & 1) ? 4 : 5;
    const auto start = LatencyClock::now();
    XTestFakeButtonEvent(injector, button, True, CurrentTime);
    XTestFakeButtonEvent(injector, button, False, CurrentTime);
    XFlush(injector);
    const double seconds = qel::bench::AwaitArrival(arrival, before, start);
    if (seconds < 0.0) {
      state.SkipWithError("a wheel turn did not arrive");
      break;
    }
    state.SetIterationTime(seconds);
    latencies_us.push_back(seconds * 1e6);
    if (thread) {
      const uint64_t frames = frames_at_zoom.load(std::memory_order_relaxed);
      const auto give_up = LatencyClock::now() + std::chrono::seconds(1);
      while (thread->GetPresentedFrameCount() <= frames && LatencyClock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  XCloseDisplay(injector);
  qel::bench::ReportLatencies(state, std::move(latencies_us));
}

void WaitReady(const Arrival& arrival) {
  qel::bench::WaitReady(arrival, std::chrono::seconds(20), std::chrono::milliseconds(300));
}

void BM_CanvasWheelToZoom(benchmark::State& state) {
  UsePrivateSettings();
  qel::InitializeToolkit();
  Arrival arrival;
  std::atomic<qel::WindowThread*> thread{nullptr};
  std::thread receiver(CanvasThread, &arrival, &thread);
  WaitReady(arrival);
  MeasureTurns(state, arrival, thread.load());
  arrival.stop = true;
  if (qel::WindowThread* running = thread.load()) running->RequestExit();
  receiver.join();
}
BENCHMARK(BM_CanvasWheelToZoom)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_BareXlibWheel(benchmark::State& state) {
  Arrival arrival;
  std::thread receiver(BareXlibThread, &arrival);
  WaitReady(arrival);
  MeasureTurns(state, arrival, nullptr);
  arrival.stop = true;
  receiver.join();
}
BENCHMARK(BM_BareXlibWheel)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_CanvasWheelToZoom", "BM_BareXlibWheel"})
