/*
 * Keeps an ordered list of folders without repeated entries and resolves a file name against it by
 * asking the file manager which candidate exists. Adding and clearing change the one list that a
 * lookup walks, so the order of adding decides which folder wins.
 */
#include "QelCore/SearchPathList.h"

#include <algorithm>

#include "QelCore/FileManager/NFileManagerWindows.h"

namespace qel {

namespace {

// The folder must not be empty, as its last character is read; FindFile skips empty entries before
// it calls this.
std::string Join(const std::string& folder, const std::string& name) {
  char last = folder.back();
  return (last == '/' || last == '\\') ? folder + name : folder + "/" + name;
}

}  // namespace

SearchPathList::SearchPathList() : paths_(1) {}

void SearchPathList::AddSearchPath(const std::string& folder) {
  if (std::find(paths_.begin(), paths_.end(), folder) == paths_.end()) paths_.push_back(folder);
}

int SearchPathList::AddSearchPaths(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) AddSearchPath(folder);
  return static_cast<int>(folders.size());
}

void SearchPathList::Clear() { paths_.clear(); }

std::string SearchPathList::FindFile(const std::string& name) const {
  if (name.empty()) return std::string();
  NFileManager& files = GetFileManager();
  if (files.FileExists(name)) return name;
  const std::string* first_folder = nullptr;
  for (const std::string& folder : paths_) {
    if (folder.empty()) continue;
    if (!first_folder) first_folder = &folder;
    std::string candidate = Join(folder, name);
    if (files.FileExists(candidate)) return candidate;
  }
  if (!first_folder) return std::string();
  // With the name "a/b/c.txt" and the first folder "d" this tries "d/b/c.txt", then "d/c.txt".
  for (size_t at = name.find_first_of("/\\"); at != std::string::npos; at = name.find_first_of("/\\", at + 1)) {
    if (at + 1 == name.size()) break;
    std::string candidate = Join(*first_folder, name.substr(at + 1));
    if (files.FileExists(candidate)) return candidate;
  }
  return std::string();
}

}  // namespace qel
