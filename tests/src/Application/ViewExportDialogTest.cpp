// The Export dialog in the running viewer: its choices reach the file through the (scripted) save dialog
// and the main window's export; a cancelled save dialog writes nothing; a failed write shows the popup
// with the path and leaves no file. The dialog is hidden after each "Export".
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>

#include "Application/Dravolith.h"
#include "Dialogs/ExportImageDialog.h"
#include "Documents/ImageController.h"
#include "MainWindowRun.h"
#include "Popups/MessagePopup.h"
#include "Qel/Controls/Button.h"
#include "Qel/Controls/ComboBox.h"
#include "Qel/Tabs/TabView.h"
#include "Qel/Text/StaticTextBox.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelPlatform/FileDialog.h"
#include "QelPlatform/ImageCodec.h"
#include "support/ReadOnlyFolder.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

// On the dialog's thread: the tab and the quality row chosen, then "Export" clicked.
bool ChooseAndExport(Dravolith& app, int32_t tab, int32_t quality_row) {
  return app.GetExportDialog()->PostToDialog([tab, quality_row](DialogView& view) {
    auto& dialog = static_cast<ExportImageDialogView&>(view);
    dialog.GetTabView()->SelectTab(tab);
    dialog.GetQualityBox()->SetSelectedIndex(quality_row);
    dialog.GetExportButton()->clicked.emit(dialog.GetExportButton());
  });
}

TEST(ViewExportDialog, ChoicesReachTheFileAndFailuresAreShown) {
  DRAV_RUN_IN_FRESH_PROCESS();
  test::MainWindowRun run;
  qel::test::ReadOnlyFolder locked;
  const std::string jpeg = run.files.Path("view.jpg");
  const std::string refused = locked.Path() + "/drav-dialog-export.png";
  std::mutex mutex;
  std::deque<std::string> answers = {jpeg, "", refused};
  std::deque<std::string> filters;
  qel::platform::SetFileDialogHandlerForTesting([&](const qel::platform::FileDialogRequest& request) {
    std::lock_guard lock(mutex);
    filters.push_back(request.filters.empty() ? "" : request.filters[0].pattern);
    qel::platform::FileDialogResult result;
    if (answers.empty() || answers.front().empty()) {
      if (!answers.empty()) answers.pop_front();
      return result;  // cancelled
    }
    result.outcome = qel::platform::FileDialogOutcome::kChosen;
    result.paths = {answers.front()};
    answers.pop_front();
    return result;
  });
  EXPECT_EQ(run.Run({}, [&](test::MainWindowRun& run) {
    ASSERT_TRUE(run.OnWindow([](Dravolith& app) {
      ImageLoadRequest request;
      auto image = std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, 64, 48, 1);
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) image->GetSurface(0).WritePixel32(x, y, 0xff000000u | (x * 4) | (y * 5) << 8);
      request.image = std::move(image);
      request.source_name = "pattern";
      app.GetController()->AddLoadedImage(request);
    }));
    run.WaitForQuiet();
    const auto export_once = [&](int32_t tab, int32_t quality_row) {
      bool visible = false;
      ASSERT_TRUE(run.OnWindow([](Dravolith& app) { app.GetExportDialog()->Show(); }));
      ASSERT_TRUE(qel::test::WaitFor([&] {
        bool posted = false;
        run.OnWindow([&](Dravolith& app) { posted = ChooseAndExport(app, tab, quality_row); });
        return posted;
      }, 30000));
      EXPECT_TRUE(qel::test::WaitFor([&] {
        run.OnWindow([&](Dravolith& app) { visible = app.GetExportDialog()->IsVisible(); });
        return !visible;
      }, 30000)) << "hidden after Export";
      run.WaitForQuiet();
    };

    // JPEG, "Low".
    export_once(1, 3);
    EXPECT_TRUE(qel::test::WaitFor([&] { return std::filesystem::exists(jpeg); }, 30000));
    qel::platform::DecodedImage back;
    ASSERT_EQ(qel::platform::DecodeImageFile(jpeg.c_str(), &back), qel::platform::DecodeStatus::kOk);
    EXPECT_EQ(back.width, 64u);
    EXPECT_EQ(back.height, 48u);
    if (FILE* pipe = ::popen(("identify -format %Q " + jpeg + " 2>/dev/null").c_str(), "r")) {
      char text[32] = {};
      const size_t n = std::fread(text, 1, sizeof text - 1, pipe);
      ::pclose(pipe);
      if (n) EXPECT_NEAR(std::atoi(text), 10, 1);
    }

    // Cancelled: nothing new in the folder.
    const auto entries = [&] { return std::distance(std::filesystem::directory_iterator(run.files.Root()), {}); };
    const auto before = entries();
    export_once(0, 0);
    EXPECT_EQ(entries(), before);

    // A folder that takes no file: the popup names the path (it fades after a while, its text stays),
    // nothing is left.
    export_once(0, 0);
    std::string message;
    EXPECT_TRUE(qel::test::WaitFor([&] {
      run.OnWindow([&](Dravolith& app) { message = app.GetMessagePopup()->GetLabel()->GetText(); });
      return message.find(refused) != std::string::npos;
    }, 30000));
    EXPECT_NE(message.find(refused), std::string::npos) << message;
    EXPECT_EQ(locked.CountEntries("drav-dialog-export"), 0);
  }), 0);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(filters, (std::deque<std::string>{"*.jpg;*.jpeg", "*.png;", "*.png;"}));
  }
  qel::platform::SetFileDialogHandlerForTesting({});
}

}  // namespace
}  // namespace dravolith
