/*
 * Stands in for the canvas on one side of the ImageController and for its file list on the other.
 * Commands reach RecordingImageCanvas, which changes the real ImageItem it holds where the command
 * concerns the item, and logs most commands as text in calls. FileListRecord listens to the
 * controller's signals, creates the rows it asks for and logs the signals in events. A test drives
 * the controller and then compares the two logs, the channel mask and the item's own state.
 */
#pragma once
// A canvas that records what the controller asks of it, one line per call ("SetImageItem <source name>",
// "Fit", "Busy 1000", ...). It keeps the item it was given and steps it as the canvas does, so the
// controller's signals that follow the item's state can be checked without a window.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Documents/ImageCanvasInterface.h"
#include "Documents/ImageController.h"
#include "Qel/Lists/Cells.h"
#include "Qel/Text/StaticTextLine.h"
#include "Documents/ImageItem.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace dravolith::test {

// A texture resource of class T holding the bitmap (none: an empty one).
template <class T>
qel::ObjectRef<qel::BaseTexture> TextureOf(std::unique_ptr<qel::ImageInterface> bitmap) {
  // T needs a constructor that takes a file name and a line, and must be usable as a BaseTexture.
  qel::ObjectRef<qel::BaseTexture> texture = qel::ObjectRef<qel::BaseTexture>::Adopt(new T(__FILE__, __LINE__));
  if (bitmap) {
    // A failed update marks the test as failed but does not stop it; the texture is returned all
    // the same.
    EXPECT_TRUE(texture->Update(std::move(bitmap), false));
  }
  return texture;
}

class RecordingImageCanvas : public ImageCanvasInterface {
 public:
  // The name is read from item_ because the parameter has been moved from by then. A null item is
  // allowed and gives "SetImageItem none"; restart_clock only adds " new", as in "SetImageItem
  // a.png new".
  void SetImageItem(std::shared_ptr<ImageItem> item, bool restart_clock) override {
    item_ = std::move(item);
    Record(std::string("SetImageItem ") + (item_ ? item_->source_name_ : "none") + (restart_clock ? " new" : ""));
  }
  void UpdateItemGeometry() override { Record("UpdateItemGeometry"); }
  void RequestCanvasRedraw() override { Record("Redraw"); }
  void ShowAllChannels() override { SetChannels(0); }
  void ShowRedChannel() override { SetChannels(1); }
  void ShowGreenChannel() override { SetChannels(2); }
  void ShowBlueChannel() override { SetChannels(4); }
  void ShowAlphaChannel() override { SetChannels(8); }
  // The background, grid, filtering and tools switches leave no line in calls; a test checks them
  // through their getters.
  void ShowBackground() override { background_ = true; }
  void HideBackground() override { background_ = false; }
  bool IsBackgroundShown() const override { return background_; }
  void ShowPixelGrid() override { grid_ = true; }
  void HidePixelGrid() override { grid_ = false; }
  bool IsPixelGridShown() const override { return grid_; }
  void EnableLinearFiltering() override { linear_ = true; }
  void DisableLinearFiltering() override { linear_ = false; }
  bool IsLinearFilteringEnabled() const override { return linear_; }
  // The current item's flags, refused while locked, as the canvas does.
  void EnableSRGBSampling() override { SetFlag(&ImageItem::srgb_sampling_, &ImageItem::srgb_sampling_locked_, true); }
  void DisableSRGBSampling() override { SetFlag(&ImageItem::srgb_sampling_, &ImageItem::srgb_sampling_locked_, false); }
  bool IsSRGBSamplingEnabled() const override { return item_ && item_->srgb_sampling_; }
  void EnableGammaCorrection() override {
    SetFlag(&ImageItem::gamma_correct_display_, &ImageItem::gamma_correct_locked_, true);
  }
  void DisableGammaCorrection() override {
    SetFlag(&ImageItem::gamma_correct_display_, &ImageItem::gamma_correct_locked_, false);
  }
  bool IsGammaCorrectionEnabled() const override { return item_ && item_->gamma_correct_display_; }
  // The item steps before the line is logged. Without an item the line is logged all the same, so
  // calls shows the request and not that anything changed.
  void CycleViewMode() override {
    if (item_) item_->CycleViewMode();
    Record("CycleViewMode");
  }
  void FitImageToCanvas() override { Record("Fit"); }
  void ShowImageActualSize() override { Record("ActualSize"); }
  void ZoomIn() override { Record("ZoomIn"); }
  void ZoomOut() override { Record("ZoomOut"); }
  void NextMipLevel() override {
    if (item_) item_->NextMipLevel();
    Record("NextMipLevel");
  }
  void PreviousMipLevel() override {
    if (item_) item_->PreviousMipLevel();
    Record("PreviousMipLevel");
  }
  void StartBusyIndicator(int32_t period) override { Record("Busy " + std::to_string(period)); }
  // Accepts without keeping the item or logging the request.
  bool AddOutputModifier(std::shared_ptr<ImageItem>) override { return true; }
  void ToggleToolsWindow() override { tools_ = !tools_; }
  bool IsToolsWindowShown() const override { return tools_; }
  bool IsImageToolsTabActive() const override { return false; }
  void ToggleOutputModifiersPanel() override {}
  void RestartShaderClock() override {}

