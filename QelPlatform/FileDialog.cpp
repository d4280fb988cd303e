/*
 * Shows a file or folder chooser by running zenity, or kdialog when zenity cannot be started, and
 * turns its exit code and output into a result. A request becomes an argument vector in the
 * helper's own syntax, the helper runs while the caller waits, and its answer is parsed the same
 * way for both. A handler installed for tests takes the place of all this. That handler is the
 * shared state here and is guarded by a mutex.
 */
#include "QelPlatform/FileDialog.h"

#include <stdlib.h>

#include <memory>
#include <mutex>
#include <optional>

#include "QelPlatform/Internal/PlatformLog.h"
#include "QelPlatform/Process.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/WindowInput.h"
#include "QelPlatform/Internal/X11Thread.h"

namespace qel::platform {
namespace {

std::mutex g_handler_mutex;
FileDialogHandler g_handler;

// The globs of a pattern; "*.*" means every file, as it does on Windows.
std::vector<std::string> Globs(const std::string& pattern) {
  // Splits at semicolons, trims spaces and drops empty pieces: " *.png ;;*.*" gives "*.png" and
  // "*".
  std::vector<std::string> globs;
  size_t start = 0;
  // After the last piece start becomes size + 1, which ends the loop; an empty pattern takes one
  // round and yields nothing.
  while (start <= pattern.size()) {
    size_t end = pattern.find(';', start);
    if (end == std::string::npos) end = pattern.size();
    std::string glob = pattern.substr(start, end - start);
    size_t first = glob.find_first_not_of(' ');
    size_t last = glob.find_last_not_of(' ');
    glob = first == std::string::npos ? "" : glob.substr(first, last - first + 1);
    if (glob == "*.*") glob = "*";
    if (!glob.empty()) globs.push_back(glob);
    start = end + 1;
  }
  return globs;
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// The path the helper starts from: the offered name inside the initial folder, or the folder itself.
std::string StartPath(const FileDialogRequest& request) {
  std::string folder = request.initial_folder;
  // The trailing slash marks the path as a folder to open; without it the last component could be
  // taken for a file name. "/home/a" with the offered name "x.png" becomes "/home/a/x.png" when
  // saving and "/home/a/" otherwise.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (request.mode == FileDialogMode::kSave) return folder + request.default_name;
  return folder;
}

std::optional<std::string> OwnerId(HWND owner) {
  std::shared_ptr<WindowObject> window = x11::Acquire(owner);
  // Without an X window there is no id, and the helper then runs unattached.
  if (!window || !window->xid) return std::nullopt;
  return std::to_string(window->xid);
}

std::vector<std::string> ZenityArguments(HWND owner, const FileDialogRequest& request) {
  std::vector<std::string> argv{"zenity", "--file-selection"};
  if (!request.title.empty()) argv.push_back("--title=" + request.title);
  switch (request.mode) {
    case FileDialogMode::kOpen:
      // The newline separator makes the output match the line splitting in ParseAnswer; zenity
      // would otherwise join the paths with a bar.
      if (request.multiple) argv.insert(argv.end(), {"--multiple", "--separator=\n"});
      break;
    case FileDialogMode::kSave: argv.insert(argv.end(), {"--save", "--confirm-overwrite"}); break;
    case FileDialogMode::kFolder: argv.push_back("--directory"); break;
  }
  std::string start = StartPath(request);
  if (!start.empty()) argv.push_back("--filename=" + start);
  if (request.mode != FileDialogMode::kFolder) {
    for (const FileDialogFilter& filter : request.filters) {
      std::vector<std::string> globs = Globs(filter.pattern);
      // A filter left without globs is skipped, as it could match nothing.
      if (globs.empty()) continue;
      std::string name = filter.description;
      for (char& c : name) {
        if (c == '|') c = '/';  // the helper ends the name at the first bar
      }
      // zenity wants the name first and the globs separated by spaces, such as "Images | *.png
      // *.jpg".
      argv.push_back("--file-filter=" + name + " | " + Joined(globs, " "));
    }
  }
  if (std::optional<std::string> id = OwnerId(owner)) argv.insert(argv.end(), {"--attach=" + *id, "--modal"});
  return argv;
}

std::vector<std::string> KdialogArguments(HWND owner, const FileDialogRequest& request) {
  std::vector<std::string> argv{"kdialog"};
  if (!request.title.empty()) argv.insert(argv.end(), {"--title", request.title});
  if (std::optional<std::string> id = OwnerId(owner)) argv.insert(argv.end(), {"--attach", *id});
  std::string start = StartPath(request);
  // kdialog takes the start path by position, ahead of the filter, so it cannot be left out; "."
  // is the current directory.
  if (start.empty()) start = ".";
  if (request.mode == FileDialogMode::kFolder) {
    argv.insert(argv.end(), {"--getexistingdirectory", start});
    // The folder chooser takes no filter, so its arguments end here.
    return argv;
  }
  argv.push_back(request.mode == FileDialogMode::kSave ? "--getsavefilename" : "--getopenfilename");
  argv.push_back(start);
  std::vector<std::string> lines;
  for (const FileDialogFilter& filter : request.filters) {
    std::vector<std::string> globs = Globs(filter.pattern);
    // The order is the reverse of zenity's: globs, bar, description, as in "*.png *.jpg|Images",
    // with one filter per line.
    if (!globs.empty()) lines.push_back(Joined(globs, " ") + "|" + filter.description);
  }
  argv.push_back(Joined(lines, "\n"));
  // Separate output prints one path per line, the form ParseAnswer splits.
  if (request.mode == FileDialogMode::kOpen && request.multiple) argv.insert(argv.end(), {"--multiple", "--separate-output"});
  return argv;
}

// Both helpers answer 0 with the choice on stdout and 1 when cancelled; anything else is a failure. Several
// files come one per line, so every line must be a whole absolute path.
FileDialogResult ParseAnswer(const FileDialogRequest& request, int code, std::string output) {
  FileDialogResult result;
  // The result starts out as cancelled, so exit code 1 returns it untouched; from here on it
  // counts as failed until paths are found.
  if (code == 1) return result;
  result.outcome = FileDialogOutcome::kFailed;
  if (code != 0) {
    LogPlatformError("[ShowFileDialog] The dialog helper failed with exit code %d.", code);
    return result;
  }
  // Only the single newline that the helper adds is removed, so a file name that itself ends in a
  // newline keeps it.
  if (!output.empty() && output.back() == '\n') output.pop_back();
  std::vector<std::string> paths;
  // Only a multiple selection is split, "/a/x\n/a/y" giving two paths; a single choice is taken
  // whole, even with a newline in its name.
  if (request.mode == FileDialogMode::kOpen && request.multiple) {
    size_t start = 0;
    while (start < output.size()) {
      size_t end = output.find('\n', start);
      if (end == std::string::npos) end = output.size();
      if (end > start) paths.push_back(output.substr(start, end - start));
      start = end + 1;
    }
  } else if (!output.empty()) {
    paths.push_back(output);
  }
  for (const std::string& path : paths) {
    if (path[0] != '/' || path.find('\0') != std::string::npos) paths.clear();
  }
  if (paths.empty()) {
    LogPlatformError("[ShowFileDialog] The dialog helper answered no usable path.");
    return result;
  }
  result.outcome = FileDialogOutcome::kChosen;
  result.paths = std::move(paths);
  return result;
}

FileDialogResult RunFileDialog(HWND owner, const FileDialogRequest& request) {
  FileDialogHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_handler_mutex);
    // The handler is copied under the lock and called after its release, so it may replace itself
    // without a deadlock and does not block other threads while it runs.
    handler = g_handler;
  }
  if (handler) return handler(request);

