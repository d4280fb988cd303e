// The composition file: what the writer puts in the folder, what the reader builds from it, and the guards
// that keep a crafted document or a typed name from touching anything outside the composition folder.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "CompositionFixture.h"
#include "support/CodecSamples.h"

namespace dravolith {
namespace {

using test::AddNamedPass;
using test::CompositionDocument;
using test::CompositionScratch;
using test::PassRecord;

namespace fs = std::filesystem;

// What the writer makes of passes A and B, B's input 0 being A.
const char* const kTwoPassDocument = R"({
   "array" : [
      {
         "filename" : "A\\Layer 1.dvw",
         "id" : "id-a",
         "inputs" : [
            {
               "type" : "texture"
            },
            {
               "type" : "texture"
            },
            {
               "type" : "texture"
            },
            {
               "type" : "texture"
            }
         ],
         "name" : "A"
      },
      {
         "filename" : "B\\Layer 2.dvw",
         "id" : "id-b",
         "inputs" : [
            {
               "id" : "id-a",
               "name" : "A",
               "type" : "pass"
            },
            {
               "type" : "texture"
            },
            {
               "type" : "texture"
            },
            {
               "type" : "texture"
            }
         ],
         "name" : "B"
      }
   ],
   "header" : {
      "author" : "me",
      "buffer_height" : 0,
      "buffer_width" : 0,
      "description" : "two",
      "name" : "comp",
      "version" : "0.0.1"
   },
   "object" : {
      "tag" : "dravolith-shader-composition",
      "version" : "0.0.1"
   }
}
)";

// One row of the table below: a label for the failure trace and a body holding its own assertions.
// The loop hands each body a fresh scratch folder, so no row sees another's files.
struct EdgeCase {
  const char* what;
  // Returns void because a failing ASSERT_ macro leaves through a bare return. That ends only the
  // closure: the loop still checks the sentinels and goes on to the next row.
  std::function<void(CompositionScratch&)> run;
};

