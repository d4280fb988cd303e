#include "QelPlatform/Wait.h"

#include <algorithm>
#include <iterator>
#include <span>

#include "QelPlatform/Internal/HandleObject.h"
#include "QelPlatform/Internal/Poll.h"

namespace qel::platform {
namespace {

// Trivially destructible on purpose: a thread's windows may unregister their sources while the
// thread's other thread-local objects are already being torn down.
struct InputSourceList {
  static constexpr size_t kCapacity = 16;
  ThreadInputSource* items[kCapacity];
  size_t count;
  ThreadInputSource** begin() { return items; }
  ThreadInputSource** end() { return items + count; }
};
thread_local constinit InputSourceList t_input_sources{};

bool InputPending() {
  for (ThreadInputSource* source : t_input_sources) {
    if (source->pending && source->pending()) return true;
  }
  return false;
}

constexpr short kSignalled = POLLIN | POLLERR | POLLHUP;

// Takes every object at once, or none: a signal lost to another waiter gives back the ones taken so far.
bool AcquireAll(uint32_t count, const Handle* handles) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!handles[i]->Acquire()) {
      while (i-- > 0) handles[i]->GiveBack();
      return false;
    }
  }
  return true;
}

// Holds a reference on each handle for the length of a wait.
class Retained {
 public:
  Retained(uint32_t count, const Handle* handles) : count_(count), handles_(handles) {
    for (uint32_t i = 0; i < count_; ++i) handles_[i]->Retain();
  }
  ~Retained() {
    for (uint32_t i = 0; i < count_; ++i) handles_[i]->Drop();
  }
  Retained(const Retained&) = delete;
  Retained& operator=(const Retained&) = delete;

 private:
  const uint32_t count_;
  const Handle* const handles_;
};

// `socket`, when not negative, is one more descriptor whose readability ends the wait (kWaitObject0 + count).
uint32_t Wait(uint32_t count, const Handle* handles, bool wait_all, uint32_t timeout_ms, bool with_input,
              int socket = -1) {
  if (count > kMaximumWaitObjects || (count == 0 && !with_input) || (count > 0 && !handles)) return kWaitFailed;
  if (std::any_of(handles, handles + count, [](Handle h) { return h == nullptr; })) return kWaitFailed;
  Retained retained(count, handles);

  // A window thread's loop waits once per message: the descriptors go on the stack, and only an unusually
  // long list of input descriptors goes to the heap.
  size_t total = count + (socket >= 0 ? 1 : 0);
  if (with_input) {
    for (ThreadInputSource* source : t_input_sources) total += source->fds.size();
  }
  pollfd stack_fds[kMaximumWaitObjects + 16];
  std::vector<pollfd> heap_fds(total > std::size(stack_fds) ? total : 0);
  std::span<pollfd> fds(heap_fds.empty() ? stack_fds : heap_fds.data(), total);
  size_t next = 0;
  for (uint32_t i = 0; i < count; ++i) fds[next++] = {handles[i]->fd, POLLIN, 0};
  if (socket >= 0) fds[next++] = {socket, POLLIN, 0};
  if (with_input) {
    for (ThreadInputSource* source : t_input_sources) {
      for (int fd : source->fds) fds[next++] = {fd, POLLIN, 0};
    }
  }

  const int64_t deadline = DeadlineAfter(timeout_ms);
  for (;;) {
    if (with_input && InputPending()) return kWaitObject0 + count;

    int ready = PollUntil(fds.data(), fds.size(), deadline);
    if (ready < 0) return kWaitFailed;
    for (uint32_t i = 0; i < count; ++i) {
      if (fds[i].revents & POLLNVAL) return kWaitFailed;
    }

    if (wait_all) {
      bool all = count > 0 && std::all_of(fds.begin(), fds.begin() + count,
                                          [](const pollfd& p) { return (p.revents & kSignalled) != 0; });
      if (all && AcquireAll(count, handles)) return kWaitObject0;
    } else {
      for (uint32_t i = 0; i < count; ++i) {
        if ((fds[i].revents & kSignalled) && handles[i]->Acquire()) return kWaitObject0 + i;
      }
    }
    if (socket >= 0 && (fds[count].revents & (kSignalled | POLLNVAL))) return kWaitObject0 + count;
    if (with_input) {
      bool readable = std::any_of(fds.begin() + count + (socket >= 0 ? 1 : 0), fds.end(), [](const pollfd& p) { return p.revents != 0; });
      if (readable || InputPending()) return kWaitObject0 + count;
    }
    if (ready == 0 || (deadline != kNoDeadline && MonotonicMs() >= deadline)) return kWaitTimeout;
  }
}

}  // namespace

void AddThreadInputSource(ThreadInputSource* source) {
  if (source && std::find(t_input_sources.begin(), t_input_sources.end(), source) == t_input_sources.end() &&
      t_input_sources.count < InputSourceList::kCapacity) {
    t_input_sources.items[t_input_sources.count++] = source;
  }
}

void RemoveThreadInputSource(ThreadInputSource* source) {
  t_input_sources.count = std::remove(t_input_sources.begin(), t_input_sources.end(), source) - t_input_sources.begin();
}

uint32_t WaitForSingleObject(Handle handle, uint32_t timeout_ms) {
  return Wait(1, &handle, false, timeout_ms, false);
}

uint32_t WaitForMultipleObjects(uint32_t count, const Handle* handles, bool wait_all, uint32_t timeout_ms) {
  return Wait(count, handles, wait_all, timeout_ms, false);
}

uint32_t MsgWaitForMultipleObjects(uint32_t count, const Handle* handles, bool wait_all, uint32_t timeout_ms) {
  return Wait(count, handles, wait_all, timeout_ms, true);
}

uint32_t WaitForObjectOrSocket(Handle handle, int socket, uint32_t timeout_ms) {
  return Wait(1, &handle, false, timeout_ms, false, socket);
}

}  // namespace qel::platform
