// Opening files for reading: only regular files are taken, and nothing else can hang the caller. Listing a
// folder: each entry's own kind, links never followed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <utility>
#include <vector>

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

TEST(FileSystem, AFolderListsEachEntryWithItsOwnKind) {
  test::ScratchDir scratch;
  scratch.WriteFile("file", std::string_view("x"));
  std::filesystem::create_directory(scratch.Path("folder"));
  std::filesystem::create_directory_symlink(scratch.Path("folder"), scratch.Path("link to folder"));
  std::filesystem::create_symlink(scratch.Path("file"), scratch.Path("link to file"));
  std::filesystem::create_symlink(scratch.Path("missing"), scratch.Path("dangling"));
  ASSERT_EQ(::mkfifo(scratch.Path("pipe").c_str(), 0600), 0);
  std::vector<DirectoryEntry> entries;
  ASSERT_TRUE(ReadDirectory(scratch.Root().string(), &entries));
  std::map<std::string, std::pair<bool, bool>> kinds;  // name -> (folder, link)
  for (const DirectoryEntry& entry : entries) kinds[entry.name] = {entry.is_directory, entry.is_symlink};
  const std::map<std::string, std::pair<bool, bool>> expected = {
      {"file", {false, false}},          {"folder", {true, false}},   {"link to folder", {false, true}},
      {"link to file", {false, true}},   {"dangling", {false, true}}, {"pipe", {false, false}},
  };
  EXPECT_EQ(kinds, expected);
  EXPECT_FALSE(ReadDirectory(scratch.Path("missing"), &entries));
}

}  // namespace
}  // namespace qel::platform
