// Paths as bytes: the text they are shown as, and made absolute.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Common/PathText.h"

namespace dravolith {
namespace {

TEST(PathText, NamesShowEveryByteOnOneLineWithControlsAndInvalidUtf8Escaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\xff" "b.dds", "a\\xFFb.dds"},
      {"Ünïcode.dds", "Ünïcode.dds"},
      {"a\nb\xff.png", "a\\nb\\xFF.png"},
      {"tab\there\r.png", "tab\\there\\r.png"},
      {std::string("nul\0x", 5) + "\x7f", "nul\\x00x\\x7F"},
      {"c1\xc2\x85.png", "c1\\u0085.png"},                 // a C1 control, well-formed
      {"cut\xe2\x82", "cut\\xE2\\x82"},                   // a sequence cut short
      {"over\xc0\xaf", "over\\xC0\\xAF"},                 // overlong
      {"sur\xed\xa0\x80", "sur\\xED\\xA0\\x80"},       // a surrogate
      {"euro\xe2\x82\xac \xf0\x9f\x98\x80", "euro\xe2\x82\xac \xf0\x9f\x98\x80"},
  };
  for (const auto& [bytes, shown] : cases) EXPECT_EQ(ToDisplayText(bytes), shown) << shown;
}

TEST(PathText, AbsolutePaths) {
  EXPECT_EQ(MakeAbsolutePath("a.dds", "/home/u/pics"), "/home/u/pics/a.dds");
  EXPECT_EQ(MakeAbsolutePath("../a.dds", "/x"), "/x/../a.dds");
  EXPECT_EQ(MakeAbsolutePath("/abs/a.dds", "/x"), "/abs/a.dds");
  EXPECT_EQ(MakeAbsolutePath("a\xff.dds", "/x"), "/x/a\xff.dds");
}

}  // namespace
}  // namespace dravolith
