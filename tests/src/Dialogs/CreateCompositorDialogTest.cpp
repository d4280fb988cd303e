// The create-compositor dialog on its own thread: the suggested name, what "Ok" refuses and why, the folder
// field and the picker, and the composition that "Ok" makes through the controller.
#include <filesystem>

#include "DialogFrameFixture.h"
#include "Documents/ProceduralImageItem.h"
#include "Qel/Controls/Button.h"
#include "Qel/Controls/CheckBox.h"
#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextInput.h"
#include "QelPlatform/FileDialog.h"
#include "support/ScratchDir.h"

namespace dravolith {
namespace {

using test::DialogKind;
using test::DialogOwner;

// The scratch folder is laid out so that each naming rule has a folder to meet: one holding a
// composition, one left empty, one holding only an unrelated file, and one whose composition
// carries the folder's own name. The dialog is made and shown here, so a test body can use the
// view straight away.
class CreateCompositorDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(owner_.ok());
    std::filesystem::create_directories(scratch_.Path("VorrelCompositor0"));
    scratch_.WriteFile("VorrelCompositor0/a.vrlcompositor", std::string_view("{}"));
    // This folder stays empty: the first test expects its name to be suggested, so a folder that
    // exists without a composition in it still counts as free.
    std::filesystem::create_directories(scratch_.Path("VorrelCompositor1"));
    scratch_.WriteFile("X/notes.txt", std::string_view("notes"));
    scratch_.WriteFile("Y/Y.vrlcompositor", std::string_view("{}"));
    owner_.Make(DialogKind::kCreateCompositor);
    owner_.Show();
    ASSERT_TRUE(owner_.WaitForView());
  }
  // The handler set by a test captures that test's locals by reference, so it has to be dropped
  // once the body has returned.
  void TearDown() override { qel::platform::SetFileDialogHandlerForTesting({}); }

  // Runs fn with the view on the dialog's thread.
  void OnView(std::function<void(CreateVorrelCompositorView&)> fn) {
    // OnDialog waits for fn to finish, which is why callers may capture locals by reference. A
    // failed assertion here returns from this helper only, and the test body goes on. The cast
    // holds because SetUp makes no other kind of dialog.
    ASSERT_TRUE(owner_.OnDialog([&](DialogView& view) { fn(static_cast<CreateVorrelCompositorView&>(view)); }));
  }
  // The view pointed at the scratch folder, as if the picker had last been there.
  void PointAtScratch() {
    OnView([&](CreateVorrelCompositorView& view) {
      view.GetFolderPicker().SetDefaultPath(scratch_.Root().string());
      // Suggest comes second because it takes the folder from the picker's path, then fills in the
      // folder field and a free name.
      view.Suggest();
    });
  }
  std::shared_ptr<ProceduralImageItem> CurrentProcedural() {
    std::shared_ptr<ProceduralImageItem> item;
    owner_.harness().Call([&] {
      // The controller is asked on the owner's thread. The result is null both when there is no
      // current image and when the current one is of another kind.
      item = std::dynamic_pointer_cast<ProceduralImageItem>(owner_.controller()->GetCurrentImage());
    });
    return item;
  }
  int PassCount(const std::shared_ptr<ProceduralImageItem>& item) {
    int count = 0;
    owner_.harness().Call([&] { count = item->GetShaderPassCount(); });
    return count;
  }

  // Declared before owner_, so it is destroyed after it and outlives the dialog that works in it.
  qel::test::ScratchDir scratch_;
  DialogOwner owner_;
};

