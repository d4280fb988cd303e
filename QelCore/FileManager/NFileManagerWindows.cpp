/*
 * Carries out the file manager's operations by calling the platform layer and turning its results
 * into the interface's answers. Nothing is remembered between calls, so an answer describes the
 * disk at that moment and may soon be out of date. Where a failure needs interpreting, the last
 * file error is read right after the failed call, before another can replace it. Move falls back
 * on Copy, recursive deletion works through Delete and itself, and FindFiles classes links through
 * IsDirectory.
 */
#include "QelCore/FileManager/NFileManagerWindows.h"

#include <cerrno>
#include <cstdio>

#include "QelCore/FileManager/NWindowsSerialFileReader.h"
#include "QelCore/FileManager/NWindowsSerialFileWriter.h"
#include "QelCore/Platform.h"
#include "QelPlatform/FileSystem.h"

namespace qel {

namespace {

// An empty folder yields the bare name, so the path stays relative instead of landing under the
// root.
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The last component, trailing separators ignored.
std::string BaseName(const std::string& path) {
  // For "a/.b//" the name ends at index 3 and starts at 2, giving ".b". A path of separators alone
  // yields an empty string, which IsHiddenName takes as not hidden.
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return std::string();
  size_t start = path.find_last_of('/', end);
  start = start == std::string::npos ? 0 : start + 1;
  return path.substr(start, end + 1 - start);
}

bool IsHiddenName(const std::string& name) { return !name.empty() && name[0] == '.' && name != "." && name != ".."; }

// An lstat look at the path itself; trailing separators would make lstat follow a link.
bool QueryLink(const std::string& path, platform::PathInfo* info) {
  std::string bare = path;
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  return platform::QueryPath(bare, info, false);
}

// Answers whether the copy may go on. The cancel flag comes first, so a cancelled copy gets no
// further OnProgress call. 512 of 2048 bytes reports 25; a total of 0 reports 100 and avoids the
// division.
bool ObserveProgress(FileProgressObserver* observer, int64_t done, int64_t total) {
  if (!observer) return true;
  if (observer->cancel_.load() != 0) return false;
  double percent = total > 0 ? static_cast<double>(done) * 100.0 / static_cast<double>(total) : 100.0;
  return observer->OnProgress(static_cast<float>(percent));
}

}  // namespace

std::unique_ptr<NSerializer> NFileManagerWindows::CreateFileReader(const std::string& path, uint32_t flags,
                                                                   LogOutputDevice* error) {
  // Sharing modes do not exist here: other openers are never locked out.
  int file = platform::OpenFileForReading(path);
  if (file == platform::kInvalidFile) return nullptr;
  return std::make_unique<NWindowsSerialFileReader>(file, error);
}

std::unique_ptr<NSerializer> NFileManagerWindows::CreateFileWriter(const std::string& path, uint32_t flags,
                                                                   LogOutputDevice* error) {
  // Has to come before the open, which a file without write permission would normally refuse.
  if (flags & kFileClearAttributes) platform::MakePathWritable(path);
  bool append = (flags & kFileAppend) != 0;
  bool existing = (flags & kFileWriteExisting) != 0;
  platform::FileDisposition disposition = append ? (existing ? platform::FileDisposition::kTruncateExisting
                                                             : platform::FileDisposition::kOpenAlways)
                                                 : (existing ? platform::FileDisposition::kOpenExisting
                                                             : platform::FileDisposition::kCreateAlways);
  int file = platform::OpenFileForWriting(path, disposition);
  if (file == platform::kInvalidFile) return nullptr;
  if (append) platform::SetFilePointer(file, 0, 2);
  return std::make_unique<NWindowsSerialFileWriter>(file, error);
}

// Opens the file to ask for its size, so one that exists but cannot be opened for reading answers
// -1 as well.
int64_t NFileManagerWindows::FileSize(const std::string& path) {
  int file = platform::OpenFileForReading(path);
  if (file == platform::kInvalidFile) return -1;
  int64_t size = platform::GetFileSize(file);
  platform::CloseFile(file);
  return size;
}

bool NFileManagerWindows::FileExists(const std::string& path) {
  platform::PathInfo info;
  return platform::QueryPath(path, &info);
}

bool NFileManagerWindows::Copy(const std::string& destination, const std::string& source, bool overwrite,
                               bool clear_read_only, FileProgressObserver* progress) {
  // Done first so that a read-only destination does not block the overwrite.
  if (clear_read_only) platform::MakePathWritable(destination);
  bool copied = platform::CopyFile(source, destination, !overwrite, [progress](int64_t done, int64_t total) {
    return ObserveProgress(progress, done, total);
  });
  // A copy never carries read-only over.
  if (copied) platform::MakePathWritable(destination);
  return copied;
}

// A rename is tried first and reports no progress; the observer is consulted just in the copying
// fallback, which EXDEV, the error for crossing file systems, leads to.
bool NFileManagerWindows::Move(const std::string& destination, const std::string& source, bool replace_existing,
                               FileProgressObserver* progress) {
  if (platform::RenamePath(source, destination, replace_existing)) return true;
  if (platform::GetLastFileError() != EXDEV) return false;
  // Another file system: copy, then remove the source; a source that stays means no move.
  platform::PathInfo info;
  // Looks at the path itself, so a link is refused here instead of being replaced by a copy of its
  // target; folders are refused too.
  if (!QueryLink(source, &info) || !info.is_regular) return false;
  if (!Copy(destination, source, replace_existing, false, progress)) return false;
  if (!platform::DeleteFile(source)) {
    // Takes the copy back, or the file would be in both places while the caller hears that the
    // move failed.
    platform::DeleteFile(destination);
    return false;
  }
  return true;
}

bool NFileManagerWindows::Delete(const std::string& path, bool clear_attributes) {
  // Only a file itself is made writable, never what a link points at.
  platform::PathInfo info;
  if (clear_attributes && QueryLink(path, &info) && info.is_regular) platform::MakePathWritable(path);
  // The error is consulted just when the deletion failed; after a success it could be left over
  // from an earlier call.
  return platform::DeleteFile(path) || platform::GetLastFileError() == ENOENT;
}

// A path that cannot be queried answers false, so false alone does not prove that the file exists
// or can be written.
bool NFileManagerWindows::IsReadOnly(const std::string& path) {
  platform::PathInfo info;
  return platform::QueryPath(path, &info) && info.is_read_only;
}

bool NFileManagerWindows::IsDirectory(const std::string& path) {
  platform::PathInfo info;
  return platform::QueryPath(path, &info) && info.is_directory;
}

bool NFileManagerWindows::IsHidden(const std::string& path) {
  platform::PathInfo info;
  return platform::QueryPath(path, &info) && IsHiddenName(BaseName(path));
}

// The four outputs are written without a check, so none may be null.
bool NFileManagerWindows::QueryFileInfo(const std::string& path, bool* is_directory, bool* is_read_only,
                                        bool* is_hidden, int64_t* size) {
  *is_directory = false;
  *is_read_only = false;
  *is_hidden = false;
  *size = 0;
  platform::PathInfo info;
  if (!platform::QueryPath(path, &info)) return false;
  *is_directory = info.is_directory;
  *is_read_only = info.is_read_only;
  *is_hidden = IsHiddenName(BaseName(path));
  if (!info.is_directory) *size = info.size;
  return true;
}

bool NFileManagerWindows::MakeDirectory(const std::string& path, bool create_tree) {
  if (path.empty()) return false;
  if (!create_tree) return platform::CreateDirectory(path) || platform::GetLastFileError() == EEXIST;
  if (FileExists(path)) return false;
  // Every missing folder on the way, then the last one, which must be new.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    // The search starts at index 1 to skip the leading slash of an absolute path. For "a/b/c" the
    // parts are "a" and "a/b"; one that exists already is accepted.
    std::string part = path.substr(0, slash);
    if (!platform::CreateDirectory(part) && platform::GetLastFileError() != EEXIST) return false;
  }
  // With "a/b/" the loop has already made "a/b", so this call fails on it; the second half accepts
  // that once the folder is confirmed.
  return platform::CreateDirectory(path) || (path.back() == '/' && IsDirectory(path));
}

