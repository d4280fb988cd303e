#pragma once
// Files and folders: plain descriptors and paths over the POSIX calls, for the toolkit's file manager.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qel::platform {

// A file is a descriptor; every descriptor opened here is close-on-exec.
inline constexpr int kInvalidFile = -1;

// How a file is opened for writing, after the creation dispositions the file manager knows.
enum class FileDisposition {
  kCreateAlways,      // create or truncate
  kOpenAlways,        // open or create, keep the contents
  kOpenExisting,      // must exist; not truncated
  kTruncateExisting,  // must exist; emptied
};

// Opens an existing regular file for reading; a folder or a device is refused (errno EISDIR/EINVAL).
int OpenFileForReading(const std::string& path);
// Opens or creates a file for writing as the disposition says; new files get 0666 less the umask.
int OpenFileForWriting(const std::string& path, FileDisposition disposition);
bool CloseFile(int file);
// Reads up to size bytes at offset without moving the file pointer; stops early only at the end
// of the file or on an error. Returns the bytes read, or -1 when nothing could be read for an error.
int64_t ReadFileAt(int file, void* data, int64_t size, int64_t offset);
// Reads up to size bytes at the file pointer; the same answers as ReadFileAt.
int64_t ReadFileData(int file, void* data, int64_t size);
// Writes all size bytes at the file pointer unless an error stops it; returns the bytes written.
int64_t WriteFileData(int file, const void* data, int64_t size);
// Origin 0 from the start, 1 from the current point, 2 from the end; the new position or -1.
int64_t SetFilePointer(int file, int64_t offset, int origin);
// Adds the bytes at the end of the file, made (mode 0600) when missing, in one write where the system
// allows: writers in several processes each add whole pieces. False when it could not add them all.
bool AppendToFile(const std::string& path, const void* data, int64_t size);
// Cuts the file at path to size bytes.
bool TruncateFile(const std::string& path, int64_t size);
// Size of an open file, -1 on failure.
int64_t GetFileSize(int file);

// The error code (errno) of the last failed call of this thread, and its text (no line end).
int GetLastFileError();
void SetLastFileError(int code);
std::string GetFileErrorText(int code);

struct PathInfo {
  bool is_directory = false;
  bool is_regular = false;
  bool is_symlink = false;    // only reported when links are not followed
  bool is_read_only = false;  // the owner may not write
  int64_t size = 0;
  int64_t modification_time = 0;  // seconds since 1970-01-01 UTC
};
// Examines a path; follow_links false looks at a symbolic link itself (lstat).
bool QueryPath(const std::string& path, PathInfo* info, bool follow_links = true);
// Gives the owner write permission, the nearest thing to the normal attributes of a file.
bool MakePathWritable(const std::string& path);

struct DirectoryEntry {
  std::string name;
  bool is_directory = false;  // a real folder, never a link to one
  bool is_symlink = false;
};
// The entries of a folder except "." and ".."; link targets are not followed. False when the
// folder cannot be opened.
bool ReadDirectory(const std::string& path, std::vector<DirectoryEntry>* entries);

bool CreateDirectory(const std::string& path);
bool RemoveDirectory(const std::string& path);
bool DeleteFile(const std::string& path);
// Renames a file or folder; replace_existing false fails (EEXIST) when the destination exists.
// A move to another file system fails with EXDEV.
bool RenamePath(const std::string& source, const std::string& destination, bool replace_existing);
// Copies a regular file with its modification time. Progress (bytes done, total) is asked after
// each block and may answer false to cancel; a cancelled or failed copy leaves no destination.
// Copying a file onto itself fails (EINVAL).
bool CopyFile(const std::string& source, const std::string& destination, bool fail_if_exists,
              const std::function<bool(int64_t done, int64_t total)>& progress);

// The wall clock in seconds since 1970-01-01 UTC.
int64_t GetUnixTime();

// The process's current folder, empty on failure.
std::string GetCurrentDirectory();
bool SetCurrentDirectory(const std::string& path);

}  // namespace qel::platform
