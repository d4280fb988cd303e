/*
 * Reads the monotonic clock for tick counts and intervals, and the real-time clock for calendar
 * time, with one shared helper turning the C library's broken-down fields into the platform's
 * record.
 */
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
  // The cast keeps the low 32 bits, so unsigned subtraction of two counts stays right across one
  // wrap.
  return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u);
}

int64_t QueryPerformanceCounter() {
  timespec t = Monotonic();
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t QueryPerformanceFrequency() { return 1000000000; }

namespace {

// Leaves milliseconds alone, since tm has none; each caller settles that field itself.
void CopyFields(const tm& fields, CalendarTime* out) {
  out->year = fields.tm_year + 1900;
  out->month = fields.tm_mon + 1;
  out->day = fields.tm_mday;
  out->hour = fields.tm_hour;
  out->minute = fields.tm_min;
  // A leap second shows as 60 here; the Windows records never hold more than 59.
  out->second = fields.tm_sec > 59 ? 59 : fields.tm_sec;
  out->day_of_week = fields.tm_wday;
  out->day_of_year = fields.tm_yday;
}

}  // namespace

CalendarTime GetLocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm fields{};
  time_t seconds = now.tv_sec;
  CalendarTime local;
  // A failed conversion returns the record with every field zero, recognisable by month 0.
  if (!localtime_r(&seconds, &fields)) return local;
  CopyFields(fields, &local);
  local.milliseconds = static_cast<int32_t>(now.tv_nsec / 1000000);
  return local;
}

bool BreakDownUtcTime(int64_t seconds, CalendarTime* out) {
  time_t t = static_cast<time_t>(seconds);
  tm fields{};
  // On failure out keeps its old contents; on success it is reset first, which clears
  // milliseconds.
  if (!gmtime_r(&t, &fields)) return false;
  *out = CalendarTime();
  CopyFields(fields, out);
  return true;
}

}  // namespace qel::platform
