/*
 * Keeps the settings and results of file dialogs and runs them through the platform's dialog call.
 * The open and save dialogs share one routine that copies the settings into a request and, on
 * success, moves the chosen paths back. The two folder dialogs store a single path instead and
 * differ in their start folder and in what a cancel leaves behind. Start folders for pickers are
 * shared across the process by client GUID, in a map guarded by its mutex.
 */
#include "QelCore/FileDialogs.h"

#include <map>
#include <mutex>

#include "QelCore/OutputDevice.h"
#include "QelPlatform/FileDialog.h"

namespace qel {
namespace {

// The longest path the system takes, terminator included.
constexpr size_t kMaxPathBytes = 4096;

// The last folder of each picker identity, so a picker opens where its like was left.
struct RememberedFolders {
  std::mutex mutex;
  std::map<std::array<uint8_t, 16>, std::string> folders;
};

RememberedFolders& Remembered() {
  static RememberedFolders* remembered = new RememberedFolders;  // used until the last thread ends
  return *remembered;
}

// A GUID without a nonzero byte counts as no identity: such a dialog neither reads nor writes the
// remembered folders.
bool IsNullGuid(const std::array<uint8_t, 16>& guid) {
  for (uint8_t byte : guid) {
    if (byte) return false;
  }
  return true;
}

// The folder that holds a chosen folder: the one the picker was showing when it was chosen.
std::string ParentFolder(const std::string& path) {
  // The search starts one character before the last, so a trailing slash is not taken for the
  // separator: "/a/b/" gives "/a". A folder directly under the root gives "/", and a path without
  // a separator gives an empty string.
  size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

platform::FileDialogRequest FolderRequest(const std::string& title, const std::string& folder) {
  platform::FileDialogRequest request;
  request.mode = platform::FileDialogMode::kFolder;
  request.title = title;
  request.initial_folder = folder;
  return request;
}

}  // namespace

FileDialog::FileDialog(int kind) : kind_(kind) {}

void FileDialog::AddFilter(const std::string& description, const std::string& pattern) {
  // Both lists grow together or not at all, because RunClassicFileDialog pairs them by index.
  if (description.empty() || pattern.empty()) return;
  filter_descriptions_.push_back(description);
  filter_patterns_.push_back(pattern);
}

void FileDialog::ClearFilters() {
  filter_descriptions_.clear();
  filter_patterns_.clear();
}

void FileDialog::SetMultiSelect(bool multi_select) { multi_select_ = multi_select; }

void FileDialog::SetDefaultFileName(const std::string& name) { default_file_name_ = name; }

void FileDialog::SetDefaultPath(const std::string& path) {
  default_folder_ = path;
  if (path.empty()) return;
  // The added 1 counts the terminator, so 4095 bytes is the longest path accepted. An embedded
  // null is refused too, as it would end the path early in a C string.
  if (path.size() + 1 > kMaxPathBytes || path.find('\0') != std::string::npos) {
    LogPrintf(1, "Invalid default path for file explorer.");
    return;
  }
  // Takes precedence over the remembered folder in GetCurrentFolder(). An empty path has returned
  // above, so it does not clear an earlier choice.
  if (HasPicker()) picker_folder_ = path;
}

void FileDialog::SetInitialFolder(const std::string& path) {
  if (path.size() + 1 > kMaxPathBytes || path.find('\0') != std::string::npos) {
    LogPrintf(1, "Invalid initial folder for file explorer.");
    return;
  }
  initial_directory_ = path;
}

void FileDialog::SetClientGuid(const std::array<uint8_t, 16>& guid) { client_guid_ = guid; }

std::string FileDialog::GetFileName() const { return selected_paths_.empty() ? std::string() : selected_paths_[0]; }

// Looks first at the folder set on this dialog, then at the one remembered for its GUID. The
// result is a copy made under the lock, so another thread may change the map afterwards.
std::string FileDialog::GetCurrentFolder() const {
  if (!HasPicker()) return {};
  if (!picker_folder_.empty()) return picker_folder_;
  if (IsNullGuid(client_guid_)) return {};
  RememberedFolders& remembered = Remembered();
  std::lock_guard lock(remembered.mutex);
  auto found = remembered.folders.find(client_guid_);
  return found == remembered.folders.end() ? std::string() : found->second;
}

bool RunClassicFileDialog(platform::HWND owner, bool opening, FileDialog& dialog) {
  platform::FileDialogRequest request;
  request.mode = opening ? platform::FileDialogMode::kOpen : platform::FileDialogMode::kSave;
  request.title = dialog.title_;
  request.initial_folder = dialog.initial_directory_;
  for (size_t i = 0; i < dialog.filter_descriptions_.size(); ++i) {
    request.filters.push_back({dialog.filter_descriptions_[i], dialog.filter_patterns_[i]});
  }
  // Multiple selection applies to opening and the suggested name to saving; the setting for the
  // other mode is ignored.
  if (opening) {
    request.multiple = dialog.multi_select_;
  } else {
    request.default_name = dialog.default_file_name_;
  }
  platform::FileDialogResult result = platform::ShowFileDialog(owner, request);
  // On a cancel or failure selected_paths_ keeps its earlier contents, so callers must go by the
  // return value and not by GetFileName().
  if (result.outcome != platform::FileDialogOutcome::kChosen || result.paths.empty()) return false;
  dialog.selected_paths_ = std::move(result.paths);
  // A save has one target, so further paths are dropped; the check above guarantees at least one.
  if (!opening) dialog.selected_paths_.resize(1);
  return true;
}

bool RunOpenFileDialog(platform::HWND owner, FileDialog& dialog) { return RunClassicFileDialog(owner, true, dialog); }

bool RunSaveFileDialog(platform::HWND owner, FileDialog& dialog) { return RunClassicFileDialog(owner, false, dialog); }

bool RunFolderDialog(platform::HWND owner, FileDialog& dialog) {
  if (!dialog.HasPicker()) return false;
  platform::FileDialogResult result =
      platform::ShowFileDialog(owner, FolderRequest("Select a Folder", dialog.GetCurrentFolder()));
  // A cancel keeps the previous folder_path_, while a failure or an empty path clears it. Both
  // return false.
  if (result.outcome == platform::FileDialogOutcome::kCancelled) return false;
  if (result.outcome != platform::FileDialogOutcome::kChosen || result.paths.empty() || result.paths[0].empty()) {
    dialog.folder_path_.clear();
    return false;
  }
  dialog.folder_path_ = result.paths[0];
  // The parent is remembered, not the choice itself: after picking "/home/docs", the next picker
  // with this GUID opens in "/home", unless a folder was set on it. The lock is taken after the
  // dialog has closed, so other threads do not wait while it is open.
  if (!IsNullGuid(dialog.client_guid_)) {
    RememberedFolders& remembered = Remembered();
    std::lock_guard lock(remembered.mutex);
    remembered.folders[dialog.client_guid_] = ParentFolder(dialog.folder_path_);
  }
  return true;
}

bool RunBrowseFolderDialog(platform::HWND owner, FileDialog& dialog) {
  // Cleared before the dialog opens, so a cancel leaves no path here, unlike in RunFolderDialog.
  // This dialog needs no picker and does not touch the remembered folders.
  dialog.folder_path_.clear();
  platform::FileDialogResult result = platform::ShowFileDialog(owner, FolderRequest("Select a folder", ""));
  // A choice that produced no path is no choice.
  if (result.outcome != platform::FileDialogOutcome::kChosen || result.paths.empty() || result.paths[0].empty()) {
    return false;
  }
  dialog.folder_path_ = result.paths[0];
  return true;
}

}  // namespace qel
