/*
 * Wraps the Linux file calls in functions that take integer descriptors, 64-bit sizes and path
 * strings. Failure shows in the return value and the cause of a failed system call is left in
 * errno, so error paths that close a descriptor save the code first and put it back afterwards.
 * Reads and writes go through loops that handle short transfers and interrupted calls, and file
 * copying is built on those same loops.
 */
#include "QelPlatform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace qel::platform {

namespace {

constexpr size_t kCopyBlock = 1 << 20;

// A single read or write moves at most this much, so that sizes stay within ssize_t.
constexpr int64_t kMaxTransfer = int64_t(1) << 30;

void FillInfo(const struct stat& st, PathInfo* info) {
  info->is_directory = S_ISDIR(st.st_mode);
  info->is_regular = S_ISREG(st.st_mode);
  info->is_symlink = S_ISLNK(st.st_mode);
  // Looks only at the owner's write bit, not at whether this process may write: mode 0444 is
  // read-only, 0644 is not.
  info->is_read_only = (st.st_mode & S_IWUSR) == 0;
  info->size = static_cast<int64_t>(st.st_size);
  info->modification_time = static_cast<int64_t>(st.st_mtime);
}

}  // namespace

int OpenFileForReading(const std::string& path) {
  // Non-blocking only while opening: a FIFO or device must not hang the caller before it is refused.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return kInvalidFile;
  struct stat st;
  int code = 0;
  if (::fstat(fd, &st) != 0) {
    code = errno;
  } else if (!S_ISREG(st.st_mode)) {
    // Directories get their own code; FIFOs, sockets and devices are refused with EINVAL.
    code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  // Clears only the non-blocking flag and keeps the others, so later reads behave normally.
  if (code == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) code = errno;
  if (code != 0) {
    ::close(fd);
    // close may overwrite errno, so the saved code is restored after it.
    errno = code;
    return kInvalidFile;
  }
  return fd;
}

int OpenFileForWriting(const std::string& path, FileDisposition disposition) {
  int flags = O_WRONLY | O_CLOEXEC;
  switch (disposition) {
    case FileDisposition::kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
    // Existing content is kept and the position starts at 0, so writing replaces the file from its
    // beginning.
    case FileDisposition::kOpenAlways: flags |= O_CREAT; break;
    case FileDisposition::kOpenExisting: break;
    case FileDisposition::kTruncateExisting: flags |= O_TRUNC; break;
  }
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return kInvalidFile;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return kInvalidFile;
  }
  return fd;
}

bool CloseFile(int file) {
  if (file < 0) {
    errno = EBADF;
    return false;
  }
  // Linux releases the descriptor even when close reports an error, so it is never retried.
  return ::close(file) == 0;
}

