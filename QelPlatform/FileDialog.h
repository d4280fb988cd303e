#pragma once
// The desktop's file and folder choosers, run as a helper program (zenity, else kdialog) with an argument
// vector, blocking the calling thread like a modal dialog.
#include <functional>
#include <string>
#include <vector>

#include "QelPlatform/WindowTypes.h"

namespace qel::platform {

enum class FileDialogMode { kOpen, kSave, kFolder };

struct FileDialogFilter {
  std::string description;
  std::string pattern;  // one or more globs separated by ";", such as "*.png;*.jpg"
};

struct FileDialogRequest {
  FileDialogMode mode = FileDialogMode::kOpen;
  std::string title;  // empty: the helper's own
  std::vector<FileDialogFilter> filters;
  bool multiple = false;       // several files (open only)
  std::string default_name;    // the name a save dialog offers
  std::string initial_folder;  // where the dialog opens; empty: the helper's choice
};

enum class FileDialogOutcome { kChosen, kCancelled, kFailed };

struct FileDialogResult {
  FileDialogOutcome outcome = FileDialogOutcome::kCancelled;
  std::vector<std::string> paths;  // with kChosen: one or more absolute paths, in the dialog's order
};

using FileDialogHandler = std::function<FileDialogResult(const FileDialogRequest& request)>;

// Shows the chooser over owner (may be null); a save dialog asks before an existing file is replaced. A helper that fails, or answers without a usable absolute path,
// gives kFailed. With no display or no helper: a line on stderr and kCancelled.
FileDialogResult ShowFileDialog(HWND owner, const FileDialogRequest& request);
// Replaces the helper with a scripted answer; an empty handler restores the helper.
void SetFileDialogHandlerForTesting(FileDialogHandler handler);

}  // namespace qel::platform
