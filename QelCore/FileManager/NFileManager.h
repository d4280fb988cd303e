#pragma once
// The toolkit's file access: questions about paths, copies, moves, deletions, folders, listings and
// serial streams over files. Paths are UTF-8 with "/" as the separator.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "QelCore/FileManager/NSerializer.h"
#include "QelPlatform/Time.h"

namespace qel {

class LogOutputDevice;

// Flags of CreateFileReader and CreateFileWriter.
enum FileManagerFlags : uint32_t {
  kFileWriteExisting = 2,     // the file must exist
  kFileClearAttributes = 4,   // make it writable before opening
  kFileAppend = 16,           // keep the contents and write at the end
  kFileShareRead = 32,
  kFileShareWrite = 64,
};

// A modification time broken down in UTC (its milliseconds stay 0).
using FileTimeStamp = platform::CalendarTime;

// Watches a copy or a move.
class FileProgressObserver {
 public:
  virtual ~FileProgressObserver() = default;
  // The percentage done; false cancels.
  virtual bool OnProgress(float percent) = 0;

  // Non-zero cancels the copy at its next block; may be set from another thread.
  std::atomic<int32_t> cancel_{0};
};

class NFileManager {
 public:
  virtual ~NFileManager() = default;

  // A new reader of an existing regular file, or null.
  virtual std::unique_ptr<NSerializer> CreateFileReader(const std::string& path, uint32_t flags, LogOutputDevice* error) = 0;
  // A new writer, opened or created as the flags say, or null.
  virtual std::unique_ptr<NSerializer> CreateFileWriter(const std::string& path, uint32_t flags, LogOutputDevice* error) = 0;
  // Bytes in a regular file; -1 when it is missing, a folder or unreadable.
  virtual int64_t FileSize(const std::string& path) = 0;
  // Files and folders alike; false for an empty path.
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool Copy(const std::string& destination, const std::string& source, bool overwrite, bool clear_read_only,
                    FileProgressObserver* progress) = 0;
  virtual bool Move(const std::string& destination, const std::string& source, bool replace_existing,
                    FileProgressObserver* progress) = 0;
  // True when the file is gone afterwards, also when it never existed.
  virtual bool Delete(const std::string& path, bool clear_attributes) = 0;
  virtual bool IsReadOnly(const std::string& path) = 0;
  virtual bool IsDirectory(const std::string& path) = 0;
  // Hidden means a name beginning with a dot.
  virtual bool IsHidden(const std::string& path) = 0;
  // Clears the outputs, then fills them; the size stays 0 for a folder.
  virtual bool QueryFileInfo(const std::string& path, bool* is_directory, bool* is_read_only, bool* is_hidden,
                             int64_t* size) = 0;
  // With create_tree, an existing folder answers false; without, true.
  virtual bool MakeDirectory(const std::string& path, bool create_tree) = 0;
  virtual bool DeleteDirectory(const std::string& path, bool recursive) = 0;
  // prefix + four digits + "." + extension, the first free one after start_after; its number, or -1.
  virtual int MakeUniqueFileName(const std::string& prefix, const std::string& extension, std::string* name,
                                 int start_after) = 0;
  // Appends the bare names that match the wildcards (* and ?) of the pattern's last component.
  virtual void FindFiles(std::vector<std::string>* names, const std::string& pattern, bool include_files,
                         bool include_directories) = 0;
  // Appends the bare names of the folder's entries.
  virtual void ListDirectory(std::list<std::string>* names, const std::string& directory) = 0;
  // Seconds since 1970-01-01 UTC, -1 on failure.
  virtual int64_t GetFileModificationTime(const std::string& path) = 0;
  virtual double GetFileAgeSeconds(const std::string& path) = 0;
  // Makes the program's folder the current folder.
  virtual bool SetDefaultDirectory() = 0;
  virtual std::string GetCurrentDir() = 0;
  virtual bool GetFileTimeStamp(const std::string& path, FileTimeStamp* stamp) = 0;
};

class NFileManagerGeneric : public NFileManager {};

}  // namespace qel