  // A reference to the member, so it follows the next SetImageItem; copy the pointer to hold on to
  // an earlier item.
  const std::shared_ptr<ImageItem>& Item() const { return item_; }
  std::vector<std::string> calls;
  int32_t channel_mask = 0;

 private:
  void Record(std::string call) { calls.push_back(std::move(call)); }
  // Each channel has a bit of its own, but a new mask replaces the old one: red and then blue
  // leaves 4, not 5. All channels together are 0, not 15.
  void SetChannels(int32_t mask) {
    channel_mask = mask;
    Record("Channels " + std::to_string(mask));
  }
  // The member pointers let one function serve both the sRGB and the gamma pair. Without an item,
  // or with the lock set, nothing changes and nothing is logged. Otherwise "Redraw" is logged even
  // if the flag already had that value, and it reads the same as a line from RequestCanvasRedraw.
  void SetFlag(bool ImageItem::*flag, bool ImageItem::*lock, bool value) {
    if (!item_ || (*item_).*lock) return;
    (*item_).*flag = value;
    Record("Redraw");
  }

  std::shared_ptr<ImageItem> item_;
  bool background_ = true;
  bool grid_ = false;
  bool linear_ = false;
  bool tools_ = false;
};

// A file list that makes a row for each request and records the controller's list signals:
// "row <label>", "removed <label>", "select <row label> <parent label>", "emptied", "all closed".
class FileListRecord {
 public:
  // The handlers capture this and are not disconnected here, so the record must stay at its
  // address and outlive the controller's last signal.
  explicit FileListRecord(ImageController& controller) {
    controller.file_list_row_requested.connect([this](std::string label, std::shared_ptr<ImageItem> item, bool) {
      rows.push_back(qel::ObjectRef<qel::CellStaticText>::Adopt(new qel::CellStaticText(label, true, __FILE__, __LINE__)));
      rows.back()->SetUserData(item);
      events.push_back("row " + label);
      // The controller gets a plain pointer, while the reference in rows keeps the row alive.
      // Growth of the vector moves the references, not the rows, so pointers given out earlier
      // remain valid.
      return static_cast<qel::ListEntry*>(rows.back().Get());
    });
    // The row is only logged, not taken out of rows, so its label can still be read.
    controller.file_list_row_removed.connect([this](qel::ListEntry* row) { events.push_back("removed " + Label(row)); });
    controller.list_row_selected.connect([this](qel::ListEntry* row, qel::ListEntry* parent) {
      events.push_back("select " + Label(row) + " " + Label(parent));
    });
    controller.list_emptied.connect([this] { events.push_back("emptied"); });
    controller.all_closed.connect([this] { events.push_back("all closed"); });
  }
  // A null row, or one of another class, gives "null": selecting a.png without a parent logs
  // "select a.png null".
  static std::string Label(qel::ListEntry* row) {
    auto* labelled = dynamic_cast<qel::CellStaticText*>(row);
    return labelled ? labelled->GetLabel()->GetText() : std::string("null");
  }

  // Every row ever requested, in order of request; its size does not drop on removal.
  std::vector<qel::ObjectRef<qel::CellStaticText>> rows;
  std::vector<std::string> events;
};

}  // namespace dravolith::test
