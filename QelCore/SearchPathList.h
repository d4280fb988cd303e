#pragma once
// The ordered folders in which a file named by a relative path is looked up.
#include <string>
#include <vector>

namespace qel {

class SearchPathList {
 public:
  // A new list holds one entry, the empty folder.
  SearchPathList();

  // Appends the folder unless the very same text is already there.
  void AddSearchPath(const std::string& folder);
  // AddSearchPath for each folder in order; returns the number of folders given.
  int AddSearchPaths(const std::vector<std::string>& folders);
  // Removes every entry, the empty one too.
  void Clear();
  // The first existing candidate: the name itself, then the name in each folder in order, then ever
  // shorter tails of the name (up to a separator dropped each time) in the first non-empty folder.
  // Empty when nothing exists.
  std::string FindFile(const std::string& name) const;

  const std::vector<std::string>& GetSearchPaths() const { return paths_; }

 private:
  std::vector<std::string> paths_;
};

}  // namespace qel
