/*
 * Converts performance counter ticks to milliseconds with a factor fixed at construction; callers
 * measure a span by passing an earlier reading back to GetElapsed.
 */
#include "QelCore/PerformanceTimer.h"

#include <algorithm>

#include "QelPlatform/Time.h"

namespace qel {

// Members initialise in declaration order, so frequency_ is set before seconds_per_tick_ divides
// by it.
PerformanceTimer::PerformanceTimer()
    : start_count_(platform::QueryPerformanceCounter()),
      frequency_(platform::QueryPerformanceFrequency()),
      seconds_per_tick_(1.0 / static_cast<double>(frequency_)) {}

double PerformanceTimer::GetMilliseconds() const {
  return static_cast<double>(platform::QueryPerformanceCounter()) * 1000.0 * seconds_per_tick_;
}

double PerformanceTimer::GetElapsed(double earlier, double* elapsed) const {
  double now = GetMilliseconds();
  *elapsed = std::max(now - earlier, 0.0);
  return now;
}

void PerformanceTimer::Restart() { start_count_ = platform::QueryPerformanceCounter(); }

}  // namespace qel