TEST(CompositionFile, EdgeCasesOfWritingAndReading) {
  const EdgeCase cases[] = {
      {"two new passes are written into their folders with the exact document",
       [](CompositionScratch& f) {
         auto item = f.NewItem();
         item->composition_description_ = "two";
         item->composition_author_ = "me";
         auto a = AddNamedPass(*item, "A");
         auto b = AddNamedPass(*item, "B");
         // The ids appear in the expected text, so they are fixed by hand before the save;
         // otherwise the comparison could not be byte for byte.
         a->id_ = "id-a";
         b->id_ = "id-b";
         b->input_passes_[0] = a;
         ASSERT_TRUE(item->SaveComposition());
         EXPECT_EQ(f.Read("comp.vrlcompositor"), kTwoPassDocument);
         // The document spells this path with a backslash, "A\Layer 1.dvw", yet the file lies in a
         // real subfolder A. The backslash is the document's separator and not part of a file
         // name.
         EXPECT_EQ(f.Read("A/Layer 1.dvw"), a->source_);
         EXPECT_EQ(f.Read("B/Layer 2.dvw"), b->source_);
         EXPECT_FALSE(item->unsaved_);
       }},
      {"reading links B's slot 0 to A whatever the order of the records",
       [](CompositionScratch& f) {
         f.Write("A/a.dvw", test::NamedPassSource("A"));
         f.Write("B/b.dvw", test::NamedPassSource("B"));
         // B's record comes first and names an id that only the second record supplies, so the
         // link cannot be settled while B's own record is being read.
         const std::string b_reads_a = R"([{"type": "pass", "id": "id-a", "name": "A"}, {"type": "keymap"}])";
         // Four backslashes in the C++ literal are two in the JSON text and one in the parsed
         // value: B\b.dvw.
         f.Write("comp.vrlcompositor", CompositionDocument(PassRecord("id-b", "B", "B\\\\b.dvw", b_reads_a) + ", " +
                                                           PassRecord("id-a", "A", "A\\\\a.dvw")));
         auto item = f.Open();
         ASSERT_EQ(item->GetShaderPassCount(), 2);
         auto b = item->GetShaderPass(0);
         auto a = item->GetShaderPass(1);
         EXPECT_EQ(b->name_ + a->name_, "BA");
         EXPECT_EQ(b->input_passes_[0], a);
         EXPECT_TRUE(b->keymap_inputs_[1]);
         EXPECT_EQ(b->id_, "id-b");
         // After loading, the current pass is the last one in the document, here A at index 1. The
         // rename test for a shared folder relies on the same rule.
         EXPECT_EQ(item->GetCurrentShaderPass(), a);
       }},
      {"another tag loads nothing; no \"object\" loads",
       [](CompositionScratch& f) {
         f.Write("A/a.dvw", test::NamedPassSource("A"));
         const std::string records = PassRecord("1", "A", "A/a.dvw");
         f.Write("comp.vrlcompositor", R"({"object": {"tag": "other"}, "array": [)" + records + "]}");
         // A wrong tag makes the load itself fail, while a document without "object" is accepted
         // below. Only a tag that is present and different is refused.
         EXPECT_FALSE(f.NewItem()->LoadComposition(f.path));
         EXPECT_EQ(f.Open()->GetShaderPassCount(), 0);
         f.Write("comp.vrlcompositor", R"({"array": [)" + records + "]}");
         EXPECT_EQ(f.Open()->GetShaderPassCount(), 1);
       }},
      {"\"A/x.dvw\" reads F/A/x.dvw and names the file x.dvw",
       [](CompositionScratch& f) {
         // Three names compete here: "ignored" in the source, "B" in the record and the folder A.
         // The record decides the pass name, and file_path_ keeps only the last part of the
         // filename.
         f.Write("A/x.dvw", test::NamedPassSource("ignored"));
         f.Write("comp.vrlcompositor", CompositionDocument(PassRecord("1", "B", "A/x.dvw")));
         auto item = f.Open();
         ASSERT_EQ(item->GetShaderPassCount(), 1);
         EXPECT_EQ(item->GetShaderPass(0)->file_path_, "x.dvw");
         EXPECT_EQ(item->GetShaderPass(0)->name_, "B");
       }},
      {"a pass in the middle that does not parse is left out; later links come from their own records",
       [](CompositionScratch& f) {
         f.Write("A/a.dvw", test::NamedPassSource("A"));
         // The declaration has a type but no variable name, which is what keeps this pass from
         // parsing.
         f.Write("M/m.dvw", "imgprocstart\nfloat ;\nimgprocend\n");
         f.Write("C/c.dvw", test::NamedPassSource("C"));
         const std::string c_reads_a = R"([{"type": "pass", "id": "a"}, {"type": "pass", "id": "m"}])";
         f.Write("comp.vrlcompositor",
                 CompositionDocument(PassRecord("a", "A", "A/a.dvw") + "," + PassRecord("m", "M", "M/m.dvw") + "," +
                                     PassRecord("c", "C", "C/c.dvw", c_reads_a)));
         auto item = f.Open();
         ASSERT_EQ(item->GetShaderPassCount(), 2);
         // C was record 2 but is pass 1 once M is dropped. Its link to "a" must still reach pass
         // 0, and its link to the dropped "m" stays null instead of sliding to a neighbour.
         EXPECT_EQ(item->GetShaderPass(1)->input_passes_[0], item->GetShaderPass(0));
         EXPECT_EQ(item->GetShaderPass(1)->input_passes_[1], nullptr);
       }},
      {"renaming A to C writes C's source with the new name statement and removes A",
       [](CompositionScratch& f) {
         auto item = f.NewItem();
         AddNamedPass(*item, "A");
         ASSERT_TRUE(f.Exists("A/Layer 1.dvw"));
         // The first argument is the description and the second the name; the call acts on the
         // current pass, which is the one just added. The folder changes from A to C while the
         // file keeps the name Layer 1.dvw.
         ASSERT_TRUE(item->SetShaderPassInfo("described", "C"));
         EXPECT_FALSE(f.Exists("A"));
         const std::string source = f.Read("C/Layer 1.dvw");
         EXPECT_NE(source.find("name : \"C\";"), std::string::npos) << source;
         EXPECT_NE(source.find("\"described\""), std::string::npos) << source;
         // The quotes are part of the search, so only a leftover name statement matches and not a
         // capital A elsewhere in the source.
         EXPECT_EQ(source.find("\"A\""), std::string::npos) << source;
         // Reopening from disk shows that the document was rewritten along with the pass file; a
         // stale record would still point at the removed folder A.
         auto reopened = f.Open();
         ASSERT_EQ(reopened->GetShaderPassCount(), 1);
         EXPECT_EQ(reopened->GetShaderPass(0)->name_, "C");
       }},
      {"a texture from outside the folder is copied in and the document names the copy",
       [](CompositionScratch& f) {
         qel::test::PngOptions png;
         png.width = 2;
         png.height = 2;
         const std::string outside = f.scratch.WriteFile("elsewhere/tex.png", qel::test::EncodePng(png));
         auto item = f.NewItem();
         auto a = AddNamedPass(*item, "A");
         a->inputs_[2].file_name_ = outside;
         ASSERT_TRUE(item->SaveComposition());
         EXPECT_EQ(f.Read("A/tex.png").size(), fs::file_size(outside));
         // In a raw string both backslashes are literal. They are JSON's escape for one, so the
         // stored name is A\tex.png, relative to the composition folder.
         EXPECT_NE(f.Read("comp.vrlcompositor").find(R"("name" : "A\\tex.png")"), std::string::npos);
         // Saved again from the copy itself: the copy is not cut short.
         ASSERT_TRUE(item->SaveComposition());
         EXPECT_EQ(f.Read("A/tex.png").size(), fs::file_size(outside));
         auto reopened = f.Open();
         ASSERT_EQ(reopened->GetShaderPassCount(), 1);
         // On reading, the relative name becomes a full path with forward slashes, so the next
         // save starts from the copy inside the folder.
         EXPECT_EQ(reopened->GetShaderPass(0)->inputs_[2].file_name_, f.folder + "/A/tex.png");
         ASSERT_TRUE(reopened->GetShaderPass(0)->inputs_[2].texture_);
         EXPECT_EQ(reopened->GetShaderPass(0)->inputs_[2].texture_->GetWidth(), 2);
         // Source and destination of the copy are now the same file. Opening it for writing before
         // reading it would leave it empty, which the size check would show.
         ASSERT_TRUE(reopened->SaveComposition());
         EXPECT_EQ(f.Read("A/tex.png").size(), fs::file_size(outside));
       }},
      {"a buffer width of 0 keeps the canvas size; the height is taken",
       [](CompositionScratch& f) {
         f.Write("comp.vrlcompositor", CompositionDocument("", R"({"buffer_width": 0, "buffer_height": 48})"));
         auto item = f.Open();
         // The canvas size is set after the load, so the zero width has to be resolved when it is
         // asked for: 0 gives the canvas's 640, while the stored 48 wins over the canvas's 480.
         item->canvas_width_ = 640;
         item->canvas_height_ = 480;
         EXPECT_EQ(item->GetWidth(), 640);
         EXPECT_EQ(item->GetHeight(), 48);
       }},
      {"a reopened composition numbers new pass files from Layer 1 again",
       [](CompositionScratch& f) {
         auto item = f.NewItem();
         AddNamedPass(*item, "A");
         AddNamedPass(*item, "B");
         auto reopened = f.Open();
         ASSERT_EQ(reopened->GetShaderPassCount(), 2);
         // A and B took Layer 1 and Layer 2, but the count starts over in a reopened item, so C
         // gets Layer 1 as well. The files do not collide because each pass has its own folder.
         AddNamedPass(*reopened, "C");
         EXPECT_TRUE(f.Exists("C/Layer 1.dvw"));
         EXPECT_TRUE(f.Exists("B/Layer 2.dvw"));
       }},
  };
  for (const EdgeCase& edge : cases) {
    SCOPED_TRACE(edge.what);
    CompositionScratch folder;
    edge.run(folder);
    EXPECT_TRUE(folder.SentinelsKept());
  }
}

