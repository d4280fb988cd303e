#pragma once
// A file path held as text, with the one question the image readers ask of it.
#include <string>

namespace qel {

class PathName {
 public:
  PathName() = default;
  explicit PathName(std::string path) : path_(std::move(path)) {}

  const std::string& GetPath() const { return path_; }
  // The text after the last "." anywhere in the path, folders included; empty without a ".".
  std::string GetExtension() const;

 private:
  std::string path_;
};

}  // namespace qel
