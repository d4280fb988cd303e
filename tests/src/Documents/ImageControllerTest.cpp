// The controller's item list without a window: which item becomes current when items are added, selected
// and closed, the position it reports, and the signals the main window follows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "Settings/DravolithConfig.h"
#include "support/SettingsHome.h"

namespace dravolith {
namespace {

const ::testing::Environment* const controller_settings_home =
    ::testing::AddGlobalTestEnvironment(new qel::test::SettingsHome);

// A controller with items named "0", "1", ... and a record of its signals: "changed <name> <position>",
// "emptied", "all closed".
class ControllerRecord {
 public:
  explicit ControllerRecord(int items) {
    controller.image_changed.connect([this](ImageItemInfo info) {
      events.push_back("changed " + info.source_name + " " + std::to_string(controller.GetCurrentPosition()));
    });
    controller.list_emptied.connect([this] { events.push_back("emptied"); });
    controller.all_closed.connect([this] { events.push_back("all closed"); });
    for (int i = 0; i < items; ++i) Add(std::to_string(i));
    events.clear();
  }

  bool Add(const std::string& name) {
    ImageLoadRequest request;
    request.source_name = name;
    request.image = std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, 4, 4, 1);
    return controller.AddLoadedImage(request);
  }
  std::string Current() const {
    return controller.GetCurrentImage() ? controller.GetCurrentImage()->source_name_ : std::string("none");
  }

  ImageController controller;
  std::vector<std::string> events;
};

TEST(ImageController, AddedItemsBecomeCurrentAtTheEndOfTheList) {
  ControllerRecord record(0);
  EXPECT_EQ(record.controller.GetCurrentPosition(), 0);
  ASSERT_TRUE(record.Add("a"));
  ASSERT_TRUE(record.Add("b"));
  EXPECT_EQ(record.events, (std::vector<std::string>{"changed a 1", "changed b 2"}));
  EXPECT_EQ(record.controller.GetItemCount(), 2u);

  ImageLoadRequest empty;
  EXPECT_FALSE(record.controller.AddLoadedImage(empty));
  EXPECT_FALSE(record.controller.SetCurrentImage(nullptr, false));
  EXPECT_EQ(record.controller.GetItemCount(), 2u);
  EXPECT_EQ(record.events.size(), 2u);
}

TEST(ImageController, SelectingAndClosingWalkTheList) {
  using Step = void (ImageController::*)();
  struct Case {
    const char* name;
    int items;
    std::vector<Step> before;  // run first, their signals not recorded
    Step step;
    std::string current;
    int position;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"next on the last", 3, {}, &ImageController::SelectNextImage, "2", 3, {}},
      {"previous", 3, {}, &ImageController::SelectPreviousImage, "1", 2, {"changed 1 2"}},
      {"previous on the first", 3, {&ImageController::SelectFirstImage}, &ImageController::SelectPreviousImage, "0", 1, {}},
      {"next", 3, {&ImageController::SelectFirstImage}, &ImageController::SelectNextImage, "1", 2, {"changed 1 2"}},
      {"first", 3, {}, &ImageController::SelectFirstImage, "0", 1, {"changed 0 1"}},
      {"last", 3, {&ImageController::SelectFirstImage}, &ImageController::SelectLastImage, "2", 3, {"changed 2 3"}},
      {"close the last of three", 3, {}, &ImageController::CloseCurrentImage, "1", 2, {"changed 1 2"}},
      {"close the first", 3, {&ImageController::SelectFirstImage}, &ImageController::CloseCurrentImage, "1", 1,
       {"changed 1 1"}},
      {"close the only one", 1, {}, &ImageController::CloseCurrentImage, "none", 0, {"emptied"}},
      {"close all", 3, {}, &ImageController::CloseAllImages, "none", 0, {"all closed", "emptied"}},
      {"close all of none", 0, {}, &ImageController::CloseAllImages, "none", 0, {"all closed"}},
      {"close after close all", 2, {&ImageController::CloseAllImages}, &ImageController::CloseCurrentImage, "none", 0,
       {}},
      {"next after close all", 2, {&ImageController::CloseAllImages}, &ImageController::SelectNextImage, "none", 0, {}},
      {"first of none", 0, {}, &ImageController::SelectFirstImage, "none", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerRecord record(c.items);
    for (Step step : c.before) (record.controller.*step)();
    record.events.clear();
    (record.controller.*c.step)();
    EXPECT_EQ(record.Current(), c.current);
    EXPECT_EQ(record.controller.GetCurrentPosition(), c.position);
    EXPECT_EQ(record.events, c.events);
  }

  // After closing everything the next item is current at position 1.
  ControllerRecord record(2);
  record.controller.CloseAllImages();
  ASSERT_TRUE(record.Add("again"));
  EXPECT_EQ(record.controller.GetCurrentPosition(), 1);
  EXPECT_EQ(record.controller.GetItemCount(), 1u);
}

// Rows the file list would make, told apart by address only; the controller never looks inside them.
struct FileListRecord {
  explicit FileListRecord(ImageController& controller) {
    controller.file_entry_added.connect([this](const std::string& name, std::shared_ptr<ImageItem> item, int32_t) {
      auto* row = reinterpret_cast<qel::ListEntry*>(&slots[rows.size()]);
      rows.push_back(row);
      items.push_back(item);
      events.push_back("added " + name);
      return row;
    });
    controller.file_entry_selected.connect([this](qel::ListEntry* row, qel::ListEntry* second) {
      events.push_back("selected " + Name(row) + (second ? " and " + Name(second) : ""));
    });
    controller.file_entry_removed.connect([this](qel::ListEntry* row) { events.push_back("removed " + Name(row)); });
    controller.file_list_cleared.connect([this] { events.push_back("cleared"); });
  }
  std::string Name(qel::ListEntry* row) const {
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i] == row) return "row" + std::to_string(i);
    }
    return "unknown";
  }

  char slots[8] = {};
  std::vector<qel::ListEntry*> rows;
  std::vector<std::shared_ptr<ImageItem>> items;
  std::vector<std::string> events;
};

