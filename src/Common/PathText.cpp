#include "Common/PathText.h"

#include <filesystem>

#include "QelCore/Utf.h"

namespace dravolith {

std::string ToDisplayText(const std::string& bytes) { return qel::Ucs2ToUtf8(qel::Utf8ToWide(bytes)); }

std::string CurrentFolder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? std::string() : folder.string();
}

std::string MakeAbsolutePath(const std::string& path, const std::string& folder) {
  if (path.empty() || path[0] == '/' || folder.empty()) return path;
  return folder + "/" + path;
}

}  // namespace dravolith
