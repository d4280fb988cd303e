#include "Common/PathText.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace dravolith {
namespace {

void AppendEscape(std::string& text, const char* format, uint32_t value) {
  char escape[12];
  std::snprintf(escape, sizeof(escape), format, value);
  text += escape;
}

// The length of the well-formed UTF-8 sequence at bytes[i] and its code point; 0 when it is not one
// (a stray continuation byte, a cut or overlong sequence, a surrogate, or beyond U+10FFFF).
size_t DecodeSequence(const std::string& bytes, size_t i, uint32_t* code_point) {
  const auto lead = static_cast<uint8_t>(bytes[i]);
  size_t length = 0;
  uint32_t value = 0, least = 0;
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<uint8_t>(bytes[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code_point = value;
  return length;
}

}  // namespace

std::string ToDisplayText(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    uint32_t code_point = 0;
    const size_t length = DecodeSequence(bytes, i, &code_point);
    if (length == 0) {
      AppendEscape(text, "\\x%02X", static_cast<uint8_t>(bytes[i]));
      ++i;
      continue;
    }
    // A line feed would end a one-line label early and other controls show as nothing.
    if (code_point == '\n') {
      text += "\\n";
    } else if (code_point == '\r') {
      text += "\\r";
    } else if (code_point == '\t') {
      text += "\\t";
    } else if (code_point < 0x20 || code_point == 0x7F) {
      AppendEscape(text, "\\x%02X", code_point);
    } else if (code_point >= 0x80 && code_point < 0xA0) {
      AppendEscape(text, "\\u%04X", code_point);
    } else {
      text.append(bytes, i, length);
    }
    i += length;
  }
  return text;
}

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