TEST_F(CreateCompositorDialogTest, SuggestsTheFirstFreeNameAndRefusesBadOrTakenNames) {
  PointAtScratch();
  OnView([&](CreateVorrelCompositorView& view) {
    EXPECT_EQ(view.GetNameField()->GetText(), "VorrelCompositor1");
    EXPECT_EQ(view.GetFolderField()->GetText(), scratch_.Root().string());
    EXPECT_TRUE(view.GetOkButton()->IsEnabled());
  });
  struct Refusal {
    const char* name;
    const char* status;
  };
  // Three names cannot be used as a folder name: "con" is a reserved device name on Windows,
  // ".hidden" starts with a dot and "a/b" has a separator. The other two are taken.
  // VorrelCompositor0 holds only a.vrlcompositor, so a composition of any file name makes its
  // folder taken.
  for (const Refusal& refusal : {Refusal{"con", kInvalidNameStatus}, Refusal{".hidden", kInvalidNameStatus},
                                 Refusal{"a/b", kInvalidNameStatus}, Refusal{"Y", kProjectExistsStatus},
                                 Refusal{"VorrelCompositor0", kProjectExistsStatus}}) {
    SCOPED_TRACE(refusal.name);
    OnView([&](CreateVorrelCompositorView& view) {
      view.GetNameField()->GetTextInput()->SetText(refusal.name);
      view.OnOk();
      // The status is read in the same call as OnOk, so a refusal has to be decided before OnOk
      // returns.
      EXPECT_EQ(view.GetStatusLine()->GetText(), refusal.status);
      // Editing the name clears the status.
      view.GetNameField()->GetTextInput()->SetText(std::string(refusal.name) + "2");
      EXPECT_EQ(view.GetStatusLine()->GetText(), "");
    });
  }
  int x, y, width, height;
  // After all the refusals the dialog is still open and no composition has been made.
  EXPECT_TRUE(owner_.Shown("Create Vorrel Compositor", &x, &y, &width, &height));
  EXPECT_EQ(CurrentProcedural(), nullptr);
}

TEST_F(CreateCompositorDialogTest, AFolderThatDoesNotExistDisablesOkAndBrowsingEnablesItAgain) {
  const std::string chosen = scratch_.Path("X");
  std::vector<qel::platform::FileDialogMode> modes;
  // Stands in for the desktop's own dialog: it notes the mode asked for and answers at once with
  // the folder X, so no real picker opens.
  qel::platform::SetFileDialogHandlerForTesting([&](const qel::platform::FileDialogRequest& request) {
    modes.push_back(request.mode);
    return qel::platform::FileDialogResult{qel::platform::FileDialogOutcome::kChosen, {chosen}};
  });
  OnView([&](CreateVorrelCompositorView& view) {
    view.GetFolderField()->GetTextInput()->SetText(scratch_.Path("missing"));
    EXPECT_FALSE(view.GetOkButton()->IsEnabled());
    view.GetFolderField()->GetTextInput()->SetText("");
    EXPECT_FALSE(view.GetOkButton()->IsEnabled());
    view.OnBrowse();
    // The picker's answer reaches the field before OnBrowse returns, and the field's new text
    // alone is enough to enable "Ok" again.
    EXPECT_EQ(view.GetFolderField()->GetText(), chosen);
    EXPECT_TRUE(view.GetOkButton()->IsEnabled());
    // An empty name disables it as well.
    view.GetNameField()->GetTextInput()->SetText("");
    EXPECT_FALSE(view.GetOkButton()->IsEnabled());
  });
  // One entry proves that typing in the fields never opened the picker and that browsing asked for
  // a folder, not a file.
  EXPECT_EQ(modes, std::vector<qel::platform::FileDialogMode>{qel::platform::FileDialogMode::kFolder});
}

