#include <gtest/gtest.h>

#include "QelPlatform/Debug.h"

namespace qel::platform {
namespace {

TEST(Debug, ConsoleAttributesBecomeAnsiColours) {
  struct Case {
    int attribute;
    const char* escape;
  };
  const Case cases[] = {
      {0x07, "\x1b[0m"},           // the console default resets
      {0xBC, "\x1b[0;91;106m"},    // bright red on bright cyan
      {0x0C, "\x1b[0;91m"},        // bright red
      {0x0E, "\x1b[0;93m"},        // yellow
      {0x0A, "\x1b[0;92m"},        // bright green
      {0x0F, "\x1b[0;97m"},        // bright white
      {0x1F, "\x1b[0;97;44m"},     // bright white on blue
      {0x60, "\x1b[0;30;43m"},     // black on dark yellow
  };
  for (const Case& c : cases) EXPECT_EQ(ConsoleColorEscape(c.attribute), c.escape) << std::hex << c.attribute;
}

TEST(Debug, OutputGoesToStderrUnchangedAndColoursSkipNonTerminals) {
  testing::internal::CaptureStderr();
  OutputDebugString("Qel: 100% done\r\n");
  OutputDebugString(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Qel: 100% done\r\n");

  testing::internal::CaptureStdout();
  SetConsoleColor(0xBC);
  SetConsoleColor(0x07);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace qel::platform
