/*
 * Works out per-user folders, the program's own path and the host and user names afresh on each
 * call, from environment variables, the account database, /proc and the desktop's user-dirs.dirs.
 * The base folders go through one XDG lookup that falls back to a path below the home folder; the
 * documents folder first tries the desktop's file, itself found through that lookup. Folders are
 * returned as text without checking that they exist.
 */
#include "QelPlatform/KnownFolders.h"

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "QelPlatform/FileSystem.h"

namespace qel::platform {
namespace {

// The desktop writes a few lines; more than this is not that file.
constexpr int64_t kMaxUserDirsBytes = 64 * 1024;

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value ? std::string(value) : std::string();
}

// Stops at one character, so the root "/" survives.
std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The strings in `entry` point into `buffer`, so both must outlive any use of the result. Null
// covers a failed lookup, an entry too big for the buffer and a user id without an account.
const passwd* LookUpUser(passwd* entry, std::vector<char>* buffer) {
  passwd* found = nullptr;
  buffer->resize(16384);
  if (getpwuid_r(geteuid(), entry, buffer->data(), buffer->size(), &found) != 0) return nullptr;
  return found;
}

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (home.empty()) {
    passwd entry{};
    std::vector<char> buffer;
    if (const passwd* user = LookUpUser(&entry, &buffer); user && user->pw_dir) home = user->pw_dir;
  }
  return StripTrailingSlashes(home.empty() ? std::string("/") : home);
}

// An XDG base folder from its variable; relative values are invalid and ignored.
std::string XdgFolder(const char* variable, const char* fallback_below_home) {
  std::string value = Env(variable);
  if (!value.empty() && value[0] == '/') return StripTrailingSlashes(value);
  return HomeFolder() + "/" + fallback_below_home;
}

// The value of one XDG user dir from user-dirs.dirs: "$HOME/relative" or "/absolute"; empty when unset.
std::string ReadUserDir(const std::string& key) {
  // Only a regular file is read: a FIFO in its place would hold the caller for good.
  const int fd = OpenFileForReading(XdgFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
  if (fd == kInvalidFile) return {};
  std::string text(static_cast<size_t>(std::clamp<int64_t>(GetFileSize(fd), 0, kMaxUserDirsBytes)), '\0');
  const int64_t got = ReadFileAt(fd, text.data(), static_cast<int64_t>(text.size()), 0);
  CloseFile(fd);
  // A failed read gives a negative count, which becomes empty text and so an unset folder.
  text.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
  std::istringstream lines(text);
  std::string line;
  // With the `="` included, a longer key that merely starts with this one cannot match.
  const std::string prefix = key + "=\"";
  while (std::getline(lines, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    size_t end = line.find('"', prefix.size());
    if (end == std::string::npos) return {};
    std::string value = line.substr(prefix.size(), end - prefix.size());
    // Dropping five characters keeps the slash: "$HOME/Docs" with home "/home/u" gives
    // "/home/u/Docs".
    if (value.compare(0, 6, "$HOME/") == 0) return HomeFolder() + value.substr(5);
    if (value == "$HOME") return {};  // the desktop's way of saying the folder is disabled
    if (!value.empty() && value[0] == '/') return StripTrailingSlashes(value);
    return {};
  }
  return {};
}

}  // namespace

std::string GetLocalAppDataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

std::string GetCacheFolder() { return XdgFolder("XDG_CACHE_HOME", ".cache"); }

std::string GetDocumentsFolder() {
  std::string folder = ReadUserDir("XDG_DOCUMENTS_DIR");
  return folder.empty() ? HomeFolder() + "/Documents" : folder;
}

std::string GetModulePath() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink cuts a long path silently, so a completely filled buffer counts as cut and is
    // doubled, up to 1 MiB.
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    if (buffer.size() >= (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string GetTempFolder() {
  std::string folder = Env("TMPDIR");
  return folder.empty() ? std::string("/tmp") : StripTrailingSlashes(folder);
}

std::string GetComputerName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte is held back and stays zero, which terminates even a truncated name.
  if (gethostname(name, sizeof(name) - 1) != 0) return {};
  return name;
}

// The account of the effective user wins over the environment, the reverse of the home folder's
// order.
std::string GetUserName() {
  passwd entry{};
  std::vector<char> buffer;
  if (const passwd* user = LookUpUser(&entry, &buffer); user && user->pw_name) return user->pw_name;
  std::string name = Env("USER");
  return name.empty() ? Env("LOGNAME") : name;
}

}  // namespace qel::platform
