// The application's settings file from start to kill: where it lies, what a first start writes, how a
// damaged file or an unwritable folder is met, and that neither a kill nor concurrent writers spoil it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <thread>

#include <json/reader.h>
#include <json/writer.h>

#include "QelPlatform/KnownFolders.h"
#include "Settings/DravolithConfig.h"
#include "Settings/UserFolders.h"
#include "support/LogRecorder.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"

// Each test plants a file, a link or an obstacle under a scratch data folder and then constructs
// the settings store, whose constructor does the reading, setting aside and writing under test. So
// the planting, and the log recorder where one is used, must come before the store. Results are
// mostly judged from the disk, either byte for byte against one default text or through a separate
// strict parse, so a store cannot vouch for itself. The last two tests add helper processes, which
// inherit the fixture's environment and therefore work on the same file.
extern char** environ;

namespace dravolith {
namespace {

namespace fs = std::filesystem;

// Compared byte for byte, so member order, the three-space indent, the spaces around colons and
// the final newline all count. Some tests also derive their input or expected text from it by
// editing; a new or changed default has to be entered here as well.
const char kDefaultFile[] = R"({
   "application" : {
      "external_editor" : "",
      "files_view_active" : false,
      "force_single_instance_of_dravolith" : false,
      "restore_size_on_startup" : false,
      "restore_tool_view" : true,
      "status_bar_revealed" : true,
      "tool_bar_revealed" : true,
      "tools_view_active" : false,
      "window_size" : [ 800, 795 ]
   },
   "color_management" : {
      "enable_ocio" : false,
      "ocio_config" : "OCIOACES103Config",
      "ocio_custom_config_file" : ""
   },
   "format_conversion_preset" : {
      "active" : "standard",
      "uuid" : "00000000-0000-0000-0000-000000000000",
      "view" : "square"
   },
   "network" : {
      "allow_remote_clients" : false,
      "max_received_image_megabytes" : 1024,
      "open_network_when_dravolith_starts" : false,
      "port" : 2001
   },
   "rendering" : {
      "gamma_correct_rgb8_on_display" : true,
      "load_images_scaled_to_canvas" : false,
      "load_rgb8_as_srgb" : true,
      "show_single_channel_as_level_of_gray" : false
   }
}
)";

// Strict JSON, as any other program would read the file.
bool ParseStrict(const std::string& text, Json::Value* root) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  // Strict mode still takes an array as root, hence the separate object check, which runs only
  // after a successful parse.
  return reader->parse(text.data(), text.data() + text.size(), root, &errors) && root->isObject();
}

// Every path below a folder, relative to it, sorted.
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    paths.push_back(fs::relative(entry.path(), root).string());
  }
  // Directory iteration has no defined order; sorting lets callers compare the result with a
  // literal list or an earlier snapshot.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Looks at the folder's direct entries only and throws if the folder is missing. The rfind from
// position 0 is a starts-with test, so whatever follows the prefix does not matter.
bool HasTemporaryFile(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("dravolith.json.tmp-", 0) == 0) return true;
  }
  return false;
}

// A fresh XDG_DATA_HOME for each test.
class DravolithConfigTest : public ::testing::Test {
 protected:
  // Only names the paths; the data folder itself is not made, so a test can see the store create
  // it or put something else in its place.
  DravolithConfigTest()
      : data_(scratch_.Path("data")),
        env_("XDG_DATA_HOME", data_.c_str()),
        folder_(data_ + "/Dravolith/Settings"),
        file_(folder_ + "/dravolith.json") {}

