#pragma once
// UTF-8 and UTF-16 conversions. UTF-16 text is char16_t.
#include <memory>
#include <string>

namespace qel {

enum ConversionResult {
  kConversionOk = 0,     // all input converted
  kSourceExhausted = 1,  // the input ends inside a character
  kTargetExhausted = 2,  // the output is full
  kSourceIllegal = 3,    // illegal input
};

// Both converters advance the cursors past what they converted and leave them at the start of the
// character that stopped them. Lenient mode encodes lone surrogates (UTF-16 to UTF-8) or turns them
// and code points above U+10FFFF into U+FFFD (UTF-8 to UTF-16) instead of stopping.
ConversionResult ConvertUtf16ToUtf8(const char16_t** source, const char16_t* source_end, char** target,
                                    char* target_end, bool lenient);
ConversionResult ConvertUtf8ToUtf16(const char** source, const char* source_end, char16_t** target,
                                    char16_t* target_end, bool lenient);

// Zero-terminated conversions (lenient); null when anything was not converted or the input is null.
std::unique_ptr<char16_t[]> Utf8ToUtf16Array(const char* text);
std::unique_ptr<char[]> Utf16ToUtf8Array(const char16_t* text);

// Whole-string conversions; malformed input becomes U+FFFD, one per offending byte or unit.
std::u16string Utf8ToWide(const std::string& text);
std::string Ucs2ToUtf8(const std::u16string& text);

}  // namespace qel
