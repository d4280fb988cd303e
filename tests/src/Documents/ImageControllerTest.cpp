// The controller's item list without a window: which item becomes current when items are added, selected
// and closed, the position it reports, and the signals the main window follows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <functional>

#include "Canvas/ImageCanvas.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "Panels/CanvasTools.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "support/RecordingImageCanvas.h"
#include "Settings/DravolithConfig.h"
#include "support/SettingsHome.h"

namespace dravolith {
namespace {

// Drives an ImageController through its public calls and compares the signals it emits, in order,
// with lists of short strings. Two local recorders turn signals into such strings: one for the
// current item and its position, one for the rows of a file list, where the handler itself
// supplies the row the controller later passes back. The tests go from adding, selecting and
// closing items to layer, mip and view steps, mostly against a recording canvas whose calls are
// compared too. Setup emits signals of its own, so a test either clears its record or connects its
// handlers just before the step it checks.
const ::testing::Environment* const controller_settings_home =
    ::testing::AddGlobalTestEnvironment(new qel::test::SettingsHome);

// A controller with items named "0", "1", ... and a record of its signals: "changed <name> <position>",
// "emptied", "all closed".
class ControllerRecord {
 public:
  // The handlers are connected before the first Add and capture `this`, so a record must stay
  // where it was built. The position is read inside the handler, which checks that the controller
  // has already moved when image_changed fires. Clearing at the end leaves a test with its items
  // in place and an empty record.
  explicit ControllerRecord(int items) {
    controller.image_changed.connect([this](ImageItemInfo info) {
      events.push_back("changed " + info.source_name + " " + std::to_string(controller.GetCurrentPosition()));
    });
    controller.list_emptied.connect([this] { events.push_back("emptied"); });
    controller.all_closed.connect([this] { events.push_back("all closed"); });
    for (int i = 0; i < items; ++i) Add(std::to_string(i));
    events.clear();
  }

  // The request has a name but no path, so the name is the only thing that identifies the item in
  // the records. Returns whether the controller accepted the image.
  bool Add(const std::string& name) {
    ImageLoadRequest request;
    request.source_name = name;
    request.image = std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, 4, 4, 1);
    return controller.AddLoadedImage(request);
  }
  // An empty list reads as "none", so the case table can compare it like any item name.
  std::string Current() const {
    return controller.GetCurrentImage() ? controller.GetCurrentImage()->source_name_ : std::string("none");
  }

