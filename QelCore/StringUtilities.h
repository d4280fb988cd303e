#pragma once
// Number and string conversions, and GUIDs.
#include <array>
#include <cstdint>
#include <string>

namespace qel {

// Fixed notation with precision digits after the point.
std::string DoubleToString(double value, int precision);
// The bases of IntToString, numbered as callers have always passed them.
enum class IntTextMode : int {
  kDecimal = 1,
  kOctal = 4,        // "0" and the octal digits
  kHexadecimal = 16  // "0x" and lower-case hexadecimal digits; what any other number also gives
};
// No width and no leading zeros; octal and hexadecimal show the 32 bits unsigned.
std::string IntToString(int32_t value, IntTextMode mode);
// strtoll with base 0 (0x hexadecimal, 0 octal), reading up to the first character that is not a digit. Never
// throws: a text without digits is 0, a value beyond the 64-bit range becomes the nearest bound.
int64_t StringToInt64(const std::string& text);
// The same in base 10: leading zeros are not octal.
int64_t DecimalStringToInt64(const std::string& text);
// The same with base 16 (a leading 0x is accepted).
int64_t HexStringToInt64(const std::string& text);
// strtod; 0 when the text holds no number, and the largest finite double of its sign when the value is beyond it.
double StringToDouble(const std::string& text);
// printf formatting; an empty string when the format is invalid.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Splits at the first separator; without one, before is the whole text and after is empty.
void SplitAtFirst(const std::string& text, const std::string& separator, std::string* before, std::string* after);
void SplitAtFirst(const std::string& text, char separator, std::string* before, std::string* after);
bool EqualsIgnoreCase(const std::string& a, const std::string& b);

// 16 bytes in the order of the GUID's text form.
using GuidBytes = std::array<uint8_t, 16>;
// A new random (version 4) GUID.
GuidBytes CreateGuid();
// 36 characters, lower-case hexadecimal in groups 8-4-4-4-12, no braces.
std::string GuidToString(const GuidBytes& guid);

}  // namespace qel
