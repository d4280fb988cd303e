// The settings store on its own: registration, the rules by which file members are taken or refused, what
// a save writes, which changes write at all, and how failures are told.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include <json/reader.h>
#include <json/writer.h>

#include "Settings/ConfigJson.h"
#include "Settings/DravolithConfig.h"
#include "support/LogRecorder.h"
#include "support/ScratchDir.h"

namespace dravolith {
namespace {

// Gives 0 when the file cannot be read by stat, so a comparison means something only once the file
// exists. Two files missing at both moments would compare as unchanged, which is why the caller
// saves once before taking its first number.
ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Compared as a whole with a parsed member, this checks length, order and kind at once: jsoncpp
// holds the integer 1 and the real 1.0 to be unequal.
Json::Value PairJson(int32_t first, int32_t second) {
  Json::Value pair(Json::arrayValue);
  pair.append(first);
  pair.append(second);
  return pair;
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. A parse failure is
// therefore recorded with the parser's message and the text, and the caller goes on with whatever
// root holds. The builder's default settings accept comments, which saved files can contain.
Json::Value Parse(const std::string& text) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << errors << text;
  return root;
}

// A store of the application's settings over a file in a scratch folder.
class ConfigJsonTest : public ::testing::Test {
 protected:
  // Nothing is loaded here, so a test starts from the registered defaults, such as 800 and 795 for
  // window_size, and decides itself what the file holds and when to call Load.
  void SetUp() override {
    path_ = dir_.Path("dravolith.json");
    store_.SetFolderPath(dir_.Root().string());
    store_.SetFilePath(path_);
    RegisterApplicationSettings(&store_);
  }

