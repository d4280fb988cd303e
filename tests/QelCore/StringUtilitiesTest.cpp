/*
 * Checks number formatting and parsing, string splitting and comparison, GUID text, path and
 * version lookup, clock readings and program launching. Tables of cases cover most of the parsing,
 * splitting and path rules, and output variables often start with a marker value so that a write,
 * or the lack of one, shows. The version record outlives the call that sets it, so the lookup
 * expected to fail has to run before it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "QelCore/PerformanceTimer.h"
#include "QelCore/StringUtilities.h"
#include "QelCore/SystemUtilities.h"
#include "QelPlatform/VersionInfo.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

TEST(StringUtilities, NumberTexts) {
  EXPECT_EQ(IntToString(255, IntTextMode::kHexadecimal), "0xff");
  EXPECT_EQ(IntToString(8, IntTextMode::kOctal), "010");
  EXPECT_EQ(IntToString(-5, IntTextMode::kDecimal), "-5");
  // A negative number is printed as its 32-bit two's complement pattern, so -1 gives eight f
  // digits and no minus sign.
  EXPECT_EQ(IntToString(-1, IntTextMode::kHexadecimal), "0xffffffff");
  EXPECT_EQ(IntToString(255, static_cast<IntTextMode>(2)), "0xff") << "an unknown mode is hexadecimal";
  EXPECT_EQ(DoubleToString(3.14159, 2), "3.14");
  EXPECT_EQ(DoubleToString(3.14159, 0), "3");
  EXPECT_EQ(DoubleToString(0.6, 2), "0.60");
  EXPECT_EQ(DoubleToString(-2.5, 5), "-2.50000");
}

TEST(StringUtilities, ParsesNumbersSaturatingAndNeverThrows) {
  struct Case {
    const char* text;
    int64_t automatic, decimal, hex;
  };
  // The automatic column takes the base from the prefix: "017" is octal, 1 * 8 + 7 = 15, and "09"
  // stops at the 9, which is no octal digit, leaving 0. Parsing keeps the digits read before the
  // first unusable character, and values out of range clamp to the int64_t limits.
  const Case cases[] = {
      {"", 0, 0, 0},
      {"0x1F", 31, 0, 31},
      {"017", 15, 17, 0x17},
      {"09", 0, 9, 9},
      {"  -42", -42, -42, -0x42},
      {"ff", 0, 0, 255},
      {"12abc", 12, 12, 0x12abc},
      {"-", 0, 0, 0},
      {"+", 0, 0, 0},
      {"0x", 0, 0, 0},
      {"xyz", 0, 0, 0},
      {"9223372036854775807", INT64_MAX, INT64_MAX, INT64_MAX},
      {"99999999999999999999", INT64_MAX, INT64_MAX, INT64_MAX},
      {"-123456789012345678901234567890", INT64_MIN, INT64_MIN, INT64_MIN},
      {"0x10000000000000000", INT64_MAX, 0, INT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StringToInt64(c.text), c.automatic);
    EXPECT_EQ(DecimalStringToInt64(c.text), c.decimal);
    EXPECT_EQ(HexStringToInt64(c.text), c.hex);
  }
  EXPECT_DOUBLE_EQ(StringToDouble("2.5e2x"), 250.0);
  EXPECT_EQ(StringToDouble("none"), 0.0);
  // Overflow clamps to the largest finite double instead of giving infinity, while underflow goes
  // to zero.
  EXPECT_EQ(StringToDouble("1e999"), std::numeric_limits<double>::max());
  EXPECT_EQ(StringToDouble("-1e999"), -std::numeric_limits<double>::max());
  EXPECT_EQ(StringToDouble("1e-999"), 0.0);
  EXPECT_TRUE(std::isinf(StringToDouble("inf"))) << "a spelled infinity is no overflow";
}

TEST(StringUtilities, FormatSplitCompare) {
  EXPECT_EQ(FormatString("%s-%d", "a", 7), "a-7");
  // The result is 302 characters long, so a formatter that cut its output at a short fixed buffer
  // would fail here.
  std::string long_text(300, 'x');
  EXPECT_EQ(FormatString("<%s>", long_text.c_str()), "<" + long_text + ">");

  struct Case {
    std::string text, separator, before, after;
  };
  // Without the separator, the whole text goes to the first output and the second becomes empty.
  const Case cases[] = {
      {"a.b.c", ".", "a", "b.c"}, {"abc", ".", "abc", ""}, {"key::value", "::", "key", "value"}, {".x", ".", "", "x"},
  };
  for (const Case& c : cases) {
    std::string before = "?", after = "?";
    SplitAtFirst(c.text, c.separator, &before, &after);
    EXPECT_EQ(before, c.before) << c.text;
    EXPECT_EQ(after, c.after) << c.text;
  }
  std::string text = "x=y", before, after;
  SplitAtFirst(text, '=', &before, &text);  // the output may be the input
  EXPECT_EQ(before, "x");
  EXPECT_EQ(text, "y");

  EXPECT_TRUE(EqualsIgnoreCase("Shader.GLSL", "shader.glsl"));
  EXPECT_FALSE(EqualsIgnoreCase("abc", "abcd"));
  EXPECT_FALSE(EqualsIgnoreCase("abc", "abd"));
}

TEST(StringUtilities, Guids) {
  // The bytes are printed in array order, without the swapped leading groups of the Windows GUID
  // structure.
  GuidBytes bytes;
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(GuidToString(bytes), "00010203-0405-0607-0809-0a0b0c0d0e0f");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string text = GuidToString(CreateGuid());
    // The length is asserted because fixed positions are read next: 14 starts the third group (8 +
    // 1 + 4 + 1) and 19 the fourth.
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');  // a random GUID
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(StringUtilities, ProgramFolderVersionAndTime) {
  struct Case {
    const char* path;
    const char* folder;
  };
  // The separator stays on the folder, and one at the very end of the path does not count as the
  // split point, so "/opt/drav/" gives "/opt/".
  const Case cases[] = {{"C:\\tools\\viewer.exe", "C:\\tools\\"}, {"/opt/drav/dravolith", "/opt/drav/"},
                        {"viewer", ""},                          {"/opt/drav/", "/opt/"},
                        {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(DirectoryOfPath(c.path), c.folder) << c.path;
  std::string folder = ComputeProgramDirectory();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');

  std::string name = "untouched", version;
  // The zeros make the -1 checked after the failed read visible as a write; the name, in contrast,
  // must stay as it was.
  int numbers[4] = {};
  EXPECT_FALSE(ReadVersionResource(&name, &version, &numbers[0], &numbers[1], &numbers[2], &numbers[3]))
      << "a program that stated no version has none";
  EXPECT_EQ(name, "untouched");
  EXPECT_EQ(numbers[0], -1);
  platform::SetVersionRecord({"Viewer", "2.4.1", "2.4.1.0"});
  ASSERT_TRUE(ReadVersionResource(&name, &version, &numbers[0], &numbers[1], &numbers[2], &numbers[3]));
  EXPECT_EQ(name, "Viewer");
  EXPECT_EQ(version, "2.4.1");
  EXPECT_EQ(std::vector<int>(numbers, numbers + 4), (std::vector<int>{2, 4, 1, 0}));

  int year, month, day, hour, minute, second, microseconds;
  GetLocalTimeFields(&year, &month, &day, &hour, &minute, &second, &microseconds);
  EXPECT_GE(year, 2024);
  // The microsecond field carries whole milliseconds only.
  EXPECT_EQ(microseconds % 1000, 0);
  std::string text = GetLocalTimeText();
  EXPECT_EQ(std::count(text.begin(), text.end(), ':'), 3) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '/'), 2) << text;

  PerformanceTimer timer;
  double start = timer.GetMilliseconds();
  SleepMs(5);
  double elapsed = -1;
  double now = timer.GetElapsed(start, &elapsed);
  EXPECT_GE(elapsed, 4.0);
  EXPECT_GE(now, start);
  // A start time in the future gives zero elapsed time, not a negative one.
  timer.GetElapsed(now + 1000.0, &elapsed);
  EXPECT_EQ(elapsed, 0.0);
}

TEST(StringUtilities, RunExternalProgramPassesTheArgumentAsOneWord) {
  test::ScratchDir scratch;
  // Quotes, blanks and a command separator reach the program as one word; no shell runs.
  std::string target = scratch.Path("a \"b\"; touch made-by-a-shell");
  std::string error = "unchanged";
  ASSERT_TRUE(RunExternalProgram("touch", target, &error));
  // The launched program may still be running when the call returns, so the file is awaited for up
  // to 200 * 10 ms, about two seconds.
  for (int i = 0; i < 200 && !std::filesystem::exists(target); ++i) SleepMs(10);
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_FALSE(std::filesystem::exists("made-by-a-shell"));
  EXPECT_EQ(error, "unchanged");
  EXPECT_FALSE(RunExternalProgram(scratch.Path("no-such-program"), "x", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace qel
