/*
 * Watches one folder through an inotify descriptor of its own, wrapped in a handle object. Queued
 * records make the descriptor readable, which is the signal; re-arming empties the queue, and
 * closing the descriptor ends the watch.
 */
#include "QelPlatform/ChangeNotification.h"

#include <errno.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "QelPlatform/Internal/FdUtil.h"
#include "QelPlatform/Internal/HandleObject.h"
#include "QelPlatform/Internal/PlatformLog.h"

namespace qel::platform {
namespace {

// Signalled while change records are queued; only FindNextChangeNotification takes them away.
struct ChangeObject final : HandleObject {
  explicit ChangeObject(int fd) : HandleObject(Kind::kChangeNotification, fd) {}
  ~ChangeObject() override { CloseFd(fd); }
};

}  // namespace

Handle FindFirstChangeNotification(const std::string& folder) {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    LogPlatformError("[platform::FindFirstChangeNotification] inotify_init1 failed: %s", strerror(errno));
    return nullptr;
  }
  // IN_ONLYDIR makes the call fail for a path that is not a folder.
  if (inotify_add_watch(fd, folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    LogPlatformError("[platform::FindFirstChangeNotification] cannot watch \"%s\": %s", folder.c_str(),
                     strerror(errno));
    CloseFd(fd);
    return nullptr;
  }
  return new ChangeObject(fd);
}

bool FindNextChangeNotification(Handle notification) {
  if (!notification || notification->kind != HandleObject::Kind::kChangeNotification) return false;
  // The records are thrown away unread. The buffer has room for a record with the longest file
  // name, since read fails when the next one does not fit.
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = read(notification->fd, buffer, sizeof(buffer));
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means the queue is empty, which is success; end of file or another error answers
    // false.
    return n < 0 && errno == EAGAIN;
  }
}

bool FindCloseChangeNotification(Handle notification) {
  if (!notification || notification->kind != HandleObject::Kind::kChangeNotification) return false;
  notification->Drop();
  return true;
}

}  // namespace qel::platform
