/*
 * Checks the file manager's view of names, sizes, folders, copies and times against a real file
 * system. Each test lays out files in its own scratch folder, runs calls on the file manager that
 * GetFileManager hands out, and compares the results with plain POSIX or std::filesystem facts.
 * Several tests are tables whose expected values state the contract for missing, hidden, read-only
 * and empty input. The current folder belongs to the whole process, so the test that changes it
 * puts it back at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QelCore/FileManager/NFileManagerWindows.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Looks at the owner's write bit alone and follows links. A path that cannot be read answers
// false, so a check for true also fails when the file has gone.
bool IsModeReadOnly(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

class NFileManagerTest : public ::testing::Test {
 protected:
  NFileManagerWindows& files_ = GetFileManager();
  test::ScratchDir scratch_;
};

TEST_F(NFileManagerTest, SizeExistenceAndAttributes) {
  scratch_.WriteFile("five.txt", "12345");
  scratch_.WriteFile("empty.txt", "");
  scratch_.WriteFile(".hidden", "x");
  std::string locked = scratch_.WriteFile("locked.txt", "x");
  ::chmod(locked.c_str(), 0444);
  struct Case {
    std::string path;
    int64_t size;
    bool exists, directory, hidden, read_only;
  };
  // A folder and a missing path both have size -1, and an empty file has 0, so -1 alone does not
  // mean that nothing is there. The empty path counts as missing.
  const Case cases[] = {
      {scratch_.Path("five.txt"), 5, true, false, false, false},
      {scratch_.Path("empty.txt"), 0, true, false, false, false},
      {scratch_.Path("missing"), -1, false, false, false, false},
      {scratch_.Root().string(), -1, true, true, false, false},
      {scratch_.Path(".hidden"), 1, true, false, true, false},
      {locked, 1, true, false, false, true},
      {"", -1, false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files_.FileSize(c.path), c.size) << c.path;
    EXPECT_EQ(files_.FileExists(c.path), c.exists) << c.path;
    EXPECT_EQ(files_.IsDirectory(c.path), c.directory) << c.path;
    EXPECT_EQ(files_.IsHidden(c.path), c.hidden) << c.path;
    EXPECT_EQ(files_.IsReadOnly(c.path), c.read_only) << c.path;
    // The outputs start at values a missing path must not leave behind. For "missing" the call has
    // to return false and still turn true, true, true, 99 into false, false, false, 0.
    bool directory = true, read_only = true, hidden = true;
    int64_t size = 99;
    EXPECT_EQ(files_.QueryFileInfo(c.path, &directory, &read_only, &hidden, &size), c.exists) << c.path;
    EXPECT_EQ(directory, c.directory);
    EXPECT_EQ(read_only, c.read_only);
    EXPECT_EQ(hidden, c.hidden);
    // QueryFileInfo reports 0 where FileSize reports -1: for the scratch root the same row expects
    // -1 above and 0 here.
    EXPECT_EQ(size, c.exists && !c.directory ? c.size : 0) << c.path;
  }
}

TEST_F(NFileManagerTest, MakeAndDeleteFolders) {
  std::string top = scratch_.Path("top");
  EXPECT_TRUE(files_.MakeDirectory(top, false));
  EXPECT_TRUE(files_.MakeDirectory(top, false));  // already there is fine without a tree
  EXPECT_FALSE(files_.MakeDirectory(top, true));  // but not with one
  std::string deep = top + "/a/b/c";
  // The folders a and b do not exist yet, and without the tree flag a missing parent is a failure
  // rather than something to create.
  EXPECT_FALSE(files_.MakeDirectory(deep, false));
  EXPECT_TRUE(files_.MakeDirectory(deep, true));
  EXPECT_TRUE(files_.IsDirectory(deep));
  EXPECT_FALSE(files_.DeleteDirectory(top, false));  // not empty
  EXPECT_TRUE(files_.DeleteDirectory(deep, false));
  EXPECT_TRUE(files_.DeleteDirectory(deep, false));  // gone already
  EXPECT_FALSE(files_.DeleteDirectory("", true));
  EXPECT_TRUE(files_.Delete(scratch_.Path("missing.txt"), false));
  std::string locked = scratch_.WriteFile("locked.txt", "x");
  ::chmod(locked.c_str(), 0444);
  // The second argument is true here because the file has mode 0444; the delete must succeed
  // despite the missing write permission.
  EXPECT_TRUE(files_.Delete(locked, true));
  EXPECT_FALSE(files_.FileExists(locked));
  EXPECT_FALSE(files_.Delete(top, true));  // a folder is not a file
}

TEST_F(NFileManagerTest, RecursiveDeleteTakesDotFilesAndNeverFollowsLinks) {
  // Outside the tree: a read-only file and a folder that links inside the tree point at.
  std::string outside_file = scratch_.WriteFile("outside/keep.txt", "keep");
  ::chmod(outside_file.c_str(), 0444);
  std::string outside_folder = scratch_.Path("outside");
  std::string tree = scratch_.Path("tree");
  scratch_.WriteFile("tree/a.txt", "a");
  scratch_.WriteFile("tree/.dotfile", "d");
  scratch_.WriteFile("tree/.dotfolder/inner.txt", "i");
  scratch_.WriteFile("tree/sub/deeper/b.txt", "b");
  // The links go in last because the folders that hold them exist only once the files above are
  // written.
  ASSERT_EQ(::symlink(outside_file.c_str(), (tree + "/file-link").c_str()), 0);
  ASSERT_EQ(::symlink(outside_folder.c_str(), (tree + "/sub/folder-link").c_str()), 0);
  ASSERT_EQ(::symlink("/nowhere/at/all", (tree + "/dangling").c_str()), 0);

  // A link to a folder is not deleted through.
  std::string top_link = scratch_.Path("top-link");
  ASSERT_EQ(::symlink(outside_folder.c_str(), top_link.c_str()), 0);
  EXPECT_FALSE(files_.DeleteDirectory(top_link, true));
  // A trailing slash makes the system resolve the link to the folder behind it, so a check on the
  // path as given would see a plain folder. Both spellings have to be refused.
  EXPECT_FALSE(files_.DeleteDirectory(top_link + "/", true));

  EXPECT_TRUE(files_.DeleteDirectory(tree, true));
  // symlink_status does not follow links, so a link left in place of the tree would still count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(test::ScratchDir::ReadFile(outside_file), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
  // The mode matters as well as the contents: making entries writable before deleting them would,
  // through file-link, change this file's permissions even if the file itself survived.
  EXPECT_TRUE(IsModeReadOnly(outside_file));
  EXPECT_TRUE(fs::is_directory(outside_folder));
}

TEST_F(NFileManagerTest, UniqueFileNames) {
  std::string prefix = scratch_.Path("shot");
  scratch_.WriteFile("shot0002.png", "x");
  struct Case {
    int start_after;
    int expected;
    std::string name;
  };
  // The search starts one past start_after and skips names already taken. After 0 it finds 1 free;
  // after 1 it meets shot0002.png and answers 3. Numbers run from 0 to 9999, so 9999 leaves
  // nothing to try, and -2 is below the lowest start, -1. Both answer -1 and leave the name as it
  // was.
  const Case cases[] = {
      {0, 1, "shot0001.png"}, {1, 3, "shot0003.png"}, {-1, 0, "shot0000.png"},
      {9998, 9999, "shot9999.png"}, {9999, -1, "unchanged"}, {-2, -1, "unchanged"},
  };
  for (const Case& c : cases) {
    std::string name = "unchanged";
    EXPECT_EQ(files_.MakeUniqueFileName(prefix, "png", &name, c.start_after), c.expected) << c.start_after;
    EXPECT_EQ(name, c.name == "unchanged" ? c.name : scratch_.Path(c.name)) << c.start_after;
  }
}

TEST_F(NFileManagerTest, FindAndListSkipHiddenEntries) {
  scratch_.WriteFile("a.png", "");
  scratch_.WriteFile("b.png", "");
  scratch_.WriteFile("c.jpg", "");
  scratch_.WriteFile(".d.png", "");
  scratch_.WriteFile("folder.png/x", "");
  scratch_.WriteFile(".hidden/x", "");
  std::string root = scratch_.Root().string();
  struct Case {
    std::string pattern;
    bool files, folders;
    std::vector<std::string> expected;
  };
  // The two flags select files and folders separately, so folder.png appears only where folders
  // are asked for. "?" stands for exactly one character, which keeps folder.png out of "?.png". A
  // pattern that ends in a slash has no name part and finds nothing, and a missing folder gives an
  // empty result.
  const Case cases[] = {
      {root + "/*.png", true, false, {"a.png", "b.png"}},
      {root + "/*.png", false, true, {"folder.png"}},
      {root + "/*.png", true, true, {"a.png", "b.png", "folder.png"}},
      {root + "/*", true, true, {"a.png", "b.png", "c.jpg", "folder.png"}},
      {root + "/*.*", true, false, {"a.png", "b.png", "c.jpg"}},
      {root + "/?.png", true, true, {"a.png", "b.png"}},
      {root + "/c.jpg", true, false, {"c.jpg"}},
      {root + "/*.tga", true, true, {}},
      {root + "/", true, true, {}},
      {root + "/missing/*", true, true, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    files_.FindFiles(&names, c.pattern, c.files, c.folders);
    EXPECT_EQ(Sorted(names), c.expected) << c.pattern << " " << c.files << c.folders;
  }
  // The entry placed here beforehand must still be there afterwards: ListDirectory adds to the
  // list and does not clear it.
  std::list<std::string> listed = {"kept"};
  files_.ListDirectory(&listed, root);
  EXPECT_EQ(Sorted({listed.begin(), listed.end()}),
            std::vector<std::string>({"a.png", "b.png", "c.jpg", "folder.png", "kept"}));
}

TEST_F(NFileManagerTest, WildcardMatching) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // "*.*" matches a name without a dot, as an exception to reading the dot literally. "*a*b" on
  // "xaybzb" needs a retry: the second star first stops at the b in the middle, which leaves "zb"
  // over, and must then stretch to the last b. Case counts, and square brackets are ordinary
  // characters.
  const Case cases[] = {
      {"*", "", true},          {"*", "abc", true},       {"a*c", "abbbc", true}, {"a*c", "abcd", false},
      {"*.png", ".png", true},  {"?", "", false},         {"a?c", "abc", true},   {"**a", "ba", true},
      {"*.*", "noext", true},   {"*a*b", "xaybzb", true}, {"ABC", "abc", false},  {"a[b]", "a[b]", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NFileManagerWindows::MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

class CountingObserver : public FileProgressObserver {
 public:
  explicit CountingObserver(int stop_after) : stop_after_(stop_after) {}
  bool OnProgress(float percent) override {
    last = percent;
    // The call that reaches stop_after_ is the first to answer false. With 1 the very first report
    // cancels; with 1000 the first 999 reports let the work go on.
    return ++calls < stop_after_;
  }
  int calls = 0;
  // Starts outside the range of percentages, so a copy that never reports cannot pass for one that
  // did.
  float last = -1;

 private:
  int stop_after_;
};

TEST_F(NFileManagerTest, CopyOverwriteProgressAndCancel) {
  std::string big(3 << 20, 'q');
  std::string source = scratch_.WriteFile("source.bin", big);
  ::chmod(source.c_str(), 0444);
  std::string target = scratch_.Path("target.bin");
  CountingObserver observer(1000);
  EXPECT_TRUE(files_.Copy(target, source, false, false, &observer));
  EXPECT_EQ(files_.FileSize(target), int64_t(big.size()));
  // The source has mode 0444, but the copy must come out writable: the read-only state does not
  // travel with the contents.
  EXPECT_FALSE(files_.IsReadOnly(target));
  EXPECT_GE(observer.calls, 3);
  EXPECT_FLOAT_EQ(observer.last, 100.0f);

  scratch_.WriteFile("other.bin", "other");
  // The target exists from the copy above, so without the overwrite flag this must fail. With it,
  // the 3 MiB target has to shrink to the 5 bytes of "other".
  EXPECT_FALSE(files_.Copy(target, scratch_.Path("other.bin"), false, false, nullptr));
  EXPECT_TRUE(files_.Copy(target, scratch_.Path("other.bin"), true, false, nullptr));
  EXPECT_EQ(files_.FileSize(target), 5);

  // Onto itself: refused, and the file keeps its contents.
  EXPECT_FALSE(files_.Copy(source, source, true, false, nullptr));
  EXPECT_EQ(files_.FileSize(source), int64_t(big.size()));

  std::string cancelled = scratch_.Path("cancelled.bin");
  CountingObserver stop(1);
  EXPECT_FALSE(files_.Copy(cancelled, source, true, false, &stop));
  // The observer stops the copy at its first report, when the target may already hold data. A
  // cancelled copy must not leave that partial file behind.
  EXPECT_FALSE(files_.FileExists(cancelled));
  CountingObserver flagged(1000);
  // A cancel flag set before the copy starts is honoured before any progress is reported, hence
  // the zero calls below.
  flagged.cancel_ = 1;
  EXPECT_FALSE(files_.Copy(cancelled, source, true, false, &flagged));
  EXPECT_EQ(flagged.calls, 0);
  EXPECT_FALSE(files_.FileExists(cancelled));
  EXPECT_FALSE(files_.Copy(cancelled, scratch_.Root().string(), true, false, nullptr));
}

TEST_F(NFileManagerTest, MoveWithinAndAcrossFileSystems) {
  std::string a = scratch_.WriteFile("a.txt", "a");
  std::string b = scratch_.WriteFile("b.txt", "bb");
  // The target comes first and the source second. A refused move must leave the source in place,
  // which the next line checks.
  EXPECT_FALSE(files_.Move(b, a, false, nullptr));
  EXPECT_TRUE(files_.FileExists(a));
  EXPECT_TRUE(files_.Move(b, a, true, nullptr));
  EXPECT_FALSE(files_.FileExists(a));
  // One byte is the content of a.txt; the replaced b.txt held two.
  EXPECT_EQ(files_.FileSize(b), 1);
  EXPECT_FALSE(files_.Move(a, scratch_.Path("missing"), true, nullptr));

  // /dev/shm is a separate file system on most machines, so the move there copies and deletes.
  struct stat here, shm;
  // Differing device numbers show that the two folders lie on separate file systems, where a
  // rename cannot work. If they match, or /dev/shm is absent or not writable, there is nothing to
  // test and the rest is skipped.
  if (::stat(scratch_.Root().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev ||
      ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system";
  }
  // The process id keeps test runs that overlap from using the same name. The file lies outside
  // the scratch folder, so the test deletes it itself at the end.
  std::string away = "/dev/shm/drav-move-" + std::to_string(::getpid());
  CountingObserver observer(1000);
  EXPECT_TRUE(files_.Move(away, b, false, &observer));
  EXPECT_FALSE(files_.FileExists(b));
  EXPECT_EQ(files_.FileSize(away), 1);
  EXPECT_GE(observer.calls, 1);
  files_.Delete(away, false);
}

TEST_F(NFileManagerTest, TimesAndCurrentFolder) {
  std::string path = scratch_.WriteFile("dated.txt", "x");
  // 2026-12-03 09:05:07 UTC, a Thursday, day 336 of the year counted from 0.
  const time_t when = 1796288707;
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(files_.GetFileModificationTime(path), when);
  // Rules out only -1, the answer for a missing file; an age slightly below zero still passes.
  EXPECT_GT(files_.GetFileAgeSeconds(scratch_.WriteFile("old.txt", "x")), -1.0);
  FileTimeStamp stamp;
  ASSERT_TRUE(files_.GetFileTimeStamp(path, &stamp));
  // The hour is the UTC hour, whatever the machine's time zone. Weekdays count from Sunday as 0,
  // so Thursday is 4. The third of December is the 337th day of 2026, which is 336 counted from 0.
  const int32_t expected[] = {2026, 12, 3, 9, 5, 7, 4, 336};
  const int32_t got[] = {stamp.year, stamp.month, stamp.day, stamp.hour,
                         stamp.minute, stamp.second, stamp.day_of_week, stamp.day_of_year};
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), std::begin(got)));
  EXPECT_FALSE(files_.GetFileTimeStamp(scratch_.Path("missing"), &stamp));
  // The stamp still held 2026 from the call above, so this shows that a failed call clears it.
  EXPECT_EQ(stamp.year, 0);
  EXPECT_EQ(files_.GetFileModificationTime(scratch_.Path("missing")), -1);
  EXPECT_EQ(files_.GetFileAgeSeconds(scratch_.Path("missing")), -1.0);

  std::string before = files_.GetCurrentDir();
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(files_.SetDefaultDirectory());
  EXPECT_EQ(files_.GetCurrentDir() + "/", fs::read_symlink("/proc/self/exe").parent_path().string() + "/");
  // Later tests in this process would otherwise resolve relative paths from the program's folder.
  ASSERT_EQ(::chdir(before.c_str()), 0);
}

}  // namespace
}  // namespace qel
