/*
 * Waits on descriptors against an absolute monotonic deadline, which changes of the wall clock do
 * not move.
 */
#include "QelPlatform/Internal/Poll.h"

#include <errno.h>
#include <time.h>

#include <algorithm>

namespace qel::platform {

int64_t MonotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int64_t DeadlineAfter(uint32_t timeout_ms) {
  return timeout_ms == 0xFFFFFFFFu ? kNoDeadline : MonotonicMs() + timeout_ms;
}

int PollTimeoutMs(int64_t deadline) {
  if (deadline == kNoDeadline) return -1;
  // A deadline already past gives 0, so poll still checks once without blocking.
  return static_cast<int>(std::clamp<int64_t>(deadline - MonotonicMs(), 0, 0x7FFFFFFF));
}

int PollUntil(pollfd* fds, size_t count, int64_t deadline) {
  for (;;) {
    for (size_t i = 0; i < count; ++i) fds[i].revents = 0;
    // The timeout is worked out anew after a signal: 500 ms interrupted at 200 leaves 300.
    int ready = poll(fds, static_cast<nfds_t>(count), PollTimeoutMs(deadline));
    if (ready >= 0) return ready;
    if (errno != EINTR) return -1;
  }
}

int PollOne(int fd, short events, int64_t deadline) {
  if (fd < 0) return -1;
  pollfd entry{fd, events, 0};
  int ready = PollUntil(&entry, 1, deadline);
  if (ready <= 0) return ready;
  // An error or hang-up also counts as ready; only a descriptor that is not open fails.
  return (entry.revents & POLLNVAL) ? -1 : 1;
}

}  // namespace qel::platform
