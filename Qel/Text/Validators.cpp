// GCC 12 warns inside <regex>'s own matcher state with optimisation on, a false positive of the compiler.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "Qel/Text/Validators.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "QelCore/OutputDevice.h"
#include "QelCore/StringUtilities.h"

namespace qel {
namespace {

constexpr char kIntegerPattern[] = "^[-+]?[0-9]+$";
constexpr char kHexPattern[] = "^(0[xX])*[0-9a-fA-F]+$";
constexpr char kDoublePattern[] = "^[-+]?[0-9]*\\.?[0-9]+([eE][-+]?[0-9]+)?$";
// The characters a name may consist of; each backslash escapes the character after it.
constexpr char kFileNamePattern[] = "^[^\\/:\\*\\?\"<>\\|]+$";
constexpr char kFileNameDotPattern[] = "^\\.";
constexpr char kFileNameDevicePattern[] = "^(aux|nul|prn|con|lpt[0-9]|com[0-9])(\\.|$)";

// Both comparisons are false for a NaN, which therefore passes unchanged.
template <typename T>
T ClampBetween(T value, T minimum, T maximum) {
  if (value < minimum) return minimum;
  if (value > maximum) return maximum;
  return value;
}

int32_t SaturateToInt32(int64_t value) {
  return static_cast<int32_t>(ClampBetween<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::regex Compile(const std::string& pattern) {
  try {
    return std::regex(pattern, std::regex::ECMAScript | std::regex::icase);
  } catch (const std::regex_error& error) {
    // The patterns are the validators' own: this would be a fault of the program.
    LogPrintf(0, "[Validator] Cannot compile \"%s\": %s.", pattern.c_str(), error.what());
    return std::regex();
  }
}

// C0 controls with NUL, DEL, and the C1 controls as UTF-8 encodes them (C2 80 to C2 9F).
bool HasControlCharacter(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

void Validator::SetPattern(const std::string& pattern) {
  pattern_ = pattern;
  expression_ = Compile(pattern_);
}

bool Validator::MatchesWhole(const std::regex& expression, const std::string& text) {
  if (text.size() > kMaxMatchedBytes) return false;
  try {
    return std::regex_match(text, expression);
  } catch (const std::regex_error&) {
    return false;  // too complex for the matcher
  }
}

int Validator::Validate(const std::string& text) const {
  if (text.empty()) return kEmpty;
  return MatchesWhole(expression_, text) ? kAccepted : kRefused;
}

IntegerValidator::IntegerValidator(int32_t minimum, int32_t maximum)
    : minimum_(std::min(minimum, maximum)), maximum_(std::max(minimum, maximum)) {
  SetPattern(kIntegerPattern);
}

int32_t IntegerValidator::Clamp(int32_t value) const { return ClampBetween(value, minimum_, maximum_); }

int32_t IntegerValidator::ToInteger(const std::string& text) const {
  if (Validate(text) != kAccepted) return 0;
  // The pattern takes decimal digits only: a leading zero is no octal prefix.
  return SaturateToInt32(DecimalStringToInt64(text));
}

HexRegExpValidator::HexRegExpValidator(int32_t minimum, int32_t maximum)
    : minimum_(std::min(minimum, maximum)), maximum_(std::max(minimum, maximum)) {
  SetPattern(kHexPattern);
}

int32_t HexRegExpValidator::ToInteger(const std::string& text) const {
  if (Validate(text) != kAccepted) return 0;
  // The pattern takes the prefix any number of times; the digits start after the last one.
  size_t digits = 0;
  while (digits + 1 < text.size() && text[digits] == '0' && (text[digits + 1] == 'x' || text[digits + 1] == 'X')) {
    digits += 2;
  }
  return SaturateToInt32(HexStringToInt64(text.substr(digits)));
}

DoubleValidator::DoubleValidator(double minimum, double maximum) : minimum_(minimum), maximum_(maximum) {
  if (maximum_ < minimum_) std::swap(minimum_, maximum_);
  SetPattern(kDoublePattern);
}

double DoubleValidator::Clamp(double value) const { return ClampBetween(value, minimum_, maximum_); }

double DoubleValidator::ToDouble(const std::string& text) const {
  if (Validate(text) != kAccepted) return 0;
  return StringToDouble(text);
}

FileNameValidator::FileNameValidator()
    : dot_expression_(Compile(kFileNameDotPattern)), device_expression_(Compile(kFileNameDevicePattern)) {
  SetPattern(kFileNamePattern);
}

int FileNameValidator::Validate(const std::string& text) const {
  if (text.empty()) return kEmpty;
  // The name becomes a folder: no path separator of any system, no way up, nothing unprintable, no longer
  // than a file system takes.
  if (text.size() > kMaxNameBytes || text == ".." || text.find('\\') != std::string::npos ||
      HasControlCharacter(text)) {
    return kRefused;
  }
  const bool accepted = MatchesWhole(expression_, text) && !MatchesWhole(dot_expression_, text) &&
                        !MatchesWhole(device_expression_, text);
  return accepted ? kAccepted : kRefused;
}

}  // namespace qel
