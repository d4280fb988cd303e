#pragma once
// Reading and writing a whole file as text.
#include <cstdint>
#include <string>

namespace qel {

// Reads a file as text: a CR before an LF is dropped and the text ends at the first zero byte.
// Returns the character count; 0 with the text unchanged when the file is missing, empty or unreadable,
// or larger than max_bytes (when max_bytes is 0 or more; nothing is read then).
int64_t LoadFileToString(std::string* text, const std::string& path, int64_t max_bytes = -1);
// Creates or truncates the file and writes the text's bytes unchanged.
bool SaveStringToFile(const std::string& text, const std::string& path);

}  // namespace qel