// "Ok" makes the composition's folder and file and a current procedural item outside the file list, with
// the test pass or none; opening the file gives the same passes.
TEST_F(CreateCompositorDialogTest, OkMakesANewCurrentCompositionThatOpensAgainAsMade) {
  int rows = 0;
  owner_.harness().Call([&] {
    // Counts the requests for a file list row. Returning null means that no list entry is made for
    // them.
    owner_.controller()->file_list_row_requested.connect(
        [&rows](std::string, std::shared_ptr<ImageItem>, bool) -> qel::ListEntry* {
          ++rows;
          return nullptr;
        });
  });
  struct Made {
    const char* name;
    bool empty;
    int passes;
  };
  // X already exists but holds only notes.txt, so it is accepted and gets the one test pass. E
  // does not exist yet and is made without a pass.
  for (const Made& made : {Made{"X", false, 1}, Made{"E", true, 0}}) {
    SCOPED_TRACE(made.name);
    const int rows_before = rows;
    PointAtScratch();
    OnView([&](CreateVorrelCompositorView& view) {
      view.GetNameField()->GetTextInput()->SetText(made.name);
      view.GetDescriptionField()->GetTextInput()->SetText("about");
      view.GetAuthorField()->GetTextInput()->SetText("me");
      view.GetEmptyBox()->SetChecked(made.empty ? 1 : 0);
      view.OnOk();
      EXPECT_EQ(view.GetStatusLine()->GetText(), "");
      // An accepted "Ok" also resets the form, so the next composition does not inherit this one's
      // description or its empty box.
      EXPECT_EQ(view.GetDescriptionField()->GetText(), "");
      EXPECT_FALSE(view.GetEmptyBox()->IsActive());
    });
    EXPECT_TRUE(owner_.Hidden("Create Vorrel Compositor"));
    const std::string file = scratch_.Path(std::string(made.name) + "/" + made.name + ".vrlcompositor");
    std::shared_ptr<ProceduralImageItem> item;
    // The item arrives after OnOk has returned. Comparing the path keeps the second round from
    // taking the composition opened in the first round, which is still current, for the new one.
    ASSERT_TRUE(qel::test::WaitFor([&] {
      item = CurrentProcedural();
      return item && item->composition_path_ == file && PassCount(item) == made.passes;
    }));
    owner_.harness().Call([&] {
      EXPECT_EQ(item->composition_description_, "about");
      EXPECT_EQ(item->composition_author_, "me");
    });
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    // Loading has to end before the next check, because the pass is on disk only after it has been
    // loaded and saved.
    EXPECT_TRUE(qel::test::WaitFor([&] {
      bool loading = true;
      owner_.harness().Call([&] { loading = owner_.controller()->IsLoadingFiles(); });
      return !loading;
    }));
    if (!made.empty) {
      // The test pass arrived and was saved into the composition.
      EXPECT_TRUE(std::filesystem::exists(scratch_.Path("X/RandUndefined")));
    } else {
      owner_.harness().Call([&] { EXPECT_TRUE(item->unsaved_); });
    }
    EXPECT_EQ(rows, rows_before);

    owner_.harness().Call([&] { owner_.controller()->LoadFiles({file}); });
    std::shared_ptr<ProceduralImageItem> opened;
    // The item made by "Ok" has the same path and stays current until the load is done, so only a
    // different object shows that the file was really read.
    ASSERT_TRUE(qel::test::WaitFor([&] {
      opened = CurrentProcedural();
      return opened && opened != item;
    }));
    // An opened composition is listed like any opened file.
    EXPECT_EQ(rows, rows_before + 1);
    owner_.harness().Call([&] {
      EXPECT_EQ(opened->composition_path_, file);
      // An empty composition opens to be given the test pass, which arrives later.
      if (made.empty) return;
      // The loop below indexes both items, so unequal counts must stop it. The assertion leaves
      // this lambda only.
      ASSERT_EQ(opened->GetShaderPassCount(), item->GetShaderPassCount());
      for (int i = 0; i < item->GetShaderPassCount(); ++i) {
        EXPECT_EQ(opened->GetShaderPass(i)->name_, item->GetShaderPass(i)->name_);
        EXPECT_EQ(opened->GetShaderPass(i)->source_, item->GetShaderPass(i)->source_);
      }
    });
    owner_.harness().Call([&] { EXPECT_EQ(opened->composition_description_, "about"); });
    // Shown again: a fresh suggestion.
    owner_.harness().Call([&] { static_cast<CreateVorrelCompositorDialog*>(owner_.frame())->Show(); });
  }
  EXPECT_TRUE(owner_.controller()->Messages().empty());
}

}  // namespace
}  // namespace dravolith
