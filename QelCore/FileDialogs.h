#pragma once
// The system's file and folder dialogs: FileDialog collects one dialog's settings and receives its result;
// the runners show the dialog modally over an owner window on the calling thread.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "QelPlatform/WindowTypes.h"

namespace qel {

class FileDialog {
 public:
  // Kinds: 0 open and 1 save use the classic dialogs (and the folder browser); 2 is the folder picker.
  static constexpr int kKindOpen = 0;
  static constexpr int kKindSave = 1;
  static constexpr int kKindFolderPicker = 2;

  explicit FileDialog(int kind);

  // Appends a filter (pattern globs separated by ";") when both texts are non-empty.
  void AddFilter(const std::string& description, const std::string& pattern);
  void ClearFilters();
  void SetMultiSelect(bool multi_select);
  void SetDefaultFileName(const std::string& name);
  // The folder the picker opens in. A path the system cannot take (longer than a path may be, or holding NUL)
  // is stored but not applied, with a warning in the log.
  void SetDefaultPath(const std::string& path);
  // The folder the open and save dialogs start in; a path the system cannot take is not applied (a warning
  // in the log).
  void SetInitialFolder(const std::string& path);
  // The picker remembers its last folder per identity while the program runs.
  void SetClientGuid(const std::array<uint8_t, 16>& guid);

  std::string GetFileName() const;
  std::vector<std::string> GetFileNames() const { return selected_paths_; }
  std::string GetPath() const { return folder_path_; }
  // The folder the picker would open in; empty without a picker or when it has none.
  std::string GetCurrentFolder() const;

 private:
  friend bool RunClassicFileDialog(platform::HWND owner, bool opening, FileDialog& dialog);
  friend bool RunFolderDialog(platform::HWND owner, FileDialog& dialog);
  friend bool RunBrowseFolderDialog(platform::HWND owner, FileDialog& dialog);

  bool HasPicker() const { return kind_ == kKindFolderPicker; }

  int kind_;
  bool multi_select_ = false;
  std::string folder_path_;
  std::vector<std::string> selected_paths_;
  std::vector<std::string> filter_descriptions_;
  std::vector<std::string> filter_patterns_;
  std::string title_;              // empty in this system
  std::string initial_directory_;
  std::string default_file_name_;
  std::string default_folder_;
  std::string picker_folder_;  // the default folder as applied to the picker
  std::array<uint8_t, 16> client_guid_{};
};

// Each shows its dialog over owner and answers true when the user chose something; cancellation and every
// failure answer false.
bool RunClassicFileDialog(platform::HWND owner, bool opening, FileDialog& dialog);
bool RunOpenFileDialog(platform::HWND owner, FileDialog& dialog);
bool RunSaveFileDialog(platform::HWND owner, FileDialog& dialog);
// The folder picker: only for a dialog of kind 2.
bool RunFolderDialog(platform::HWND owner, FileDialog& dialog);
// The folder browser: clears the folder path first; true only when a folder path was produced.
bool RunBrowseFolderDialog(platform::HWND owner, FileDialog& dialog);

}  // namespace qel