  // Declared before the controller, which is given its address: members are built in this order
  // and destroyed in reverse, so the canvas outlives the controller.
  test::RecordingImageCanvas canvas;
  ImageController controller{&canvas};
  std::vector<std::string> events;
};

// Positions count from 1, and 0 means there is no current item. Adding "a" and then "b" therefore
// gives "changed a 1" and "changed b 2".
TEST(ImageController, AddedItemsBecomeCurrentAtTheEndOfTheList) {
  ControllerRecord record(0);
  EXPECT_EQ(record.controller.GetCurrentPosition(), 0);
  ASSERT_TRUE(record.Add("a"));
  ASSERT_TRUE(record.Add("b"));
  EXPECT_EQ(record.events, (std::vector<std::string>{"changed a 1", "changed b 2"}));
  EXPECT_EQ(record.controller.GetItemCount(), 2u);

  // A request with neither image nor layers is refused, as is a null item. Neither may change the
  // count or emit a signal, so both totals stay at 2.
  ImageLoadRequest empty;
  EXPECT_FALSE(record.controller.AddLoadedImage(empty));
  EXPECT_FALSE(record.controller.SetCurrentImage(nullptr, false));
  EXPECT_EQ(record.controller.GetItemCount(), 2u);
  EXPECT_EQ(record.events.size(), 2u);
}

TEST(ImageController, SelectingAndClosingWalkTheList) {
  using Step = void (ImageController::*)();
  // One row of the table: a list of `items` items with the last added one current, the calls in
  // `before`, then the single call under test and what it must leave behind.
  struct Case {
    const char* name;
    int items;
    std::vector<Step> before;  // run first, their signals not recorded
    Step step;
    std::string current;
    int position;
    std::vector<std::string> events;
  };
  // Closing selects the item that moves into the freed place, or the one before it at the end of
  // the list. With 0, 1, 2 and the first closed, "1" becomes current at position 1; with the last
  // closed, "1" is current at position 2. A step past either end emits nothing. Closing all emits
  // "all closed" even for an empty list, but "emptied" only if there was something to close.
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
    // A fresh controller for each case, so no case depends on what an earlier one left in the
    // list.
    ControllerRecord record(c.items);
    for (Step step : c.before) (record.controller.*step)();
    // Drops the signals of the preparing calls; otherwise "close the first" would also show the
    // "changed 0 1" of SelectFirstImage.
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
struct AddressRowRecord {
  // Stands in for the file list: file_list_row_requested returns a row, and the controller hands
  // that same pointer back when it selects or removes the row. Connect it before items are added,
  // or their rows are never requested here.
  explicit AddressRowRecord(ImageController& controller) {
    controller.file_list_row_requested.connect([this](std::string name, std::shared_ptr<ImageItem> item, bool) {
      // The index is the number of rows made so far, so each row gets the address of its own byte.
      // It is read before the push_back below; the eight bytes of `slots` limit a test to eight
      // rows. The pointer may only be compared, never dereferenced.
      auto* row = reinterpret_cast<qel::ListEntry*>(&slots[rows.size()]);
      rows.push_back(row);
      // Keeps a shared reference, so a test can activate an item by the order in which it was
      // added.
      items.push_back(item);
      events.push_back("added " + name);
      return row;
    });
    // The second row is null for an item that stands alone; then only the first name is recorded.
    controller.list_row_selected.connect([this](qel::ListEntry* row, qel::ListEntry* second) {
      events.push_back("selected " + Name(row) + (second ? " and " + Name(second) : ""));
    });
    // The row stays in `rows` after removal, so the names of later rows don't shift: once row0 is
    // gone, the next one is still row1.
    controller.file_list_row_removed.connect([this](qel::ListEntry* row) { events.push_back("removed " + Name(row)); });
    controller.all_closed.connect([this] { events.push_back("cleared"); });
  }
  // Finds the row by address and names it by its order of creation. A pointer this record never
  // handed out, null included, gives "unknown" and so fails the comparison.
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
  // Starts with no items because the list connects only on the next line; an item added by the
  // constructor would have no row in this record.
  ControllerRecord record(0);
  AddressRowRecord list(record.controller);
  ASSERT_TRUE(record.Add("a"));
  ASSERT_TRUE(record.Add("b"));
  ASSERT_TRUE(record.Add("c"));
  // Images without a file are listed by the name they came with.
  EXPECT_EQ(list.events, (std::vector<std::string>{"added a", "selected row0", "added b", "selected row1",
                                                  "added c", "selected row2"}));
  list.events.clear();
  // The row's item chosen in the list becomes current; one not listed, or none, changes nothing.
  record.controller.OnFileListRowActivated(list.items[0]);
  // This item is built outside the controller and so is not in its list. The activation must be
  // ignored, not add the item or make it current.
  record.controller.OnFileListRowActivated(std::make_shared<ImageItem>(
      test::TextureOf<qel::Texture2D>(std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, 2, 2, 1)), nullptr, nullptr));
  record.controller.OnFileListRowActivated(nullptr);
  EXPECT_EQ(record.Current(), "a");
  EXPECT_EQ(list.events, std::vector<std::string>{"selected row0"});
  list.events.clear();
  // "a" is current and first, so its row goes before "b" is selected. The order matters to a list
  // widget, which would otherwise hold a row for an item already closed.
  record.controller.CloseCurrentImage();
  EXPECT_EQ(list.events, (std::vector<std::string>{"removed row0", "selected row1"}));
  list.events.clear();
  record.controller.CloseAllImages();
  // Closing all is told once for the whole list, with no "removed" for the single rows.
  EXPECT_EQ(list.events, std::vector<std::string>{"cleared"});
}

// Covers three kinds of state: toggles that emit a signal, flags held by the current item, and the
// item's orientation. Filtering starts as nearest, so the first toggle reports "linear".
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
  EXPECT_TRUE(record.canvas.IsPixelGridShown());
  // Showing and hiding the grid directly tells nothing.
  c.HidePixelGrid();
  EXPECT_FALSE(c.IsPixelGridShown());
  EXPECT_EQ(told, (std::vector<std::string>{"linear", "nearest", "grid"}));

