#include "QelPlatform/Time.h"

#include <time.h>

namespace qel::platform {
namespace {

timespec Monotonic() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

}  // namespace

uint32_t GetTickCount() {
  timespec t = Monotonic();
  return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u);
}

int64_t QueryPerformanceCounter() {
  timespec t = Monotonic();
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t QueryPerformanceFrequency() { return 1000000000; }

LocalTime GetLocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm fields{};
  time_t seconds = now.tv_sec;
  LocalTime local;
  if (!localtime_r(&seconds, &fields)) return local;
  local.year = fields.tm_year + 1900;
  local.month = fields.tm_mon + 1;
  local.day_of_week = fields.tm_wday;
  local.day = fields.tm_mday;
  local.hour = fields.tm_hour;
  local.minute = fields.tm_min;
  // A leap second shows as 60 here; the Windows record never holds more than 59.
  local.second = fields.tm_sec > 59 ? 59 : fields.tm_sec;
  local.milliseconds = static_cast<int>(now.tv_nsec / 1000000);
  return local;
}

}  // namespace qel::platform