  // A helper process running its own store; with the pointers given, pipes to its stdin and from its stdout.
  pid_t SpawnHelper(const std::vector<std::string>& arguments, int* in = nullptr, int* out = nullptr) {
    // The helper program must lie in the same folder as the test executable, or the spawn below
    // fails.
    const std::string helper = (fs::path(qel::platform::GetModulePath()).parent_path() / "SettingsWriterHelper").string();
    std::vector<std::string> all{helper};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers refer into the strings of "all", which must not be changed again before the
    // spawn. The null added after them marks the end of argv.
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int to_child[2] = {-1, -1};
    int from_child[2] = {-1, -1};
    if (in && out) {
      // Close-on-exec keeps the original descriptors out of the helper, while the dup2 copies on 0
      // and 1 survive. If the helper held the write end of its own stdin, closing ours would never
      // give it end of file and it would wait for ever.
      EXPECT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
      EXPECT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
      posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
      posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    }
    pid_t pid = -1;
    // Passing environ hands on the XDG_DATA_HOME set by the fixture, which is what makes the
    // helper open this test's settings file.
    EXPECT_EQ(posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), environ), 0) << helper;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the helper's ends, so that reading its answers meets end of file if the
    // helper dies instead of blocking. The two ends handed out are the caller's to close.
    if (in && out) {
      ::close(to_child[0]);
      ::close(from_child[1]);
      *in = to_child[1];
      *out = from_child[0];
    }
    // The caller has to reap this process with waitpid.
    return pid;
  }

  // The order of these members matters: they are initialized from top to bottom, and each path is
  // built from one above it. On destruction the environment is put back before the scratch folder
  // goes.
  qel::test::ScratchDir scratch_;
  std::string data_;
  qel::test::ScopedEnv env_;
  std::string folder_;
  std::string file_;
};

TEST_F(DravolithConfigTest, FirstStartMakesTheFoldersAndWritesEveryDefault) {
  EXPECT_EQ(GetLocalAppDataFolder(), data_);
  EXPECT_EQ(GetUserDataFolder(), data_ + "/Dravolith");
  EXPECT_FALSE(fs::exists(data_));  // naming the folders makes none

  // Recording starts before the store exists, since the constructor is where start messages would
  // be logged.
  qel::test::LogRecorder log;
  DravolithConfig store;
  EXPECT_FALSE(store.IsReadOnly());
  EXPECT_EQ(store.GetFilePath(), file_);
  EXPECT_EQ(qel::test::ScratchDir::ReadText(file_), kDefaultFile);
  EXPECT_TRUE(log.lines().empty());
  // The file is private, and the lock file stays beside it.
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The list is complete, so it also shows that the first write left no temporary file behind.
  EXPECT_EQ(Tree(data_), (std::vector<std::string>{"Dravolith", "Dravolith/Settings", "Dravolith/Settings/dravolith.json",
                                                   "Dravolith/Settings/dravolith.json.lock"}));
  EXPECT_EQ(DravolithConfig::GetInstance(), DravolithConfig::GetInstance());
}

TEST_F(DravolithConfigTest, StartTakesWhatFitsAndWritesTheFileBackWhole) {
  // One value fits, one has the wrong type (a string for a bool), and a member and a section are
  // unknown. Only the first may survive; the bad neighbours must not cost it.
  scratch_.WriteFile("data/Dravolith/Settings/dravolith.json",
                     std::string_view("{\"application\": {\"restore_size_on_startup\": true, \"tools_view_active\": "
                                      "\"yes\", \"stray\": 1}, \"stray_section\": {}}"));
  DravolithConfig store;
  EXPECT_TRUE(store.GetBool("application", "restore_size_on_startup"));
  EXPECT_FALSE(store.GetBool("application", "tools_view_active"));
  std::string expected = kDefaultFile;
  const std::string restore = "\"restore_size_on_startup\" : ";
  // The 5 is the length of "false": the key and its old value are cut out together and put back
  // with "true". All else must equal the defaults.
  expected.replace(expected.find(restore + "false"), restore.size() + 5, restore + "true");
  EXPECT_EQ(qel::test::ScratchDir::ReadText(file_), expected);

  ASSERT_TRUE(store.SetBool("rendering", "load_rgb8_as_srgb", false));
  // The first store is still alive here, so the new one can see the change only if SetBool had
  // already written it to disk when it returned.
  DravolithConfig next_start;
  EXPECT_FALSE(next_start.GetBool("rendering", "load_rgb8_as_srgb"));
  EXPECT_TRUE(next_start.GetBool("application", "restore_size_on_startup"));
}

