#pragma once
// Replacing a file whole, so that a kill, a crash or a full disk leaves either the old contents or the
// new ones, never a mix; and an exclusive lock that writers of one file share across processes.
#include <cstddef>
#include <string>

namespace qel::platform {

struct AtomicWriteResult {
  bool ok = false;
  const char* step = "";  // the call that failed: "resolve", "create", "chmod", "write", "sync", "close", "rename",
                          // "sync folder"
  int error = 0;          // its errno
};

// Who may read the file written: kPrivate gives it mode 0600 (settings); kDocument keeps the mode of
// the file it replaces, and gives a new one the mode any new file would get (0666 less the umask), as
// users expect of the pictures and documents they save.
enum class AtomicFileMode { kPrivate, kDocument };

// Writes the bytes to a new temporary file beside path (its name followed by ".tmp-" and six
// characters, created exclusively with mode 0600, then given `mode`'s permissions), syncs it, renames
// it over path and syncs the folder.
// Before the rename a failure removes the temporary file and path keeps its old contents. A path that
// is a symbolic link is written through: the file it leads to is replaced, in that file's folder, and
// the link stays (step "resolve" when the chain of links cannot be followed).
AtomicWriteResult WriteFileAtomically(const std::string& path, const void* data, size_t size,
                                      AtomicFileMode mode = AtomicFileMode::kPrivate);

// The same guarantee for a file made in pieces: the pieces go to the temporary file (gathered into
// large writes), and Commit syncs it, renames it over path and syncs the folder. Destroyed without a
// successful Commit, or after a failed step, it removes the temporary file and path keeps its old
// contents. The temporary file is created at construction, so a folder that takes no file fails before
// any piece is made.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(const std::string& path, AtomicFileMode mode = AtomicFileMode::kPrivate);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // False once a step has failed; Result() names it.
  bool ok() const { return result_.error == 0 && fd_ >= 0; }
  bool Write(const void* data, size_t size);
  AtomicWriteResult Commit();
  const AtomicWriteResult& Result() const { return result_; }

 private:
  bool Fail(const char* step, int error);
  bool Flush();

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  AtomicWriteResult result_;
  std::string pending_;  // bytes not yet handed to the system
};

// The file a chain of symbolic links at path leads to (it need not exist); path itself when it is no
// link. Empty, with errno set, for a loop or an unreadable link.
std::string FollowFileLinks(const std::string& path);

// Removes the temporary files that a process killed inside WriteFileAtomically left beside path (beside
// the file it leads to, when it is a link), and answers how many went. Another writer's file would be taken too: call it under the writers' lock.
int RemoveStaleTemporaryFiles(const std::string& path);

// An exclusive flock on a lock file, held for the life of the object. Each object opens the file anew,
// so two objects exclude each other between threads as well as between processes.
class FileLock {
 public:
  // Opens or creates the lock file (mode 0600) and waits until the lock is granted.
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool IsHeld() const { return fd_ >= 0; }
  // The errno of the failed open or flock when the lock is not held.
  int GetError() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace qel::platform