// Without recursive, a missing folder counts as deleted. With it, the contents go first, and the
// first failure stops the work: what was removed by then stays removed.
bool NFileManagerWindows::DeleteDirectory(const std::string& path, bool recursive) {
  if (!recursive) return platform::RemoveDirectory(path) || platform::GetLastFileError() == ENOENT;
  if (path.empty()) return false;
  // A link is never entered: deleting through it would reach outside the tree.
  platform::PathInfo info;
  if (QueryLink(path, &info) && info.is_symlink) return false;
  std::vector<platform::DirectoryEntry> entries;
  if (platform::ReadDirectory(path, &entries)) {
    // Every entry counts here, dot-files too; links and other non-folders are removed as files.
    for (const auto& entry : entries) {
      if (!entry.is_directory && !Delete(JoinPath(path, entry.name), true)) return false;
    }
    for (const auto& entry : entries) {
      if (entry.is_directory && !DeleteDirectory(JoinPath(path, entry.name), true)) return false;
    }
  }
  return DeleteDirectory(path, false);
}

// Starting after -1 tries "0000" first; after 9999 no number is left. No file is created here, so
// the name can still be taken by someone else until the caller makes the file.
int NFileManagerWindows::MakeUniqueFileName(const std::string& prefix, const std::string& extension,
                                            std::string* name, int start_after) {
  // Compared unsigned, so any start below -1 is already past the last number.
  for (uint32_t counter = static_cast<uint32_t>(start_after) + 1; counter <= 9999; ++counter) {
    char digits[8];
    std::snprintf(digits, sizeof(digits), "%04u", counter);
    std::string candidate = prefix + digits + "." + extension;
    if (FileSize(candidate) == -1) {
      *name = candidate;
      return static_cast<int>(counter);
    }
  }
  return -1;
}