// Every start saves once; a file that already says exactly that is left alone (no new file, no syncs),
// while one that differs in any byte is written back in the normal form.
TEST_F(DravolithConfigTest, AStartRewritesTheFileOnlyWhenItsTextWouldChange) {
  std::string compact = kDefaultFile;
  // No default value contains a space or newline, so stripping them changes the layout and leaves
  // every value as it was.
  std::erase_if(compact, [](char c) { return c == ' ' || c == '\n'; });
  std::string stray = kDefaultFile;
  // Position 1 is just after the opening brace, so the extra member comes first and the text stays
  // valid JSON.
  stray.insert(1, "\n   \"stray\" : 1,");
  const struct {
    const char* what;
    std::string contents;
    bool rewritten;
  } cases[] = {
      {"the normal form", kDefaultFile, false},
      {"the same values laid out otherwise", compact, true},
      {"a member no setting takes", stray, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_.WriteFile("data/Dravolith/Settings/dravolith.json", c.contents);
    struct stat before {};
    // Taken after the test's own write and before the start, so a different inode afterwards can
    // only come from the store.
    ASSERT_EQ(::stat(file_.c_str(), &before), 0);
    DravolithConfig store;
    struct stat after {};
    ASSERT_EQ(::stat(file_.c_str(), &after), 0);
    // A write replaces the file by a new one.
    EXPECT_EQ(after.st_ino != before.st_ino, c.rewritten);
    EXPECT_EQ(qel::test::ScratchDir::ReadText(file_), kDefaultFile);
  }
}

TEST_F(DravolithConfigTest, ADamagedFileIsKeptAsideAndTheDefaultsUsed) {
  // Well-formed JSON, but 100,000 arrays deep, enough to exhaust the stack of a parser that
  // recurses without a limit.
  const std::string nested = "{\"application\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  // Valid JSON with a fitting value, padded by 1,048,576 spaces to just over 1 MiB. Only its size
  // can get it rejected.
  const std::string padded = "{\"application\": {\"restore_size_on_startup\": true}" + std::string(1 << 20, ' ') + "}";
  // The explicit lengths keep the null bytes, at which a plain literal would end. The 53 covers 50
  // characters of valid JSON and three nulls, the literal's own terminator included; cut at the
  // first null, that case would be an intact file.
  const std::string cases[] = {
      "not JSON at all",
      "[]",
      "[{\"application\": {\"restore_size_on_startup\": true}}]",
      "\"a string\"",
      "{\"application\": {\"restore_size_on_startup\": true}",
      "{\"application\": {\"restore_size_on_startup\": true}} }",
      std::string("{\"application\": {\"restore_size_on_startup\": true}}\0\0", 53),
      std::string("{\"applic\0tion\": {}}", 19),
      nested,
      padded,
      "",  // stands for 100 MiB, made sparse below
  };
  for (const std::string& contents : cases) {
    SCOPED_TRACE(contents.substr(0, 60));
    // Clears the file set aside by the previous case, which would otherwise break the count of one
    // below.
    fs::remove_all(data_);
    if (contents.empty()) {
      scratch_.WriteFile("data/Dravolith/Settings/dravolith.json", std::string_view());
      // Growing the empty file makes 104,857,600 zero bytes without writing them. The empty string
      // is only the marker for this case; an empty file itself is not tested.
      fs::resize_file(file_, uint64_t(100) << 20);
    } else {
      scratch_.WriteFile("data/Dravolith/Settings/dravolith.json", contents);
    }
    const uintmax_t size = fs::file_size(file_);

    qel::test::LogRecorder log;
    DravolithConfig store;
    // Several cases hold "true" for this setting, so the default "false" shows that nothing was
    // salvaged from a damaged file.
    EXPECT_FALSE(store.GetBool("application", "restore_size_on_startup"));
    EXPECT_EQ(qel::test::ScratchDir::ReadText(file_), kDefaultFile);

    std::vector<std::string> aside;
    for (const std::string& name : Tree(folder_)) {
      if (name.rfind("dravolith.json.corrupt-", 0) == 0) aside.push_back(folder_ + "/" + name);
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(fs::file_size(aside[0]), size);
    // For the sparse case the size check above has to do, as its marker string is not what the
    // file holds.
    if (!contents.empty()) {
      EXPECT_EQ(qel::test::ScratchDir::ReadText(aside[0]), contents);
    }
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].text.find("kept as \"" + aside[0] + "\""), std::string::npos) << log.lines()[0].text;
  }
}

