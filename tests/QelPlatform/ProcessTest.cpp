/*
 * Starts real programs and checks what reaches them and what comes back: literal arguments,
 * captured output, exit codes and inherited descriptors. The last test forks a child of its own,
 * lets it end through EndProcessNow, and reads what it left in a pipe. The programs used are
 * ordinary shell utilities, which must be on PATH.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "QelPlatform/Process.h"

namespace qel::platform {
namespace {

TEST(Spawn, ArgumentsArriveLiterally) {
  const std::vector<std::string> tricky = {"two words", "\"quoted\" 'single'", "a;b && c | d", "$(id) `id` $HOME",
                                           "*", "", "-n", "back\\slash"};
  // printf repeats its format for each remaining argument, giving one bracketed line per argument;
  // an empty one shows as "[]".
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
  // Death by a signal is reported as 128 plus its number, so signal 9 gives 137.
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
    // /proc/self is the child's own entry, so exit code 1 means the descriptor does not exist
    // there.
    ASSERT_TRUE(SpawnProcess({"test", "-e", "/proc/self/fd/" + std::to_string(fd)}, true, &code));
    EXPECT_EQ(code, 1) << "descriptor " << fd << " leaked into the child";
  }
  int code = -1;
  // The counterpart: a descriptor that should exist is found, so the 1s above do not come from a
  // failing lookup.
  ASSERT_TRUE(SpawnProcess({"test", "-e", "/proc/self/fd/2"}, true, &code));
  EXPECT_EQ(code, 0);
  close(fds[0]);
  close(fds[1]);
}

// A process ended at once still writes what C's streams hold, ends with the code asked, and runs none of its
// exit handlers.
TEST(EndProcessNow, WritesBufferedOutputAndRunsNoExitHandler) {
  struct Case {
    int code;
    std::string text;
  };
  const Case cases[] = {{0, "handed over\n"}, {3, "a line without its end"}, {0, ""}, {5, std::string(3000, 'x')}};
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Text still buffered here would be copied into the child by fork and written a second time
    // when the child flushes its streams.
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      // If exit handlers ran, this "!" would land in the pipe, since stderr is redirected there,
      // and spoil the output comparison.
      std::atexit([] { [[maybe_unused]] ssize_t n = write(STDERR_FILENO, "!", 1); });
      dup2(fds[1], STDERR_FILENO);
      // A stream on a pipe is fully buffered: its text is still in memory when the process ends.
      FILE* out = fdopen(fds[1], "w");
      if (!out) _exit(100);
      std::fputs(c.text.c_str(), out);
      EndProcessNow(c.code);
    }
    // While the parent holds the write end, read never reports end of file and the loop below
    // would not finish.
    close(fds[1]);
    std::string output;
    char buffer[4096];
    // Reads to the end before waiting, so a child with more text than the pipe holds cannot block
    // while the parent waits for it.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) output.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.code);
    EXPECT_EQ(output, c.text);
  }
}

}  // namespace
}  // namespace qel::platform
