// File dialogs with a scripted chooser: what each dialog asks for and how its answer lands in the FileDialog.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <tuple>
#include <vector>

#include "QelCore/FileDialogs.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/Platform.h"
#include "QelPlatform/FileDialog.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

using platform::FileDialogMode;
using platform::FileDialogOutcome;
using platform::FileDialogRequest;
using platform::FileDialogResult;
using Paths = std::vector<std::string>;

// Answers each dialog with the next scripted result and keeps what it was asked.
class ScriptedChooser {
 public:
  // The handler is process-wide and captures this object's address, so the chooser must stay where
  // it is, and a second one would replace its handler.
  ScriptedChooser() {
    platform::SetFileDialogHandlerForTesting([this](const FileDialogRequest& request) {
      // The request is recorded before the queue is looked at, so a dialog that has no scripted
      // answer still shows up.
      requests.push_back(request);
      if (answers.empty()) return FileDialogResult{};
      FileDialogResult answer = answers.front();
      answers.pop_front();
      return answer;
    });
  }
  // Clears the handler before the members it uses are destroyed.
  ~ScriptedChooser() { platform::SetFileDialogHandlerForTesting(nullptr); }
  void Answer(FileDialogOutcome outcome, Paths paths = {}) { answers.push_back({outcome, std::move(paths)}); }

  std::deque<FileDialogResult> answers;
  std::vector<FileDialogRequest> requests;
};

// Collects log messages from construction to destruction; messages logged before it exists are not
// seen.
struct LogRecorder : LogOutputDevice {
  LogRecorder() { GetLogOutputRedirector().AddOutputDevice(this); }
  ~LogRecorder() override { GetLogOutputRedirector().RemoveOutputDevice(this); }
  void Serialize(const char* text, const char*, int severity) override { records.emplace_back(text, severity); }
  std::vector<std::pair<std::string, int>> records;
};

// Each test gets a new fixture and with it a new chooser, so no answers or requests carry over
// from one test to the next.
class FileDialogs : public ::testing::Test {
 protected:
  // Runs once, before the first fixture of the suite is built.
  static void SetUpTestSuite() { InitializeCore(); }
  ScriptedChooser chooser_;
};

TEST_F(FileDialogs, OpenAsksWithTheFiltersAndKeepsTheFilesInTheDialogsOrder) {
  FileDialog dialog(FileDialog::kKindOpen);
  // A filter is kept only if both its description and its pattern are non-empty, so four of these
  // six reach the request, in the order added.
  dialog.AddFilter("All files", "*");
  dialog.AddFilter("", "*.png");
  dialog.AddFilter("png files", "");
  dialog.AddFilter("png files", "*.png");
  dialog.AddFilter("jpeg files", "*.jpg");
  dialog.AddFilter("bmp files", "*.bmp");
  dialog.SetMultiSelect(true);
  dialog.SetDefaultPath("/only/for/the/picker");
  EXPECT_EQ(dialog.GetFileName(), "");

  // The paths are neither sorted nor in one folder, so any reordering or regrouping would show.
  chooser_.Answer(FileDialogOutcome::kChosen, {"/img/c.png", "/img/a.png", "/other/b.bmp"});
  ASSERT_TRUE(RunOpenFileDialog(nullptr, dialog));
  ASSERT_EQ(chooser_.requests.size(), 1u);
  // Valid only until the next dialog runs, since adding a request may move the stored ones; the
  // second run is therefore read by index.
  const FileDialogRequest& request = chooser_.requests[0];
  EXPECT_EQ(request.mode, FileDialogMode::kOpen);
  EXPECT_TRUE(request.multiple);
  EXPECT_EQ(request.initial_folder, "") << "the classic dialogs do not take the picker's folder";
  std::vector<std::pair<std::string, std::string>> filters;
  for (const auto& filter : request.filters) filters.emplace_back(filter.description, filter.pattern);
  EXPECT_EQ(filters, (std::vector<std::pair<std::string, std::string>>{
                         {"All files", "*"}, {"png files", "*.png"}, {"jpeg files", "*.jpg"}, {"bmp files", "*.bmp"}}));
  EXPECT_EQ(dialog.GetFileNames(), (Paths{"/img/c.png", "/img/a.png", "/other/b.bmp"}));
  EXPECT_EQ(dialog.GetFileName(), "/img/c.png");

  dialog.ClearFilters();
  chooser_.Answer(FileDialogOutcome::kChosen, {"/x"});
  ASSERT_TRUE(RunOpenFileDialog(nullptr, dialog));
  EXPECT_TRUE(chooser_.requests[1].filters.empty());
  EXPECT_EQ(dialog.GetFileNames(), Paths{"/x"}) << "a new run replaces the list";
}

