#pragma once
// What the X input latency benchmarks share: the record of when a receiving loop saw each injected event, a
// bare Xlib window loop as their baseline receiver, the wait for a receiver to be ready, the wait for one
// arrival, and the median and 90th percentile counters. Run under xvfb-run.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace qel::bench {

using LatencyClock = std::chrono::steady_clock;

// The moment the receiving loop saw the last event, and how many it saw; written by the receiver's thread.
struct Arrival {
  std::atomic<uint64_t> count{0};
  std::atomic<int64_t> when_ns{0};
  std::atomic<bool> ready{false};
  std::atomic<bool> stop{false};
  // The receiver's window on the screen.
  std::atomic<int> left{0}, top{0};

  // The moment is taken first: waking the sender afterwards is not part of the latency.
  void Record() {
    when_ns.store(LatencyClock::now().time_since_epoch().count(), std::memory_order_relaxed);
    {
      std::lock_guard lock(mutex);
      count.fetch_add(1, std::memory_order_release);
    }
    arrived.notify_all();
  }

  std::mutex mutex;
  std::condition_variable arrived;
};

// A plain X window at (20, 20) selecting `mask`; each event of type `recorded` is an arrival. Runs until
// arrival->stop; ready once the window is exposed (at once when there is no display).
inline void RunBareXlibReceiver(Arrival* arrival, int width, int height, long mask, int recorded) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    arrival->ready = true;
    return;
  }
  ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 20, 20, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 0, 0, 0);
  XSelectInput(display, window, mask | ExposureMask);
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
    if (event.type == recorded) arrival->Record();
    if (event.type == Expose) arrival->ready = true;
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

// Waits until the receiver is ready (or the time is up), then lets it settle.
inline void WaitReady(const Arrival& arrival, std::chrono::milliseconds limit, std::chrono::milliseconds settle) {
  const auto give_up = LatencyClock::now() + limit;
  while (!arrival.ready && LatencyClock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(settle);
}

// Sleeps until an arrival after `before` (the count read before sending at `start`); its latency in seconds,
// or a negative value when none came within a second. It must not spin: a request written to the server's
// socket wakes the server on the writer's CPU (a synchronous wake-up, made for a writer that waits for the
// answer), where a spinning sender kept it queued until the sender's time slice ended (up to 3 ms, seen
// with `perf sched`), so the sender timed its own spin rather than the receiver.
inline double AwaitArrival(Arrival& arrival, uint64_t before, LatencyClock::time_point start) {
  const auto give_up = start + std::chrono::seconds(1);
  {
    std::unique_lock lock(arrival.mutex);
    arrival.arrived.wait_until(lock, give_up,
                               [&] { return arrival.count.load(std::memory_order_acquire) != before; });
  }
  if (arrival.count.load(std::memory_order_acquire) == before) return -1.0;
  return static_cast<double>(arrival.when_ns.load() - start.time_since_epoch().count()) * 1e-9;
}

// The median and 90th percentile of the latencies, in microseconds, as counters.
inline void ReportLatencies(benchmark::State& state, std::vector<double> latencies_us) {
  if (latencies_us.empty()) return;
  std::sort(latencies_us.begin(), latencies_us.end());
  state.counters["median_us"] = latencies_us[latencies_us.size() / 2];
  state.counters["p90_us"] = latencies_us[latencies_us.size() * 9 / 10];
}

}  // namespace qel::bench
