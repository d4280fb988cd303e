#pragma once
// Paths are bytes: they are kept exactly as given and converted only where they are shown.
#include <string>

namespace dravolith {

// Text that can be shown whatever the bytes: invalid UTF-8 becomes U+FFFD.
std::string ToDisplayText(const std::string& bytes);
// The path made absolute against folder (which ends in no "/"); an absolute path stays as it is.
std::string MakeAbsolutePath(const std::string& path, const std::string& folder);
// The working folder, empty when it cannot be read.
std::string CurrentFolder();

}  // namespace dravolith
