// The folder selector with a scripted folder browser: a path entry and a "Select" button in one row; a click
// on the button runs the browser, a cancelled or empty answer leaves the entry, a chosen folder fills it.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "Qel/Areas/AreaFixtures.h"
#include "Qel/Controls/Button.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Text/StaticText.h"
#include "Qel/Text/TextInput.h"
#include "Qel/Views/FolderSelectorView.h"
#include "QelPlatform/FileDialog.h"
#include "support/FakeClockWindow.h"

namespace qel {
namespace {

using platform::FileDialogOutcome;
using platform::FileDialogResult;

class FolderSelectorTest : public test::FakeClockWindow {
 protected:
  void SetUp() override {
    FakeClockWindow::SetUp();
    // The handler stands in for the real folder browser in the whole process and captures this
    // fixture, so TearDown has to clear it before the fixture goes away.
    platform::SetFileDialogHandlerForTesting([this](const platform::FileDialogRequest& request) {
      ++browsed_;
      folder_mode_ = request.mode == platform::FileDialogMode::kFolder;
      // Answers are used in the order they were queued. With none left the default result is
      // returned, and the run is still counted.
      FileDialogResult answer = answers_.empty() ? FileDialogResult{} : answers_.front();
      if (!answers_.empty()) answers_.pop_front();
      return answer;
    });
  }
  void TearDown() override {
    // Cleared before the base class tears down, the reverse of the order in SetUp.
    platform::SetFileDialogHandlerForTesting(nullptr);
    FakeClockWindow::TearDown();
  }

  std::deque<FileDialogResult> answers_;
  int browsed_ = 0;
  bool folder_mode_ = false;
};

TEST_F(FolderSelectorTest, AnEntryAndASelectButtonInARow) {
  ObjectRef<FolderSelectorView> selector = test::Make(new FolderSelectorView(__FILE__, __LINE__));
  EXPECT_STREQ(selector->GetTypeInfo().GetName(), "FolderSelectorView");
  EXPECT_TRUE(selector->IsA(AbstractIOSelectorView::kTypeInfo));
  EXPECT_EQ(AbstractIOSelectorView::kTypeInfo.parent, &View::kTypeInfo);
  EXPECT_EQ(selector->GetMinimumWidth(), 32);
  EXPECT_EQ(selector->GetMinimumHeight(), 18);
  Layout* row = selector->GetLayout();
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->GetChildren().size(), 2u);
  // The order of the children is the order in the row: the entry first, then the button.
  EXPECT_EQ(row->GetChildren()[0], selector->GetEntry());
  EXPECT_EQ(row->GetChildren()[1], selector->GetButton());
  EXPECT_EQ(selector->GetButton()->GetLabel(), "Select");
  EXPECT_EQ(selector->GetButton()->GetLabelColor(), Color(0x80ffffffu));
  EXPECT_EQ(selector->GetButton()->GetMinimumWidth(), 20);
  EXPECT_EQ(selector->GetButton()->GetPaddings(), (std::array<int32_t, 4>{2, 2, 0, 0}));
  EXPECT_EQ(selector->GetPath(), "");
}

TEST_F(FolderSelectorTest, AClickRunsTheFolderBrowser) {
  ObjectRef<FolderSelectorView> selector = test::Make(new FolderSelectorView(__FILE__, __LINE__));
  int changes = 0;
  // Counts the entry's own signal, so an answer that must leave the entry alone is caught even if
  // it wrote the same text again.
  selector->GetEntry()->changed.connect([&](TextInput*) { ++changes; });
  // The cases run in order on one selector, so path and changes are running results. The failed
  // case, for example, expects the folder chosen just before it and a count still at 1.
  const struct {
    const char* name;
    FileDialogResult answer;
    std::string path;
    int changes;
  } cases[] = {
      {"cancelled", {FileDialogOutcome::kCancelled, {}}, "", 0},
      {"chosen", {FileDialogOutcome::kChosen, {"/home/me/out put"}}, "/home/me/out put", 1},
      {"failed: the entry stays", {FileDialogOutcome::kFailed, {}}, "/home/me/out put", 1},
      {"chosen with no path: no choice", {FileDialogOutcome::kChosen, {""}}, "/home/me/out put", 1},
      {"another folder", {FileDialogOutcome::kChosen, {"/tmp"}}, "/tmp", 2},
  };
  int runs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answers_.push_back(c.answer);
    // Emits the click on the button directly, without pointer input. The browser runs inside this
    // call, so its effects can be checked on the next lines.
    selector->GetButton()->EmitMouseClick(2, 2, 1, 0);
    // Each click must run the browser exactly once, whatever the answer was.
    EXPECT_EQ(browsed_, ++runs);
    EXPECT_TRUE(folder_mode_);
    EXPECT_EQ(selector->GetPath(), c.path);
    EXPECT_EQ(changes, c.changes);
  }
}

}  // namespace
}  // namespace qel
