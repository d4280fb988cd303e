// File and folder choosers through a stand-in helper: the arguments each request becomes, how answers are
// read, and what happens without a helper or a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QelPlatform/FileDialog.h"
#include "QelPlatform/Window.h"
#include "support/FakeHelper.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"
#include "support/TestWindow.h"

namespace qel::platform {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using Args = std::vector<std::string>;

// The filters cover the awkward spellings: a match-all pattern, a bar inside a name, a blank after
// the semicolon, and a pattern list with nothing in it, which the helpers' expected arguments
// leave out. The folder lacks its final slash, which both helpers are expected to receive.
FileDialogRequest OpenSeveral() {
  FileDialogRequest request;
  request.filters = {{"All files", "*.*"}, {"Images | pictures", "*.png; *.jpg"}, {"Empty", ";"}};
  request.multiple = true;
  request.initial_folder = "/data/my textures";
  return request;
}

// The "$(id)" must arrive literally, which shows that the name is not expanded by a shell on its
// way. The folder already ends in a slash, so joining it with the name must not double it.
FileDialogRequest SaveAs() {
  FileDialogRequest request;
  request.mode = FileDialogMode::kSave;
  request.title = "Export";
  request.filters = {{"TGA (.tga)", "*.tga;*.*"}};
  request.default_name = "view $(id).tga";
  request.initial_folder = "/out/";
  return request;
}

// The filter set here appears in neither helper's expected arguments, as a folder choice has no
// use for it. Without an initial folder kdialog is given "." as its start.
FileDialogRequest PickFolder() {
  FileDialogRequest request;
  request.mode = FileDialogMode::kFolder;
  request.title = "Select a Folder";
  request.filters = {{"All files", "*.*"}};
  return request;
}

struct ArgumentCase {
  const char* helper;
  FileDialogRequest request;
  Args expected;
};

TEST(ShowFileDialog, EachHelperGetsTheRequestAsArguments) {
  // Zenity separates a filter's name from its patterns with a bar, so a bar inside the name
  // becomes a slash there. Kdialog puts the patterns first and keeps the name as it is. In both,
  // "*.*" turns into "*" and semicolons into blanks.
  const ArgumentCase cases[] = {
      {"zenity", OpenSeveral(),
       {"--file-selection", "--multiple", "--separator=\n", "--filename=/data/my textures/", "--file-filter=All files | *",
        "--file-filter=Images / pictures | *.png *.jpg"}},
      {"zenity", SaveAs(),
       {"--file-selection", "--title=Export", "--save", "--confirm-overwrite", "--filename=/out/view $(id).tga",
        "--file-filter=TGA (.tga) | *.tga *"}},
      {"zenity", PickFolder(), {"--file-selection", "--title=Select a Folder", "--directory"}},
      {"kdialog", OpenSeveral(),
       {"--getopenfilename", "/data/my textures/", "*|All files\n*.png *.jpg|Images | pictures", "--multiple",
        "--separate-output"}},
      {"kdialog", SaveAs(), {"--title", "Export", "--getsavefilename", "/out/view $(id).tga", "*.tga *|TGA (.tga)"}},
      {"kdialog", PickFolder(), {"--title", "Select a Folder", "--getexistingdirectory", "."}},
  };
  for (const ArgumentCase& c : cases) {
    test::FakeHelper helper(c.helper);  // alone in PATH: kdialog runs when zenity is missing
    test::ScopedEnv path("PATH", helper.Folder());
    // Exit code 1 reads as a cancel, so the call ends without an answer to parse; the recorded
    // arguments are what counts here.
    test::ScopedEnv code("FAKE_EXIT", "1");
    ShowFileDialog(nullptr, c.request);
    EXPECT_EQ(helper.Arguments(), c.expected) << c.helper;
  }
}

TEST(ShowFileDialog, TheOwnerWindowIsNamedToTheHelper) {
  ASSERT_TRUE(test::RegisterTestWindowClass("test/dialog-owner"));
  HWND owner = CreateWindowEx(0, "test/dialog-owner", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr);
  ASSERT_NE(owner, nullptr);
  test::FakeHelper helper("zenity");
  test::ScopedEnv path("PATH", helper.Folder());
  test::ScopedEnv code("FAKE_EXIT", "1");
  ShowFileDialog(owner, PickFolder());
  Args args = helper.Arguments();
  // Must come first: size() - 2 on a shorter list would wrap round to a huge index.
  ASSERT_GE(args.size(), 2u);
  // Searching backwards from position 0 makes this a prefix test. The prefix is nine characters
  // long, hence the substr(9) that leaves the window number.
  EXPECT_EQ(args[args.size() - 2].rfind("--attach=", 0), 0u);
  EXPECT_GT(std::stoul(args[args.size() - 2].substr(9)), 0u);
  EXPECT_EQ(args.back(), "--modal");
  DestroyWindow(owner);
}

// Exit code and output are text because they reach the fake helper through environment variables.
struct AnswerCase {
  FileDialogMode mode;
  bool multiple;
  const char* exit_code;
  const char* output;
  FileDialogOutcome outcome;
  Args paths;
};

TEST(ShowFileDialog, AnswersAreChosenCancelledOrFailed) {
  // Exit code 0 with absolute paths is a choice, 1 is a cancel and other codes fail even when a
  // path was printed. Several paths keep the order in which the helper printed them. One bad line
  // fails the whole answer: "second half.png" is not absolute, so "/a/first" is not returned
  // either.
  const AnswerCase cases[] = {
      {FileDialogMode::kOpen, true, "0", "/a/3.png\n/a/1.png\n/b/2 x.png\n", FileDialogOutcome::kChosen,
       {"/a/3.png", "/a/1.png", "/b/2 x.png"}},
      {FileDialogMode::kOpen, true, "0", "/a/only.png\n", FileDialogOutcome::kChosen, {"/a/only.png"}},
      {FileDialogMode::kOpen, false, "0", "/a/name|with bar.png\n", FileDialogOutcome::kChosen,
       {"/a/name|with bar.png"}},
      {FileDialogMode::kSave, false, "0", "/out/new.tga\n", FileDialogOutcome::kChosen, {"/out/new.tga"}},
      {FileDialogMode::kFolder, false, "0", "/projects/one\n", FileDialogOutcome::kChosen, {"/projects/one"}},
      {FileDialogMode::kOpen, true, "1", "", FileDialogOutcome::kCancelled, {}},
      {FileDialogMode::kFolder, false, "1", "", FileDialogOutcome::kCancelled, {}},
      // Confirmed without a path, a relative answer, a line break inside a name, a crashed helper: failures.
      {FileDialogMode::kFolder, false, "0", "", FileDialogOutcome::kFailed, {}},
      {FileDialogMode::kFolder, false, "0", "\n", FileDialogOutcome::kFailed, {}},
      {FileDialogMode::kSave, false, "0", "relative.tga\n", FileDialogOutcome::kFailed, {}},
      {FileDialogMode::kOpen, true, "0", "/a/first\nsecond half.png\n", FileDialogOutcome::kFailed, {}},
      {FileDialogMode::kOpen, false, "5", "", FileDialogOutcome::kFailed, {}},
      {FileDialogMode::kOpen, false, "255", "/a/b.png", FileDialogOutcome::kFailed, {}},
  };
  test::FakeHelper helper("zenity");
  test::ScopedEnv path("PATH", helper.Folder());
  for (const AnswerCase& c : cases) {
    test::ScopedEnv code("FAKE_EXIT", c.exit_code);
    test::ScopedEnv output("FAKE_OUTPUT", c.output);
    FileDialogRequest request;
    request.mode = c.mode;
    request.multiple = c.multiple;
    // Captured and dropped, so that messages about the expected failures stay out of the test log.
    testing::internal::CaptureStderr();
    FileDialogResult result = ShowFileDialog(nullptr, request);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.outcome, c.outcome) << "exit " << c.exit_code << " output '" << c.output << "'";
    EXPECT_EQ(result.paths, c.paths) << "output '" << c.output << "'";
  }
}