  // A plain reference: the controller's list keeps the item alive, so it must not be used after
  // CloseAllImages below.
  ImageItem& item = *c.GetCurrentImage();
  c.EnableSrgbSampling();
  c.EnableGammaCorrection();
  EXPECT_TRUE(c.IsSrgbSamplingEnabled() && c.IsGammaCorrectionEnabled());
  // With the lock set, DisableSrgbSampling leaves sampling on. Gamma correction is not held by
  // this flag and does turn off.
  item.srgb_sampling_locked_ = true;
  c.DisableSrgbSampling();
  c.DisableGammaCorrection();
  EXPECT_TRUE(c.IsSrgbSamplingEnabled());
  EXPECT_FALSE(c.IsGammaCorrectionEnabled());

  // Compared with the value found at the start, not with a fixed number: a quarter turn must
  // change it and the turn back must restore it.
  const int32_t orientation = item.GetOrientation();
  c.RotateQuarterTurn();
  EXPECT_NE(item.GetOrientation(), orientation);
  c.RotateQuarterTurnBack();
  EXPECT_EQ(item.GetOrientation(), orientation);

  // Without a current item nothing is set or read.
  c.CloseAllImages();
  c.EnableSrgbSampling();
  c.RotateQuarterTurn();
  EXPECT_FALSE(c.IsSrgbSamplingEnabled());
}

TEST(ImageController, TheToolsWindowToggleIsStored) {
  // The main window's canvas, with the Tools window the application attaches, keeps its state and stores it.
  ImageController owner;
  // Canvas and controller each take a pointer to the other kind. A controller made without a
  // canvas breaks the circle, so the canvas can exist before the controller under test.
  ImageCanvas canvas(&owner);
  AttachCanvasTools(&canvas);
  ImageController controller(&canvas);
  DravolithConfig* config = DravolithConfig::GetInstance();
  // Read, not assumed, since the stored setting decides where the window starts. The second toggle
  // then puts the stored value back as it was found.
  const bool shown = controller.IsToolsWindowShown();
  controller.ToggleToolsWindow();
  EXPECT_EQ(controller.IsToolsWindowShown(), !shown);
  EXPECT_EQ(config->GetBool("application", "tools_view_active"), !shown);
  controller.ToggleToolsWindow();
  EXPECT_EQ(config->GetBool("application", "tools_view_active"), shown);
}

// Makes a layer whose texts give its row label: "A" and "R" are listed as "A.R", and "G" alone as
// "G".
std::unique_ptr<qel::ImageInterface> NamedLayer(const std::string& first, const std::string& second,
                                                const std::string& third) {
  auto bitmap = std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, 2, 2, 1);
  bitmap->SetFirstText(first);
  bitmap->SetSecondText(second);
  bitmap->SetThirdText(third);
  return bitmap;
}

