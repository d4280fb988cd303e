#pragma once
// Libraries loaded on first use, seen from a test: every load sent to another library for a scope (as on a
// system without the library, or with one lacking its functions), and the lines their failures write.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QelPlatform/SharedLibrary.h"

namespace qel::test {

// Every library load opens `replacement` while the object lives.
class ScopedLibraryRedirect {
 public:
  explicit ScopedLibraryRedirect(const std::string& replacement) {
    platform::RedirectSharedLibrariesForTesting(replacement);
  }
  ~ScopedLibraryRedirect() { platform::RedirectSharedLibrariesForTesting(""); }
  ScopedLibraryRedirect(const ScopedLibraryRedirect&) = delete;
  ScopedLibraryRedirect& operator=(const ScopedLibraryRedirect&) = delete;
};

// The lines written on the standard error while `action` runs.
inline std::vector<std::string> StandardErrorLinesOf(const std::function<void()>& action) {
  testing::internal::CaptureStderr();
  action();
  const std::string text = testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

}  // namespace qel::test
