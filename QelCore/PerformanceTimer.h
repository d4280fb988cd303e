#pragma once
// Millisecond readings of the high-resolution monotonic counter. A plain value without a lock: a
// timer belongs to one thread.
#include <cstdint>

namespace qel {

class PerformanceTimer {
 public:
  PerformanceTimer();

  // Milliseconds since the counter's origin (not since the start count).
  double GetMilliseconds() const;
  // The current reading, with elapsed = current - earlier, never below 0.
  double GetElapsed(double earlier, double* elapsed) const;
  void Restart();

 private:
  int64_t start_count_;
  int64_t frequency_;
  double seconds_per_tick_;
};

}  // namespace qel
