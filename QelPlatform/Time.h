#pragma once
// Clocks: a millisecond tick count and a high-resolution counter (both monotonic), and the local wall time.
#include <cstdint>

namespace qel::platform {

// A broken-down time, local or UTC as the function that fills it says. The first eight fields are the
// file time stamp's, in its order.
struct CalendarTime {
  int32_t year = 0;
  int32_t month = 0;        // 1-12
  int32_t day = 0;          // 1-31
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;       // 0-59: a leap second shows as 59
  int32_t day_of_week = 0;  // 0 = Sunday
  int32_t day_of_year = 0;  // 0-365
  int32_t milliseconds = 0;
};

// Milliseconds of the monotonic clock; wraps after about 49.7 days.
uint32_t GetTickCount();
// Ticks of the monotonic clock, counted at QueryPerformanceFrequency ticks per second.
int64_t QueryPerformanceCounter();
// Ticks per second of QueryPerformanceCounter (nanoseconds, so 1e9).
int64_t QueryPerformanceFrequency();
// The current local time.
CalendarTime GetLocalTime();
// Seconds since 1970-01-01 UTC broken down in UTC (milliseconds 0); false when out of range.
bool BreakDownUtcTime(int64_t seconds, CalendarTime* out);

}  // namespace qel::platform
