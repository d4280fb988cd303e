#include "QelPlatform/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::platform {
namespace {

constexpr char kTemporaryInfix[] = ".tmp-";
constexpr size_t kTemporarySuffixLength = 6;  // the XXXXXX of mkostemp

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) {
      errno = ENOSPC;
      return false;
    }
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

int SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int code = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // File systems that cannot sync a folder say so with these; the rename is as durable as they allow.
  return code == EINVAL || code == ENOTSUP ? 0 : code;
}

// Links followed before a chain counts as a loop, as the system counts them.
constexpr int kMaxLinks = 40;

// The process's umask, read without changing it (umask() can only be read by setting it, which races
// with other threads creating files).
mode_t CurrentUmask() {
  FILE* status = std::fopen("/proc/self/status", "re");
  unsigned mask = 022;
  if (!status) return mask;
  char line[256];
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
  std::fclose(status);
  return static_cast<mode_t>(mask & 0777);
}

}  // namespace

std::string FollowFileLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0) return {};
    if (static_cast<size_t>(length) >= target.size()) {
      errno = ENAMETOOLONG;  // the link grew while it was read
      return {};
    }
    target.resize(static_cast<size_t>(length));
    // A relative target is relative to the link's own folder.
    current = target.empty() || target[0] == '/' ? target : FolderOf(current) + "/" + target;
  }
  errno = ELOOP;
  return {};
}


AtomicWriteResult WriteFileAtomically(const std::string& link_or_path, const void* data, size_t size,
                                      AtomicFileMode mode) {
  AtomicWriteResult result;
  // Renaming over a link would replace the link (dotfiles kept elsewhere) instead of the file it names.
  const std::string path = FollowFileLinks(link_or_path);
  if (path.empty()) {
    result.step = "resolve";
    result.error = errno;
    return result;
  }
  std::string temporary = path + kTemporaryInfix + std::string(kTemporarySuffixLength, 'X');
  // mkostemp creates with O_EXCL and mode 0600.
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  auto fail = [&](const char* step) {
    result.step = step;
    result.error = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    errno = result.error;
    return result;
  };
  if (fd < 0) {
    result.step = "create";
    result.error = errno;
    return result;
  }
  if (mode == AtomicFileMode::kDocument) {
    struct stat existing;
    const mode_t bits = ::stat(path.c_str(), &existing) == 0 ? existing.st_mode & 07777 : 0666 & ~CurrentUmask();
    if (::fchmod(fd, bits) != 0) return fail("chmod");
  }
  if (!WriteAll(fd, static_cast<const char*>(data), size)) return fail("write");
  // The bytes must be on the disk before the name points at them, or a crash could leave an empty file.
  if (::fsync(fd) != 0) return fail("sync");
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail("close");
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail("rename");
  if (int code = SyncFolder(FolderOf(path)); code != 0) {
    result.step = "sync folder";
    result.error = code;
    errno = code;
    return result;
  }
  result.ok = true;
  return result;
}

int RemoveStaleTemporaryFiles(const std::string& link_or_path) {
  const std::string path = FollowFileLinks(link_or_path);
  if (path.empty()) return 0;
  const std::string prefix = NameOf(path) + kTemporaryInfix;
  const std::string folder = FolderOf(path);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  std::vector<std::string> stale;
  while (dirent* entry = ::readdir(dir)) {
    const size_t length = std::strlen(entry->d_name);
    if (length == prefix.size() + kTemporarySuffixLength &&
        std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) {
      stale.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& name : stale) {
    const std::string full = folder + "/" + name;
    struct stat st;
    // Only what mkostemp made: a regular file, never a link or a folder of that name.
    if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(full.c_str()) == 0) ++removed;
  }
  return removed;
}

FileLock::FileLock(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    error_ = errno;
    ::close(fd);
    return;
  }
  fd_ = fd;
}

FileLock::~FileLock() {
  // Closing the only descriptor of this open file releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qel::platform
