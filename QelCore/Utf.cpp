/*
 * Converts between UTF-8 and UTF-16 in two layers. The pointer-based converters take one character
 * at a time and, whenever they stop, leave source and target just past the last complete
 * character, so a caller can see why and carry on from there. The wrappers size a buffer for the
 * worst case and run a converter in lenient mode. On a stop the array forms return null, while the
 * string forms write something for the offending input and still return text.
 */
#include "QelCore/Utf.h"

#include <cstdint>

namespace qel {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Subtracted after summing the shifted bytes of a sequence with that many trailing bytes.
constexpr uint32_t kOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u, 0x03C82080u, 0xFA082080u, 0x82082080u};

// Goes by the first byte alone: a stray continuation byte (0x80 to 0xBF) counts as 0, and leads
// from 0xF8 up as 4 or 5; IsLegalUtf8 rejects them all.
int TrailingBytes(uint8_t first) {
  if (first < 0xC0) return 0;
  if (first < 0xE0) return 1;
  if (first < 0xF0) return 2;
  if (first < 0xF8) return 3;
  if (first < 0xFC) return 4;
  return 5;
}

// The caller must have checked that length bytes are there, as ConvertUtf8ToUtf16 does.
bool IsLegalUtf8(const uint8_t* bytes, int length) {
  if (length > 4) return false;
  for (int i = 1; i < length; ++i) {
    if (bytes[i] < 0x80 || bytes[i] > 0xBF) return false;
  }
  if (length >= 2) {
    uint8_t second = bytes[1];
    // These leads narrow the second byte: 0xE0 and 0xF0 would otherwise allow overlong forms, 0xED
    // surrogates, and 0xF4 values above 0x10FFFF.
    switch (bytes[0]) {
      case 0xE0: if (second < 0xA0) return false; break;
      case 0xED: if (second > 0x9F) return false; break;
      case 0xF0: if (second < 0x90) return false; break;
      case 0xF4: if (second > 0x8F) return false; break;
      default: break;
    }
  }
  // Continuation bytes cannot lead, and 0xC0 and 0xC1 could only start overlong forms of ASCII.
  if (bytes[0] >= 0x80 && bytes[0] < 0xC2) return false;
  return bytes[0] <= 0xF4;
}

}  // namespace

