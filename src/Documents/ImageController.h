#pragma once
// The document side of the main window: the list of opened items and the current one, the loading of
// files on the window thread, the view commands that reach the canvas, and the signals through which the
// window and its panels learn what changed.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/signal.h>
#include <sigc++/trackable.h>

#include "Network/NetworkProtocol.h"
#include "QelCore/Object.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace qel {
class ListEntry;
}  // namespace qel

namespace dravolith {

class Dravolith;
class ImageCanvas;
class ImageItem;
struct ImageItemInfo;

// One finished image on its way to the window thread.
struct ImageLoadRequest {
  std::string path;             // the file it was read from; empty for images from elsewhere
  std::string source_name;      // the name the image came with (a network image's own name)
  bool starts_unsaved = false;  // no file holds the content yet
  std::unique_ptr<qel::ImageInterface> image;
};

class ImageController : public sigc::trackable {
 public:
  // Handed to every bitmap load.
  static constexpr int32_t kImageLoadOption = 1;

  // The main window's controller: creates its canvas, which the window's layout then holds too.
  explicit ImageController(Dravolith* application);
  // A controller of an existing canvas, which may be null (nothing is then drawn or rebuilt).
  explicit ImageController(ImageCanvas* canvas = nullptr);
  virtual ~ImageController();
  ImageController(const ImageController&) = delete;
  ImageController& operator=(const ImageController&) = delete;

  ImageCanvas* GetImageCanvas() const { return canvas_; }
  Dravolith* GetApplication() const { return application_; }
  int32_t GetImageLoadOption() const { return kImageLoadOption; }

  // ---- Loading, on the window thread ----
  // Each path in turn through LoadImageOnCanvas; the last one that loads is current.
  void LoadFiles(const std::vector<std::string>& paths);
  // Reads one file and makes it the current item. False, with a message naming the file and nothing
  // changed, for what is not a readable image of a size the device can hold.
  bool LoadImageOnCanvas(const std::string& path);
  // Window thread: makes an item of the request's image, appends it to the list and makes it current.
  // False, with nothing changed, when there is no image or no texture can be made of it.
  bool AddLoadedImage(ImageLoadRequest& request);

  // ---- The item list ----
  // False, with nothing changed, for an empty item.
  bool SetCurrentImage(std::shared_ptr<ImageItem> item, bool newly_loaded);
  std::shared_ptr<ImageItem> GetCurrentImage() const { return current_item_; }
  // 1-based; 0 before the first item.
  int32_t GetCurrentPosition() const { return current_position_; }
  std::size_t GetItemCount() const { return items_.size(); }
  void SelectFirstImage();
  void SelectLastImage();
  void SelectNextImage();
  void SelectPreviousImage();
  void CloseCurrentImage();
  void CloseAllImages();

