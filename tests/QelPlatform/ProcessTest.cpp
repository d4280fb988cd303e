#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "QelPlatform/Process.h"

namespace qel::platform {
namespace {

TEST(Spawn, ArgumentsArriveLiterally) {
  const std::vector<std::string> tricky = {"two words", "\"quoted\" 'single'", "a;b && c | d", "$(id) `id` $HOME",
                                           "*", "", "-n", "back\\slash"};
  std::vector<std::string> argv = {"printf", "[%s]\\n"};
  argv.insert(argv.end(), tricky.begin(), tricky.end());
  std::string output;
  int code = -1;
  ASSERT_TRUE(SpawnProcessCaptureOutput(argv, &output, &code));
  EXPECT_EQ(code, 0);
  std::string expected;
  for (const std::string& arg : tricky) expected += "[" + arg + "]\n";
  EXPECT_EQ(output, expected);
}

TEST(Spawn, ReportsTheExitCode) {
  struct Case {
    std::vector<std::string> argv;
    int code;
  };
  const Case cases[] = {{{"true"}, 0}, {{"false"}, 1}, {{"sh", "-c", "exit 7"}, 7}, {{"sh", "-c", "kill -9 $$"}, 137}};
  for (const Case& c : cases) {
    int code = -1;
    ASSERT_TRUE(SpawnProcess(c.argv, true, &code)) << c.argv.back();
    EXPECT_EQ(code, c.code) << c.argv.back();
  }
}

TEST(Spawn, MissingProgramOrEmptyVectorFails) {
  int code = -1;
  EXPECT_FALSE(SpawnProcess({"drav-no-such-program"}, true, &code));
  EXPECT_FALSE(SpawnProcess({}, true, &code));
  std::string output;
  EXPECT_FALSE(SpawnProcessCaptureOutput({"drav-no-such-program"}, &output, &code));
  EXPECT_TRUE(SpawnProcess({"true"}, false, nullptr));
}

TEST(Spawn, ChildInheritsOnlyTheStandardDescriptors) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);  // deliberately without close-on-exec
  for (int fd : fds) {
    int code = -1;
    ASSERT_TRUE(SpawnProcess({"test", "-e", "/proc/self/fd/" + std::to_string(fd)}, true, &code));
    EXPECT_EQ(code, 1) << "descriptor " << fd << " leaked into the child";
  }
  int code = -1;
  ASSERT_TRUE(SpawnProcess({"test", "-e", "/proc/self/fd/2"}, true, &code));
  EXPECT_EQ(code, 0);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace qel::platform
