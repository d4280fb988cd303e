#pragma once
// Small helpers for the non-blocking descriptors under the handles.
#include <cstdint>

namespace qel::platform {

// Reads one 8-byte counter (eventfd, timerfd); false when there was nothing to read.
bool ReadCounter(int fd);
// Adds to an eventfd counter; a counter already at its limit counts as signalled.
bool WriteCounter(int fd, uint64_t value);
// Closes fd unless it is negative, retrying nothing (close must not be retried on Linux).
void CloseFd(int fd);

}  // namespace qel::platform
