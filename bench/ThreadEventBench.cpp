// Latency from Win32ThreadEvent::SignalEvent on one thread to the event's slot on the window thread that
// serves the wait list, next to the baseline of a bare eventfd + poll ping-pong between two threads. The
// counters give the median and 90th percentile of the one-way latency in microseconds, the ratio of the
// medians to the baseline's (goal: at most 2), and the heap allocations per firing (goal: 0).
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "Qel/Threads/ThreadEvent.h"
#include "Qel/Threads/WindowThread.h"
#include "common/AllocationCounter.h"
#include "common/BenchMain.h"
#include "support/WaitListLoop.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowNs() { return Clock::now().time_since_epoch().count(); }

// One-way latencies in nanoseconds, kept without allocating while the benchmark runs.
struct Samples {
  static constexpr size_t kCapacity = 1 << 20;
  std::unique_ptr<int64_t[]> values{new int64_t[kCapacity]};
  size_t count = 0;

  void Add(int64_t ns) {
    if (count < kCapacity) values[count++] = ns;
  }
  double PercentileUs(double fraction) {
    if (count == 0) return 0;
    size_t at = static_cast<size_t>(fraction * static_cast<double>(count - 1));
    std::nth_element(values.get(), values.get() + at, values.get() + count);
    return static_cast<double>(values[at]) / 1000.0;
  }
};

double baseline_median_us = 0;

void WaitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, -1) < 0) {
  }
  uint64_t value;
  (void)!read(fd, &value, sizeof(value));
}

void Ring(int fd) {
  uint64_t one = 1;
  (void)!write(fd, &one, sizeof(one));
}

void Report(benchmark::State& state, Samples& samples, int64_t allocations_before, bool is_baseline) {
  const double median = samples.PercentileUs(0.5);
  state.counters["median_us"] = median;
  state.counters["p90_us"] = samples.PercentileUs(0.9);
  if (is_baseline) {
    baseline_median_us = median;
  } else if (baseline_median_us > 0) {
    state.counters["vs_baseline"] = median / baseline_median_us;
  }
  state.counters["allocs_per_firing"] = static_cast<double>(qel::bench::CountedAllocations() - allocations_before) /
                                        static_cast<double>(state.iterations());
}

// The baseline: the sender writes an eventfd, the receiver's poll wakes and notes the time, and answers on
// a second eventfd.
void BareEventfdPingPong(benchmark::State& state) {
  const int forward = eventfd(0, EFD_CLOEXEC);
  const int back = eventfd(0, EFD_CLOEXEC);
  std::atomic<int64_t> sent_at{0};
  std::atomic<bool> stop{false};
  Samples samples;
  std::thread receiver([&] {
    for (;;) {
      WaitReadable(forward);
      if (stop) break;
      samples.Add(NowNs() - sent_at.load(std::memory_order_acquire));
      Ring(back);
    }
  });
  const int64_t allocations_before = qel::bench::CountedAllocations();
  for (auto _ : state) {
    sent_at.store(NowNs(), std::memory_order_release);
    Ring(forward);
    WaitReadable(back);
  }
  Report(state, samples, allocations_before, true);
  stop = true;
  Ring(forward);
  receiver.join();
  close(forward);
  close(back);
}
BENCHMARK(BareEventfdPingPong)->UseRealTime()->MinTime(2.0);

// The toolkit: the sender calls SignalEvent, the window thread's loop serves its wait list and the event's
// slot notes the time, then answers on an eventfd as the baseline does.
void ThreadEventSignalToSlot(benchmark::State& state) {
  const int back = eventfd(0, EFD_CLOEXEC);
  std::atomic<int64_t> sent_at{0};
  std::atomic<bool> stop{false};
  std::atomic<qel::Win32ThreadEvent*> event{nullptr};
  Samples samples;
  std::thread window_thread([&] {
    qel::WindowThread window("bench", 100, 100, nullptr, false, 1);
    std::unique_ptr<qel::Win32ThreadEvent> own(qel::CreateThreadEvent(&window, false, "{bench}"));
    own->fired.connect([&](void*) {
      samples.Add(NowNs() - sent_at.load(std::memory_order_acquire));
      Ring(back);
    });
    window.WatchThreadEvent(own.get());
    event = own.get();
    while (!stop) qel::test::ServeWaitListOnce(window, qel::platform::kInfinite);
  });
  while (!event) std::this_thread::yield();
  // A first firing outside the measurement, so that the steady state is measured.
  event.load()->SignalEvent();
  WaitReadable(back);
  samples.count = 0;

  const int64_t allocations_before = qel::bench::CountedAllocations();
  for (auto _ : state) {
    sent_at.store(NowNs(), std::memory_order_release);
    event.load()->SignalEvent();
    WaitReadable(back);
  }
  Report(state, samples, allocations_before, false);
  stop = true;
  event.load()->SignalEvent();
  window_thread.join();
  close(back);
}
BENCHMARK(ThreadEventSignalToSlot)->UseRealTime()->MinTime(2.0);

}  // namespace

DRAV_BENCHMARK_MAIN({"ThreadEventSignalToSlot", "BareEventfdPingPong"})
