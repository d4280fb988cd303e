/*
 * Splits a path by searching its text for separators; the constructor counts levels once, and
 * GetDirectory relies on that count to bound its backward walk.
 */
#include "QelGraphics/ImageIO/PathName.h"

namespace qel {
namespace {

constexpr char kSeparators[] = "\\/";

// The last separator before `end`; npos when there is none.
size_t LastSeparatorBefore(const std::string& path, size_t end) {
  // `find_last_of` includes its start position, hence `end - 1`; at 0 that would wrap to npos and
  // search the whole path again, so a leading separator would loop the constructor forever.
  return end == 0 ? std::string::npos : path.find_last_of(kSeparators, end - 1);
}

}  // namespace

PathName::PathName(std::string path) : path_(std::move(path)) {
  int32_t separators = 0;
  for (size_t at = LastSeparatorBefore(path_, path_.size()); at != std::string::npos;
       at = LastSeparatorBefore(path_, at)) {
    ++separators;
  }
  levels_ = separators >= 2 ? separators - 1 : 0;
}

std::string PathName::GetExtension() const {
  const size_t dot = path_.rfind('.');
  return dot == std::string::npos ? std::string() : path_.substr(dot + 1);
}

std::string PathName::GetFileName() const {
  const size_t at = path_.find_last_of(kSeparators);
  return at == std::string::npos ? path_ : path_.substr(at + 1);
}

std::string PathName::GetRoot() const {
  size_t at = path_.find('\\');
  // Any "\" wins even after a "/": "a/b\c" has root "a/b".
  if (at == std::string::npos) at = path_.find('/');
  return at == std::string::npos ? std::string() : path_.substr(0, at);
}

std::string PathName::GetDirectory(int32_t n) const {
  if (n <= 0) return ".";
  if (n > levels_) return GetRoot() + "/";
  size_t at = path_.size();
  // Cannot reach npos, as the path has at least n + 1 separators: "a/b/c.txt" has one level, and n
  // = 1 gives "a/b".
  for (int32_t step = 0; step < n; ++step) at = LastSeparatorBefore(path_, at);
  return path_.substr(0, at);
}

}  // namespace qel
