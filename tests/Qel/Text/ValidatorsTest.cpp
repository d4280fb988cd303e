// Validators: the answers for each class's texts, the numbers they read (decimal, saturating, never throwing),
// bounds and clamping, clones, and the names a file-name validator refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "Qel/Text/Validators.h"

namespace qel {
namespace {

constexpr int kRefused = Validator::kRefused;
constexpr int kEmpty = Validator::kEmpty;
constexpr int kAccepted = Validator::kAccepted;

// The validator pointer is borrowed: each row points at a local of the test, which has to outlive
// the table.
struct ValidateCase {
  const Validator* validator;
  std::string text;
  int answer;
};

// All four classes are asked through the base pointer, so one table covers them. Validate judges
// the form of a text, not its value: "-3" is accepted by a validator bounded to -1 and 1, and a
// long run of sevens by one bounded to 0 and 100.
TEST(Validator, AnswersForWholeTexts) {
  const IntegerValidator integer(0, 100);
  const HexRegExpValidator hex(0, 255);
  const DoubleValidator real(-1, 1);
  const FileNameValidator name;
  // The text with a NUL in it needs its explicit length of 3. Built from the bare literal, the
  // string would end at the NUL and become "1", a well-formed number. The literal is split because
  // "\02" would be read as a single octal escape. The length limit is inclusive: kMaxMatchedBytes
  // digits pass, one more is refused.
  const ValidateCase cases[] = {
      {&integer, "", kEmpty},
      {&hex, "", kEmpty},
      {&real, "", kEmpty},
      {&name, "", kEmpty},
      {&integer, "+12", kAccepted},
      {&integer, "-0", kAccepted},
      {&integer, "010", kAccepted},
      {&integer, "12.0", kRefused},
      {&integer, " 12", kRefused},
      {&integer, "12\n", kRefused},
      {&integer, "1e3", kRefused},
      {&integer, "+", kRefused},
      {&integer, std::string("1\0" "2", 3), kRefused},
      {&hex, "ff", kAccepted},
      {&hex, "0XfF", kAccepted},
      {&hex, "0x0x1", kAccepted},
      {&hex, "0x", kRefused},
      {&hex, "0xg", kRefused},
      {&real, ".5", kAccepted},
      {&real, "-3", kAccepted},
      {&real, "1.5E-3", kAccepted},
      {&real, "1e999", kAccepted},
      {&real, "5.", kRefused},
      {&real, "1e", kRefused},
      {&real, "+.e1", kRefused},
      {&real, "nan", kRefused},
      // Long texts are refused without reaching the matcher, however well-formed.
      {&integer, std::string(Validator::kMaxMatchedBytes, '7'), kAccepted},
      {&integer, std::string(Validator::kMaxMatchedBytes + 1, '7'), kRefused},
      {&real, std::string(1 << 20, '7'), kRefused},
  };
  for (const ValidateCase& c : cases) {
    // The trace names the failing row, cut to 20 bytes because one text is a megabyte long.
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(c.validator->Validate(c.text), c.answer);
  }
}

TEST(IntegerValidator, ReadsDecimalAndSaturatesBeforeAnyClamp) {
  const IntegerValidator validator(10, -10);  // swapped
  // Bounds given in the wrong order are put in order, so Clamp works with -10 to 10.
  EXPECT_EQ(validator.GetMinimum(), -10);
  EXPECT_EQ(validator.GetMaximum(), 10);
  EXPECT_EQ(validator.Clamp(20), 10);
  EXPECT_EQ(validator.Clamp(-20), -10);
  EXPECT_EQ(validator.Clamp(3), 3);

  struct Case {
    const char* text;
    int32_t value;
  };
  // ToInteger saturates at the 32-bit limits and leaves the bounds alone: "3000000000" gives
  // 2147483647 although the maximum is 10. The 20-digit row would overflow a signed 64-bit
  // accumulator too. Texts that are not whole numbers read as 0.
  const Case cases[] = {
      {"010", 10},  // decimal digits are decimal
      {"09", 9},
      {"-0", 0},
      {"+2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"3000000000", 2147483647},
      {"-3000000000", -2147483647 - 1},
      {"12345678901234567890", 2147483647},  // 20 digits
      {"-123456789012345678901234567890", -2147483647 - 1},
      {"", 0},
      {"12a", 0},
      {"+", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(validator.ToInteger(c.text), c.value);
  }

  const IntegerValidator bounded(0, 100);
  // Clone hands over a raw pointer that the caller owns. Clamping 150 to 100 shows that the bounds
  // were copied along with the type.
  std::unique_ptr<Validator> clone(bounded.Clone());
  auto* copy = dynamic_cast<IntegerValidator*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Clamp(150), 100);
  EXPECT_EQ(copy->GetPattern(), bounded.GetPattern());
  for (const char* text : {"", "42", "4 2", "-7"}) EXPECT_EQ(copy->Validate(text), bounded.Validate(text)) << text;
}

TEST(HexRegExpValidator, ReadsTheDigitsAfterEveryPrefix) {
  const HexRegExpValidator validator(255, 0);
  EXPECT_EQ(validator.GetMinimum(), 0);
  EXPECT_EQ(validator.GetMaximum(), 255);
  struct Case {
    const char* text;
    int32_t value;
  };
  // Repeated prefixes are skipped, so "0x0x1" reads as 1. "FFFFFFFF" saturates to 2147483647
  // instead of wrapping to -1, and the maximum of 255 is not applied. A prefix without digits
  // reads as 0.
  const Case cases[] = {
      {"0x1F", 31},        {"0X1f", 31},       {"1F", 31},  {"0x0x1", 1},     {"0x0X0x10", 16}, {"0", 0},
      {"7FFFFFFF", 2147483647}, {"FFFFFFFF", 2147483647}, {"0x123456789ABCDEF0123", 2147483647},
      {"0x", 0},           {"x1", 0},          {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(validator.ToInteger(c.text), c.value);
  }
  std::unique_ptr<Validator> clone(validator.Clone());
  // The reference cast throws on a clone of the wrong type, which fails the test.
  EXPECT_EQ(dynamic_cast<HexRegExpValidator&>(*clone).ToInteger("0xff"), 255);
}

TEST(DoubleValidator, ReadsWithoutClampingAndKeepsNaN) {
  const DoubleValidator validator(5.0, -5.0);
  EXPECT_EQ(validator.GetMinimum(), -5.0);
  EXPECT_EQ(validator.GetMaximum(), 5.0);
  EXPECT_EQ(validator.GetDecimals(), 3);
  EXPECT_EQ(validator.Clamp(7.5), 5.0);
  EXPECT_EQ(validator.Clamp(-7.5), -5.0);
  // NaN compares unequal even to itself, so only isnan can check it.
  EXPECT_TRUE(std::isnan(validator.Clamp(std::nan(""))));

  EXPECT_DOUBLE_EQ(validator.ToDouble("1.5E-3"), 0.0015);
  EXPECT_EQ(validator.ToDouble("-12"), -12.0);  // not clamped
  // A value too large for a double becomes the largest finite one, not infinity. The refused texts
  // below read as 0.
  EXPECT_EQ(validator.ToDouble("1e999"), std::numeric_limits<double>::max());
  EXPECT_EQ(validator.ToDouble("-1e999"), -std::numeric_limits<double>::max());
  EXPECT_EQ(validator.ToDouble("5."), 0.0);
  EXPECT_EQ(validator.ToDouble("+"), 0.0);

  std::unique_ptr<Validator> clone(validator.Clone());
  auto& copy = dynamic_cast<DoubleValidator&>(*clone);
  EXPECT_EQ(copy.GetMaximum(), 5.0);
  EXPECT_EQ(copy.GetDecimals(), 3);
  EXPECT_EQ(copy.Validate(".5"), kAccepted);
}

TEST(FileNameValidator, RefusesWhatCannotBeAFolderName) {
  const FileNameValidator original;
  std::unique_ptr<Validator> clone(original.Clone());
  // A device name is refused in any case, alone or with a trailing dot, but accepted with an
  // extension: "CON" and "Com1." fail, "con.txt" passes. The limit counts bytes and is inclusive.
  // "\xC2\x85" is the UTF-8 form of the control character U+0085, refused although other non-ASCII
  // text passes.
  const struct {
    std::string text;
    int answer;
  } cases[] = {
      {"scene", kAccepted},
      {".config", kAccepted},
      {"con.txt", kAccepted},
      {"aux.txt", kAccepted},
      {"sc\xC3\xA8ne \xF0\x9F\x98\x80", kAccepted},
      {std::string(FileNameValidator::kMaxNameBytes, 'a'), kAccepted},
      {"a/b", kRefused},
      {"a:b", kRefused},
      {"what?", kRefused},
      {"x|y", kRefused},
      {"a\"b", kRefused},
      {"a\\b", kRefused},
      {".", kRefused},
      {"..", kRefused},
      {"CON", kRefused},
      {"Com1.", kRefused},
      {"nul", kRefused},
      {"line\nbreak", kRefused},
      {"tab\t", kRefused},
      {std::string("nul\0byte", 8), kRefused},
      {"del\x7F", kRefused},
      {"c1 \xC2\x85", kRefused},
      {std::string(FileNameValidator::kMaxNameBytes + 1, 'a'), kRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(original.Validate(c.text), c.answer);
    // The clone must give the same answers as the original, row by row.
    EXPECT_EQ(clone->Validate(c.text), c.answer);
  }
  EXPECT_EQ(clone->Validate(""), kEmpty);
}

}  // namespace
}  // namespace qel