  // ---- View commands ----
  // Takes the key focus away from the focused area.
  void CancelPassInputSelection();
  // The current item's next smaller or larger level; its face, slice or layer; its cube view.
  void NextMipLevel();
  void PreviousMipLevel();
  void NextLayer();
  void PreviousLayer();
  void CycleViewMode();
  // Carried out once the canvas has its display passes and the controller its shader compiler and
  // writers; until then they change nothing but the state the bars and keys read back.
  void ZoomIn() {}
  void ZoomOut() {}
  // The canvas's channel mask: 0 all, 1 red, 2 green, 4 blue, 8 alpha. Virtual, like the other commands
  // of the tool bar, so that the bars can be tried against a controller that records its calls.
  virtual void ShowAllChannels() { channel_mask_ = 0; }
  virtual void ShowRedChannel() { channel_mask_ = 1; }
  virtual void ShowGreenChannel() { channel_mask_ = 2; }
  virtual void ShowBlueChannel() { channel_mask_ = 4; }
  virtual void ShowAlphaChannel() { channel_mask_ = 8; }
  int32_t GetChannelMask() const { return channel_mask_; }
  // Flips linear filtering and tells filtering_changed.
  virtual void ToggleLinearFiltering();
  bool IsLinearFiltering() const { return linear_filtering_; }
  // The keyboard's toggle: flips the grid and tells pixel_grid_toggled.
  virtual void TogglePixelGrid();
  // Neither tells a signal.
  virtual void ShowPixelGrid() { pixel_grid_shown_ = true; }
  virtual void HidePixelGrid() { pixel_grid_shown_ = false; }
  virtual bool IsPixelGridShown() const { return pixel_grid_shown_; }
  virtual void ShowBackground() { background_shown_ = true; }
  virtual void HideBackground() { background_shown_ = false; }
  virtual bool IsBackgroundShown() const { return background_shown_; }
  // The current item's flags; a locked flag and a missing item change nothing.
  virtual void EnableSRGBRead();
  virtual void DisableSRGBRead();
  virtual bool IsSRGBReadEnabled() const;
  virtual void EnableGammaCorrection();
  virtual void DisableGammaCorrection();
  virtual bool IsGammaCorrectionEnabled() const;
  // A quarter turn of the current item.
  virtual void RotateImageClockwise();
  virtual void RotateImageCounterClockwise();
  // The item chosen in the open-files panel becomes current; one the controller does not list is ignored.
  virtual void SelectFileEntry(std::shared_ptr<void> item);
  // The marker goes back to its client once the network receiver joins the controller; until then nothing
  // is sent.
  virtual void SendMarkerToClient(ClientConnection connection, const ClientMarker& marker) {}
  void ExportCurrentImageAsTga() {}
  void LoadRawDynamicShaderFromText(const std::string& text) {}
  virtual void FitImageToCanvas();
  virtual void ShowImageActualSize();
  // The floating tools window comes with the canvas's panels; until then only its stored state changes.
  void ToggleToolsWindow();
  bool IsToolsWindowShown() const;
  // The network receiver joins the controller later; until then nothing starts.
  void StartLumisendServer() {}

  // ---- Signals ----
  sigc::signal<void, ImageItemInfo> image_changed;
  // The item's info and its unsaved flag, when that flag changes.
  sigc::signal<void, ImageItemInfo, bool> item_unsaved_changed;
  // No item is left: the last one was closed, or all were.
  sigc::signal<void> list_emptied;
  sigc::signal<void> all_closed;
  // True when the image is fitted to the canvas, false at actual size.
  sigc::signal<void, bool> fit_mode_changed;
  // True when linear filtering is on.
  sigc::signal<void, bool> filtering_changed;
  sigc::signal<void> pixel_grid_toggled;
  // The file list: a new item's name, the item and the cell flag, answered with the item's row; the rows
  // to select (the second may be null); the row of an item being closed; every row gone.
  sigc::signal<qel::ListEntry*, const std::string&, std::shared_ptr<ImageItem>, int32_t> file_entry_added;
  sigc::signal<void, qel::ListEntry*, qel::ListEntry*> file_entry_selected;
  sigc::signal<void, qel::ListEntry*> file_entry_removed;
  sigc::signal<void> file_list_cleared;
  // Before each step of a cube item's view cycle.
  sigc::signal<void> cube_view_cycling;
  // When the cycle returns from the 3D cube to one face at a time.
  sigc::signal<void> cube_face_view_restored;

 private:
  // The current item's face, slice or layer one step on, as its kind and view mode allow.
  void StepLayer(bool next);
  // The item after (or before) the current one; the first when none is current.
  void SelectNeighbour(bool next);
  // Sets one of the current item's flags unless its lock holds it, and redraws.
  void SetCurrentItemFlag(bool ImageItem::*flag, bool ImageItem::*lock, bool value);
  // The item class that suits the texture's kind.
  std::shared_ptr<ImageItem> MakeItem(qel::ObjectRef<qel::BaseTexture> texture);
  // One line in the log and, with an application, in its message popup.
  void ReportLoadFailure(const std::string& path, const std::string& reason);
  // The largest texture side the window's device takes; 0 when it cannot be asked.
  int32_t GetMaximumTextureSize() const;

  Dravolith* application_ = nullptr;
  ImageCanvas* canvas_ = nullptr;
  // The canvas this controller made; the window's layout holds it as well.
  qel::ObjectRef<ImageCanvas> own_canvas_;
  std::list<std::shared_ptr<ImageItem>> items_;
  std::shared_ptr<ImageItem> current_item_;
  int32_t current_position_ = 0;
  bool tools_window_shown_ = false;
  int32_t channel_mask_ = 0;
  bool linear_filtering_ = false;
  bool pixel_grid_shown_ = false;
  bool background_shown_ = true;
};

}  // namespace dravolith