// One row: how to build the input, and what the load must report. A document refused as a whole
// gives loads false. A refused record gives loads true with that pass left out, so the two must
// not be mixed up when adding rows.
struct HostileCase {
  const char* what;
  // Makes the document (and whatever it names) in the folder.
  std::function<void(CompositionScratch&)> make;
  bool loads;
  // Rows with at least one pass are also saved and renamed after the load, so this count decides
  // how much of the item a row exercises.
  int passes;
  // Counts the log lines that name LoadComposition. Oddities that are tolerated, such as surplus
  // inputs or unmatched ids, expect 0; the row with two refused texture names expects 2, one for
  // each.
  int log_lines;
};

TEST(CompositionFile, HostileDocumentsAndNamesTouchNothingOutsideTheFolder) {
  const auto document = [](std::string text) {
    // The text is captured by value because the closure runs long after this call has returned. A
    // valid A/a.dvw is always written beside the document, so a refusal cannot be due to a missing
    // pass file.
    return [text](CompositionScratch& f) {
      f.Write("A/a.dvw", test::NamedPassSource("A"));
      f.Write("comp.vrlcompositor", text);
    };
  };
  const auto pass = [&](const std::string& name, const std::string& filename, const std::string& inputs = "[]") {
    return document(CompositionDocument(PassRecord("1", name, filename, inputs)));
  };
  // Longer than the 255 bytes that common Linux file systems allow for one name, so a folder of
  // this name could not be created.
  const std::string long_name(300, 'n');
  const HostileCase cases[] = {
      {"another tag", document(R"({"object": {"tag": "dravolith-shader-compositio"}})"), false, 0, 1},
      {"\"object\" given as a text", document(R"({"object": "dravolith-shader-composition"})"), false, 0, 1},
      {"\"header\" given as an array", document(R"({"header": [1, 2]})"), false, 0, 1},
      {"\"array\" that is not an array", document(R"({"array": {"0": {}}})"), false, 0, 1},
      {"a root that is an array", document("[1, 2]"), false, 0, 1},
      {"not JSON", document("{\"array\": ["), false, 0, 1},
      {"a record that is not an object", document(CompositionDocument("\"A\"")), true, 0, 1},
      {"pass name \"..\"", pass("..", "A/a.dvw"), true, 0, 1},
      {"pass name \".\"", pass(".", "A/a.dvw"), true, 0, 1},
      {"pass name \"a/b\"", pass("a/b", "A/a.dvw"), true, 0, 1},
      {"pass name \"/etc\"", pass("/etc", "A/a.dvw"), true, 0, 1},
      {"an empty pass name", pass("", "A/a.dvw"), true, 0, 1},
      {"a pass name of 300 characters", pass(long_name, "A/a.dvw"), true, 0, 1},
      {"duplicate names share the folder",
       document(CompositionDocument(PassRecord("1", "A", "A/a.dvw") + "," + PassRecord("2", "A", "A/a.dvw"))), true, 2,
       0},
      {"filename \"../x.dvw\"",
       [&](CompositionScratch& f) {
         // A well-formed pass really lies at the target. A reader that followed the path would
         // load it and report one pass, so the expected 0 shows that the path was refused and not
         // that the file was missing.
         f.scratch.WriteFile("top/x.dvw", std::string_view(test::NamedPassSource("x")));
         pass("A", "../x.dvw")(f);
       },
       true, 0, 1},
      {"an absolute filename",
       [&](CompositionScratch& f) {
         const std::string outside = f.scratch.WriteFile("top/x.dvw", std::string_view(test::NamedPassSource("x")));
         pass("A", outside)(f);
       },
       true, 0, 1},
      {"a drive letter", pass("A", "C:\\\\A\\\\a.dvw"), true, 0, 1},
      {"\"inputs\" given as a text", pass("A", "A/a.dvw", "\"pass\""), true, 0, 1},
      {"seven input records", pass("A", "A/a.dvw", R"([{}, {}, {}, {}, {"type": "keymap"}, {}, {}])"), true, 1, 0},
      {"input ids that match nothing", pass("A", "A/a.dvw", R"([{"type": "pass", "id": "none"}])"), true, 1, 0},
      {"a pass feeding itself", pass("A", "A/a.dvw", R"([{"type": "pass", "id": "1"}])"), true, 1, 0},
      {"a texture name leading outside",
       pass("A", "A/a.dvw", R"([{"type": "texture", "name": "..\\beside.txt"}, {"type": "texture", "name": "/etc/passwd"}])"),
       true, 1, 2},
      {"a pass folder that is a link to /",
       [&](CompositionScratch& f) {
         // The filename S/etc/hostname looks relative and has no "..", yet it resolves to
         // /etc/hostname. Checking the text alone is not enough; the links have to be resolved.
         fs::create_directory_symlink("/", f.folder + "/S");
         pass("S", "S/etc/hostname")(f);
       },
       true, 0, 1},
      {"a pass folder that is a link to a folder outside holding a pass source",
       [&](CompositionScratch& f) {
         // The row above could end with no pass merely because a host name does not parse. Here
         // the target is a valid pass source, so only the check on the link can leave it out.
         f.scratch.WriteFile("linked/x.dvw", std::string_view(test::NamedPassSource("x")));
         fs::create_directory_symlink(f.scratch.Path("linked"), f.folder + "/S");
         pass("S", "S/x.dvw")(f);
       },
       true, 0, 1},
      {"a document of 50 MB",
       [](CompositionScratch& f) {
         f.Write("comp.vrlcompositor", CompositionDocument(""));
         // Growing the file pads it with zero bytes up to 52,428,800, so the row needs no such
         // text in memory. The document at its start is well formed.
         fs::resize_file(f.path, 50u << 20);
       },
       false, 0, 1},
  };
  for (const HostileCase& hostile : cases) {
    SCOPED_TRACE(hostile.what);
    CompositionScratch f;
    hostile.make(f);
    // Taken after make, since some rows place files outside the folder themselves; the comparison
    // at the end must see only what the load, save and rename did.
    const std::vector<std::string> outside = f.Outside();
    qel::test::LogRecorder log;
    auto item = f.NewItem();
    EXPECT_EQ(item->LoadComposition(f.path), hostile.loads);
    EXPECT_EQ(item->GetShaderPassCount(), hostile.passes);
    EXPECT_EQ(test::CountLogLines(log, "ProceduralImageItem::LoadComposition"), hostile.log_lines);
    // The rename needs a current pass, so rows that loaded none stop here. The results of both
    // calls are not checked; what counts is the state outside the folder afterwards.
    if (hostile.passes > 0) {
      // Saved and renamed: the pass moves, and nothing leaves the folder.
      item->SaveComposition();
      item->SetShaderPassInfo("", "Renamed");
    }
    // The label is turned into a string so that the contents are compared and not the pointers.
    // The link to itself must survive the save and the rename.
    if (std::string(hostile.what) == "a pass feeding itself") {
      EXPECT_EQ(item->GetShaderPass(0)->input_passes_[0], item->GetShaderPass(0));
    }
    EXPECT_EQ(f.Outside(), outside);
    EXPECT_TRUE(f.SentinelsKept());
  }
}

