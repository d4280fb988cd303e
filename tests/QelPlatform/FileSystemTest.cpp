// Opening files for reading: only regular files are taken, and nothing else can hang the caller.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QelPlatform/FileSystem.h"
#include "support/ScratchDir.h"

namespace qel::platform {
namespace {

TEST(FileSystem, OpenForReadingTakesRegularFilesOnly) {
  test::ScratchDir scratch;
  std::string file = scratch.WriteFile("a.bin", std::string_view("abc"));
  int fd = OpenFileForReading(file);
  ASSERT_NE(fd, kInvalidFile);
  char bytes[4] = {};
  EXPECT_EQ(::read(fd, bytes, sizeof(bytes)), 3);  // a blocking descriptor that reads normally
  ::close(fd);

  EXPECT_EQ(OpenFileForReading(scratch.Root().string()), kInvalidFile);
  // A FIFO with no writer would block a plain open for ever.
  std::string fifo = scratch.Path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(OpenFileForReading(fifo), kInvalidFile);
  EXPECT_EQ(OpenFileForReading(scratch.Path("missing")), kInvalidFile);
}

}  // namespace
}  // namespace qel::platform
