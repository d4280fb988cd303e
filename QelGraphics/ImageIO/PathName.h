#pragma once
// A file path held as text, with the questions the readers and the documents ask of it. Both "\" and "/"
// count as separators, so a path written either way splits the same.
#include <cstdint>
#include <string>

namespace qel {

class PathName {
 public:
  PathName() = default;
  explicit PathName(std::string path);

  const std::string& GetPath() const { return path_; }
  // Separators in the path minus one; 0 with fewer than two. The first separator of a path sits under its
  // root, so it starts no folder level of its own.
  int32_t GetLevels() const { return levels_; }
  // The text after the last "." anywhere in the path, folders included; empty without a ".".
  std::string GetExtension() const;
  // The text after the last separator; the whole path without one.
  std::string GetFileName() const;
  // The text before the first "\", else before the first "/"; empty without a separator.
  std::string GetRoot() const;
  // n ≤ 0: "."; n up to the level count: the path up to, not including, the n-th separator from the end
  // (n = 1: the folder holding the file); beyond: the root followed by "/".
  std::string GetDirectory(int32_t n) const;

 private:
  std::string path_;
  int32_t levels_ = 0;
};

}  // namespace qel