// Names that reach the writer and the rename from elsewhere than a document: a name statement of a pasted
// pass, a typed name, a pass folder that is a link.
TEST(CompositionFile, TheWriterAndTheRenameRefuseWhatWouldLeaveTheFolder) {
  {
    SCOPED_TRACE("a pass named \"..\" by its block, renamed: the parent folder stays");
    CompositionScratch f;
    test::MessageController controller;
    auto item = f.NewItem(&controller);
    const std::vector<std::string> outside = f.Outside();
    qel::test::LogRecorder log;
    AddNamedPass(*item, "..");
    // The name from the block is kept in memory as it stands; it is the writer that refuses it,
    // with one log line and one message to the user.
    EXPECT_EQ(item->GetCurrentShaderPass()->name_, "..");
    EXPECT_EQ(test::CountLogLines(log, "ProceduralImageItem::WriteComposition"), 1);
    EXPECT_EQ(controller.messages.size(), 1u);
    // Cleared so that the next count covers the rename alone.
    log.Clear();
    // A rename normally removes the folder of the old name. For ".." that would be the parent of
    // the composition folder, so the removal is refused and logged while the rename itself
    // succeeds.
    EXPECT_TRUE(item->SetShaderPassInfo("", "C"));
    EXPECT_EQ(test::CountLogLines(log, "ProceduralImageItem::SetShaderPassInfo"), 1);
    EXPECT_TRUE(f.Exists("C/Layer 1.dvw"));
    EXPECT_EQ(f.Outside(), outside);
    EXPECT_TRUE(f.SentinelsKept());
  }
  {
    SCOPED_TRACE("typed names are refused and change nothing");
    CompositionScratch f;
    test::MessageController controller;
    auto item = f.NewItem(&controller);
    AddNamedPass(*item, "A");
    // Covers the dot names, both kinds of separator, an absolute path, the empty name, a leading
    // dot, and "con", which Windows reserves for a device.
    for (const char* name : {"..", ".", "a/b", "/etc", "", "x\\y", ".hidden", "con"}) {
      SCOPED_TRACE(name);
      // Emptied for each name, so the count of 1 below means one message per refusal and not a
      // running total.
      controller.messages.clear();
      EXPECT_FALSE(item->SetShaderPassInfo("", name));
      EXPECT_EQ(item->GetCurrentShaderPass()->name_, "A");
      EXPECT_EQ(controller.messages.size(), 1u);
    }
    EXPECT_TRUE(f.Exists("A/Layer 1.dvw"));
    EXPECT_TRUE(f.SentinelsKept());
  }
  {
    SCOPED_TRACE("a pass folder that is a link is neither written through nor deleted");
    CompositionScratch f;
    const std::string target = f.scratch.Path("linked");
    f.scratch.WriteFile("linked/keep.txt", std::string_view("keep"));
    fs::create_directory_symlink(target, f.folder + "/S");
    auto item = f.NewItem();
    AddNamedPass(*item, "S");
    EXPECT_FALSE(fs::exists(target + "/Layer 1.dvw"));
    // The rename counts as done even though the old folder stays: the pass moves to C, and the
    // link and its target are both left alone.
    EXPECT_TRUE(item->SetShaderPassInfo("", "C"));
    EXPECT_TRUE(fs::is_symlink(f.folder + "/S"));
    EXPECT_TRUE(fs::exists(target + "/keep.txt"));
    EXPECT_TRUE(f.Exists("C/Layer 1.dvw"));
  }
  {
    SCOPED_TRACE("a pass file that is a link out of the folder, dangling or not, is not written through");
    // Both kinds matter: writing through a link to an existing file would overwrite it, and
    // writing through a dangling one would create its target. The sentinels catch the first, the
    // comparison of Outside() the second.
    for (const std::string& outside : {std::string("beside.txt"), std::string("dangling.txt")}) {
      CompositionScratch f;
      fs::create_directories(f.folder + "/A");
      // The first new pass of a fresh item is written to Layer 1.dvw, so the link lies exactly
      // where the writer wants to go.
      fs::create_symlink(f.top + "/" + outside, f.folder + "/A/Layer 1.dvw");
      const std::vector<std::string> before = f.Outside();
      test::MessageController controller;
      auto item = f.NewItem(&controller);
      AddNamedPass(*item, "A");
      EXPECT_TRUE(f.SentinelsKept());
      EXPECT_EQ(f.Outside(), before) << outside;
      EXPECT_TRUE(fs::is_symlink(f.folder + "/A/Layer 1.dvw"));
      EXPECT_EQ(controller.messages.size(), 1u);
    }
  }
  {
    SCOPED_TRACE("a header name with separators is refused when it would name the file");
    CompositionScratch f;
    test::MessageController controller;
    auto item = f.NewItem(&controller);
    // Without a path the file is named from the header, so "../escaped" would land in the parent
    // folder as escaped.vrlcompositor.
    item->composition_path_.clear();
    item->composition_name_ = "../escaped";
    EXPECT_FALSE(item->SaveComposition());
    EXPECT_EQ(controller.messages.size(), 1u);
    EXPECT_TRUE(fs::is_empty(f.folder));
    EXPECT_FALSE(fs::exists(f.top + "/escaped.vrlcompositor"));
  }
}

