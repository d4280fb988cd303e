// Ctrl+S in the main window saves the current image as TGA through the (scripted) save dialog: an image
// sent without a file keeps its name while the file cannot be written, and the popup names the path; once
// written, the window shows the path and the file reads back.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <array>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>

#include "Application/Dravolith.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "MainWindowRun.h"
#include "Popups/MessagePopup.h"
#include "Qel/Text/StaticTextBox.h"
#include "Qel/Text/StaticTextLine.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/ImageIO/TgaReader.h"
#include "QelPlatform/FileDialog.h"
#include "support/ChildProcess.h"
#include "support/XTestInput.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

struct ExportWindowState {
  std::string title;
  bool popup = false;
  std::string message;
  bool unsaved = false;
  std::string file_name;
};

// Takes all the fields in one window call, so they describe the same moment. With no current
// image, `unsaved` is false and `file_name` empty, so a false `unsaved` alone does not prove that
// a save succeeded; the test checks the path as well.
ExportWindowState ReadExportState(test::MainWindowRun& run) {
  ExportWindowState state;
  EXPECT_TRUE(run.OnWindow([&](Dravolith& app) {
    state.title = app.GetTitleLabel()->GetText();
    state.popup = app.GetMessagePopup()->IsVisible();
    state.message = app.GetMessagePopup()->GetLabel()->GetText();
    auto item = app.GetController()->GetCurrentImage();
    state.unsaved = item && item->unsaved_;
    state.file_name = item ? item->file_name_ : "";
  }));
  return state;
}

TEST(TgaExportKey, CtrlSSavesASentImageAndItTakesThePathOnlyOnceWritten) {
  DRAV_RUN_IN_FRESH_PROCESS();
  test::MainWindowRun run;
  // The test makes no "missing" folder, so the first save has nowhere to write.
  const std::string missing = run.files.Path("missing/frame 12.tga");
  const std::string good = run.files.Path("frame 12.tga");
  std::mutex answers_mutex;
  std::deque<std::string> answers = {missing, good};
  std::deque<std::string> offered;
  // Each dialog takes the next answer: the unwritable path first, the good one second. A further
  // dialog would get a default result with no path. The lock is needed because the test body reads
  // `offered` too.
  qel::platform::SetFileDialogHandlerForTesting([&](const qel::platform::FileDialogRequest& request) {
    std::lock_guard lock(answers_mutex);
    offered.push_back(request.default_name);
    qel::platform::FileDialogResult result;
    if (answers.empty()) return result;
    result.outcome = qel::platform::FileDialogOutcome::kChosen;
    result.paths = {answers.front()};
    answers.pop_front();
    return result;
  });
  EXPECT_EQ(run.Run({}, [&](test::MainWindowRun& run) {
    ASSERT_TRUE(run.OnWindow([](Dravolith& app) {
      ImageLoadRequest request;
      auto image = std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, 4, 2, 1);
      // Only row 1 is filled, and the low byte grows with x: x = 3 gets 0x80402013.
      for (int x = 0; x < 4; ++x) image->GetSurface(0).WritePixel32(x, 1, 0x80402010u + x);
      request.image = std::move(image);
      request.source_name = "frame 12";
      // The image has to start unsaved, or the wait after the second save would be over at once.
      request.starts_unsaved = true;
      app.GetController()->AddLoadedImage(request);
    }));
    run.WaitForQuiet();
    EXPECT_EQ(ReadExportState(run).title, " frame 12");

    qel::test::XTestInput input;
    ASSERT_TRUE(input.ok());
    // XTest keys go to the focused window, so this comes before the first Ctrl+S.
    ASSERT_TRUE(run.ClickIntoWindow(input));
    const auto save = [&] {
      input.Key(XK_Control_L, true);
      input.Tap(XK_s);
      input.Key(XK_Control_L, false);
    };

    save();
    EXPECT_TRUE(qel::test::WaitFor([&] { return ReadExportState(run).popup; }, 30000));
    ExportWindowState state = ReadExportState(run);
    EXPECT_NE(state.message.find(missing), std::string::npos) << state.message;
    // The failed write leaves the title and the unsaved mark as they were.
    EXPECT_EQ(state.title, " frame 12");
    EXPECT_TRUE(state.unsaved);

    // Saved again with nothing done to put the popup away first.
    save();
    EXPECT_TRUE(qel::test::WaitFor([&] { return !ReadExportState(run).unsaved; }, 30000));
    state = ReadExportState(run);
    // The title shows only the file's name, while the item keeps the full path.
    EXPECT_EQ(state.title, " frame 12.tga");
    EXPECT_EQ(state.file_name, good);
    {
      std::lock_guard lock(answers_mutex);
      // The second dialog is offered the sent name again, not the path that failed.
      EXPECT_EQ(offered, (std::deque<std::string>{"frame 12", "frame 12"}));
    }
    std::unique_ptr<qel::ImageInterface> back = qel::LoadTGABitmapFromFile(good);
    ASSERT_TRUE(back);
    int32_t c[4];
    back->GetSurface(0).ReadPixel(3, 1, &c[0], &c[1], &c[2], &c[3]);
    // 0x80402013 read back from its low byte up, which checks channel order, column and row
    // together.
    EXPECT_EQ((std::array<int32_t, 4>{c[0], c[1], c[2], c[3]}), (std::array<int32_t, 4>{0x13, 0x20, 0x40, 0x80}));
  }), 0);
  // The handler holds references to this test's locals, so it is removed before they go.
  qel::platform::SetFileDialogHandlerForTesting({});
}

}  // namespace
}  // namespace dravolith
