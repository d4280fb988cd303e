/*
 * Checks conversion between UTF-8 and UTF-16, both through cursor-based converters and through
 * helpers that take whole strings. The converters advance a source and a target pointer past each
 * finished character and stop in front of the one they cannot convert, so result, output and
 * consumed length are checked together. The helpers differ in how they treat bad input: some
 * return null, others substitute or encode it. A random test compares the results with the
 * standard library's encoder.
 */
#include <gtest/gtest.h>

#include <codecvt>
#include <locale>
#include <random>
#include <string>
#include <vector>

#include "QelCore/Utf.h"

namespace qel {
namespace {

// One row of the UTF-8 table; on failure, output and consumed describe the part converted before
// the offending character.
struct Utf8Case {
  std::vector<uint8_t> input;
  bool lenient;
  ConversionResult result;
  std::u16string output;
  size_t consumed;  // bytes the source cursor moved
};

TEST(Utf, Utf8ToUtf16Table) {
  // Input that ends inside a character is exhausted, while a wrong byte in the same place is
  // illegal: 41 C3 against 41 C3 41. The pair for U+1F600 comes from 0x1F600 - 0x10000 = 0xF600,
  // whose upper ten bits give D83D and lower ten bits DE00.
  const Utf8Case cases[] = {
      {{0x41, 0xC3, 0xA9}, false, kConversionOk, u"A\u00E9", 3},
      {{0xF0, 0x9F, 0x98, 0x80}, false, kConversionOk, u"\U0001F600", 4},
      {{0xEF, 0xBF, 0xBF}, false, kConversionOk, u"\uFFFF", 3},
      {{0xF4, 0x8F, 0xBF, 0xBF}, false, kConversionOk, u"\U0010FFFF", 4},
      {{0x41, 0xC3}, false, kSourceExhausted, u"A", 1},                // ends inside a character
      {{0xF0, 0x9F, 0x98}, true, kSourceExhausted, u"", 0},
      {{0xC0, 0x80}, true, kSourceIllegal, u"", 0},                    // overlong
      {{0xC1, 0xBF}, true, kSourceIllegal, u"", 0},
      {{0x80}, true, kSourceIllegal, u"", 0},                          // a lone trailing byte
      {{0x41, 0xC3, 0x41}, true, kSourceIllegal, u"A", 1},             // a missing trailing byte
      {{0xE0, 0x9F, 0x80}, true, kSourceIllegal, u"", 0},              // overlong three bytes
      {{0xF0, 0x8F, 0x80, 0x80}, true, kSourceIllegal, u"", 0},        // overlong four bytes
      {{0xF4, 0x90, 0x80, 0x80}, true, kSourceIllegal, u"", 0},        // above U+10FFFF
      {{0xF5, 0x80, 0x80, 0x80}, true, kSourceIllegal, u"", 0},
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, true, kSourceIllegal, u"", 0},  // five bytes
      {{0xED, 0xA0, 0x80}, false, kSourceIllegal, u"", 0},             // an encoded surrogate
      {{0xED, 0xA0, 0x80}, true, kSourceIllegal, u"", 0},              // ... is ill-formed either way
  };
  for (const Utf8Case& c : cases) {
    // Eight units exceed the output of every row, so kTargetExhausted cannot hide the result being
    // tested.
    std::u16string target(8, u'\0');
    const char* source = reinterpret_cast<const char*>(c.input.data());
    const char* start = source;
    char16_t* out = target.data();
    ConversionResult result =
        ConvertUtf8ToUtf16(&source, start + c.input.size(), &out, target.data() + target.size(), c.lenient);
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(std::u16string(target.data(), out), c.output);
    EXPECT_EQ(static_cast<size_t>(source - start), c.consumed);
  }
}

TEST(Utf, Utf8ToUtf16StopsWhenTheTargetIsFull) {
  const std::string text = "a\xF0\x9F\x98\x80";
  char16_t target[2];
  const char* source = text.data();
  char16_t* out = target;
  // One unit left for a character that needs a pair: the cursor stays at the character.
  EXPECT_EQ(ConvertUtf8ToUtf16(&source, text.data() + text.size(), &out, target + 2, true), kTargetExhausted);
  EXPECT_EQ(source - text.data(), 1);
  // Only the "a" was written; half a surrogate pair must not be left in the target.
  EXPECT_EQ(out - target, 1);
}

// Here consumed counts 16-bit units, not bytes.
struct Utf16Case {
  std::u16string input;
  bool lenient;
  ConversionResult result;
  std::string output;
  size_t consumed;
};

TEST(Utf, Utf16ToUtf8Table) {
  // Lenient mode encodes a lone surrogate as three bytes, so DC00 becomes ED B0 80, while strict
  // mode stops at it. A high surrogate in the last position is exhausted even in lenient mode,
  // because its partner could still follow.
  const Utf16Case cases[] = {
      {u"A\u00E9\u20AC", false, kConversionOk, "A\xC3\xA9\xE2\x82\xAC", 3},
      {u"\U0001F600", false, kConversionOk, "\xF0\x9F\x98\x80", 2},
      {std::u16string(1, 0xDC00), true, kConversionOk, "\xED\xB0\x80", 1},
      {std::u16string(1, 0xDC00), false, kSourceIllegal, "", 0},
      {std::u16string({0xD83D, u'x'}), true, kConversionOk, "\xED\xA0\xBDx", 2},
      {std::u16string({u'x', 0xD83D, u'x'}), false, kSourceIllegal, "x", 1},
      {std::u16string({u'x', 0xD83D}), true, kSourceExhausted, "x", 1},
  };
  for (const Utf16Case& c : cases) {
    std::string target(16, '\0');
    const char16_t* source = c.input.data();
    char* out = target.data();
    ConversionResult result =
        ConvertUtf16ToUtf8(&source, c.input.data() + c.input.size(), &out, target.data() + target.size(), c.lenient);
    SCOPED_TRACE(testing::PrintToString(c.output));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(std::string(target.data(), out), c.output);
    EXPECT_EQ(static_cast<size_t>(source - c.input.data()), c.consumed);
  }
  // Three bytes do not fit in two: both cursors stay at the character.
  const std::u16string euro = u"\u20AC";
  char small[2];
  const char16_t* source = euro.data();
  char* out = small;
  EXPECT_EQ(ConvertUtf16ToUtf8(&source, euro.data() + 1, &out, small + 2, true), kTargetExhausted);
  EXPECT_EQ(source, euro.data());
  EXPECT_EQ(out, small);
}

TEST(Utf, RandomRoundTripMatchesTheStandardEncoder) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // This encoder works on whole code points, so it never deals with surrogate pairs and gives an
  // independent expected value.
  std::wstring_convert<std::codecvt_utf8<char32_t>, char32_t> reference;
#pragma GCC diagnostic pop
  // The fixed seed makes each run test the same strings, so a failure can be reproduced.
  std::mt19937 random(1234);
  for (int round = 0; round < 200; ++round) {
    std::u32string points;
    size_t length = random() % 40;
    for (size_t i = 0; i < length; ++i) {
      // Mostly small code points, with every range reached.
      uint32_t limit = (random() % 4 == 0) ? 0x110000 : (random() % 2 ? 0x800 : 0x80);
      uint32_t point = random() % limit;
      // Surrogates are not valid code points; subtracting 0x800 moves D800..DFFF to D000..D7FF,
      // just below them.
      if (point >= 0xD800 && point <= 0xDFFF) point -= 0x800;
      points += static_cast<char32_t>(point);
    }
    std::string utf8 = reference.to_bytes(points);
    std::u16string utf16 = Utf8ToWide(utf8);
    // If the text holds no U+0000, find returns npos and substr keeps the whole string for the
    // comparison.
    std::unique_ptr<char16_t[]> array = Utf8ToUtf16Array(utf8.c_str());
    ASSERT_TRUE(array);
    // The zero-terminated form stops at the first U+0000.
    EXPECT_EQ(std::u16string(array.get()), utf16.substr(0, utf16.find(u'\0')));
    EXPECT_EQ(Ucs2ToUtf8(utf16), utf8);
    // The buffer has one byte more than the expected text, so strict conversion cannot run out of
    // room on correct output.
    std::string strict(utf8.size() + 1, '\0');
    const char16_t* source = utf16.data();
    char* out = strict.data();
    ASSERT_EQ(ConvertUtf16ToUtf8(&source, utf16.data() + utf16.size(), &out, strict.data() + strict.size(), false),
              kConversionOk);
    EXPECT_EQ(std::string(strict.data(), out), utf8);
  }
}