TEST(ShowFileDialog, NoHelperOrNoDisplayIsACancelWithAMessage) {
  // A folder without programs serves as the whole PATH, so neither helper can be found. The inner
  // block ends this PATH before the second half sets its own.
  test::ScratchDir empty;
  {
    test::ScopedEnv path("PATH", empty.Root().c_str());
    testing::internal::CaptureStderr();
    FileDialogResult result = ShowFileDialog(nullptr, OpenSeveral());
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.outcome, FileDialogOutcome::kCancelled);
    EXPECT_TRUE(result.paths.empty());
    EXPECT_NE(printed.find("neither zenity nor kdialog"), std::string::npos) << printed;
  }
  test::FakeHelper helper("zenity");
  test::ScopedEnv path("PATH", helper.Folder());
  // A helper that ran would answer with a valid path and exit code 0, giving kChosen; the
  // kCancelled below therefore shows that the display is checked first.
  test::ScopedEnv code("FAKE_EXIT", "0");
  test::ScopedEnv output("FAKE_OUTPUT", "/never/shown");
  test::ScopedEnv no_display("DISPLAY", nullptr);
  testing::internal::CaptureStderr();
  FileDialogResult result = ShowFileDialog(nullptr, SaveAs());
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.outcome, FileDialogOutcome::kCancelled);
  EXPECT_NE(printed.find("without a display"), std::string::npos) << printed;
  EXPECT_TRUE(helper.Arguments().empty()) << "the helper is not started";
}

TEST(ShowFileDialog, AScriptedAnswerReplacesTheHelper) {
  FileDialogRequest seen;
  // The handler refers to the local `seen` and is installed beyond this call, so it has to be
  // removed before the test returns; left in place, it would also answer for later dialogs in the
  // process.
  SetFileDialogHandlerForTesting([&](const FileDialogRequest& request) {
    seen = request;
    return FileDialogResult{FileDialogOutcome::kChosen, {"/scripted"}};
  });
  FileDialogResult result = ShowFileDialog(nullptr, SaveAs());
  SetFileDialogHandlerForTesting(nullptr);
  EXPECT_EQ(result.paths, Args{"/scripted"});
  EXPECT_EQ(seen.default_name, "view $(id).tga");
  EXPECT_EQ(seen.mode, FileDialogMode::kSave);
}

}  // namespace
}  // namespace qel::platform