TEST(ImageController, FileRowsFollowTheListAndLayersGetChildRows) {
  test::RecordingImageCanvas canvas;
  ImageController controller(&canvas);
  test::FileListRecord list(controller);

  // No source_name here: the row takes the last part of the path, so "/pictures/a.png" is listed
  // as "a.png".
  ImageLoadRequest plain;
  plain.path = "/pictures/a.png";
  plain.image = std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, 2, 2, 1);
  ASSERT_TRUE(controller.AddLoadedImage(plain));
  ImageLoadRequest layered;
  layered.path = "/pictures/two.exr";
  layered.layers.push_back(NamedLayer("A", "", "R"));
  layered.layers.push_back(NamedLayer("", "", "G"));
  ASSERT_TRUE(controller.AddLoadedImage(layered));
  EXPECT_EQ(list.events, (std::vector<std::string>{"row a.png", "select a.png null", "row two.exr",
                                                   "select A.R two.exr"}));

  // The layer rows sit under the file's row, the second layer's first; a one-line cell shows its label
  // without the line feed.
  std::shared_ptr<ImageItem> multi = controller.GetCurrentImage();
  ASSERT_TRUE(multi && multi->IsMultiLayer());
  // The controller keeps the row returned by the request in the item's list_cell_, which is how it
  // finds the row again to select or remove it.
  ASSERT_EQ(multi->list_cell_, list.rows[1].Get());
  std::vector<std::string> children;
  for (qel::ListNode* node = multi->list_cell_->GetFirstChild(); node; node = node->GetNextSibling()) {
    children.push_back(test::FileListRecord::Label(qel::ListEntry::FromNode(node)));
  }
  EXPECT_EQ(children, (std::vector<std::string>{"G", "A.R"}));
  // The cast is valid because IsMultiLayer was asserted above. `layers` refers into the item, and
  // `multi` keeps that item alive, so the layers can still be read after both files are closed.
  // They stay in load order although their rows run the other way: layers[1] is "G".
  const auto& layers = static_cast<MultiLayerImageItem&>(*multi).GetLayers();
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(std::static_pointer_cast<ImageItem>(qel::ListEntry::FromNode(multi->list_cell_->GetFirstChild())
                                                    ->GetUserData()),
            layers[1]);

  // Activating a layer's row selects its file with that layer current; a file row selects the file.
  list.events.clear();
  // Moves away from the layered file first, so that activating the layer's row has to change both
  // the current file and the current layer.
  controller.SelectFirstImage();
  controller.OnFileListRowActivated(layers[1]);
  EXPECT_EQ(controller.GetCurrentImage(), multi);
  EXPECT_EQ(static_cast<MultiLayerImageItem&>(*multi).GetCurrentLayer(), layers[1]);
  controller.OnFileListRowActivated(nullptr);
  EXPECT_EQ(list.events, (std::vector<std::string>{"select a.png null", "select G two.exr"}));

  // Closing removes the row before the next item is selected; the last close empties the list.
  list.events.clear();
  canvas.calls.clear();
  controller.CloseCurrentImage();
  controller.CloseCurrentImage();
  EXPECT_EQ(list.events, (std::vector<std::string>{"removed two.exr", "select a.png null", "removed a.png", "emptied"}));
  EXPECT_EQ(canvas.calls.back(), "SetImageItem none");
  EXPECT_FALSE(canvas.Item());
  // A layer must let go of its row when its file is closed, or it would keep pointing at a row
  // that is gone.
  EXPECT_FALSE(layers[0]->list_cell_);
}

