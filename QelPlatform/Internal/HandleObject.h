#pragma once
// The object behind a Handle; private to the platform layer.
#include "QelPlatform/Handle.h"

namespace qel::platform {

struct HandleObject {
  enum class Kind { kEvent, kTimer, kThread, kChangeNotification };

  HandleObject(Kind kind, int fd) : kind(kind), fd(fd) {}
  virtual ~HandleObject() = default;
  HandleObject(const HandleObject&) = delete;
  HandleObject& operator=(const HandleObject&) = delete;

  // Called when poll() reports fd readable: true when this waiter gets the signal (auto-reset kinds consume it,
  // and a waiter that loses the race to another thread gets false).
  virtual bool Acquire() { return true; }
  // Gives back a signal taken by Acquire when a wait for all objects cannot complete.
  virtual void Release() {}

  const Kind kind;
  const int fd;
};

}  // namespace qel::platform
