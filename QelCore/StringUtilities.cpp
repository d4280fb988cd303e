/*
 * Turns numbers and GUIDs into text, parses numbers, and formats, splits and compares strings,
 * with functions that share no state. The three integer parsers differ only in the base they hand
 * to one strtoll wrapper, and the single-character split goes through the string one. Text without
 * a number parses as zero instead of raising an error.
 */
#include "QelCore/StringUtilities.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <iomanip>
#include <random>
#include <sstream>

#include "QelCore/OutputDevice.h"

namespace qel {

namespace {

// strtoll answers the nearest bound on overflow, which is the saturated value wanted here.
int64_t ParseInt64(const std::string& text, int base) {
  if (text.empty()) return 0;
  const char* begin = text.c_str();
  char* end = nullptr;
  long long value = std::strtoll(begin, &end, base);
  if (end == begin) return 0;
  return static_cast<int64_t>(value);
}

}  // namespace

std::string DoubleToString(double value, int precision) {
  std::ostringstream stream;
  // The classic locale keeps the point as the decimal mark and adds no digit grouping, whatever
  // global locale the program has set.
  stream.imbue(std::locale::classic());
  stream << std::fixed << std::setprecision(precision) << value;
  return stream.str();
}

std::string IntToString(int32_t value, IntTextMode mode) {
  std::ostringstream stream;
  switch (mode) {
    case IntTextMode::kDecimal:
      stream << value;
      break;
    case IntTextMode::kOctal:
      stream << '0' << std::oct << static_cast<uint32_t>(value);
      break;
    default:
      // The cast shows a negative value as its 32-bit pattern: -1 gives 0xffffffff.
      stream << "0x" << std::hex << static_cast<uint32_t>(value);
      break;
  }
  return stream.str();
}

// Base 0 lets the prefix decide: "010" is 8 here but 10 in DecimalStringToInt64 and 16 in
// HexStringToInt64.
int64_t StringToInt64(const std::string& text) { return ParseInt64(text, 0); }

int64_t DecimalStringToInt64(const std::string& text) { return ParseInt64(text, 10); }

int64_t HexStringToInt64(const std::string& text) { return ParseInt64(text, 16); }

double StringToDouble(const std::string& text) {
  // strtod leaves errno alone on success, so an old ERANGE must be cleared first, or the text
  // "inf" would be taken for an overflow. "1e999" does set ERANGE and gives the largest double.
  errno = 0;
  const double value = std::strtod(text.c_str(), nullptr);
  // An overflow answers infinity; a text that spells infinity keeps it.
  if (errno == ERANGE && std::isinf(value)) {
    return std::copysign(std::numeric_limits<double>::max(), value);
  }
  return value;
}

std::string FormatString(const char* format, ...) {
  std::string text;
  va_list args;
  va_start(args, format);
  bool ok = FormatText(&text, format, args);
  va_end(args);
  return ok ? text : std::string();
}

void SplitAtFirst(const std::string& text, const std::string& separator, std::string* before, std::string* after) {
  size_t at = text.find(separator);
  if (at == std::string::npos) {
    *before = text;
    after->clear();
    return;
  }
  // Both parts are copied out before either output is written, so before or after may be the same
  // string as text.
  std::string head = text.substr(0, at);
  std::string tail = text.substr(at + separator.size());
  *before = std::move(head);
  *after = std::move(tail);
}

void SplitAtFirst(const std::string& text, char separator, std::string* before, std::string* after) {
  SplitAtFirst(text, std::string(1, separator), before, after);
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // toupper is undefined for negative values other than EOF, and a plain char above 0x7F may be
    // negative; hence the casts.
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

GuidBytes CreateGuid() {
  std::random_device source;
  GuidBytes guid;
  for (size_t i = 0; i < guid.size(); i += 4) {
    uint32_t word = source();
    for (size_t j = 0; j < 4; ++j) guid[i + j] = static_cast<uint8_t>(word >> (8 * j));
  }
  guid[6] = static_cast<uint8_t>((guid[6] & 0x0F) | 0x40);  // version 4: random
  guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80);  // the standard variant
  return guid;
}

std::string GuidToString(const GuidBytes& guid) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < guid.size(); ++i) {
    // Hyphens go in before bytes 4, 6, 8 and 10: 32 digits and 4 hyphens make the 36 characters
    // reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[guid[i] >> 4];
    text += kDigits[guid[i] & 0xF];
  }
  return text;
}

}  // namespace qel