TEST(Utf, WholeStringHelpers) {
  // Empty input gives an array holding only the terminator, which keeps it distinct from the null
  // returned on failure.
  std::unique_ptr<char16_t[]> empty = Utf8ToUtf16Array("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty[0], 0);
  // One malformed sequence fails the whole call; the valid text before it is not returned.
  EXPECT_FALSE(Utf8ToUtf16Array("bad \xC0\x80"));
  EXPECT_FALSE(Utf8ToUtf16Array(nullptr));
  std::unique_ptr<char[]> bytes = Utf16ToUtf8Array(u"\u00E9t\u00E9");
  ASSERT_TRUE(bytes);
  EXPECT_STREQ(bytes.get(), "\xC3\xA9t\xC3\xA9");
  const char16_t lone_high_at_end[] = {u'a', 0xD800, 0};
  EXPECT_FALSE(Utf16ToUtf8Array(lone_high_at_end));

  // Malformed bytes each become one replacement character.
  EXPECT_EQ(Utf8ToWide("a\xFF" "b\xC3"), u"a\uFFFDb\uFFFD");
  // A truncated character is replaced byte by byte, so these two bytes give two replacement
  // characters, not one.
  EXPECT_EQ(Utf8ToWide("\xE2\x82"), u"\uFFFD\uFFFD");
  // A surrogate pair is one four-byte character; lone surrogates are encoded by themselves.
  EXPECT_EQ(Ucs2ToUtf8(std::u16string({0xD83D, 0xDE00})), "\xF0\x9F\x98\x80");
  // Unlike Utf16ToUtf8Array, this helper accepts a high surrogate at the end of the text and
  // encodes it as three bytes.
  EXPECT_EQ(Ucs2ToUtf8(std::u16string({u'a', 0xD83D})), "a\xED\xA0\xBD");
}

}  // namespace
}  // namespace qel