ConversionResult ConvertUtf16ToUtf8(const char16_t** source, const char16_t* source_end, char** target,
                                    char* target_end, bool lenient) {
  const char16_t* in = *source;
  char* out = *target;
  ConversionResult result = kConversionOk;
  while (in < source_end) {
    const char16_t* start = in;
    char32_t ch = *in++;
    if (ch >= 0xD800 && ch <= 0xDBFF) {
      // Lenient mode stops here too; Ucs2ToUtf8 relies on that to handle the last unit itself.
      if (in >= source_end) {
        in = start;
        result = kSourceExhausted;
        break;
      }
      char32_t low = *in;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // 0xD83D 0xDE00 gives 0xF400 + 0x200 + 0x10000 = 0x1F600.
        ch = ((ch - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
        ++in;
      } else if (!lenient) {
        in = start;
        result = kSourceIllegal;
        break;
      }
    } else if (ch >= 0xDC00 && ch <= 0xDFFF && !lenient) {
      in = start;
      result = kSourceIllegal;
      break;
    }
    int count = ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
    if (target_end - out < count) {
      in = start;
      result = kTargetExhausted;
      break;
    }
    static constexpr uint8_t kFirstMarks[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
    // Fills from the back, six bits a byte: 0x20AC becomes 0xAC, 0x82, then 0xE2 in front.
    for (int i = count - 1; i > 0; --i) {
      out[i] = static_cast<char>(0x80 | (ch & 0x3F));
      ch >>= 6;
    }
    out[0] = static_cast<char>(ch | kFirstMarks[count]);
    out += count;
  }
  *source = in;
  *target = out;
  return result;
}

ConversionResult ConvertUtf8ToUtf16(const char** source, const char* source_end, char16_t** target,
                                    char16_t* target_end, bool lenient) {
  const uint8_t* in = reinterpret_cast<const uint8_t*>(*source);
  const uint8_t* end = reinterpret_cast<const uint8_t*>(source_end);
  char16_t* out = *target;
  ConversionResult result = kConversionOk;
  while (in < end) {
    int extra = TrailingBytes(*in);
    if (extra >= end - in) {
      result = kSourceExhausted;
      break;
    }
    // Malformed bytes stop the conversion in lenient mode as well, and Utf8ToWide needs that stop
    // to place its replacements.
    if (!IsLegalUtf8(in, extra + 1)) {
      result = kSourceIllegal;
      break;
    }
    const uint8_t* start = in;
    uint32_t ch = 0;
    for (int i = 0; i <= extra; ++i) ch = (ch << 6) + *in++;
    // The sum still holds the marker bits of the bytes, and one subtraction removes them: 0xC3
    // 0xA9 sums to 0x3169, less 0x3080 is 0xE9.
    ch -= kOffsets[extra];
    if (out >= target_end) {
      in = start;
      result = kTargetExhausted;
      break;
    }
    if (ch <= 0xFFFF) {
      if (ch >= 0xD800 && ch <= 0xDFFF) {
        if (!lenient) {
          in = start;
          result = kSourceIllegal;
          break;
        }
        *out++ = static_cast<char16_t>(kReplacement);
      } else {
        *out++ = static_cast<char16_t>(ch);
      }
    } else if (ch > 0x10FFFF) {
      if (!lenient) {
        in = start;
        result = kSourceIllegal;
        break;
      }
      *out++ = static_cast<char16_t>(kReplacement);
    } else {
      if (out + 1 >= target_end) {
        in = start;
        result = kTargetExhausted;
        break;
      }
      // 0x1F600 leaves 0xF600, which splits into 0x3D and 0x200: the pair 0xD83D 0xDE00.
      ch -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (ch >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (ch & 0x3FF));
    }
  }
  *source = reinterpret_cast<const char*>(in);
  *target = out;
  return result;
}

std::unique_ptr<char16_t[]> Utf8ToUtf16Array(const char* text) {
  if (!text) return nullptr;
  size_t length = std::char_traits<char>::length(text);
  // One unit per byte is always enough; the last one is kept for the terminator.
  std::unique_ptr<char16_t[]> units(new char16_t[length + 1]());
  const char* in = text;
  char16_t* out = units.get();
  // Malformed or cut-off UTF-8 gives null here, unlike in Utf8ToWide.
  if (ConvertUtf8ToUtf16(&in, text + length, &out, units.get() + length, true) != kConversionOk) return nullptr;
  *out = 0;
  return units;
}

std::unique_ptr<char[]> Utf16ToUtf8Array(const char16_t* text) {
  if (!text) return nullptr;
  size_t length = std::char_traits<char16_t>::length(text);
  // The converter writes at most three bytes a unit, so six leave room to spare; only a high
  // surrogate that ends the text makes the result null.
  std::unique_ptr<char[]> bytes(new char[6 * length + 1]());
  const char16_t* in = text;
  char* out = bytes.get();
  if (ConvertUtf16ToUtf8(&in, text + length, &out, bytes.get() + 6 * length, true) != kConversionOk) return nullptr;
  *out = 0;
  return bytes;
}

std::u16string Utf8ToWide(const std::string& text) {
  std::u16string units(text.size(), u'\0');
  const char* in = text.data();
  const char* end = in + text.size();
  char16_t* out = units.data();
  while (ConvertUtf8ToUtf16(&in, end, &out, units.data() + units.size(), true) != kConversionOk) {
    // Only malformed bytes stop it: the output cannot run out, since no unit needs more than one byte.
    *out++ = static_cast<char16_t>(kReplacement);
    // Just one byte is skipped, so a good character right after it is kept: 0xE2 0x41 gives U+FFFD
    // and "A".
    ++in;
  }
  units.resize(static_cast<size_t>(out - units.data()));
  return units;
}

std::string Ucs2ToUtf8(const std::u16string& text) {
  // Three bytes a unit is the worst case, as a surrogate pair needs four for its two units; a lone
  // surrogate at the end has its room too.
  std::string bytes(3 * text.size(), '\0');
  const char16_t* in = text.data();
  const char16_t* end = in + text.size();
  char* out = bytes.data();
  // Lenient mode stops only at a high surrogate that ends the text; it is encoded by itself.
  if (ConvertUtf16ToUtf8(&in, end, &out, bytes.data() + bytes.size(), true) == kSourceExhausted) {
    char32_t ch = *in;
    *out++ = static_cast<char>(0xE0 | (ch >> 12));
    *out++ = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (ch & 0x3F));
  }
  bytes.resize(static_cast<size_t>(out - bytes.data()));
  return bytes;
}

}  // namespace qel
