// The Export dialog in the running viewer, clicked through XTest: its tab and quality reach the file
// through the (scripted) save dialog and the main window's export; "Cancel" and a cancelled save dialog
// write nothing; a failed write shows the popup with the path and leaves no file. The dialog is hidden
// after each click on "Export" or "Cancel".
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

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
#include "support/XTestInput.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

constexpr const char* kDialogTitle = "Export Dialog";

// Runs fn on the dialog's thread and waits for it; false when the dialog has no view yet or fn did not run.
bool OnDialog(test::MainWindowRun& run, std::function<void(ExportImageDialogView&)> fn) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> future = done->get_future();
  bool posted = false;
  run.OnWindow([&](Dravolith& app) {
    posted = app.GetExportDialog()->PostToDialog([fn, done](DialogView& view) {
      fn(static_cast<ExportImageDialogView&>(view));
      done->set_value();
    });
  });
  return posted && future.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

// A press and release on the middle of the dialog's area, through X, wherever the pointer was.
bool ClickInDialog(test::MainWindowRun& run, qel::test::XTestInput& input,
                   std::function<qel::Area*(ExportImageDialogView&)> pick) {
  // Laid out: the area has a size, and the same place on two looks apart.
  qel::Geometry where{}, before{-1, -1, -1, -1};
  const bool placed = qel::test::WaitFor([&] {
    before = where;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return OnDialog(run, [&](ExportImageDialogView& view) { where = pick(view)->GetAbsoluteGeometry(); }) &&
           where.width > 0 && where.height > 0 && where.x == before.x && where.y == before.y &&
           where.width == before.width;
  }, 30000);
  if (!placed) return false;
  int x = 0, y = 0, width = 0, height = 0;
  if (!qel::test::FindShownWindow(run.display(), kDialogTitle, &x, &y, &width, &height)) return false;
  input.MoveTo(x + where.x + where.width / 2, y + where.y + where.height / 2);
  input.Click(1);
  return true;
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
    qel::test::XTestInput input;
    ASSERT_TRUE(input.ok());
    // Shows the dialog, clicks the tab's label, picks the quality row and clicks the button.
    const auto click_once = [&](int32_t tab, int32_t quality_row, bool cancel) {
      ASSERT_TRUE(run.OnWindow([](Dravolith& app) { app.GetExportDialog()->Show(); }));
      int x, y, width, height;
      ASSERT_TRUE(qel::test::WaitFor([&] {
        return qel::test::FindShownWindow(run.display(), kDialogTitle, &x, &y, &width, &height);
      }, 30000));
      ASSERT_TRUE(qel::test::WaitFor([&] { return OnDialog(run, [](ExportImageDialogView&) {}); }, 30000));
      ASSERT_TRUE(ClickInDialog(run, input, [tab](ExportImageDialogView& view) -> qel::Area* {
        return view.GetTabView()->GetTab(tab)->label;
      }));
      int32_t shown_tab = -1;
      EXPECT_TRUE(qel::test::WaitFor([&] {
        OnDialog(run, [&](ExportImageDialogView& view) { shown_tab = view.GetTabView()->GetCurrentTabIndex(); });
        return shown_tab == tab;
      }, 30000)) << "the click on the tab's label chose it";
      ASSERT_TRUE(OnDialog(run, [quality_row](ExportImageDialogView& view) {
        view.GetQualityBox()->SetSelectedIndex(quality_row);
      }));
      ASSERT_TRUE(ClickInDialog(run, input, [cancel](ExportImageDialogView& view) -> qel::Area* {
        return cancel ? view.GetCancelButton() : view.GetExportButton();
      }));
      bool visible = true;
      EXPECT_TRUE(qel::test::WaitFor([&] {
        run.OnWindow([&](Dravolith& app) { visible = app.GetExportDialog()->IsVisible(); });
        return !visible;
      }, 30000)) << "hidden after " << (cancel ? "Cancel" : "Export");
      run.WaitForQuiet();
    };
    const auto export_once = [&](int32_t tab, int32_t quality_row) { click_once(tab, quality_row, false); };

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
      if (n) {
        EXPECT_NEAR(std::atoi(text), 10, 1);
      }
    }

    // "Cancel" asks for no file; a cancelled save dialog writes none. Both on the PNG tab, clicked back.
    const auto entries = [&] { return std::distance(std::filesystem::directory_iterator(run.files.Root()), {}); };
    const auto before = entries();
    const auto asked = [&] {
      std::lock_guard lock(mutex);
      return filters.size();
    };
    click_once(0, 0, true);
    EXPECT_EQ(asked(), 1u) << "Cancel asked for a file";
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
