// Paths as bytes: the text they are shown as, and made absolute.
#include <gtest/gtest.h>

#include <string>

#include "Common/PathText.h"

namespace dravolith {
namespace {

TEST(PathText, ShownTextAndAbsolutePaths) {
  EXPECT_EQ(ToDisplayText("a\xff" "b.dds"), "a\xef\xbf\xbd" "b.dds");
  EXPECT_EQ(ToDisplayText("Ünïcode.dds"), "Ünïcode.dds");
  EXPECT_EQ(MakeAbsolutePath("a.dds", "/home/u/pics"), "/home/u/pics/a.dds");
  EXPECT_EQ(MakeAbsolutePath("../a.dds", "/x"), "/x/../a.dds");
  EXPECT_EQ(MakeAbsolutePath("/abs/a.dds", "/x"), "/abs/a.dds");
  EXPECT_EQ(MakeAbsolutePath("a\xff.dds", "/x"), "/x/a\xff.dds");
}

}  // namespace
}  // namespace dravolith
