// Input latency: from an XTest pointer move to the toolkit event on the window thread, next to the same
// move read by a bare Xlib loop on the same server (the baseline). Run under xvfb-run. The counters give
// the median and 90th percentile in microseconds; the goal is a median within 0.2 ms of the baseline.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "common/BenchMain.h"
#include "common/XReceiver.h"
#include "QelCore/Platform.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Wait.h"
#include "QelPlatform/Window.h"

namespace {

using qel::bench::Arrival;
using qel::bench::LatencyClock;

// Creates the window and polls its events on this same thread, recording each mouse move until
// stop is set. The thread id is written first, since BM_ToolkitEvent later posts a message to it.
void ToolkitWindowThread(Arrival* arrival, uint32_t* thread_id) {
  *thread_id = qel::platform::GetCurrentThreadId();
  qel::GraphicsDisplay* display =
      qel::GetDisplayAccessController().CreateGraphicsDisplayOpenGL("latency", 300, 200, 0, nullptr);
  if (!display) {
    // Reported ready on failure too, so that the benchmark thread is not left waiting for a window
    // that never comes.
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
    // One wake can find several queued events, so the queue is drained before the next wait.
    while (display->PollEvent(&event)) {
      if (event.type == qel::QEL_MOUSE_MOVE) arrival->Record();
      // The first dirty event stands for the window being up; left and top are already filled in
      // by then, as MeasureMoves reads them after the wait.
      if (event.type == qel::QEL_WINDOW_DIRTY && !mapped) {
        mapped = true;
        arrival->ready = true;
      }
    }
  }
  delete display;
}

void BareXlibThread(Arrival* arrival) {
  qel::bench::RunBareXlibReceiver(arrival, 300, 200, PointerMotionMask, MotionNotify);
}

// Moves the pointer back and forth inside the receiver's window and times each move's arrival.
void MeasureMoves(benchmark::State& state, Arrival& arrival) {
  Display* injector = XOpenDisplay(nullptr);
  if (!injector) {
    state.SkipWithError("no X display (run under xvfb-run)");
    return;
  }
  int x = arrival.left + 100, y = arrival.top + 100;
  // An untimed move puts the pointer in the window. The sync and the pause let its event arrive
  // before the first count is read, or it could pass for the first timed move.
  XTestFakeMotionEvent(injector, -1, x, y, CurrentTime);
  XSync(injector, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  std::vector<double> latencies_us;
  int step = 0;
  for (auto _ : state) {
    // Read before the move is injected, so that even an immediate arrival counts as new.
    const uint64_t before = arrival.count.load(std::memory_order_acquire);
    ++step;
    const auto start = LatencyClock::now();
    // The x offset alternates 1, 0, 1, 0, so every move changes the position; a move to the same
    // place need not produce an event.
    XTestFakeMotionEvent(injector, -1, x + (step & 1), y, CurrentTime);
    // Sends the request without waiting for a server round trip, which XSync would add to the
    // measured time.
    XFlush(injector);
    const double seconds = qel::bench::AwaitArrival(arrival, before, start);
    if (seconds < 0.0) {
      state.SkipWithError("a move did not arrive");
      break;
    }
    state.SetIterationTime(seconds);
    latencies_us.push_back(seconds * 1e6);
  }
  XCloseDisplay(injector);
  qel::bench::ReportLatencies(state, std::move(latencies_us));
}

void WaitReady(const Arrival& arrival) {
  qel::bench::WaitReady(arrival, std::chrono::seconds(5), std::chrono::milliseconds(100));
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
  // Initialized once per process, even if the library calls this function again.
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
  // Posted after stop is set, so the wait in the window thread ends early and its loop sees the
  // flag. The join keeps arrival alive until the thread is done with it.
  qel::platform::PostThreadMessage(thread_id, qel::platform::WM_APP, 0, 0);
  receiver.join();
}
BENCHMARK(BM_ToolkitEvent)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_ToolkitEvent", "BM_BareXlibLoop"})
