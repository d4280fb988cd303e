#pragma once
// Paths are bytes: they are kept exactly as given and converted only where they are shown.
#include <string>

namespace dravolith {

// Text that shows every byte on one line: control characters and bytes that are not UTF-8 are written as
// escapes (\n, \t, \r, \xFF, \u0085), the rest stays as it is.
std::string ToDisplayText(const std::string& bytes);
// The path made absolute against folder (which ends in no "/"); an absolute path stays as it is.
std::string MakeAbsolutePath(const std::string& path, const std::string& folder);
// The working folder, empty when it cannot be read.
std::string CurrentFolder();

}  // namespace dravolith