// Settings kept elsewhere (dotfiles in a repository) through a link, absolute or relative, over one or two
// hops: the file read is the link's target, a save replaces that file in its own folder and the links stay.
TEST_F(DravolithConfigTest, ALinkedFileIsReadAndWrittenThroughItsLink) {
  // The relative link is resolved from its own folder: three steps up from data/Dravolith/Settings
  // is the scratch folder, then dotfiles/hop.json, whose target "dravolith.json" lies beside it.
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // link path below the scratch folder, its target
  } cases[] = {
      {"an absolute link", {{"data/Dravolith/Settings/dravolith.json", scratch_.Path("dotfiles/dravolith.json")}}},
      {"a relative link to a link",
       {{"data/Dravolith/Settings/dravolith.json", "../../../dotfiles/hop.json"}, {"dotfiles/hop.json", "dravolith.json"}}},
  };
  const std::string target = scratch_.Path("dotfiles/dravolith.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data_);
    // Removing the data folder removes a link in it but not the link's target, so the target
    // folder is cleared on its own.
    fs::remove_all(scratch_.Path("dotfiles"));
    scratch_.WriteFile("dotfiles/dravolith.json", std::string_view("{\"application\": {\"restore_size_on_startup\": true}}"));
    fs::create_directories(folder_);
    for (const auto& [link, to] : c.links) fs::create_symlink(to, scratch_.Path(link));

    qel::test::LogRecorder log;
    {
      DravolithConfig store;
      EXPECT_TRUE(store.GetBool("application", "restore_size_on_startup"));
      ASSERT_TRUE(store.SetBool("rendering", "load_rgb8_as_srgb", false));
    }
    for (const auto& [link, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(scratch_.Path(link))) << link;
      // read_symlink gives the text stored in the link, unresolved, so a link remade with another
      // spelling of the same target would fail here.
      EXPECT_EQ(fs::read_symlink(scratch_.Path(link)).string(), to);
    }
    Json::Value root;
    // Read by its real path, not through the link, to show that the save reached the target.
    ASSERT_TRUE(ParseStrict(qel::test::ScratchDir::ReadText(target), &root));
    EXPECT_TRUE(root["application"]["restore_size_on_startup"].asBool());
    EXPECT_FALSE(root["rendering"]["load_rgb8_as_srgb"].asBool());
    EXPECT_FALSE(HasTemporaryFile(folder_));
    EXPECT_FALSE(HasTemporaryFile(scratch_.Path("dotfiles")));
    EXPECT_TRUE(log.lines().empty());
  }
}