TEST_F(FileDialogs, CancelAndFailureKeepThePreviousSelection) {
  for (bool opening : {true, false}) {
    FileDialog dialog(opening ? FileDialog::kKindOpen : FileDialog::kKindSave);
    dialog.SetMultiSelect(true);
    chooser_.Answer(FileDialogOutcome::kChosen, {"/kept/1", "/kept/2"});
    ASSERT_TRUE(RunClassicFileDialog(nullptr, opening, dialog));
    // A copy, so that later runs cannot change what they are compared with.
    const Paths before = dialog.GetFileNames();
    EXPECT_EQ(before, opening ? (Paths{"/kept/1", "/kept/2"}) : (Paths{"/kept/1"})) << "a save gives one name";
    // Three answers are queued at once and the loop uses one per run: cancelled, failed, and
    // chosen without any path. All three count as no selection.
    chooser_.Answer(FileDialogOutcome::kCancelled);
    chooser_.Answer(FileDialogOutcome::kFailed);
    chooser_.Answer(FileDialogOutcome::kChosen, {});
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(RunClassicFileDialog(nullptr, opening, dialog)) << opening << " " << i;
      EXPECT_EQ(dialog.GetFileNames(), before) << opening << " " << i;
    }
  }
}

TEST_F(FileDialogs, SaveOffersTheDefaultName) {
  FileDialog dialog(FileDialog::kKindSave);
  dialog.AddFilter("TGA (.tga)", "*.tga;*.*");
  // Multiple selection is set on purpose: a save request must still ask for a single name.
  dialog.SetMultiSelect(true);
  const std::string long_name(600, 'n');  // names of any length go to the chooser
  dialog.SetDefaultFileName(long_name);
  chooser_.Answer(FileDialogOutcome::kChosen, {"/out/view.tga"});
  ASSERT_TRUE(RunSaveFileDialog(nullptr, dialog));
  const FileDialogRequest& request = chooser_.requests.at(0);
  EXPECT_EQ(request.mode, FileDialogMode::kSave);
  EXPECT_EQ(request.default_name, long_name);
  EXPECT_FALSE(request.multiple);
  EXPECT_EQ(dialog.GetFileName(), "/out/view.tga");
}

TEST_F(FileDialogs, FolderPickerOpensInTheDefaultOrRememberedFolder) {
  // The folder picker refuses a dialog of another kind before the chooser is called, so no answer
  // is needed here.
  FileDialog classic(FileDialog::kKindOpen);
  EXPECT_FALSE(RunFolderDialog(nullptr, classic));
  EXPECT_TRUE(chooser_.requests.empty()) << "no picker, no dialog";
  EXPECT_EQ(classic.GetCurrentFolder(), "");

  const std::array<uint8_t, 16> guid{0x56, 0x73, 0xAA, 0x42, 0xAF, 0xEB, 0x44, 0xAD,
                                     0xBB, 0x63, 0x63, 0x9D, 0xFB, 0xEA, 0xBD, 0x70};
  FileDialog picker(FileDialog::kKindFolderPicker);
  picker.SetClientGuid(guid);
  picker.AddFilter("All files", "*.*");
  EXPECT_EQ(picker.GetCurrentFolder(), "");
  // The default path shows at once as the current folder and becomes the folder the next request
  // starts in.
  picker.SetDefaultPath("/projects");
  EXPECT_EQ(picker.GetCurrentFolder(), "/projects");
  chooser_.Answer(FileDialogOutcome::kChosen, {"/projects/compositor0"});
  ASSERT_TRUE(RunFolderDialog(nullptr, picker));
  EXPECT_EQ(chooser_.requests.at(0).title, "Select a Folder");
  EXPECT_EQ(chooser_.requests.at(0).initial_folder, "/projects");
  EXPECT_EQ(chooser_.requests.at(0).mode, FileDialogMode::kFolder);
  EXPECT_EQ(picker.GetPath(), "/projects/compositor0");

  chooser_.Answer(FileDialogOutcome::kCancelled);
  EXPECT_FALSE(RunFolderDialog(nullptr, picker));
  EXPECT_EQ(picker.GetPath(), "/projects/compositor0") << "a cancel keeps the folder";
  // Unlike the open and save dialogs, where a failure keeps the earlier names, a failed pick
  // clears the path.
  chooser_.Answer(FileDialogOutcome::kFailed);
  EXPECT_FALSE(RunFolderDialog(nullptr, picker));
  EXPECT_EQ(picker.GetPath(), "") << "a failure leaves no folder behind";

  // The start folder is shared between pickers through the client GUID. It is the /projects set
  // above, not the chosen /projects/compositor0, and a picker with another GUID sees nothing of
  // it.
  FileDialog same_identity(FileDialog::kKindFolderPicker);
  same_identity.SetClientGuid(guid);
  EXPECT_EQ(same_identity.GetCurrentFolder(), "/projects");
  FileDialog other_identity(FileDialog::kKindFolderPicker);
  other_identity.SetClientGuid({1});
  EXPECT_EQ(other_identity.GetCurrentFolder(), "");
}

