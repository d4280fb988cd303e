// The command line, the usage and version answers and the main window's first size, as pure functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Startup/CommandLine.h"
#include "support/ScratchDir.h"

namespace dravolith {
namespace {

// Checks the startup functions through tables of input and expected result, with no window or
// running application needed. The parser turns an argument list into one action plus the values
// gathered on the way, and the other tests cover the texts, the version file and the size that a
// start derives. Most checks carry a label and do not stop the test, so one run shows every
// failing row.
TEST(CommandLine, OptionsPathsAndTheEndOfParsing) {
  struct Case {
    std::vector<std::string> arguments;  // after the program path
    StartupAction action;
    // The rows use 0 for d3d12, 1 for OpenGL, which is also the result without a choice, and 2 for
    // Vulkan.
    int graphics_api;
    bool new_instance;
    std::vector<std::string> files;
    // The unknown option that ended parsing, or empty if there was none.
    std::string ignored;
    std::string version_file;
  };
  using A = StartupAction;
  // Longer than the 4096 bytes Linux allows for a path, so a fixed buffer of that size would cut
  // it.
  const std::string long_path(8192, 'p');
  const std::string invalid_utf8 = "bad\xff\xfe name.dds";
  // Interface names ignore case, options do not: "VULKAN" is taken but "-H" is unknown. The last
  // valid -gfx wins. An unknown option ends parsing, so in "a.dds -x b.dds" only a.dds is kept,
  // and a help or version request ends it too, which is why "--version -h" shows the version.
  const Case cases[] = {
      {{}, A::kRun, 1, false, {}, "", ""},
      {{"-gfx", "VULKAN"}, A::kRun, 2, false, {}, "", ""},
      {{"-gfx", "d3d12", "-gfx", "OpenGL"}, A::kRun, 1, false, {}, "", ""},
      {{"-gfx", "D3d12"}, A::kRun, 0, false, {}, "", ""},
      // An unknown interface is consumed and changes nothing.
      {{"-gfx", "metal", "a.dds"}, A::kRun, 1, false, {"a.dds"}, "", ""},
      {{"-gfx", "vulkan", "-gfx", "metal"}, A::kRun, 2, false, {}, "", ""},
      // -gfx before another option takes no value.
      {{"-gfx", "-h"}, A::kShowUsage, 1, false, {}, "", ""},
      {{"-gfx"}, A::kRun, 1, false, {}, "", ""},
      {{"a.dds", "-x", "b.dds"}, A::kRun, 1, false, {"a.dds"}, "-x", ""},
      {{"a.dds", "-x", "-h"}, A::kRun, 1, false, {"a.dds"}, "-x", ""},
      {{"-H"}, A::kRun, 1, false, {}, "-H", ""},
      {{"-"}, A::kRun, 1, false, {}, "-", ""},
      {{"a.dds", "--write-version-to-file"}, A::kRun, 1, false, {"a.dds"}, "", ""},
      {{"--write-version-to-file", "-v"}, A::kShowVersion, 1, false, {}, "", ""},
      {{"--write-version-to-file", "v.txt", "-h"}, A::kWriteVersionFile, 1, false, {}, "", "v.txt"},
      {{"-newinstance", "a.dds"}, A::kRun, 1, true, {"a.dds"}, "", ""},
      {{"x.dds", "--help"}, A::kShowUsage, 1, false, {"x.dds"}, "", ""},
      {{"--version", "-h"}, A::kShowVersion, 1, false, {}, "", ""},
      {{"-newInstance"}, A::kRun, 1, false, {}, "-newInstance", ""},
      // Paths are bytes, kept as given, in order, empty ones included.
      {{"b.dds", "", "a.dds"}, A::kRun, 1, false, {"b.dds", "", "a.dds"}, "", ""},
      {{invalid_utf8, long_path}, A::kRun, 1, false, {invalid_utf8, long_path}, "", ""},
  };
  for (const Case& c : cases) {
    // The parser expects the program path first, as in argv, and must not report it as a file.
    std::vector<std::string> arguments{"dravolith"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const CommandLine line = ParseCommandLine(arguments);
    std::string label;
    // Cut to 16 characters per argument, so the 8192-byte path does not flood a failure message.
    for (const std::string& a : c.arguments) label += "[" + a.substr(0, 16) + "]";
    EXPECT_EQ(line.action, c.action) << label;
    EXPECT_EQ(line.graphics_api, c.graphics_api) << label;
    EXPECT_EQ(line.new_instance, c.new_instance) << label;
    EXPECT_EQ(line.files, c.files) << label;
    EXPECT_EQ(line.ignored_option, c.ignored) << label;
    EXPECT_EQ(line.version_file_path, c.version_file) << label;
  }
}

TEST(CommandLine, ProgramNameUsageAndVersionLine) {
  // Both kinds of slash separate, on every platform, and the name is what follows the last one; a
  // path ending in a slash therefore gives an empty name.
  EXPECT_EQ(GetProgramFileName("C:\\tools/bin\\viewer.exe"), "viewer.exe");
  EXPECT_EQ(GetProgramFileName("/usr/bin/dravolith"), "dravolith");
  EXPECT_EQ(GetProgramFileName("dravolith"), "dravolith");
  EXPECT_EQ(GetProgramFileName("a/b/"), "");
  EXPECT_EQ(BuildUsageText("viewer.exe"),
            "Usage  : viewer.exe [options]\noptions:\n"
            "  -h   |  --help                            Print this usage message\n"
            "  -v   |  --version                         Print Dravolith version\n\n");
  // The second form pads each number to at least two characters and never cuts: 6 becomes 06, 345
  // stays, and -1 already fills two with its sign.
  EXPECT_EQ(FormatVersionLine(1, 4, 0, 7), "1.4.0.7 01.04.00.07\n");
  EXPECT_EQ(FormatVersionLine(0, 1, 0, 0), "0.1.0.0 00.01.00.00\n");
  EXPECT_EQ(FormatVersionLine(12, 345, 6, 7890), "12.345.6.7890 12.345.06.7890\n");
  EXPECT_EQ(FormatVersionLine(-1, -1, -1, -1), "-1.-1.-1.-1 -1.-1.-1.-1\n");
}

TEST(CommandLine, VersionFileIsTheLineOrAReason) {
  qel::test::ScratchDir scratch;
  const std::string path = scratch.WriteFile("version.txt", std::string("an older and longer content\n"));
  std::string error;
  ASSERT_TRUE(WriteVersionFile(path, "0.1.0.0 00.01.00.00\n", &error)) << error;
  const std::vector<uint8_t> bytes = qel::test::ScratchDir::ReadFile(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0.1.0.0 00.01.00.00\n");
  // A folder cannot be opened as a file, and a missing parent folder is not created.
  for (const std::string& bad : {scratch.Root().string(), scratch.Path("missing/version.txt")}) {
    // Emptied each time, so a reason left by the previous path cannot pass for this one's.
    error.clear();
    EXPECT_FALSE(WriteVersionFile(bad, "x\n", &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(CommandLine, WindowSizeFromTheStoredPair) {
  struct Case {
    float scale;
    bool restore;
    // If false, a null pointer is passed in place of the pair.
    bool stored;
    ConfigIntPair pair;
    // A work area of 0 x 0 sets no upper limit, as the 5000 x 600 row shows.
    int32_t work_width, work_height;
    int32_t width, height;
  };
  // A stored width of 161 is used while 160 falls back to the default size; a small or negative
  // height is raised to 100, and both sides are capped at the work area. The default 800 x 795
  // grows with the scale and is rounded down: 795 x 1.5 = 1192.5 gives 1192, and 795 x 1.25 =
  // 993.75 gives 993.
  const Case cases[] = {
      {1.0f, false, true, {1024, 768}, 1920, 1080, 800, 795},
      {1.0f, true, false, {0, 0}, 1920, 1080, 800, 795},
      {1.0f, true, true, {1024, 768}, 1920, 1080, 1024, 768},
      {1.0f, true, true, {161, 20}, 1920, 1080, 161, 100},
      {1.0f, true, true, {160, 900}, 1920, 1080, 800, 795},
      {1.0f, true, true, {161, -5}, 1920, 1080, 161, 100},
      {1.0f, true, true, {100000, 100000}, 1920, 1050, 1920, 1050},
      {1.0f, true, true, {5000, 600}, 0, 0, 5000, 600},
      {1.5f, false, false, {0, 0}, 1920, 1080, 1200, 1192},
      {1.25f, true, true, {160, 900}, 1920, 1080, 1000, 993},
  };
  for (const Case& c : cases) {
    const WindowSize size =
        ComputeStartupWindowSize(c.scale, c.restore, c.stored ? &c.pair : nullptr, c.work_width, c.work_height);
    EXPECT_EQ(size.width, c.width) << c.pair.first << " x " << c.pair.second;
    EXPECT_EQ(size.height, c.height) << c.pair.first << " x " << c.pair.second;
  }
}

}  // namespace
}  // namespace dravolith