// Runs one NextLayer or PreviousLayer on an item prepared in a given kind, layer, view mode and
// status. Steps that apply report the resulting slice or layer and then redraw, even when stopped
// at an end; steps that don't apply to the kind or mode report nothing.
TEST(ImageController, LayerStepsFollowTheItemKindAndViewMode) {
  const qel::PixelFormatId f = qel::RGBA8_UNORM;
  using Make = std::function<std::shared_ptr<ImageItem>(ImageController&)>;
  // Each item made current after `steps` Next steps in `step_mode`, then shown in `mode`.
  auto made = [](auto texture, ImageItemMode step_mode, int steps, ImageItemMode mode, int32_t status = kStatusLoaded) {
    // Captures by copy because the cases run after `made` has returned. texture() is called only
    // when the case runs, so each case gets its own texture.
    return Make([=](ImageController& controller) {
      std::shared_ptr<ImageItem> item = controller.CreateImageItem(texture(), nullptr);
      // The steps run in `step_mode` because the mode decides how far one step goes: eight face
      // steps in a cube array reach layer 8, which whole-cube steps could not. The mode under test
      // and the status are set afterwards, so they affect only the step being checked.
      item->SetViewMode(step_mode);
      controller.SetCurrentImage(item, false);
      for (int i = 0; i < steps; ++i) controller.NextLayer();
      item->SetViewMode(mode);
      item->SetStatus(status);
      return item;
    });
  };
  auto volume = [f] { return test::TextureOf<qel::TextureVolume>(std::make_unique<qel::Image3D>(f, 2, 2, 3, 1)); };
  auto cube = [f] { return test::TextureOf<qel::TextureCube>(std::make_unique<qel::ImageCubemap>(f, 2, 2, 1)); };
  // Three cubes of six faces give layers 0 to 17; the volume and the array have three, 0 to 2, and
  // the single cube 0 to 5.
  auto cubes = [f] {
    return test::TextureOf<qel::TextureCubeArray>(std::make_unique<qel::ImageCubemapArray>(f, 2, 2, 3, 1));
  };
  auto array = [f] { return test::TextureOf<qel::Texture2DArray>(std::make_unique<qel::Image2DArray>(f, 2, 2, 3, 1)); };
  auto flat = [f] { return test::TextureOf<qel::Texture2D>(std::make_unique<qel::Image2D>(f, 2, 2, 1)); };
  struct Case {
    const char* name;
    Make make;
    bool next;
    std::vector<std::string> events;  // "slice n", "layer n", "redraw"
  };
  // In a cube array, face view steps by one layer and the cross and 3D views by a cube. Layer 8 is
  // face 2 of cube 1: the cross moves to 12, where cube 2 starts, or back to 0, where cube 0
  // starts. From layer 14 in the last cube the 3D view stops at 17, the last layer. A single cube
  // has no other cube to go to, so its cross and 3D views do nothing.
  const Case cases[] = {
      {"volume next", made(volume, kViewModeVolume, 0, kViewModeVolume), true, {"slice 1", "redraw"}},
      {"volume next on the last", made(volume, kViewModeVolume, 2, kViewModeVolume), true, {"slice 2", "redraw"}},
      {"volume previous on the first", made(volume, kViewModeVolume, 0, kViewModeVolume), false, {"slice 0", "redraw"}},
      {"volume shown flat", made(volume, kViewModeVolume, 1, kViewMode2D), true, {}},
      {"cube face next", made(cube, kViewModeCubeFace, 0, kViewModeCubeFace), true, {"layer 1", "redraw"}},
      {"cube face next on the last", made(cube, kViewModeCubeFace, 5, kViewModeCubeFace), true, {"layer 5", "redraw"}},
      {"cube face previous", made(cube, kViewModeCubeFace, 3, kViewModeCubeFace), false, {"layer 2", "redraw"}},
      {"cube cross", made(cube, kViewModeCubeFace, 1, kViewModeCubeCross), true, {}},
      {"cube 3D", made(cube, kViewModeCubeFace, 1, kViewModeCube3D), false, {}},
      {"cube array cross next", made(cubes, kViewModeCubeFace, 8, kViewModeCubeCross), true, {"layer 12", "redraw"}},
      {"cube array cross previous", made(cubes, kViewModeCubeFace, 8, kViewModeCubeCross), false, {"layer 0", "redraw"}},
      {"cube array 3D next on the last cube", made(cubes, kViewModeCubeFace, 14, kViewModeCube3D), true,
       {"layer 17", "redraw"}},
      {"cube array face next", made(cubes, kViewModeCubeFace, 8, kViewModeCubeFace), true, {"layer 9", "redraw"}},
      {"cube array face previous", made(cubes, kViewModeCubeFace, 8, kViewModeCubeFace), false, {"layer 7", "redraw"}},
      {"array next", made(array, kViewMode2D, 1, kViewMode2D), true, {"layer 2", "redraw"}},
      {"array next on the last", made(array, kViewMode2D, 2, kViewMode2D), true, {"layer 2", "redraw"}},
      {"array previous on the first", made(array, kViewMode2D, 0, kViewMode2D), false, {"layer 0", "redraw"}},
      {"plain image", made(flat, kViewMode2D, 0, kViewMode2D), true, {}},
      {"cube not loaded", made(cube, kViewModeCubeFace, 1, kViewModeCubeFace, kStatusTooLarge), true, {}},
      {"no item", [](ImageController&) { return nullptr; }, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RecordingImageCanvas canvas;
    ImageController controller(&canvas);
    // Run before the signals are connected, so the preparing steps aren't recorded. The "no item"
    // case returns null without touching the controller, which leaves it with no current item.
    c.make(controller);
    std::vector<std::string> events;
    controller.slice_changed.connect([&](int slice) { events.push_back("slice " + std::to_string(slice)); });
    controller.layer_changed.connect([&](int layer) { events.push_back("layer " + std::to_string(layer)); });
    // The preparing steps redraw the canvas too, and those calls must not count for the case.
    canvas.calls.clear();
    c.next ? controller.NextLayer() : controller.PreviousLayer();
    // Canvas calls are added after the signals, so the list doesn't show how the two interleaved.
    // A call other than Redraw goes in under its own text and fails the comparison.
    for (const std::string& call : canvas.calls) events.push_back(call == "Redraw" ? "redraw" : call);
    EXPECT_EQ(events, c.events);
  }
}

TEST(ImageController, ViewCycleAndMipStepsReportThroughTheSignals) {
  test::RecordingImageCanvas canvas;
  ImageController controller(&canvas);
  std::vector<std::string> events;
  controller.cube_view_cycling.connect([&] { events.push_back("cycling"); });
  controller.cube_face_view_restored.connect([&] { events.push_back("restored"); });
  controller.mip_changed.connect([&](int level, int width, int height) {
    events.push_back("mip " + std::to_string(level) + " " + std::to_string(width) + "x" + std::to_string(height));
  });

  // Nothing without an item.
  controller.CycleViewMode();
  controller.NextMipLevel();
  controller.PreviousMipLevel();
  EXPECT_EQ(events, std::vector<std::string>{});

  std::shared_ptr<ImageItem> cube = controller.CreateImageItem(
      test::TextureOf<qel::TextureCube>(std::make_unique<qel::ImageCubemap>(qel::RGBA8_UNORM, 8, 8, 3)), nullptr);
  ASSERT_TRUE(controller.SetCurrentImage(cube, false));
  std::vector<ImageItemMode> modes;
  // A new cube starts in face view, so three cycles go through cross and 3D and back to faces.
  // Each one emits "cycling"; only the return to faces adds "restored".
  for (int i = 0; i < 3; ++i) {
    controller.CycleViewMode();
    modes.push_back(cube->GetViewMode());
  }
  EXPECT_EQ(modes, (std::vector<ImageItemMode>{kViewModeCubeCross, kViewModeCube3D, kViewModeCubeFace}));
  // The 8x8 cube has three mip levels: 8x8, 4x4 and 2x2. The third step stops at level 2 and still
  // reports "mip 2 2x2", so listeners are told even when nothing moved; the step back gives "mip 1
  // 4x4".
  controller.NextMipLevel();
  controller.NextMipLevel();
  controller.NextMipLevel();
  controller.PreviousMipLevel();
  EXPECT_EQ(events, (std::vector<std::string>{"cycling", "cycling", "cycling", "restored", "mip 1 4x4", "mip 2 2x2",
                                              "mip 2 2x2", "mip 1 4x4"}));
}

TEST(ImageController, ViewCommandsReachTheCanvasAndReportTheirToggles) {
  test::RecordingImageCanvas canvas;
  ImageController controller(&canvas);
  std::vector<std::string> events;
  controller.filtering_changed.connect([&](bool on) { events.push_back(on ? "linear" : "nearest"); });
  controller.pixel_grid_toggled.connect([&] { events.push_back("grid"); });
  controller.fit_mode_changed.connect([&](bool fit) { events.push_back(fit ? "fitted" : "actual"); });
  controller.view_panned.connect([&] { events.push_back("panned"); });

  controller.ToggleLinearFiltering();
  controller.ToggleLinearFiltering();
  controller.TogglePixelGrid();
  EXPECT_TRUE(controller.IsPixelGridShown());
  // The toggle reports "grid" when hiding as well as when showing, unlike HidePixelGrid, which is
  // silent.
  controller.TogglePixelGrid();
  EXPECT_FALSE(controller.IsPixelGridShown());
  controller.FitImageToCanvas();
  controller.ShowImageActualSize();
  controller.NotifyViewPanned();
  EXPECT_EQ(events, (std::vector<std::string>{"linear", "nearest", "grid", "grid", "fitted", "actual", "panned"}));

  // The commands above also reach the canvas, so the record is emptied before the calls are
  // compared as one exact sequence. In it, 0 selects all channels, not none.
  canvas.calls.clear();
  controller.ShowRedChannel();
  controller.ShowAlphaChannel();
  controller.ShowAllChannels();
  controller.ZoomIn();
  controller.ZoomOut();
  controller.RedrawCanvas();
  EXPECT_EQ(canvas.calls,
            (std::vector<std::string>{"Channels 1", "Channels 8", "Channels 0", "ZoomIn", "ZoomOut", "Redraw"}));
}

}  // namespace
}  // namespace dravolith
