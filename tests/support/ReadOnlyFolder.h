#pragma once
// A folder in which no file can be created, for the current user: a private folder made read-only, or,
// for root (whom permissions do not stop), the system's attribute folder, which refuses new files to all.
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "support/ScratchDir.h"

namespace qel::test {

class ReadOnlyFolder {
 public:
  ReadOnlyFolder() {
    if (::geteuid() == 0) {
      path_ = "/sys";
    } else {
      path_ = scratch_.Path("locked");
      std::filesystem::create_directory(path_);
      ::chmod(path_.c_str(), 0555);
    }
  }
  ~ReadOnlyFolder() {
    if (path_ != "/sys") ::chmod(path_.c_str(), 0755);
  }
  const std::string& Path() const { return path_; }
  // Entries whose names begin with `stem` (the file and any temporary file beside it).
  int CountEntries(const std::string& stem) const {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      if (entry.path().filename().string().rfind(stem, 0) == 0) ++n;
    return n;
  }

 private:
  ScratchDir scratch_;
  std::string path_;
};

}  // namespace qel::test
