// Atomic replacement of a file: every failure before the rename leaves the old contents and no temporary
// file; stale temporary files are recognised by name alone; the file lock excludes a second holder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "QelPlatform/AtomicFile.h"
#include "support/ScratchDir.h"

namespace qel::platform {
namespace {

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = test::ScratchDir::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> Names(const test::ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Root())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFile, ReplacesTheFileWholeWithAPrivateOne) {
  test::ScratchDir dir;
  const std::string path = dir.WriteFile("s.json", std::string_view("old contents, longer than the new"));
  ::chmod(path.c_str(), 0644);
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  AtomicWriteResult result = WriteFileAtomically(path, "new", 3);
  ASSERT_TRUE(result.ok) << result.step << ": " << result.error;
  EXPECT_EQ(ReadText(path), "new");
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file, never the old one rewritten in place
  EXPECT_EQ(after.st_mode & 0777, 0600u);
  EXPECT_EQ(Names(dir), std::vector<std::string>{"s.json"});

  ASSERT_TRUE(WriteFileAtomically(dir.Path("fresh.json"), "", 0).ok);
  EXPECT_EQ(ReadText(dir.Path("fresh.json")), "");
}

// Saved pictures and documents: a replaced file keeps its mode, a new one gets what any new file would.
TEST(AtomicFile, ADocumentKeepsTheModeOfTheFileItReplaces) {
  test::ScratchDir dir;
  const mode_t mask = ::umask(027);
  const auto mode_of = [](const std::string& path) {
    struct stat st{};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
  };
  for (mode_t existing : {0644u, 0640u, 0664u}) {
    const std::string path = dir.WriteFile("picture.png", std::string_view("old"));
    ::chmod(path.c_str(), existing);
    ASSERT_TRUE(WriteFileAtomically(path, "new", 3, AtomicFileMode::kDocument).ok);
    EXPECT_EQ(ReadText(path), "new");
    EXPECT_EQ(mode_of(path), existing);
  }
  ASSERT_TRUE(WriteFileAtomically(dir.Path("new.png"), "x", 1, AtomicFileMode::kDocument).ok);
  EXPECT_EQ(mode_of(dir.Path("new.png")), 0640u);  // 0666 less the umask 027
  ::umask(mask);
}

TEST(AtomicFile, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  test::ScratchDir dir;
  const std::string file = dir.WriteFile("s.json", std::string_view("{\"kept\": true}"));
  // A non-empty folder in the file's place: everything works up to the rename.
  dir.WriteFile("folder.json/inside", std::string_view("x"));

  AtomicWriteResult result = WriteFileAtomically(dir.Path("folder.json"), "new", 3);
  EXPECT_FALSE(result.ok);
  EXPECT_STREQ(result.step, "rename");
  EXPECT_EQ(ReadText(dir.Path("folder.json/inside")), "x");

  result = WriteFileAtomically(dir.Path("missing/s.json"), "new", 3);
  EXPECT_FALSE(result.ok);
  EXPECT_STREQ(result.step, "create");
  EXPECT_EQ(result.error, ENOENT);

  // A full disk, as a file-size limit in a child process: the write itself fails.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{8, 8};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string big(4096, 'n');
    AtomicWriteResult full = WriteFileAtomically(file, big.data(), big.size());
    ::_exit(!full.ok && std::string(full.step) == "write" && full.error == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadText(file), "{\"kept\": true}");

  EXPECT_EQ(Names(dir), (std::vector<std::string>{"folder.json", "s.json"}));
}

// A file made in pieces: small pieces gathered and a piece larger than what is gathered give the bytes
// in order; a writer dropped before Commit leaves the old file and no temporary file.
TEST(AtomicFile, AFileWrittenInPiecesIsReplacedOnlyOnCommit) {
  test::ScratchDir dir;
  const std::string path = dir.WriteFile("p.bin", std::string_view("old"));
  std::string expected;
  {
    AtomicFileWriter writer(path, AtomicFileMode::kDocument);
    ASSERT_TRUE(writer.ok());
    for (int i = 0; i < 1000; ++i) {
      const std::string piece = std::to_string(i) + ",";
      ASSERT_TRUE(writer.Write(piece.data(), piece.size()));
      expected += piece;
    }
    const std::string large(3 << 20, 'L');
    ASSERT_TRUE(writer.Write(large.data(), large.size()));
    expected += large;
    ASSERT_TRUE(writer.Write("end", 3));
    expected += "end";
    EXPECT_EQ(ReadText(path), "old") << "replaced before Commit";
    const AtomicWriteResult result = writer.Commit();
    EXPECT_TRUE(result.ok) << result.step;
  }
  EXPECT_TRUE(ReadText(path) == expected);
  {
    AtomicFileWriter dropped(path);
    ASSERT_TRUE(dropped.ok());
    const std::string large(3 << 20, 'D');
    ASSERT_TRUE(dropped.Write(large.data(), large.size()));
  }
  EXPECT_TRUE(ReadText(path) == expected) << "a writer dropped before Commit changed the file";
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"p.bin"}));
  AtomicFileWriter missing(dir.Path("missing/p.bin"));
  EXPECT_FALSE(missing.ok());
  EXPECT_STREQ(missing.Result().step, "create");
  EXPECT_FALSE(missing.Write("x", 1));
  EXPECT_FALSE(missing.Commit().ok);
}

TEST(AtomicFile, StaleTemporaryFilesAreKnownByName) {
  test::ScratchDir dir;
  const std::string path = dir.WriteFile("s.json", std::string_view("{}"));
  const char* stale[] = {"s.json.tmp-a1B2c3", "s.json.tmp-XXXXXX"};
  const char* kept[] = {"s.json.tmp-abc", "s.json.tmp-abcdefg", "t.json.tmp-a1B2c3", "s.json.lock"};
  for (const char* name : stale) dir.WriteFile(name, std::string_view("partial"));
  for (const char* name : kept) dir.WriteFile(name, std::string_view("other"));
  // A folder or a link of that shape is nothing a writer made.
  std::filesystem::create_directory(dir.Path("s.json.tmp-folder"));
  std::filesystem::create_symlink(path, dir.Path("s.json.tmp-linked"));

  EXPECT_EQ(RemoveStaleTemporaryFiles(path), 2);
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"s.json", "s.json.lock", "s.json.tmp-abc", "s.json.tmp-abcdefg",
                                                  "s.json.tmp-folder", "s.json.tmp-linked", "t.json.tmp-a1B2c3"}));
  EXPECT_EQ(RemoveStaleTemporaryFiles(dir.Path("absent/s.json")), 0);
}

TEST(AtomicFile, FileLockExcludesASecondHolder) {
  test::ScratchDir dir;
  const std::string path = dir.Path("s.json.lock");
  std::atomic<bool> released{false};
  std::atomic<bool> second_saw_release{false};
  std::thread second;
  {
    FileLock first(path);
    ASSERT_TRUE(first.IsHeld());
    second = std::thread([&] {
      FileLock lock(path);
      second_saw_release = lock.IsHeld() && released.load();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    released = true;
  }
  second.join();
  EXPECT_TRUE(second_saw_release);

  FileLock nowhere(dir.Path("missing/s.json.lock"));
  EXPECT_FALSE(nowhere.IsHeld());
  EXPECT_EQ(nowhere.GetError(), ENOENT);
}

}  // namespace
}  // namespace qel::platform
