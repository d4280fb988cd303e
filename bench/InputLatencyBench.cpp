// Input latency: from an XTest pointer move to the toolkit event on the window thread, next to the same
// move read by a bare Xlib loop on the same server (the baseline). Run under xvfb-run. The counters give
// the median and 90th percentile in microseconds; the goal is a median within 0.2 ms of the baseline.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/BenchMain.h"
#include "QelCore/Platform.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Wait.h"
#include "QelPlatform/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

// The moment the receiving loop saw each move, by sequence.
struct Arrival {
  std::atomic<uint64_t> count{0};
  std::atomic<int64_t> when_ns{0};
  std::atomic<bool> ready{false};
  std::atomic<bool> stop{false};
  std::atomic<int> left{0}, top{0};

  void Record() {
    when_ns.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    count.fetch_add(1, std::memory_order_release);
  }
};

void ToolkitWindowThread(Arrival* arrival, uint32_t* thread_id) {
  *thread_id = qel::platform::GetCurrentThreadId();
  qel::GraphicsDisplay* display =
      qel::GetDisplayAccessController().CreateGraphicsDisplayOpenGL("latency", 300, 200, 0, nullptr);
  if (!display) {
    arrival->ready = true;
    return;
  }
  display->ShowWindow();
  qel::platform::RECT rect;
  qel::platform::GetWindowRect(display->GetWindowHandle(), &rect);
  arrival->left = rect.left;
  arrival->top = rect.top;
  bool mapped = false;
  while (!arrival->stop) {
    qel::platform::MsgWaitForMultipleObjects(0, nullptr, false, 100);
    qel::Event event;
    while (display->PollEvent(&event)) {
      if (event.type == qel::QEL_MOUSE_MOVE) arrival->Record();
      if (event.type == qel::QEL_WINDOW_DIRTY && !mapped) {
        mapped = true;
        arrival->ready = true;
      }
    }
  }
  delete display;
}

void BareXlibThread(Arrival* arrival) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    arrival->ready = true;
    return;
  }
  ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 20, 20, 300, 200, 0, 0, 0);
  XSelectInput(display, window, PointerMotionMask | ExposureMask);
  XMapWindow(display, window);
  XFlush(display);
  arrival->left = 20;
  arrival->top = 20;
  while (!arrival->stop) {
    if (XPending(display) == 0) {
      pollfd pfd{ConnectionNumber(display), POLLIN, 0};
      poll(&pfd, 1, 100);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MotionNotify) arrival->Record();
    if (event.type == Expose) arrival->ready = true;
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

// Moves the pointer back and forth inside the receiver's window and times each move's arrival.
void MeasureMoves(benchmark::State& state, Arrival& arrival) {
  Display* injector = XOpenDisplay(nullptr);
  if (!injector) {
    state.SkipWithError("no X display (run under xvfb-run)");
    return;
  }
  int x = arrival.left + 100, y = arrival.top + 100;
  XTestFakeMotionEvent(injector, -1, x, y, CurrentTime);
  XSync(injector, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  std::vector<double> latencies_us;
  int step = 0;
  for (auto _ : state) {
    uint64_t before = arrival.count.load(std::memory_order_acquire);
    ++step;
    auto start = Clock::now();
    XTestFakeMotionEvent(injector, -1, x + (step & 1), y, CurrentTime);
    XFlush(injector);
    auto give_up = start + std::chrono::seconds(1);
    while (arrival.count.load(std::memory_order_acquire) == before && Clock::now() < give_up) {
    }
    if (arrival.count.load(std::memory_order_acquire) == before) {
      state.SkipWithError("a move did not arrive");
      break;
    }
    double seconds = static_cast<double>(arrival.when_ns.load() - start.time_since_epoch().count()) * 1e-9;
    state.SetIterationTime(seconds);
    latencies_us.push_back(seconds * 1e6);
  }
  XCloseDisplay(injector);
  if (latencies_us.empty()) return;
  std::sort(latencies_us.begin(), latencies_us.end());
  state.counters["median_us"] = latencies_us[latencies_us.size() / 2];
  state.counters["p90_us"] = latencies_us[latencies_us.size() * 9 / 10];
}

void WaitReady(const Arrival& arrival) {
  auto give_up = Clock::now() + std::chrono::seconds(5);
  while (!arrival.ready && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void BM_BareXlibLoop(benchmark::State& state) {
  Arrival arrival;
  std::thread receiver(BareXlibThread, &arrival);
  WaitReady(arrival);
  MeasureMoves(state, arrival);
  arrival.stop = true;
  receiver.join();
}
BENCHMARK(BM_BareXlibLoop)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_ToolkitEvent(benchmark::State& state) {
  static bool started = [] {
    qel::InitializeCore();
    qel::InitializeGraphics();
    return qel::platform::InitializeWindowing();
  }();
  if (!started) {
    state.SkipWithError("no X display (run under xvfb-run)");
    return;
  }
  Arrival arrival;
  uint32_t thread_id = 0;
  std::thread receiver(ToolkitWindowThread, &arrival, &thread_id);
  WaitReady(arrival);
  MeasureMoves(state, arrival);
  arrival.stop = true;
  qel::platform::PostThreadMessage(thread_id, qel::platform::WM_APP, 0, 0);
  receiver.join();
}
BENCHMARK(BM_ToolkitEvent)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_ToolkitEvent", "BM_BareXlibLoop"})
