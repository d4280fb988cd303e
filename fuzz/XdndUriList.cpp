// Arbitrary bytes as a dropped URI list: every path taken is absolute and holds no NUL, CR or LF, and nothing
// is both taken and refused.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QelPlatform/XDnd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string list(reinterpret_cast<const char*>(data), size);
  size_t refused = 0;
  const std::vector<std::string> paths = qel::platform::FilePathsFromUriList(list, &refused);
  size_t lines = 1;
  for (char c : list) lines += c == '\n';
  if (paths.size() + refused > lines) __builtin_trap();
  for (const std::string& path : paths) {
    if (path.empty() || path[0] != '/' || path.find_first_of(std::string("\0\r\n", 3)) != std::string::npos) {
      __builtin_trap();
    }
  }
  return 0;
}
