#include "QelPlatform/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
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


// Pieces are gathered up to this size before a write: an encoder hands over a few kilobytes at a time.
constexpr size_t kWriteGather = 1 << 20;

AtomicFileWriter::AtomicFileWriter(const std::string& link_or_path, AtomicFileMode mode) {
  // Renaming over a link would replace the link (dotfiles kept elsewhere) instead of the file it names.
  path_ = FollowFileLinks(link_or_path);
  if (path_.empty()) {
    Fail("resolve", errno);
    return;
  }
  temporary_ = path_ + kTemporaryInfix + std::string(kTemporarySuffixLength, 'X');
  // mkostemp creates with O_EXCL and mode 0600.
  fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    temporary_.clear();
    Fail("create", error);
    return;
  }
  if (mode == AtomicFileMode::kDocument) {
    struct stat existing;
    const mode_t bits = ::stat(path_.c_str(), &existing) == 0 ? existing.st_mode & 07777 : 0666 & ~CurrentUmask();
    if (::fchmod(fd_, bits) != 0) Fail("chmod", errno);
  }
}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool AtomicFileWriter::Fail(const char* step, int error) {
  if (result_.error == 0) {
    result_.step = step;
    result_.error = error;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  errno = result_.error;
  return false;
}

bool AtomicFileWriter::Flush() {
  if (!pending_.empty() && !WriteAll(fd_, pending_.data(), pending_.size())) return Fail("write", errno);
  pending_.clear();
  return true;
}

bool AtomicFileWriter::Write(const void* data, size_t size) {
  if (!ok()) return false;
  const char* bytes = static_cast<const char*>(data);
  if (pending_.size() + size <= kWriteGather) {
    // Called from encoders' C callbacks: nothing may be thrown through them.
    try {
      pending_.append(bytes, size);
    } catch (const std::bad_alloc&) {
      return Fail("write", ENOMEM);
    }
    return true;
  }
  // A piece larger than what is left goes out directly after what was gathered.
  if (!Flush()) return false;
  return WriteAll(fd_, bytes, size) || Fail("write", errno);
}

AtomicWriteResult AtomicFileWriter::Commit() {
  if (!ok() || !Flush()) return result_;
  // The bytes must be on the disk before the name points at them, or a crash could leave an empty file.
  if (::fsync(fd_) != 0) {
    Fail("sync", errno);
    return result_;
  }
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) {
    Fail("close", errno);
    return result_;
  }
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    Fail("rename", errno);
    return result_;
  }
  temporary_.clear();
  if (int code = SyncFolder(FolderOf(path_)); code != 0) {
    result_.step = "sync folder";
    result_.error = code;
    errno = code;
    return result_;
  }
  result_.ok = true;
  return result_;
}

AtomicWriteResult WriteFileAtomically(const std::string& link_or_path, const void* data, size_t size,
                                      AtomicFileMode mode) {
  AtomicFileWriter writer(link_or_path, mode);
  writer.Write(data, size);
  return writer.Commit();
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