TEST(CompositionFile, RenamingOneOfTwoPassesSharingAFolderKeepsTheOthersSource) {
  CompositionScratch f;
  f.Write("A/one.dvw", test::NamedPassSource("A"));
  f.Write("A/two.dvw", test::NamedPassSource("A"));
  f.Write("comp.vrlcompositor",
          CompositionDocument(PassRecord("1", "A", "A\\\\one.dvw") + "," + PassRecord("2", "A", "A\\\\two.dvw")));
  auto item = f.Open();
  ASSERT_EQ(item->GetShaderPassCount(), 2);
  // The current pass is the second one, loaded last, so two.dvw moves to C. Folder A must stay
  // because the first pass still keeps one.dvw there.
  ASSERT_TRUE(item->SetShaderPassInfo("", "C"));
  EXPECT_TRUE(f.Exists("A/one.dvw"));
  EXPECT_TRUE(f.Exists("C/two.dvw"));
  auto reopened = f.Open();
  ASSERT_EQ(reopened->GetShaderPassCount(), 2);
  EXPECT_EQ(reopened->GetShaderPass(0)->name_ + reopened->GetShaderPass(1)->name_, "AC");
}

TEST(CompositionFile, ADocumentWrittenOnWindowsLoads) {
  CompositionScratch f;
  std::string source = test::NamedPassSource("A");
  // Turns each line end into CR LF. The insertion pushes the newline from at to at + 1, so the
  // search resumes at at + 2; resuming any earlier would find the same newline forever.
  for (size_t at = source.find('\n'); at != std::string::npos; at = source.find('\n', at + 2)) source.insert(at, "\r");
  f.Write("A/a.dvw", source);
  std::string document = CompositionDocument(
      PassRecord("1", "A", "A\\\\a.dvw", R"([{"type": "pass", "id": "1"}])") + ",\r\n" +
      PassRecord("2", "B", "A\\\\a.dvw", R"([{"type": "pass", "id": "1", "name": "A"}])"));
  // Standard JSON has no comments, so this first line also requires the reader to tolerate them.
  f.Write("comp.vrlcompositor", "// written elsewhere\r\n" + document + "\r\n");
  auto item = f.Open();
  ASSERT_EQ(item->GetShaderPassCount(), 2);
  EXPECT_EQ(item->GetShaderPass(1)->input_passes_[0], item->GetShaderPass(0));
  EXPECT_EQ(item->GetShaderPass(0)->file_path_, "a.dvw");
}