  const char* display = getenv("DISPLAY");
  if (!display || !*display) {
    LogPlatformError("[ShowFileDialog] No file dialog can be shown without a display; taken as cancelled.");
    return {};
  }
  // The order is the preference. kdialog is tried only if spawning zenity fails; once a helper has
  // run, its answer is final, even a cancel or a failure.
  for (const auto& arguments : {ZenityArguments, KdialogArguments}) {
    std::string output;
    int code = 0;
    if (SpawnProcessCaptureOutput(arguments(owner, request), &output, &code)) {
      return ParseAnswer(request, code, std::move(output));
    }
  }
  LogPlatformError("[ShowFileDialog] No file dialog can be shown: neither zenity nor kdialog can be started; "
                   "taken as cancelled.");
  return {};
}

}  // namespace

FileDialogResult ShowFileDialog(HWND owner, const FileDialogRequest& request) {
  FileDialogResult result = RunFileDialog(owner, request);
  // The owner's thread waited for the dialog: what the user pressed in the owner meanwhile was meant for
  // the dialog, and must not run commands now (a second Ctrl+O would open a second dialog).
  if (owner && owner->thread_id == GetCurrentThreadId()) DropPressesMadeDuringModal();
  return result;
}

void SetFileDialogHandlerForTesting(FileDialogHandler handler) {
  std::lock_guard<std::mutex> lock(g_handler_mutex);
  g_handler = std::move(handler);
}

}  // namespace qel::platform
