#include "QelPlatform/Event.h"

#include <errno.h>
#include <string.h>
#include <sys/eventfd.h>

#include <atomic>

#include "QelPlatform/Internal/FdUtil.h"
#include "QelPlatform/Internal/HandleObject.h"
#include "QelPlatform/Internal/PlatformLog.h"

namespace qel::platform {
namespace {

// The counter is non-zero while signalled; one read drains it to zero whatever was added.
struct EventObject final : HandleObject {
  EventObject(int fd, bool manual_reset) : HandleObject(Kind::kEvent, fd), manual_reset(manual_reset) {}
  ~EventObject() override { CloseFd(fd); }
  bool Acquire() override {
    // What the setter wrote before SetEvent is visible to the waiter, also to tools that cannot see
    // through the descriptor.
    sets.load(std::memory_order_acquire);
    return manual_reset || ReadCounter(fd);
  }
  void GiveBack() override {
    if (!manual_reset) WriteCounter(fd, 1);
  }
  bool Set() {
    sets.fetch_add(1, std::memory_order_release);
    return WriteCounter(fd, 1);
  }
  const bool manual_reset;
  std::atomic<uint64_t> sets{0};
};

}  // namespace

Handle CreateEvent(bool manual_reset, bool initial_state) {
  int fd = eventfd(initial_state ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) {
    LogPlatformError("[platform::CreateEvent] eventfd failed: %s", strerror(errno));
    return nullptr;
  }
  return new EventObject(fd, manual_reset);
}

bool SetEvent(Handle event) {
  if (!event || event->kind != HandleObject::Kind::kEvent) return false;
  return static_cast<EventObject*>(event)->Set();
}

bool ResetEvent(Handle event) {
  if (!event || event->kind != HandleObject::Kind::kEvent) return false;
  ReadCounter(event->fd);
  return true;
}

}  // namespace qel::platform
