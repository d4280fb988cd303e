/*
 * Moves whole files between disk and a string; loading works in a local buffer and touches the
 * caller's text only after everything has succeeded.
 */
#include "QelCore/FileManager/WholeFile.h"

#include <cstring>
#include <new>

#include "QelPlatform/FileSystem.h"

namespace qel {

int64_t LoadFileToString(std::string* text, const std::string& path, int64_t max_bytes) {
  int file = platform::OpenFileForReading(path);
  if (file == platform::kInvalidFile) return 0;
  std::string bytes;
  int64_t size = platform::GetFileSize(file);
  // Size -1 skips the read but still reaches CloseFile; got is -1 too, so the later size <= 0 test
  // is what rejects the file.
  if (max_bytes >= 0 && size > max_bytes) size = -1;
  int64_t got = -1;
  try {
    if (size > 0) {
      bytes.resize(static_cast<size_t>(size));
      got = platform::ReadFileAt(file, bytes.data(), size, 0);
    }
  } catch (const std::bad_alloc&) {
    got = -1;
  }
  platform::CloseFile(file);
  if (got != size || size <= 0) return 0;
  // There is no text mode here, so line ends are translated by hand.
  size_t out = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    bytes[out++] = bytes[i];
  }
  bytes.resize(out);
  // Counted before the cut at the zero byte: "a\r\nb\0c" returns 5, though text receives only 3
  // characters.
  int64_t count = static_cast<int64_t>(out);
  bytes.resize(std::strlen(bytes.c_str()));
  *text = std::move(bytes);
  return count;
}

bool SaveStringToFile(const std::string& text, const std::string& path) {
  int file = platform::OpenFileForWriting(path, platform::FileDisposition::kCreateAlways);
  if (file == platform::kInvalidFile) return false;
  int64_t size = static_cast<int64_t>(text.size());
  bool ok = platform::WriteFileData(file, text.data(), size) == size;
  // Closing comes first so that && cannot skip it after a failed write.
  return platform::CloseFile(file) && ok;
}

}  // namespace qel