// A settings file that cannot be read (here a FIFO in its place; for a user without root, also one that
// may not be read) is kept aside like a damaged one, never replaced by the defaults unseen.
TEST_F(DravolithConfigTest, AnUnreadableFileIsKeptAsideAndSaid) {
  std::vector<std::string> cases = {"fifo"};
  // Root may read a file whatever its mode bits say, so this case would prove nothing there.
  if (::geteuid() != 0) cases.push_back("no read permission");
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    fs::remove_all(data_);
    fs::create_directories(folder_);
    if (c == "fifo") {
      // A plain blocking open for reading would wait here for a writer, so a start that used one
      // would hang the test.
      ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
    } else {
      scratch_.WriteFile("data/Dravolith/Settings/dravolith.json", std::string_view("{\"network\": {\"port\": 3}}"));
      // Mode 0200 leaves the owner the right to write, so it is the reading alone that fails.
      ASSERT_EQ(::chmod(file_.c_str(), 0200), 0);
    }
    qel::test::LogRecorder log;
    DravolithConfig store;
    EXPECT_FALSE(store.IsReadOnly());
    EXPECT_EQ(qel::test::ScratchDir::ReadText(file_), kDefaultFile);
    std::vector<std::string> aside;
    for (const std::string& name : Tree(folder_)) {
      if (name.rfind("dravolith.json.corrupt-", 0) == 0) aside.push_back(folder_ + "/" + name);
    }
    ASSERT_EQ(aside.size(), 1u);
    // The entry itself must have been moved: a FIFO is still a FIFO under its new name.
    EXPECT_EQ(c == "fifo", fs::is_fifo(aside[0]));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].text.find("cannot be read"), std::string::npos) << log.lines()[0].text;
    EXPECT_NE(log.lines()[0].text.find("kept as \"" + aside[0] + "\""), std::string::npos) << log.lines()[0].text;
  }
}

