/*
 * Reads, writes and closes counter descriptors, repeating transfers that a signal interrupted.
 */
#include "QelPlatform/Internal/FdUtil.h"

#include <errno.h>
#include <unistd.h>

namespace qel::platform {

bool ReadCounter(int fd) {
  uint64_t value = 0;
  for (;;) {
    ssize_t n = read(fd, &value, sizeof(value));
    if (n == static_cast<ssize_t>(sizeof(value))) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

bool WriteCounter(int fd, uint64_t value) {
  for (;;) {
    ssize_t n = write(fd, &value, sizeof(value));
    if (n == static_cast<ssize_t>(sizeof(value))) return true;
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means the counter is too full to add to; it is then non-zero and already signalled,
    // so this counts as success.
    return n < 0 && errno == EAGAIN;
  }
}

void CloseFd(int fd) {
  if (fd >= 0) close(fd);
}

}  // namespace qel::platform
