#pragma once
// The object behind a Handle; private to the platform layer.
#include <atomic>

#include "QelPlatform/Handle.h"

namespace qel::platform {

struct HandleObject {
  enum class Kind { kEvent, kTimer, kThread, kChangeNotification };

  HandleObject(Kind kind, int fd) : kind(kind), fd(fd) {}
  HandleObject(const HandleObject&) = delete;
  HandleObject& operator=(const HandleObject&) = delete;

  // Called when poll() reports fd readable: true when this waiter gets the signal (auto-reset kinds consume it,
  // and a waiter that loses the race to another thread gets false).
  virtual bool Acquire() { return true; }
  // Gives back a signal taken by Acquire when a wait for all objects cannot complete.
  virtual void GiveBack() {}

  // CloseHandle drops the creator's reference and every wait holds one of its own, so an object closed
  // while another thread still waits on it (and its descriptor) lives until that wait has returned.
  void Retain() { references.fetch_add(1, std::memory_order_relaxed); }
  void Drop() {
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  const Kind kind;
  const int fd;

 protected:
  virtual ~HandleObject() = default;

 private:
  std::atomic<int> references{1};
};

}  // namespace qel::platform
