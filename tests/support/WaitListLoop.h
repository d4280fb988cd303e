#pragma once
// Serves a window thread's wait list the way its loop does: one wait on the watched handles, then the
// signalled handle is acted on by its kind.
#include <chrono>
#include <cstdint>
#include <vector>

#include "Qel/Threads/ThreadEvent.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/Wait.h"
#include "QelPlatform/WindowMessages.h"

namespace qel::test {

// Answers the wait's result: the index of the handle served, the handle count for input, or a time-out.
inline uint32_t ServeWaitListOnce(WindowThread& thread, uint32_t timeout_ms, TimerHandler* timers = nullptr) {
  const std::vector<platform::Handle>& handles = thread.GetWaitHandles();
  const uint32_t count = static_cast<uint32_t>(handles.size());
  const uint32_t result =
      platform::MsgWaitForMultipleObjects(count, count ? handles.data() : nullptr, false, timeout_ms);
  if (result == count) {
    // Messages left on this system thread (a window made and deleted on it before) are taken as the loop
    // takes them; left queued, they would end every later wait at once.
    platform::MSG message;
    while (platform::PeekMessage(&message, nullptr, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(&message);
  }
  if (result >= count) return result;
  platform::Handle handle = handles[result];
  WaitObject* entry = thread.FindWaitObject(handle);
  if (!entry) return result;
  switch (entry->kind) {
    case kWaitTimer:
      thread.MoveWaitHandleToEnd(handle);
      if (timers) timers->RunTimers();
      break;
    case kWaitChildThread:
      if (AbstractThread* child = entry->GetChild()) child->thread_terminated.emit(child->GetUserData());
      thread.RemoveWaitObject(handle);
      break;
    case kWaitThreadEvent:
      thread.OnThreadEventFired(handle, entry);
      break;
    case kWaitFileChange:
      thread.OnFileChangeFired(handle, entry);
      break;
  }
  return result;
}

// Serves until done() holds or the time runs out; answers done().
template <class Done>
bool ServeWaitListUntil(WindowThread& thread, Done done, uint32_t timeout_ms = 5000, TimerHandler* timers = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    ServeWaitListOnce(thread, static_cast<uint32_t>(left), timers);
  }
  return true;
}

}  // namespace qel::test