namespace {

// Reads until size bytes, the end of the file or an error; step(done, chunk) is one system call.
template <typename Step>
int64_t ReadFully(int64_t size, Step step) {
  int64_t done = 0;
  while (done < size) {
    // Each step is capped, so a 3 GiB read takes at least three calls; the step adds done to its
    // pointer, and to its offset where it has one.
    ssize_t got = step(done, static_cast<size_t>(std::min(size - done, kMaxTransfer)));
    if (got < 0) {
      if (errno == EINTR) continue;
      // An error after some bytes returns the short count; -1 means that nothing was read. A short
      // result can therefore be the end of the file or an error.
      return done > 0 ? done : -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace

int64_t ReadFileAt(int file, void* data, int64_t size, int64_t offset) {
  auto* out = static_cast<char*>(data);
  return ReadFully(size, [&](int64_t done, size_t chunk) {
    // pread leaves the descriptor's own position alone, unlike ReadFileData, which advances it.
    return ::pread(file, out + done, chunk, static_cast<off_t>(offset + done));
  });
}

int64_t ReadFileData(int file, void* data, int64_t size) {
  auto* out = static_cast<char*>(data);
  return ReadFully(size, [&](int64_t done, size_t chunk) { return ::read(file, out + done, chunk); });
}

// Returns the number of bytes written and never -1, so callers detect failure by comparing it with
// size.
int64_t WriteFileData(int file, const void* data, int64_t size) {
  const auto* in = static_cast<const char*>(data);
  int64_t done = 0;
  while (done < size) {
    int64_t chunk = std::min(size - done, kMaxTransfer);
    ssize_t put = ::write(file, in + done, static_cast<size_t>(chunk));
    if (put < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A write that makes no progress is turned into an error, or the loop would never end.
    if (put == 0) {
      errno = EIO;
      break;
    }
    done += put;
  }
  return done;
}

bool AppendToFile(const std::string& path, const void* data, int64_t size) {
  if (size < 0) {
    errno = EINVAL;
    return false;
  }
  // With O_APPEND each write lands at the current end, even if others append too. A newly created
  // file is accessible to its owner only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return false;
  }
  const bool all = WriteFileData(fd, data, size) == size;
  // close comes first in the expression so that the descriptor is released even after a short
  // write.
  return ::close(fd) == 0 && all;
}

bool TruncateFile(const std::string& path, int64_t size) {
  // Shrinking cuts the tail off; growing fills the new part with zeros.
  return size >= 0 && ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

int64_t SetFilePointer(int file, int64_t offset, int origin) {
  // Origin 0 is the start and 1 the current position; any other value counts from the end.
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  off_t result = ::lseek(file, static_cast<off_t>(offset), whence);
  return result < 0 ? -1 : static_cast<int64_t>(result);
}

int64_t GetFileSize(int file) {
  struct stat st;
  if (::fstat(file, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

// Read this right after the failure, because later library calls can change errno.
int GetLastFileError() { return errno; }

void SetLastFileError(int code) { errno = code; }

std::string GetFileErrorText(int code) {
  char buffer[256] = {};
  // The GNU strerror_r may answer a static text instead of filling the buffer.
  const char* text = strerror_r(code, buffer, sizeof(buffer));
  return text ? std::string(text) : std::string();
}

bool QueryPath(const std::string& path, PathInfo* info, bool follow_links) {
  *info = PathInfo();
  if (path.empty()) return false;
  struct stat st;
  // For a link whose target is gone, following it fails, while not following still describes the
  // link.
  int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return false;
  FillInfo(st, info);
  return true;
}

bool MakePathWritable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  if (st.st_mode & S_IWUSR) return true;
  // The mask drops the file type bits and keeps the permissions: 0100444 becomes 0444, and adding
  // the owner's write bit gives 0644.
  return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

// Entries are appended to what the vector already holds, in the order the file system gives them;
// an empty path means the current directory.
bool ReadDirectory(const std::string& path, std::vector<DirectoryEntry>* entries) {
  DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
  if (!dir) return false;
  int dir_fd = ::dirfd(dir);
  while (dirent* item = ::readdir(dir)) {
    const char* name = item->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    DirectoryEntry entry;
    entry.name = name;
    // The kind comes from the entry itself, never from what a link points at; most file systems give it
    // with the name, the others are asked.
    if (item->d_type != DT_UNKNOWN) {
      entry.is_directory = item->d_type == DT_DIR;
      entry.is_symlink = item->d_type == DT_LNK;
    } else if (struct stat st; ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.is_directory = S_ISDIR(st.st_mode);
      entry.is_symlink = S_ISLNK(st.st_mode);
    }
    entries->push_back(std::move(entry));
  }
  ::closedir(dir);
  return true;
}

bool CreateDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

bool RemoveDirectory(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool DeleteFile(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link to a directory is deleted as a link, while a real
  // directory is refused.
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  return ::unlink(path.c_str()) == 0;
}

bool RenamePath(const std::string& source, const std::string& destination, bool replace_existing) {
  if (replace_existing) return ::rename(source.c_str(), destination.c_str()) == 0;
  // The kernel checks the destination and renames in one step, so a file that appears in between
  // is not overwritten.
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only these two codes lead to the fallback; others, such as EEXIST, are final answers.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the no-replace rename: check first (a small race is accepted there).
  struct stat st;
  if (::lstat(destination.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(source.c_str(), destination.c_str()) == 0;
}

bool CopyFile(const std::string& source, const std::string& destination, bool fail_if_exists,
              const std::function<bool(int64_t done, int64_t total)>& progress) {
  int in = OpenFileForReading(source);
  if (in < 0) return false;
  struct stat src_st;
  if (::fstat(in, &src_st) != 0) {
    int code = errno;
    ::close(in);
    errno = code;
    return false;
  }
  // Truncating the destination first would destroy a source that is the same file.
  struct stat dst_st;
  // Comparing device and inode also recognises the same file through a hard link, a symbolic link
  // or another spelling of the path.
  if (::stat(destination.c_str(), &dst_st) == 0 && dst_st.st_dev == src_st.st_dev && dst_st.st_ino == src_st.st_ino) {
    ::close(in);
    errno = fail_if_exists ? EEXIST : EINVAL;
    return false;
  }
  // O_EXCL makes the existence check part of the open itself.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (fail_if_exists ? O_EXCL : O_TRUNC);
  int out = ::open(destination.c_str(), flags, 0666);
  if (out < 0) {
    int code = errno;
    ::close(in);
    errno = code;
    return false;
  }
  // Removes the partial copy. The code is passed in as an argument, so it is read from errno
  // before the closes can change it.
  auto fail = [&](int code) {
    ::close(in);
    ::close(out);
    ::unlink(destination.c_str());
    errno = code;
    return false;
  };
  const int64_t total = static_cast<int64_t>(src_st.st_size);
  std::unique_ptr<char[]> block(new char[kCopyBlock]);
  int64_t done = 0;
  for (;;) {
    int64_t got = ReadFileData(in, block.get(), kCopyBlock);
    if (got < 0) return fail(errno);
    if (got == 0) break;
    if (WriteFileData(out, block.get(), got) != got) return fail(errno ? errno : EIO);
    done += got;
    // Progress is called after each written block, and a false answer cancels the copy: a file of
    // 2.5 MiB reports after 1, 2 and 2.5 MiB if every read fills its block.
    if (progress && !progress(done, total)) return fail(ECANCELED);
  }
  // An empty file never reaches the call in the loop, so it gets its one chance to cancel here.
  if (done == 0 && progress && !progress(0, total)) return fail(ECANCELED);
  // The times are set after the last write, because writing would update the modification time
  // again.
  struct timespec times[2] = {src_st.st_atim, src_st.st_mtim};
  ::futimens(out, times);
  ::close(in);
  // close can report a write error that was delayed until now, so the copy counts as complete only
  // once it succeeds.
  if (::close(out) != 0) {
    int code = errno;
    ::unlink(destination.c_str());
    errno = code;
    return false;
  }
  return true;
}

int64_t GetUnixTime() { return static_cast<int64_t>(::time(nullptr)); }

std::string GetCurrentDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size())) {
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    // The buffer doubles from 256 bytes as long as it is too small; the last attempt is made with
    // 2 MiB.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

// The current directory belongs to the whole process, so this changes how relative paths resolve
// in every thread.
bool SetCurrentDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

}  // namespace qel::platform