  // Declared before the store so that it is built first and destroyed last: the store holds a path
  // into this folder.
  qel::test::ScratchDir dir_;
  std::string path_;
  ConfigJson store_;
};

// Section and key are joined with an underscore into one entry key, and an entry with an empty
// section or key is refused. A later registration under a taken key is dropped along with its
// type, so window_size stays an integer pair.
TEST_F(ConfigJsonTest, RegistrationKeepsTheFirstOfEachEntryKey) {
  store_.AddBool("application", "window_size", true, true, "");
  store_.AddBool("", "key", true, true, "");
  store_.AddBool("section", "", true, true, "");
  store_.AddString("a_b", "c", "first", "first", "");
  store_.AddBool("a", "b_c", true, true, "");  // the same entry key, a_b_c

  EXPECT_TRUE(store_.IsIntPairSetting("application", "window_size"));
  EXPECT_FALSE(store_.IsBoolSetting("application", "window_size"));
  EXPECT_FALSE(store_.HasSetting("", "key"));
  EXPECT_FALSE(store_.HasSetting("section", ""));
  // Lookup goes through the joined key too: "a" with "b_c" finds the string registered as "a_b"
  // with "c".
  EXPECT_TRUE(store_.HasSetting("a", "b_c"));
  EXPECT_TRUE(store_.IsStringSetting("a", "b_c"));
  EXPECT_EQ(store_.GetString("a", "b_c"), "first");

  // Starts at values that are not the default, so the comparison proves that the call wrote the
  // pair.
  ConfigIntPair pair{-1, -1};
  EXPECT_TRUE(store_.TryGetIntPair("application", "window_size", &pair));
  EXPECT_EQ(pair, ConfigIntPair(800, 795));
  // A failed TryGet must leave its output alone, hence starting values that a reset to false or
  // empty would change. The capital A below shows that section names are case-sensitive.
  bool flag = true;
  std::string text = "untouched";
  EXPECT_FALSE(store_.TryGetBool("application", "window_size", &flag));
  EXPECT_FALSE(store_.TryGetString("Application", "window_size", &text));
  EXPECT_TRUE(flag);
  EXPECT_EQ(text, "untouched");
  // The plain getters have no way to report a wrong type, so they answer false or an empty string
  // for the integer port.
  EXPECT_FALSE(store_.GetBool("network", "port"));
  EXPECT_EQ(store_.GetString("network", "port"), "");
}

// Each file member is taken only when its JSON kind fits the setting's type.
TEST_F(ConfigJsonTest, LoadTakesMembersThatFitTheirSetting) {
  using Check = std::function<void(const ConfigJson&)>;
  // The returned check is kept in the table and run after this helper has returned, so it must
  // capture both numbers by value; references would dangle.
  auto pair_is = [](int32_t first, int32_t second) -> Check {
    return [=](const ConfigJson& store) {
      ConfigIntPair pair;
      ASSERT_TRUE(store.TryGetIntPair("application", "window_size", &pair));
      EXPECT_EQ(pair, ConfigIntPair(first, second));
    };
  };
  auto pair_in_file = [&](const char* pair) {
    return std::string("{\"application\": {\"window_size\": ") + pair + "}}";
  };
  // Reads the port from the document the store would write, where a refused member shows up as the
  // default 2001.
  auto port_written_as = [](int port) -> Check {
    return [=](const ConfigJson& store) { EXPECT_EQ(Parse(store.GetDocumentText())["network"]["port"], port); };
  };
  struct Case {
    std::string file;
    Check check;
  };
  // Pair elements are cut toward zero, so 768.9 gives 768 and -5.9 gives -5, and the range is
  // judged after the cut: 2147483647.5 still fits. One bad element refuses the whole pair, and
  // 4294967296 is refused, not wrapped to 0. A single integer is stricter: 2002.0 is taken, but
  // 2002.5 leaves 2001.
  const Case cases[] = {
      {pair_in_file("[1024, 768.9]"), pair_is(1024, 768)},
      {pair_in_file("[-5.9, true]"), pair_is(-5, 1)},
      {pair_in_file("[false, null]"), pair_is(0, 0)},
      {pair_in_file("[-2147483648, 2147483647.5]"), pair_is(INT32_MIN, INT32_MAX)},
      {pair_in_file("[1]"), pair_is(800, 795)},
      {pair_in_file("[1, 2, 3]"), pair_is(800, 795)},
      {pair_in_file("[\"a\", \"b\"]"), pair_is(800, 795)},
      {pair_in_file("[4294967296, 1]"), pair_is(800, 795)},
      {pair_in_file("[1, -2147483649]"), pair_is(800, 795)},
      {pair_in_file("[1e300, 1]"), pair_is(800, 795)},
      {pair_in_file("[[1], 2]"), pair_is(800, 795)},
      {pair_in_file("{\"0\": 1, \"1\": 2}"), pair_is(800, 795)},
      {"{\"application\": {\"tool_bar_revealed\": 1, \"files_view_active\": true}}",
       [](const ConfigJson& store) {
         EXPECT_TRUE(store.GetBool("application", "tool_bar_revealed"));
         EXPECT_TRUE(store.GetBool("application", "files_view_active"));
       }},
      {"{\"application\": {\"tools_view_active\": \"true\"}}",
       [](const ConfigJson& store) { EXPECT_FALSE(store.GetBool("application", "tools_view_active")); }},
      {"{\"network\": {\"port\": 2002.0}}", port_written_as(2002)},
      {"{\"network\": {\"port\": 2002.5}}", port_written_as(2001)},
      {"{\"network\": {\"port\": 2147483648}}", port_written_as(2001)},
      {"{\"network\": {\"port\": \"2002\"}}", port_written_as(2001)},
      // Sections that are no objects contribute nothing.
      {"{\"application\": 5, \"network\": [{\"port\": 2002}], \"rendering\": \"x\"}", port_written_as(2001)},
      {"// a comment\n{ /* here too */ \"format_conversion_preset\": {\"active\": \"fast\" // and here\n}}",
       [](const ConfigJson& store) { EXPECT_EQ(store.GetString("format_conversion_preset", "active"), "fast"); }},
      {"{\"format_conversion_preset\": {\"active\": \"a\\u0000b\", \"view\": \"\xff\xfe\"}}",
       [](const ConfigJson& store) {
         // The explicit length keeps the embedded null; built from the bare literal, the expected
         // string would end after "a".
         EXPECT_EQ(store.GetString("format_conversion_preset", "active"), std::string("a\0b", 3));
         EXPECT_EQ(store.GetString("format_conversion_preset", "view"), "\xff\xfe");
         // Invalid UTF-8 is written as replacement characters, so the file stays JSON.
         EXPECT_TRUE(Parse(store.GetDocumentText()).isObject());
       }},
  };
  // A fresh folder and store per case keep one file's values out of the next. Registration
  // precedes Load because members are matched against registered settings.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    qel::test::ScratchDir dir;
    ConfigJson store;
    store.SetFilePath(dir.WriteFile("dravolith.json", c.file));
    RegisterApplicationSettings(&store);
    store.Load();
    c.check(store);
  }
}

TEST_F(ConfigJsonTest, SaveWritesRegisteredSettingsAndPrefixedCommentsOnly) {
  dir_.WriteFile("dravolith.json", std::string_view("{\"application\": {\"no_such_key\": 1, \"window_size\": [1, 2]},"
                                                    " \"no_such_section\": {\"a\": true}}"));
  store_.AddBool("zz", "shown", true, true, "// comes first");
  store_.AddBool("zz", "hidden", true, true, "no slashes");
  store_.AddBool("zz", "short", true, true, "/");
  store_.Load();
  store_.Save();

  const std::string text = qel::test::ScratchDir::ReadText(path_);
  const Json::Value root = Parse(text);
  EXPECT_FALSE(root["application"].isMember("no_such_key"));
  EXPECT_FALSE(root.isMember("no_such_section"));
  EXPECT_EQ(root["application"]["window_size"], PairJson(1, 2));
  // Matches the writer's exact layout, so a change of indentation or of the spaces around the
  // colon fails here.
  EXPECT_NE(text.find("      // comes first\n      \"shown\" : true"), std::string::npos) << text;
  EXPECT_EQ(text.find("no slashes"), std::string::npos);
  EXPECT_EQ(text.find("/\n"), std::string::npos);
}

TEST_F(ConfigJsonTest, OnlyAStoredChangeWrites) {
  // Creates the file, giving the later comparisons a real inode and text to start from.
  store_.Save();
  const std::string before = qel::test::ScratchDir::ReadText(path_);
  const ino_t inode = Inode(path_);

  // False means that nothing was stored: for instance, port is a single integer and not a pair,
  // and an empty section names no setting.
  EXPECT_FALSE(store_.SetBool("color_management", "ocio_config", true));
  EXPECT_FALSE(store_.SetString("application", "restore_tool_view", "yes"));
  EXPECT_FALSE(store_.SetIntPair("network", "port", {1, 2}));
  EXPECT_FALSE(store_.SetBool("", "restore_tool_view", true));
  EXPECT_EQ(Inode(path_), inode);  // every write makes a new file, so none happened
  EXPECT_EQ(qel::test::ScratchDir::ReadText(path_), before);

  // Read-only holds back the file but not the value: the setter still returns true and the getter
  // sees the change.
  store_.SetReadOnly(true);
  EXPECT_TRUE(store_.SetBool("rendering", "load_rgb8_as_srgb", false));
  EXPECT_FALSE(store_.GetBool("rendering", "load_rgb8_as_srgb"));
  EXPECT_EQ(Inode(path_), inode);

  store_.SetReadOnly(false);
  EXPECT_TRUE(store_.SetIntPair("application", "window_size", {1024, 768}));
  EXPECT_NE(Inode(path_), inode);
  const Json::Value root = Parse(qel::test::ScratchDir::ReadText(path_));
  EXPECT_EQ(root["application"]["window_size"], PairJson(1024, 768));
  // The change made while read-only was not lost; the next write carried it along with
  // window_size.
  EXPECT_FALSE(root["rendering"]["load_rgb8_as_srgb"].asBool());
}

TEST_F(ConfigJsonTest, AFailedWriteIsToldOncePerKindAndTheValueHeld) {
  // The folder "gone" is never created, so both writes below fail in the same way and share one
  // log line. The setters still return true, because their result tells of the value in memory and
  // not of the file.
  store_.SetFilePath(dir_.Path("gone/dravolith.json"));
  qel::test::LogRecorder log;
  EXPECT_TRUE(store_.SetBool("rendering", "load_rgb8_as_srgb", false));
  EXPECT_TRUE(store_.SetBool("rendering", "load_rgb8_as_srgb", true));
  EXPECT_TRUE(store_.GetBool("rendering", "load_rgb8_as_srgb"));
  ASSERT_EQ(log.lines().size(), 1u);
  const std::string& line = log.lines()[0].text;
  EXPECT_NE(line.find("[ConfigJson::Save]"), std::string::npos) << line;
  EXPECT_NE(line.find(dir_.Path("gone/dravolith.json")), std::string::npos) << line;
  EXPECT_NE(line.find("No such file or directory"), std::string::npos) << line;
}

// A save puts only this store's changes over the file as it stands, so two instances keep each other's.
TEST_F(ConfigJsonTest, ASaveKeepsWhatAnotherStoreWrote) {
  ConfigJson other;
  other.SetFilePath(path_);
  RegisterApplicationSettings(&other);
  store_.Save();
  other.Load();

  // The two stores write in turn, each with stale memory of the other's setting. A save that wrote
  // all of its own values would put "standard" back over "from other" at the second step.
  ASSERT_TRUE(other.SetString("format_conversion_preset", "active", "from other"));
  ASSERT_TRUE(store_.SetBool("rendering", "load_rgb8_as_srgb", false));
  ASSERT_TRUE(other.SetBool("rendering", "load_images_scaled_to_canvas", true));

  const Json::Value root = Parse(qel::test::ScratchDir::ReadText(path_));
  EXPECT_EQ(root["format_conversion_preset"]["active"].asString(), "from other");
  EXPECT_FALSE(root["rendering"]["load_rgb8_as_srgb"].asBool());
  EXPECT_TRUE(root["rendering"]["load_images_scaled_to_canvas"].asBool());
  // Memory is not reloaded: each store reads its own values.
  EXPECT_EQ(store_.GetString("format_conversion_preset", "active"), "standard");
}

}  // namespace
}  // namespace dravolith