TEST_F(FileDialogs, DefaultPathThatCannotBeAPathIsWarnedAboutAndNotApplied) {
  FileDialog picker(FileDialog::kKindFolderPicker);
  picker.SetDefaultPath("/good");
  // Created after the valid path is set, so it records only what the calls below log.
  LogRecorder log;
  // An empty path is ignored without a warning.
  picker.SetDefaultPath("");
  EXPECT_TRUE(log.records.empty());
  // With the slash this is 5001 characters, more than the 4096 bytes Linux usually allows for a
  // path.
  picker.SetDefaultPath("/" + std::string(5000, 'd'));
  // The explicit length keeps the null character inside the string; without it the string would
  // end after "/a" and be a valid path.
  picker.SetDefaultPath(std::string("/a\0b", 4));
  EXPECT_EQ(log.records, (std::vector<std::pair<std::string, int>>{{"Invalid default path for file explorer.", 1},
                                                                    {"Invalid default path for file explorer.", 1}}));
  EXPECT_EQ(picker.GetCurrentFolder(), "/good");
}

TEST_F(FileDialogs, FolderBrowserSucceedsOnlyWithAPath) {
  // The folder browser accepts a dialog of the open kind, which the folder picker refuses.
  FileDialog dialog(FileDialog::kKindOpen);
  chooser_.Answer(FileDialogOutcome::kChosen, {"/data/folder"});
  ASSERT_TRUE(RunBrowseFolderDialog(nullptr, dialog));
  EXPECT_EQ(chooser_.requests.at(0).title, "Select a folder");
  EXPECT_EQ(dialog.GetPath(), "/data/folder");

  const std::vector<FileDialogResult> no_path = {
      {FileDialogOutcome::kChosen, {""}},  // confirmed, yet nothing the file system can name
      {FileDialogOutcome::kChosen, {}},
      {FileDialogOutcome::kCancelled, {}},
      {FileDialogOutcome::kFailed, {}},
  };
  // The first answer has to clear the /data/folder left by the successful run; the later ones must
  // leave the path empty.
  for (const FileDialogResult& answer : no_path) {
    chooser_.answers.push_back(answer);
    EXPECT_FALSE(RunBrowseFolderDialog(nullptr, dialog));
    EXPECT_EQ(dialog.GetPath(), "");
  }
}

TEST_F(FileDialogs, WithoutAHelperTheDialogIsCancelledWithAMessage) {
  // Removes the scripted handler so that the request takes the real route to a helper program.
  platform::SetFileDialogHandlerForTesting(nullptr);
  // Declared before the environment changes, so PATH is restored before the directory it points to
  // is removed. With an empty directory as PATH, no helper can be found by name.
  test::ScratchDir empty;
  test::ScopedEnv display("DISPLAY", ":987");
  test::ScopedEnv path("PATH", empty.Root().c_str());
  FileDialog dialog(FileDialog::kKindOpen);
  // Capturing has to start before the dialog runs, because the message goes to stderr.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RunOpenFileDialog(nullptr, dialog));
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("No file dialog can be shown"), std::string::npos) << printed;
  EXPECT_TRUE(dialog.GetFileNames().empty());
}

}  // namespace
}  // namespace qel