TEST_F(DravolithConfigTest, AnUnwritablePlaceMakesTheStoreReadOnly) {
  struct Case {
    const char* blocker;  // a regular file, or with a trailing "/" a folder, made at this place
    const char* named;    // the path the log line names
  };
  // In turn, a file where the application folder belongs, a file where the settings folder
  // belongs, and a folder where the settings file belongs.
  const Case cases[] = {
      {"data/Dravolith", "data/Dravolith/Settings"},
      {"data/Dravolith/Settings", "data/Dravolith/Settings/dravolith.json"},
      {"data/Dravolith/Settings/dravolith.json/", "data/Dravolith/Settings/dravolith.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocker);
    fs::remove_all(data_);
    const std::string blocker = c.blocker;
    if (blocker.back() == '/') {
      fs::create_directories(scratch_.Path(blocker));
    } else {
      scratch_.WriteFile(blocker, std::string_view("in the way"));
    }
    const std::vector<std::string> before = Tree(data_);

    qel::test::LogRecorder log;
    DravolithConfig store;
    EXPECT_TRUE(store.IsReadOnly());
    // Setting still succeeds on a read-only store. The default is true, so reading false back
    // shows the change held in memory.
    EXPECT_TRUE(store.SetBool("rendering", "load_rgb8_as_srgb", false));
    EXPECT_FALSE(store.GetBool("rendering", "load_rgb8_as_srgb"));
    EXPECT_TRUE(store.SetIntPair("application", "window_size", {640, 480}));
    // Neither the start nor the two changes may add, remove or rename anything, the obstacle
    // included.
    EXPECT_EQ(Tree(data_), before);
    // A single line for the start and both changes together: later changes do not repeat the
    // complaint.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].text.find("\"" + scratch_.Path(c.named) + "\""), std::string::npos)
        << log.lines()[0].text;
  }
}

// A writer killed at random moments: the file always parses and holds one of the pairs it wrote.
TEST_F(DravolithConfigTest, AKilledWriterNeverLeavesAPartialFile) {
  constexpr int kKills = 200;
  int in = -1;
  int out = -1;
  const pid_t helper = SpawnHelper({"kills"}, &in, &out);
  ASSERT_GT(helper, 0);
  FILE* answers = ::fdopen(out, "r");
  std::mt19937 random(std::random_device{}());
  int kills_inside_a_write = 0;
  for (int round = 0; round < kKills; ++round) {
    // Microseconds from the writer's first change to its kill, so all 200 rounds sleep at most 2.4
    // seconds together. The newline ends the line the helper reads.
    const std::string delay = std::to_string(std::uniform_int_distribution<int>(0, 12000)(random)) + "\n";
    ASSERT_EQ(::write(in, delay.data(), delay.size()), ssize_t(delay.size()));
    char answer[32] = {};
    // The helper answers only after it has reaped the writer, so from here until the next request
    // nobody is changing the file.
    ASSERT_TRUE(std::fgets(answer, sizeof(answer), answers));
    ASSERT_STREQ(answer, "killed\n") << "round " << round;

    Json::Value root;
    ASSERT_TRUE(ParseStrict(qel::test::ScratchDir::ReadText(file_), &root)) << "after kill " << round << ":\n" << qel::test::ScratchDir::ReadText(file_);
    const Json::Value& pair = root["application"]["window_size"];
    // The writer stores pairs (i, i + 1), so a mixture of two saves, such as 7 and 9, is caught
    // even though it parses.
    ASSERT_TRUE(pair.isArray() && pair.size() == 2 && pair[0].isInt() && pair[1].isInt() &&
                pair[1].asInt() == pair[0].asInt() + 1)
        << pair;
    kills_inside_a_write += HasTemporaryFile(folder_);
  }
  ::close(in);
  std::fclose(answers);
  // With its stdin closed the helper leaves its loop and returns 0; any other status means it
  // failed on its own.
  int status = -1;
  ASSERT_EQ(::waitpid(helper, &status, 0), helper);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // A new start also has to clear away whatever the last kill left.
  DravolithConfig next_start;
  EXPECT_FALSE(HasTemporaryFile(folder_));
  EXPECT_GT(kills_inside_a_write, 0);  // kills did land between a temporary file and its rename
  std::printf("%d of %d kills left a temporary file\n", kills_inside_a_write, kKills);
}

TEST_F(DravolithConfigTest, ThreadsAndProcessesKeepEachWritersLastValue) {
  constexpr int kCount = 30;
  DravolithConfig store;
  // Every writer has a key of its own, but they share sections: process-a with one thread,
  // process-b with two. A save that put back an outdated copy of a section would undo another
  // writer's value.
  const pid_t helpers[] = {
      SpawnHelper({"strings", "color_management", "ocio_custom_config_file", "process-a", std::to_string(kCount)}),
      SpawnHelper({"strings", "format_conversion_preset", "uuid", "process-b", std::to_string(kCount)}),
  };
  const std::pair<const char*, const char*> thread_keys[] = {
      {"color_management", "ocio_config"}, {"format_conversion_preset", "active"}, {"format_conversion_preset", "view"}};
  std::vector<std::thread> threads;
  for (const auto& [section, key] : thread_keys) {
    threads.emplace_back([&store, section = section, key = key] {
      for (int i = 0; i < kCount; ++i) store.SetString(section, key, std::string("thread-") + key + "-" + std::to_string(i));
    });
  }
  threads.emplace_back([&store] {
    for (int i = 0; i < kCount; ++i) store.SetIntPair("application", "window_size", {i, -i});
  });
  // The threads use the store by reference and must end before it does, and before the file is
  // judged.
  for (std::thread& thread : threads) thread.join();
  for (pid_t helper : helpers) {
    int status = -1;
    ASSERT_EQ(::waitpid(helper, &status, 0), helper);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  // The file is checked rather than the store, since it is where the changes of all three
  // processes have to meet.
  Json::Value root;
  ASSERT_TRUE(ParseStrict(qel::test::ScratchDir::ReadText(file_), &root));
  // Counting from 0, the last of 30 values ends in "-29", and the last pair is (29, -29).
  const std::string last = "-" + std::to_string(kCount - 1);
  EXPECT_EQ(root["color_management"]["ocio_custom_config_file"], "process-a" + last);
  EXPECT_EQ(root["format_conversion_preset"]["uuid"], "process-b" + last);
  for (const auto& [section, key] : thread_keys) EXPECT_EQ(root[section][key], std::string("thread-") + key + last);
  EXPECT_EQ(root["application"]["window_size"][0], kCount - 1);
  EXPECT_EQ(root["application"]["window_size"][1], 1 - kCount);
}

}  // namespace
}  // namespace dravolith
