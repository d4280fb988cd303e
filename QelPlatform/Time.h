#pragma once
// Clocks: a millisecond tick count and a high-resolution counter (both monotonic), and the local wall time.
#include <cstdint>

namespace qel::platform {

// Broken-down local time, laid out like the Windows system-time record.
struct LocalTime {
  int year = 0;
  int month = 0;        // 1-12
  int day_of_week = 0;  // 0 = Sunday
  int day = 0;          // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int milliseconds = 0;
};

// Milliseconds of the monotonic clock; wraps after about 49.7 days.
uint32_t GetTickCount();
// Ticks of the monotonic clock, counted at QueryPerformanceFrequency ticks per second.
int64_t QueryPerformanceCounter();
// Ticks per second of QueryPerformanceCounter (nanoseconds, so 1e9).
int64_t QueryPerformanceFrequency();
// The current local time.
LocalTime GetLocalTime();

}  // namespace qel::platform
