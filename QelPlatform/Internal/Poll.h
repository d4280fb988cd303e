#pragma once
// Waiting on descriptors until a deadline: the one poll() loop under the handle waits, the instance
// guard and the sockets. poll() has no limit on descriptor numbers (select fails from 1024 on).
#include <poll.h>

#include <cstddef>
#include <cstdint>

namespace qel::platform {

// Deadlines are milliseconds of the monotonic clock; kNoDeadline waits without limit.
inline constexpr int64_t kNoDeadline = -1;

int64_t MonotonicMs();
// The deadline timeout_ms from now; kInfinite (0xFFFFFFFF) gives kNoDeadline.
int64_t DeadlineAfter(uint32_t timeout_ms);
// Milliseconds left before the deadline as poll() takes them: -1 without one, 0 once it has passed.
int PollTimeoutMs(int64_t deadline);
// Polls until a descriptor is ready or the deadline has passed, resuming after signals with the time
// left: the ready count, 0 when the deadline came first, -1 on failure.
int PollUntil(pollfd* fds, size_t count, int64_t deadline);
// One descriptor: 1 when ready for `events`, 0 at the deadline, -1 on failure or a descriptor poll()
// calls invalid.
int PollOne(int fd, short events, int64_t deadline);

}  // namespace qel::platform