TEST(CompositionFile, SavesGoToTheOpenedFileWhateverTheHeaderName) {
  CompositionScratch f;
  f.Write("A/a.dvw", test::NamedPassSource("A"));
  // The header name differs from the file name on purpose: a save that took its path from the
  // header would create other.vrlcompositor.
  f.Write("comp.vrlcompositor",
          CompositionDocument(PassRecord("1", "A", "A/a.dvw"), R"({"name": "other", "description": "old"})"));
  auto item = f.Open();
  ASSERT_TRUE(item->SetCompositionInfo("new", "me"));
  EXPECT_FALSE(f.Exists("other.vrlcompositor"));
  ASSERT_TRUE(item->RebuildComposition());
  EXPECT_EQ(item->composition_description_, "new");
  EXPECT_EQ(item->composition_name_, "other");
  EXPECT_EQ(item->GetShaderPassCount(), 1);
}

// Every compile saves the whole composition: files whose bytes did not change are not written again.
TEST(CompositionFile, ASaveRewritesOnlyTheFilesThatChanged) {
  CompositionScratch f;
  f.Write("A/a.dvw", test::NamedPassSource("A"));
  f.Write("B/b.dvw", test::NamedPassSource("B"));
  f.Write("comp.vrlcompositor", CompositionDocument(PassRecord("1", "A", "A/a.dvw") + "," + PassRecord("2", "B", "B/b.dvw")));
  auto item = f.Open();
  ASSERT_EQ(item->GetShaderPassCount(), 2);
  // This first save puts the files into the writer's own form, so the inodes taken next belong to
  // bytes that a second save would reproduce.
  ASSERT_TRUE(item->SaveComposition());
  // A file replaced by a new one gets another inode, which shows a rewrite even when the bytes are
  // equal and the clock is too coarse to tell. A failed stat gives 0.
  auto inode = [&](const std::string& relative) {
    struct stat st {};
    return ::stat((f.folder + "/" + relative).c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  const ino_t a = inode("A/a.dvw"), b = inode("B/b.dvw"), document = inode("comp.vrlcompositor");
  ASSERT_TRUE(item->SaveComposition());
  EXPECT_EQ(inode("A/a.dvw"), a);
  EXPECT_EQ(inode("B/b.dvw"), b);
  EXPECT_EQ(inode("comp.vrlcompositor"), document);
  // A replaced file keeps the mode the user gave it.
  ::chmod((f.folder + "/B/b.dvw").c_str(), 0664);
  item->GetShaderPass(1)->source_ += "\n// edited\n";
  ASSERT_TRUE(item->SaveComposition());
  EXPECT_EQ(inode("A/a.dvw"), a);
  EXPECT_NE(inode("B/b.dvw"), b);
  EXPECT_EQ(f.Read("B/b.dvw"), item->GetShaderPass(1)->source_);
  struct stat st {};
  ASSERT_EQ(::stat((f.folder + "/B/b.dvw").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0664u);
}

// A folder the user may not write: the edit stays in memory, the failure is told, the old files stay whole.
TEST(CompositionFile, ASaveIntoAFolderThatCannotBeWrittenIsReportedAndLosesNothing) {
  CompositionScratch f;
  f.Write("A/a.dvw", test::NamedPassSource("A"));
  f.Write("comp.vrlcompositor", CompositionDocument(PassRecord("1", "A", "A/a.dvw")));
  const std::string before = f.Read("comp.vrlcompositor");
  // Read as the user; written as one who may not (root writes anywhere, so the save runs as nobody).
  test::MessageController controller;
  auto item = f.Open(&controller);
  ASSERT_EQ(item->GetShaderPassCount(), 1);
  // Creating, renaming and deleting entries needs write permission on the folder, not on the
  // files. Read and search stay open to everyone, so the other user can still reach the files from
  // the scratch root down.
  for (const fs::path& p : {fs::path(f.scratch.Root()), fs::path(f.top), fs::path(f.folder), fs::path(f.folder + "/A")}) {
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  }
  // Giving up root cannot be undone within a process, so a child does it and the parent keeps the
  // rights it needs to clean up. The loaded item is copied into the child with the rest of memory.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user id is dropped, the process may no longer change its
    // group. A run that is not root skips the switch, as the folder modes already bind it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    // Test failures recorded in the child would not reach the parent, so each broken expectation
    // sets a bit in the exit code: 3, for example, means that both calls claimed success.
    int code = 0;
    if (item->SetCompositionInfo("edited", "me")) code |= 1;
    if (item->SetShaderPassInfo("", "B")) code |= 2;
    if (item->composition_description_ != "edited" || !item->unsaved_) code |= 4;
    if (controller.messages.size() != 2) code |= 8;
    // Leaves without running destructors or exit handlers, so the child does not tear down the
    // scratch folder and test state that the parent still uses.
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Restored before the child's status is asserted, since a failing ASSERT_ returns at once and
  // would leave folders that a user other than root could not empty.
  for (const fs::path& p : {fs::path(f.scratch.Root()), fs::path(f.top), fs::path(f.folder), fs::path(f.folder + "/A")}) {
    fs::permissions(p, fs::perms::owner_all);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(f.Read("comp.vrlcompositor"), before);
  EXPECT_TRUE(f.Exists("A/a.dvw"));
  // The refused rename must not leave a half-made folder behind either.
  EXPECT_FALSE(f.Exists("B"));
}

}  // namespace
}  // namespace dravolith
