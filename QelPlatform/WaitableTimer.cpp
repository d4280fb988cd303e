#include "QelPlatform/WaitableTimer.h"

#include <errno.h>
#include <string.h>
#include <sys/timerfd.h>

#include "QelPlatform/Internal/FdUtil.h"
#include "QelPlatform/Internal/HandleObject.h"
#include "QelPlatform/Internal/PlatformLog.h"

namespace qel::platform {
namespace {

struct TimerObject final : HandleObject {
  explicit TimerObject(int fd) : HandleObject(Kind::kTimer, fd) {}
  ~TimerObject() override { CloseFd(fd); }
  // Reading takes every expiry so far: a late waiter sees one signal, as with an auto-reset timer.
  bool Acquire() override { return ReadCounter(fd); }
};

timespec FromMilliseconds(uint32_t ms) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(ms / 1000);
  t.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  return t;
}

bool Arm(Handle timer, const itimerspec& setting, const char* caller) {
  if (!timer || timer->kind != HandleObject::Kind::kTimer) return false;
  if (timerfd_settime(timer->fd, 0, &setting, nullptr) != 0) {
    LogPlatformError("[platform::%s] timerfd_settime failed: %s", caller, strerror(errno));
    return false;
  }
  // Setting a timerfd clears its count already; this covers an expiry racing the call.
  if (setting.it_value.tv_sec == 0 && setting.it_value.tv_nsec == 0) ReadCounter(timer->fd);
  return true;
}

}  // namespace

Handle CreateWaitableTimer() {
  int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd < 0) {
    LogPlatformError("[platform::CreateWaitableTimer] timerfd_create failed: %s", strerror(errno));
    return nullptr;
  }
  return new TimerObject(fd);
}

bool SetWaitableTimer(Handle timer, uint32_t due_ms, uint32_t period_ms) {
  itimerspec setting{};
  setting.it_value = FromMilliseconds(due_ms);
  // An all-zero value would disarm the timer; a due time of 0 means "expire now".
  if (due_ms == 0) setting.it_value.tv_nsec = 1;
  setting.it_interval = FromMilliseconds(period_ms);
  return Arm(timer, setting, "SetWaitableTimer");
}

bool CancelWaitableTimer(Handle timer) { return Arm(timer, itimerspec{}, "CancelWaitableTimer"); }

}  // namespace qel::platform