TEST(ImageController, TheFileListFollowsItemsAddedChosenAndClosed) {
  ControllerRecord record(0);
  FileListRecord list(record.controller);
  ASSERT_TRUE(record.Add("a"));
  ASSERT_TRUE(record.Add("b"));
  ASSERT_TRUE(record.Add("c"));
  EXPECT_EQ(list.events, (std::vector<std::string>{"added a", "selected row0", "added b", "selected row1",
                                                  "added c", "selected row2"}));
  list.events.clear();
  // The row's item chosen in the list becomes current; the current one again, or one not listed, changes nothing.
  record.controller.SelectFileEntry(list.items[0]);
  record.controller.SelectFileEntry(list.items[0]);
  record.controller.SelectFileEntry(std::make_shared<int>(3));
  record.controller.SelectFileEntry(nullptr);
  EXPECT_EQ(record.Current(), "a");
  EXPECT_EQ(list.events, std::vector<std::string>{"selected row0"});
  list.events.clear();
  record.controller.CloseCurrentImage();
  EXPECT_EQ(list.events, (std::vector<std::string>{"removed row0", "selected row1"}));
  list.events.clear();
  record.controller.CloseAllImages();
  EXPECT_EQ(list.events, std::vector<std::string>{"cleared"});
  list.events.clear();
  record.controller.CloseAllImages();
  EXPECT_TRUE(list.events.empty());
}

TEST(ImageController, TogglesTellTheirSignalsAndFlagsKeepTheirLocks) {
  ControllerRecord record(1);
  ImageController& c = record.controller;
  std::vector<std::string> told;
  c.filtering_changed.connect([&](bool linear) { told.push_back(linear ? "linear" : "nearest"); });
  c.pixel_grid_toggled.connect([&] { told.push_back("grid"); });
  c.ToggleLinearFiltering();
  c.ToggleLinearFiltering();
  c.TogglePixelGrid();
  EXPECT_TRUE(c.IsPixelGridShown());
  // Showing and hiding the grid directly tells nothing.
  c.HidePixelGrid();
  EXPECT_FALSE(c.IsPixelGridShown());
  EXPECT_EQ(told, (std::vector<std::string>{"linear", "nearest", "grid"}));

  ImageItem& item = *c.GetCurrentImage();
  c.EnableSRGBRead();
  c.EnableGammaCorrection();
  EXPECT_TRUE(c.IsSRGBReadEnabled() && c.IsGammaCorrectionEnabled());
  item.srgb_sampling_locked_ = true;
  c.DisableSRGBRead();
  c.DisableGammaCorrection();
  EXPECT_TRUE(c.IsSRGBReadEnabled());
  EXPECT_FALSE(c.IsGammaCorrectionEnabled());

  const int32_t orientation = item.GetOrientation();
  c.RotateImageClockwise();
  EXPECT_NE(item.GetOrientation(), orientation);
  c.RotateImageCounterClockwise();
  EXPECT_EQ(item.GetOrientation(), orientation);

  // Without a current item nothing is set or read.
  c.CloseAllImages();
  c.EnableSRGBRead();
  c.RotateImageClockwise();
  EXPECT_FALSE(c.IsSRGBReadEnabled());
}

TEST(ImageController, TheToolsWindowToggleIsStored) {
  ImageController controller;
  DravolithConfig* config = DravolithConfig::GetInstance();
  const bool shown = controller.IsToolsWindowShown();
  controller.ToggleToolsWindow();
  EXPECT_EQ(controller.IsToolsWindowShown(), !shown);
  EXPECT_EQ(config->GetBool("application", "tools_view_active"), !shown);
  controller.ToggleToolsWindow();
  EXPECT_EQ(config->GetBool("application", "tools_view_active"), shown);
}

}  // namespace
}  // namespace dravolith
