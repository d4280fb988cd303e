/*
 * Declares the file manager that works on the real disk, one override for each operation of the
 * interface, plus the wildcard matcher that its file search uses. Callers reach the shared
 * instance through GetFileManager and get streams from it that they then own. The object has no
 * fields to protect, but the disk and the current folder are shared by the whole process, so a
 * check followed by an action is not one atomic step.
 */
#pragma once
// The process's file manager; stateless, usable from any thread.
#include "QelCore/FileManager/NFileManager.h"

namespace qel {

class NFileManagerWindows final : public NFileManagerGeneric {
 public:
  // The stream keeps error as a plain pointer, so the device must outlive it.
  std::unique_ptr<NSerializer> CreateFileReader(const std::string& path, uint32_t flags, LogOutputDevice* error) override;
  std::unique_ptr<NSerializer> CreateFileWriter(const std::string& path, uint32_t flags, LogOutputDevice* error) override;
  int64_t FileSize(const std::string& path) override;
  bool FileExists(const std::string& path) override;
  bool Copy(const std::string& destination, const std::string& source, bool overwrite, bool clear_read_only,
            FileProgressObserver* progress) override;
  // Across file systems this handles regular files alone; a folder or a link can be moved just
  // within one.
  bool Move(const std::string& destination, const std::string& source, bool replace_existing,
            FileProgressObserver* progress) override;
  bool Delete(const std::string& path, bool clear_attributes) override;
  bool IsReadOnly(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  bool IsHidden(const std::string& path) override;
  bool QueryFileInfo(const std::string& path, bool* is_directory, bool* is_read_only, bool* is_hidden,
                     int64_t* size) override;
  bool MakeDirectory(const std::string& path, bool create_tree) override;
  bool DeleteDirectory(const std::string& path, bool recursive) override;
  int MakeUniqueFileName(const std::string& prefix, const std::string& extension, std::string* name,
                         int start_after) override;
  void FindFiles(std::vector<std::string>* names, const std::string& pattern, bool include_files,
                 bool include_directories) override;
  void ListDirectory(std::list<std::string>* names, const std::string& directory) override;
  int64_t GetFileModificationTime(const std::string& path) override;
  double GetFileAgeSeconds(const std::string& path) override;
  // Affects relative paths throughout the process, not just those passed to this object.
  bool SetDefaultDirectory() override;
  std::string GetCurrentDir() override;
  bool GetFileTimeStamp(const std::string& path, FileTimeStamp* stamp) override;

  // Windows-style wildcards: * any run of characters, ? one character; "*.*" matches every name.
  static bool MatchWildcard(const std::string& pattern, const std::string& name);
};

// The process-wide file manager.
NFileManagerWindows& GetFileManager();

}  // namespace qel
