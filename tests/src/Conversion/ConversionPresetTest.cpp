/*
 * Covers conversion presets from the JSON document up to the folder that stores them. The document
 * tests turn job options into a preset, compare it with a golden text, apply it back and feed it
 * damaged or mistyped input. The store tests create, list, save, load and delete presets in a
 * scratch folder, each preset being known by a key made of its name and id. Clock and id are
 * passed in as fixed values, so the same options give the same text on each run. A store lists
 * files by their contents but loads by a file name derived from the key, and several tests turn on
 * that difference.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>

#include "Conversion/ConversionFormats.h"
#include "Conversion/ConversionPreset.h"
#include "support/LogRecorder.h"
#include "support/ScratchDir.h"

namespace dravolith {
namespace {

namespace fs = std::filesystem;

// Its 36 characters count towards the file name length checked further down.
constexpr const char* kPresetId = "0a1b2c3d-4e5f-4061-8273-8495a6b7c8d9";
// The fields are year, month, day, hour, minute and second, as the golden text shows.
const ConversionPresetClock kPresetClock{2026, 3, 7, 9, 5, 41};

// Every option away from the window's defaults.
ConversionJobInput AllOptionsSet() {
  // Used as the far side of each round trip: an option that a preset forgot to write or read would
  // keep the other side's value and show.
  ConversionJobInput o;
  o.format_index = FindConversionFormatIndex("BC7_UNORM");
  o.filter_index = 3;  // FANT
  o.srgb = ConversionSrgbMode::kOutput;
  o.address = ConversionAddressMode::kMirror;
  o.separate_alpha = o.premultiplied_alpha = o.dx10_header = true;
  o.use_gpu = false;
  o.horizontal_flip = o.vertical_flip = o.preserve_existing = true;
  o.prefix = "pre_";
  o.suffix = "_suf";
  o.mipmaps = "8";
  o.output_folder = "/data/out";
  return o;
}

// The options a preset keeps, as one comparable tuple.
auto Kept(const ConversionJobInput& o) {
  // The item's name is left out, since a preset describes how to convert and not what. A new
  // option has to be added here too, or the round trips will not notice its loss.
  return std::make_tuple(o.format_index, o.filter_index, o.srgb, o.address, o.separate_alpha, o.premultiplied_alpha,
                         o.dx10_header, o.use_gpu, o.horizontal_flip, o.vertical_flip, o.preserve_existing, o.prefix,
                         o.suffix, o.mipmaps, o.output_folder);
}

// Compared byte for byte, including the sorted members, the three-blank indent and the final
// newline. One choice spreads over several members: kOutput sets srgb_output and clears the other
// three srgb_ members, and kMirror sets uv_mirror and clears uv_warp.
constexpr const char* kGoldenPreset = R"({
   "author" : "Dravolith conversion window",
   "day_created" : {
      "day" : 7,
      "month" : 3,
      "year" : 2026
   },
   "day_modified" : {
      "day" : 7,
      "month" : 3,
      "year" : 2026
   },
   "id" : "0a1b2c3d-4e5f-4061-8273-8495a6b7c8d9",
   "lock" : false,
   "name" : "bc7 mirror",
   "preset" : {
      "filename_prefix" : "pre_",
      "filename_suffix" : "_suf",
      "filter" : "FANT",
      "format" : "BC7_UNORM",
      "horizontal_flip" : true,
      "no_overwrite_existing_suffix" : true,
      "num_mipmaps" : 8,
      "output_folder_path" : "/data/out",
      "pre_multiplied_alpha" : true,
      "separate_alpha" : true,
      "srgb_input" : false,
      "srgb_input_output" : false,
      "srgb_none" : false,
      "srgb_output" : true,
      "use_dx110_header" : true,
      "use_gpu" : false,
      "uv_mirror" : true,
      "uv_warp" : false,
      "vertical_flip" : true
   },
   "signature" : "signature",
   "srgb" : true,
   "time_created" : {
      "hour" : 9,
      "minute" : 5,
      "second" : 41
   },
   "time_modified" : {
      "hour" : 9,
      "minute" : 5,
      "second" : 41
   },
   "version" : 1
}
)";

TEST(ConversionPresetDocument, MatchesTheGoldenTextForAFixedClockAndId) {
  EXPECT_EQ(ConversionPresetText(MakeConversionPreset("bc7 mirror", kPresetId, kPresetClock, AllOptionsSet())),
            kGoldenPreset);
}

TEST(ConversionPresetDocument, ApplyRestoresEveryOptionFromEitherSide) {
  // Both ways: the set options over the defaults, and the defaults over the set options.
  const ConversionJobInput set = AllOptionsSet();
  // The values must be ones a document can give back exactly. An empty mip text would not do, as
  // it is stored as the number 1.
  ConversionJobInput defaults;
  defaults.format_index = defaults.filter_index = 0;
  defaults.mipmaps = "0";
  // One direction alone would miss an option that is applied when true but ignored when false.
  for (const auto& [from, onto] : {std::pair{set, defaults}, std::pair{defaults, set}}) {
    ConversionJobInput applied = onto;
    ASSERT_TRUE(ApplyConversionPreset(MakeConversionPreset("p", kPresetId, kPresetClock, from), &applied));
    EXPECT_EQ(Kept(applied), Kept(from));
  }
  // Each sRGB and address choice survives alone (one radio of a group set per document).
  for (auto srgb : {ConversionSrgbMode::kNone, ConversionSrgbMode::kInput, ConversionSrgbMode::kOutput,
                    ConversionSrgbMode::kInputOutput})
    for (auto address : {ConversionAddressMode::kClamp, ConversionAddressMode::kMirror, ConversionAddressMode::kWrap}) {
      // The target starts with kOutput and kMirror, so a choice that leaves the old one in place
      // is caught. kNone has a member of its own, while kClamp is told by both uv_ members being
      // false.
      ConversionJobInput o = defaults, applied = set;
      o.srgb = srgb, o.address = address;
      ApplyConversionPreset(MakeConversionPreset("p", kPresetId, kPresetClock, o), &applied);
      EXPECT_EQ(applied.srgb, srgb);
      EXPECT_EQ(applied.address, address);
    }
}

// Leading zeros do not make the text octal: 010 is ten. Text without a number gives 0, while an
// empty text gives 1.
TEST(ConversionPresetDocument, MipCountIsDecimalAndEmptyIsOne) {
  const std::pair<const char*, int64_t> cases[] = {{"", 1}, {"0", 0}, {"08", 8}, {"010", 10}, {"12", 12}, {"x", 0}};
  for (const auto& [text, count] : cases) {
    EXPECT_EQ(ConversionPresetMipCount(text), count) << text;
    ConversionJobInput o;
    o.mipmaps = text;
    // Stored as a JSON number, not as the text from the input.
    EXPECT_EQ(MakeConversionPreset("p", kPresetId, kPresetClock, o)["preset"]["num_mipmaps"].asInt64(), count) << text;
  }
}

TEST(ConversionPresetDocument, MembersOfTheWrongKindAreSkippedNeverThrown) {
  const ConversionJobInput set = AllOptionsSet();
  struct Case {
    const char* text;
    bool applies;
    int format, filter;  // after applying onto AllOptionsSet
  };
  // Two outcomes are kept apart: a member of the wrong kind leaves the option as it was, while a
  // text that names no known format or filter, the empty one included, sets the index to -1. A
  // preset member that is not an object makes the whole apply return false.
  const Case cases[] = {
      {R"({"preset": "flat"})", false, set.format_index, set.filter_index},
      {R"({"preset": {"format": 7, "filter": ["LINEAR"], "use_gpu": "yes", "num_mipmaps": "3"}})", true,
       set.format_index, set.filter_index},
      {R"({"preset": {"format": "BC7_unorm", "filter": "NOPE"}})", true, -1, -1},
      {R"({"preset": {"format": "", "filter": ""}})", true, -1, -1},
      {R"(/* a comment */ {"preset": {"format": "BC1_UNORM", "filter": "LINEAR"}})", true,
       FindConversionFormatIndex("BC1_UNORM"), 1},
  };
  for (const Case& c : cases) {
    Json::Value document;
    // Parsing asks just for a JSON object, so a document whose preset is a text still gets through
    // here and is turned down by the apply step.
    ASSERT_TRUE(ParseConversionPreset(c.text, &document)) << c.text;
    ConversionJobInput applied = set;
    EXPECT_EQ(ApplyConversionPreset(document, &applied), c.applies) << c.text;
    EXPECT_EQ(applied.format_index, c.format) << c.text;
    EXPECT_EQ(applied.filter_index, c.filter) << c.text;
    EXPECT_EQ(applied.use_gpu, set.use_gpu) << c.text;
    EXPECT_EQ(applied.mipmaps, set.mipmaps) << c.text;
  }
  Json::Value document;
  // In turn: nothing, a cut object, valid JSON that is not an object, twice, text after the
  // object, and brackets nested too deeply. The last one must be refused by a return value,
  // although a parser may throw on such depth.
  for (const char* bad : {"", "{", "[1, 2]", "\"text\"", "{\"a\": 1} x", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
                                                                       "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})
    EXPECT_FALSE(ParseConversionPreset(bad, &document)) << bad;
  // A refused text leaves nothing behind for the next one.
  EXPECT_TRUE(ParseConversionPreset(R"({"name": "n", "id": "i"})", &document));
  EXPECT_EQ(ConversionPresetKey(document), "n-i");
}

// Each test gets a scratch folder of its own. The Preset folder inside it is not made here but by
// the store's constructor.
class ConversionPresetStoreTest : public ::testing::Test {
 protected:
  std::string Document(const std::string& name, const std::string& id) const {
    return ConversionPresetText(MakeConversionPreset(name, id, kPresetClock, AllOptionsSet()));
  }
  // Spelled out here, apart from the code under test, so a change in how keys are built is
  // noticed.
  std::string Key(const std::string& name, const std::string& id) const { return name + "-" + id; }
  qel::test::ScratchDir scratch_;
  // Has to follow scratch_, because members are initialised in the order of their declaration and
  // this one uses it.
  std::string folder_ = scratch_.Path("Preset");
};

TEST_F(ConversionPresetStoreTest, ListsByContentsWhateverTheFileName) {
  const std::string a = "11111111-1111-4111-8111-111111111111", b = "22222222-2222-4222-8222-222222222222";
  ConversionPresetStore store(folder_);
  ASSERT_TRUE(fs::is_directory(folder_));
  struct File {
    const char* name;
    std::string text;
  };
  // A document padded to the largest file a preset may be, and one byte over it.
  const auto padded = [&](const std::string& name, size_t size) {
    std::string text = Document(name, a);
    text.resize(size, ' ');
    return text;
  };
  // Of these files four distinct keys survive: same with either id, copied, and largest. The rest
  // are duplicates, hidden, oversized or not usable as a preset.
  const File files[] = {
      {"one", Document("same", a)},                        // no extension
      {"largest.vrlcompositor", padded("largest", 1 << 20)},
      {"too-large.vrlcompositor", padded("too large", (1 << 20) + 1)},
      {"two.json", Document("same", a)},                   // same name and id: one item
      {"three.vrlcompositor", Document("same", b)},        // same name, another id: a second item
      {"copy.txt", Document("copied", a)},                 // under another name: lists, applies through its key only
      {"corrupt.vrlcompositor", "{\"name\": \"x\", "},     // not JSON
      {"kinds.vrlcompositor", R"({"name": 1, "id": "z"})"},  // name not a text
      {"array.vrlcompositor", "[]"},
      {"empty.vrlcompositor", ""},
      {".hidden.vrlcompositor", Document("hidden", a)},
  };
  for (const File& f : files) scratch_.WriteFile("Preset/" + std::string(f.name), f.text);
  // A folder under a proper preset file name, which must be passed over and not opened as a file.
  fs::create_directories(folder_ + "/" + Key("folder", a) + ".vrlcompositor");

  const std::vector<ConversionPresetEntry> listed = store.Reload();
  std::set<std::string> keys;
  for (const auto& entry : listed) keys.insert(entry.key);
  // The set would swallow a key listed twice, so the length of the list is checked as well.
  EXPECT_EQ(listed.size(), 4u);
  EXPECT_EQ(keys, (std::set<std::string>{Key("same", a), Key("same", b), Key("copied", a), Key("largest", a)}));
  EXPECT_EQ(store.GetCount(), 4u);
  // Only a file named after the key is read back.
  Json::Value document;
  // Both documents are listed, but they sit in files with other names, and Load goes straight to
  // the path made from the key.
  EXPECT_FALSE(store.Load(Key("copied", a), &document));
  EXPECT_FALSE(store.Load(Key("same", a), &document));
  // This key is already listed from three.vrlcompositor, so the new file makes it loadable without
  // adding an entry: the reload below still gives 4.
  scratch_.WriteFile("Preset/" + Key("same", b) + ".vrlcompositor", Document("same", b));
  ASSERT_TRUE(store.Load(Key("same", b), &document));
  EXPECT_EQ(ConversionPresetKey(document), Key("same", b));
  // Listing again starts from an empty registry.
  EXPECT_EQ(store.Reload().size(), 4u);
}

TEST_F(ConversionPresetStoreTest, FiveHundredPresetsAllList) {
  ConversionPresetStore store(folder_);
  for (int i = 0; i < 500; ++i) {
    char id[40];
    // The number fills the first group of the id, for example 00000042, and 36 characters with the
    // closing zero fit the 40 bytes.
    std::snprintf(id, sizeof id, "%08d-0000-4000-8000-000000000000", i);
    ASSERT_FALSE(store.Create("p" + std::to_string(i), AllOptionsSet(), id, kPresetClock, nullptr).empty());
  }
  // A second store has to find the presets on disk, since it shares no memory with the first.
  ConversionPresetStore reread(folder_);
  EXPECT_EQ(reread.Reload().size(), 500u);
}

// File names are commonly limited to 255 bytes. The key adds a dash and a 36-character id, and the
// extension takes 14 more: 204 + 1 + 36 + 14 is 255 and fits, 205 gives 256 and is refused.
TEST_F(ConversionPresetStoreTest, NamesThatCannotMakeAFileOfTheirOwnAreRefused) {
  ConversionPresetStore store(folder_);
  // Path separators, a colon and the Windows device name con are refused on each platform, so a
  // preset folder can be moved between systems.
  for (const std::string& name : {std::string("../x"), std::string("a/b"), std::string("a\\b"), std::string("con"),
                                  std::string(".hidden"), std::string(300, 'n'), std::string(205, 'n'), std::string("a:b"),
                                  std::string()}) {
    std::string error;
    EXPECT_TRUE(store.Create(name, AllOptionsSet(), kPresetId, kPresetClock, &error).empty()) << name;
    EXPECT_EQ(error, kInvalidPresetName) << name;
  }
  EXPECT_EQ(store.GetCount(), 0u);
  EXPECT_TRUE(fs::is_empty(folder_));
  // The name ../x would have landed one level up, so the scratch root must still hold nothing but
  // the Preset folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_.Root()), fs::directory_iterator()), 1);
  // The longest name that fits, and names with blanks and dots inside, make their files.
  for (const std::string& name : {std::string(204, 'n'), std::string("bc7 for ui.v2"), std::string("control")}) {
    std::string error;
    const std::string key = store.Create(name, AllOptionsSet(), kPresetId, kPresetClock, &error);
    EXPECT_EQ(key, Key(name, kPresetId));
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(fs::is_regular_file(store.GetPath(key))) << name;
  }
}

TEST_F(ConversionPresetStoreTest, SaveRewritesInPlaceAndDeleteRemovesFileAndEntry) {
  ConversionPresetStore store(folder_);
  ConversionJobInput first;
  first.format_index = 0, first.filter_index = 0;
  const std::string key = store.Create("kept", first, kPresetId, kPresetClock, nullptr);
  ASSERT_FALSE(key.empty());
  const ConversionPresetClock later{2027, 1, 2, 3, 4, 5};
  // Saving takes a key and not a name: id, name and creation time stay with the preset, while
  // options and modification time are replaced.
  ASSERT_TRUE(store.Save(key, AllOptionsSet(), later));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
  Json::Value document;
  ASSERT_TRUE(store.Load(key, &document));
  // The text kept in memory and the file must not drift apart after a save.
  EXPECT_EQ(ConversionPresetText(document), store.GetText(key));
  EXPECT_EQ(document["id"].asString(), kPresetId);
  EXPECT_EQ(document["name"].asString(), "kept");
  EXPECT_EQ(document["day_created"]["year"].asInt(), 2026);
  EXPECT_EQ(document["time_created"]["second"].asInt(), 41);
  EXPECT_EQ(document["day_modified"]["year"].asInt(), 2027);
  EXPECT_EQ(document["time_modified"]["second"].asInt(), 5);
  ConversionJobInput applied = first;
  ApplyConversionPreset(document, &applied);
  EXPECT_EQ(Kept(applied), Kept(AllOptionsSet()));

  // Save does not create: a key that is not registered is refused.
  EXPECT_FALSE(store.Save("missing-key", first, later));
  // A neighbour in the same folder shows that deleting takes away one preset and not more.
  const std::string other = store.Create("other", first, "33333333-3333-4333-8333-333333333333", kPresetClock, nullptr);
  ASSERT_TRUE(store.Delete(key));
  EXPECT_FALSE(store.Has(key));
  EXPECT_TRUE(store.Has(other));
  EXPECT_FALSE(fs::exists(store.GetPath(key)));
  EXPECT_TRUE(fs::exists(store.GetPath(other)));
  // The entry is gone, so a second delete reports false.
  EXPECT_FALSE(store.Delete(key));
}

TEST_F(ConversionPresetStoreTest, AnUncreatableFolderLogsAndLeavesTheListEmpty) {
  // A regular file where a parent folder should be: no folder can be made, whoever runs the test.
  scratch_.WriteFile("file", "x");
  // Has to exist before the store, whose constructor is what logs the failure.
  qel::test::LogRecorder log;
  ConversionPresetStore store(scratch_.Path("file/Preset"));
  EXPECT_EQ(log.Count("[TexureConversionApp::TexureConversionApp] Cannot create prset folder"), 1);
  EXPECT_TRUE(store.Reload().empty());
  const std::string key = store.Create("p", AllOptionsSet(), kPresetId, kPresetClock, nullptr);
  // The preset stays registered in memory although its file could not be written. Load reads from
  // disk and therefore fails, so Has alone does not prove that a preset was stored.
  EXPECT_TRUE(store.Has(key));
  Json::Value document;
  EXPECT_FALSE(store.Load(key, &document));
}

}  // namespace
}  // namespace dravolith
