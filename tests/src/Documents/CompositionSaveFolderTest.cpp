// Saving a composition that has no folder yet: the folder picker asks where it goes, and the picked folder
// gets the same guards as every other save. The picker is scripted.
#include <deque>
#include <filesystem>
#include <functional>

#include "CompositionFixture.h"
#include "QelPlatform/FileDialog.h"

namespace dravolith {
namespace {

using qel::platform::FileDialogMode;
using qel::platform::FileDialogOutcome;
using qel::platform::FileDialogRequest;
using qel::platform::FileDialogResult;
using test::AddNamedPass;
using test::CompositionScratch;
using test::CountLogLines;
using test::MessageController;

namespace fs = std::filesystem;

// Answers the pickers in order (cancelled once the answers run out) and keeps what they were asked.
struct ScriptedPicker {
  ScriptedPicker() {
    qel::platform::SetFileDialogHandlerForTesting([this](const FileDialogRequest& request) {
      requests.push_back(request);
      if (answers.empty()) return FileDialogResult{};
      FileDialogResult answer = answers.front();
      answers.pop_front();
      return answer;
    });
  }
  ~ScriptedPicker() { qel::platform::SetFileDialogHandlerForTesting(nullptr); }
  void Choose(const std::string& path) { answers.push_back({FileDialogOutcome::kChosen, {path}}); }
  std::deque<FileDialogResult> answers;
  std::vector<FileDialogRequest> requests;
};

// A composition with one pass "A" that has never had a folder, edited since it was made.
std::shared_ptr<ProceduralImageItem> FolderlessItem(ImageController* controller, const std::string& name) {
  auto item = std::make_shared<ProceduralImageItem>(NewCompositionInfo{name, "", "", ""}, controller, std::string());
  item->save_suppressed_ = true;
  AddNamedPass(*item, "A");
  item->save_suppressed_ = false;
  item->unsaved_ = true;
  return item;
}

TEST(CompositionSaveFolder, APickedFolderReceivesTheCompositionAndLaterSavesGoThere) {
  struct Case {
    const char* what;
    std::string name;  // the composition's name; empty: it takes the picked folder's
  };
  for (const Case& c : {Case{"a named composition", "comp"}, Case{"a nameless one takes the folder's name", ""}}) {
    SCOPED_TRACE(c.what);
    CompositionScratch f;
    ScriptedPicker picker;
    MessageController controller;
    std::shared_ptr<ProceduralImageItem> item = FolderlessItem(&controller, c.name);
    ASSERT_TRUE(picker.requests.empty()) << "neither making the item nor adding a pass while saves are off asks";
    ASSERT_TRUE(fs::is_empty(f.folder));
    const std::vector<std::string> outside = f.Outside();

    picker.Choose(f.folder);
    ASSERT_TRUE(item->SaveComposition());
    ASSERT_EQ(picker.requests.size(), 1u);
    EXPECT_EQ(picker.requests[0].mode, FileDialogMode::kFolder);
    EXPECT_EQ(item->composition_folder_, f.folder);
    EXPECT_EQ(item->composition_path_, f.path);
    EXPECT_EQ(item->GetFilePath(), f.path);
    EXPECT_FALSE(item->unsaved_);
    EXPECT_EQ(f.Read("A/Layer 1.dvw"), item->GetShaderPass(0)->source_);
    EXPECT_EQ(f.Outside(), outside);
    EXPECT_TRUE(controller.messages.empty());

    // The next save writes there without asking, and the file opens with its pass.
    AddNamedPass(*item, "B");
    EXPECT_EQ(picker.requests.size(), 1u);
    EXPECT_TRUE(f.Exists("B/Layer 2.dvw"));
    std::shared_ptr<ProceduralImageItem> reopened = f.Open();
    ASSERT_EQ(reopened->GetShaderPassCount(), 2);
    EXPECT_EQ(reopened->composition_name_, "comp");
    EXPECT_EQ(reopened->GetShaderPass(1)->name_, "B");

    // The picker's identity keeps the folder it was last used in: the next composition's picker opens
    // beside this one.
    std::shared_ptr<ProceduralImageItem> next = FolderlessItem(&controller, "next");
    EXPECT_FALSE(next->SaveComposition());
    ASSERT_EQ(picker.requests.size(), 2u);
    EXPECT_EQ(picker.requests[1].initial_folder, f.top);
  }
}

// Whatever stops the save leaves every file as it was, the item unsaved and without a folder, so that the
// next save asks again; a refusal is told where the user looks, a cancelled picker only in the log.
TEST(CompositionSaveFolder, ACancelledPickerOrARefusedFolderWritesNothing) {
  struct Case {
    const char* what;
    std::string name;
    std::function<std::string(CompositionScratch&)> pick;  // the folder chosen; empty: the picker is cancelled
    bool told;                                              // a message says why
  };
  const Case cases[] = {
      {"cancelled", "comp", [](CompositionScratch&) { return std::string(); }, false},
      {"a folder that does not exist", "comp", [](CompositionScratch& f) { return f.top + "/missing"; }, true},
      {"a relative folder", "comp", [](CompositionScratch&) { return std::string("top/comp"); }, true},
      {"a file, not a folder", "comp", [](CompositionScratch& f) { return f.top + "/beside.txt"; }, true},
      {"a name that leaves the folder", "../comp", [](CompositionScratch& f) { return f.folder; }, true},
      {"a name with a separator", "a/b", [](CompositionScratch& f) { return f.folder; }, true},
      {"a nameless composition in \"/\"", "", [](CompositionScratch&) { return std::string("/"); }, true},
      {"a folder already holding the composition's document", "comp",
       [](CompositionScratch& f) {
         f.Write("comp.vrlcompositor", "another composition");
         return f.folder;
       },
       true},
      {"a folder where the pass's folder is a file", "comp",
       [](CompositionScratch& f) {
         f.Write("A", "in the way");
         return f.folder;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompositionScratch f;
    ScriptedPicker picker;
    MessageController controller;
    std::shared_ptr<ProceduralImageItem> item = FolderlessItem(&controller, c.name);
    const std::string picked = c.pick(f);
    if (!picked.empty()) picker.Choose(picked);
    std::vector<std::string> before = f.Outside();
    std::vector<std::string> inside;
    for (const auto& entry : fs::recursive_directory_iterator(f.folder)) inside.push_back(entry.path().string());
    const std::string document = f.Read("comp.vrlcompositor");
    qel::test::LogRecorder log;

    EXPECT_FALSE(item->SaveComposition());
    EXPECT_EQ(picker.requests.size(), 1u);
    EXPECT_TRUE(item->unsaved_);
    EXPECT_TRUE(item->composition_folder_.empty());
    EXPECT_TRUE(item->composition_path_.empty());
    EXPECT_EQ(item->composition_name_, c.name);
    EXPECT_EQ(f.Outside(), before);
    EXPECT_EQ(f.Read("comp.vrlcompositor"), document);
    EXPECT_FALSE(f.Exists("A/Layer 1.dvw"));
    EXPECT_TRUE(f.SentinelsKept());
    EXPECT_EQ(controller.messages.size(), c.told ? 1u : 0u);
    EXPECT_EQ(CountLogLines(log, "ProceduralImageItem::SaveComposition") +
                  CountLogLines(log, "ProceduralImageItem::WriteComposition"),
              1);
    std::vector<std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(f.folder)) after.push_back(entry.path().string());
    EXPECT_EQ(after, inside);

    // Nothing was lost: the next save asks again and can still put the composition somewhere.
    fs::create_directories(f.scratch.Path("elsewhere"));
    picker.Choose(f.scratch.Path("elsewhere"));
    item->composition_name_ = "comp";
    EXPECT_TRUE(item->SaveComposition());
    EXPECT_EQ(picker.requests.size(), 2u);
    EXPECT_EQ(item->GetShaderPassCount(), 1);
    EXPECT_TRUE(fs::is_regular_file(f.scratch.Path("elsewhere/comp.vrlcompositor")));
    EXPECT_TRUE(fs::is_regular_file(f.scratch.Path("elsewhere/A/Layer 1.dvw")));
  }
}

}  // namespace
}  // namespace dravolith