// Matches byte by byte, so case matters, and remembers just the latest star. On a mismatch that
// star takes in one more character and matching resumes behind it. With "a*b" against "acbb" the
// star first takes nothing, then "c", then "cb", after which the final "b" fits and the pattern is
// used up.
bool NFileManagerWindows::MatchWildcard(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*") return true;
  size_t p = 0, n = 0, star = std::string::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Anything left of the pattern here still needs a character that the name no longer has.
  return p == pattern.size();
}

void NFileManagerWindows::FindFiles(std::vector<std::string>* names, const std::string& pattern, bool include_files,
                                    bool include_directories) {
  size_t slash = pattern.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
  std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (mask.empty()) return;
  std::vector<platform::DirectoryEntry> entries;
  if (!platform::ReadDirectory(folder, &entries)) return;
  for (const auto& entry : entries) {
    if (IsHiddenName(entry.name) || !MatchWildcard(mask, entry.name)) continue;
    bool is_directory = entry.is_directory;
    // A link is classed by what it points at; one whose target cannot be queried counts as a file.
    if (entry.is_symlink) is_directory = IsDirectory(JoinPath(folder, entry.name));
    if (is_directory ? include_directories : include_files) names->push_back(entry.name);
  }
}

void NFileManagerWindows::ListDirectory(std::list<std::string>* names, const std::string& directory) {
  std::vector<platform::DirectoryEntry> entries;
  if (!platform::ReadDirectory(directory, &entries)) return;
  for (const auto& entry : entries) {
    if (!IsHiddenName(entry.name)) names->push_back(entry.name);
  }
}

int64_t NFileManagerWindows::GetFileModificationTime(const std::string& path) {
  platform::PathInfo info;
  return platform::QueryPath(path, &info) ? info.modification_time : -1;
}

// A file dated ahead of the clock has a negative age: 10 seconds ahead gives -10, so not every
// negative answer means failure.
double NFileManagerWindows::GetFileAgeSeconds(const std::string& path) {
  int64_t modified = GetFileModificationTime(path);
  if (modified < 0) return -1.0;
  return static_cast<double>(platform::GetUnixTime() - modified);
}

bool NFileManagerWindows::SetDefaultDirectory() {
  // The current folder belongs to the whole process, so relative paths in every thread resolve
  // differently afterwards.
  return platform::SetCurrentDirectory(GetGlobalData().GetProgramDirectory());
}

std::string NFileManagerWindows::GetCurrentDir() { return platform::GetCurrentDirectory(); }

bool NFileManagerWindows::GetFileTimeStamp(const std::string& path, FileTimeStamp* stamp) {
  *stamp = FileTimeStamp();
  platform::PathInfo info;
  return platform::QueryPath(path, &info) && platform::BreakDownUtcTime(info.modification_time, stamp);
}

}  // namespace qel
