#pragma once
// Image items: one document each — an opened file, a network image, the layer set of a multi-layer file
// or a procedural image. An item owns the texture resource the canvas draws and remembers what is per
// document: view mode, mip level, face, slice or layer, zoom and pan, orientation, the sRGB decisions made
// when it was created, its load status, names and path, and eight colour-grading sets.
//
// Items are plain application objects shared through std::shared_ptr and used on the window thread only.
// Every index query answers in range, and every level size of a texture is at least 1, so the canvas can
// divide by them.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Documents/ViewSettings.h"
#include "QelCore/Object.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace qel {
class ListEntry;
}  // namespace qel

namespace dravolith {

class ImageController;

// How the canvas shows an item.
enum ImageItemMode : int32_t {
  kViewModeMultiLayer = 0,  // container of the layers of one file
  kViewMode2D = 1,          // plain 2D, also arrays, layers and items of unknown format
  kViewModeCubeFace = 2,    // cube map, one face at a time
  kViewModeCubeCross = 3,   // cube map unfolded as a cross
  kViewModeCube3D = 4,      // cube map as a 3D cube
  kViewModeVolume = 5,
  kViewModeProcedural = 6,
};

// Load status: one code, not a bit set. The canvas shows a text instead of the image unless it is loaded.
enum ImageItemStatus : int32_t {
  kStatusLoaded = 1,
  kStatusUnknownFormat = 2,
  kStatusOutOfMemory = 4,
  kStatusTooLarge = 8,  // larger than the device's texture size
};

// ImageItemInfo::kind, tested in this order.
enum ImageItemKind : int32_t {
  kKindOther = 1,
  kKindVolume = 2,
  kKindCubemap = 4,
  kKindProcedural = 8,
};

// What travels with the controller's and the canvas's change signals.
struct ImageItemInfo {
  std::string file_name;
  std::string source_name;
  int32_t pixel_format = 0;  // the decoded image's format when recorded, else the texture's
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
  int32_t mip_count = 0;
  int32_t slice = 0;      // volumes
  int32_t face = 0;       // cube maps
  int32_t mip_level = 0;  // cube maps
  int32_t layer = 0;        // arrays: the layer shown, counting every face of a cube-map array
  int32_t layer_count = 0;  // arrays; 0 for every other kind
  int32_t kind = kKindOther;
  bool srgb_sampling = false;
  // The user may turn sRGB sampling on and off (8-bit colour, and 16-bit colour stored sRGB-encoded).
  bool srgb_sampling_toggleable = false;
  bool gamma_correct_display = false;
};

// The test-pattern pass's uniform block, copied whole.
struct TestPatternParams {
  float brightness[2] = {1.0f, 1.0f};
  uint32_t channel[2] = {0, 2};
  uint32_t mode = 0;
  float size = 4.0f;
  uint32_t unused[2] = {0, 0};  // not declared by the shader
};
static_assert(sizeof(TestPatternParams) == 32);

class ImageItem {
 public:
  static constexpr int32_t kViewSettingsCount = 8;

  // The parent, when given, is the multi-layer item this one is a layer of; it is held weakly.
  ImageItem(qel::ObjectRef<qel::BaseTexture> texture, ImageController* controller,
            const std::shared_ptr<ImageItem>& parent);
  virtual ~ImageItem();
  ImageItem(const ImageItem&) = delete;
  ImageItem& operator=(const ImageItem&) = delete;

  // Sizes for display: width and height exchanged while the orientation swaps the axes.
  virtual int32_t GetWidth() const;
  virtual int32_t GetHeight() const;
  virtual int32_t GetMipWidth() const;
  virtual int32_t GetMipHeight() const;
  // Sizes of the texture as stored, 0 without one.
  virtual int32_t GetTextureWidth() const;
  virtual int32_t GetTextureHeight() const;
  // Sizes of the shown level, at least 1 for a texture with an image; 0 without one.
  virtual int32_t GetLevelWidth() const;
  virtual int32_t GetLevelHeight() const;
  virtual int32_t GetLevelDepth() const;
  // Slices or layers; 1 for 2D and cube textures, 0 without a texture.
  virtual int32_t GetDepth() const;
  // The shown level, first brought into the texture's range and stored.
  virtual int32_t GetMipLevel();
  // The shown face, slice or layer, first brought into range and stored.
  virtual int32_t GetLayerIndex();
  virtual bool IsTexture2DArray() const { return false; }
  virtual bool IsTextureCubeArray() const { return false; }
  virtual bool IsVolume() const { return false; }
  virtual bool IsCubemap() const { return false; }
  virtual bool IsProcedural() const { return false; }
  virtual bool IsMultiLayer() const { return false; }
  virtual ImageItemMode GetViewMode() const { return view_mode_; }
  virtual void SetViewMode(ImageItemMode mode) { view_mode_ = mode; }
  // A new reference to the drawn texture; null without one.
  virtual qel::ObjectRef<qel::BaseTexture> GetTexture() const { return texture_; }
  // The same without a new reference, for what runs on every pointer move; valid while the item holds it.
  virtual const qel::BaseTexture* PeekTexture() const { return texture_.Get(); }

  ImageItemInfo GetImageInfo();
  // Enter on a cube item: one face, cross, 3D cube, and round again.
  void CycleViewMode();
  void SetFilePath(const std::string& path);
  std::string GetFilePath() const { return file_path_; }
  const std::string& GetFolder() const { return folder_; }
  int32_t GetStatus() const { return status_; }
  void SetStatus(int32_t status) { status_ = status; }
  // The pixel format of the decoded image the item was made from.
  void SetPixelFormat(int32_t format) { source_format_ = format; }
  int32_t GetTextureFormat() const;
  float GetZoom() const { return zoom_; }
  void SetZoom(float zoom) { zoom_ = zoom; }
  std::array<int32_t, 2> GetPanOffset() const { return pan_offset_; }
  void SetPanOffset(int32_t x, int32_t y) { pan_offset_ = {x, y}; }
  // 1 unrotated; 2 and 3 exchange width and height.
  int32_t GetOrientation() const { return orientation_; }
  bool GetSwapAxes() const { return swap_axes_; }
  void StepOrientationForward();
  void StepOrientationBackward();
  // Both need a texture and keep the level in its range; a step that moved rebuilds the geometry.
  void NextMipLevel();
  void PreviousMipLevel();
  qel::ObjectRef<qel::BaseTexture> GetCurrentTexture() const { return GetTexture(); }
  // The multi-layer item this is a layer of, while it lives.
  std::shared_ptr<ImageItem> GetParent() const { return parent_.lock(); }

  // Read and written directly by the canvas, the panels and the controller.
  bool split_view_ = false;
  // Exactly eight colour-grading sets.
  std::vector<ViewSettings> view_settings_;
  int32_t histogram_channel_ = 0;  // 0 RGB, 1 red, 2 green, 3 blue, 4 luminance
  int32_t histogram_max_y_ = 10000;
  float histogram_y_scale_ = 25.0f;  // percent
  // The canvas recomputes exposure and histogram while it is set.
  bool display_settings_changed_ = true;
  // The sets of view 1 and of view 2; the second counts only in split view (-1 once split view is off).
  int32_t view_settings_index_[2] = {0, 0};
  // The set the panel edits and the single view shows: view 2's in split view, else view 1's; null when the
  // index points at no set.
  ViewSettings* GetEditedViewSettings() {
    const int32_t index = view_settings_index_[split_view_ ? 1 : 0];
    if (index < 0 || static_cast<size_t>(index) >= view_settings_.size()) return nullptr;
    return &view_settings_[static_cast<size_t>(index)];
  }
  const ViewSettings* GetEditedViewSettings() const {
    return const_cast<ImageItem*>(this)->GetEditedViewSettings();
  }
  bool test_pattern_enabled_ = false;
  TestPatternParams test_pattern_;
  qel::ListEntry* list_cell_ = nullptr;  // the item's file-list row
  bool fit_to_canvas_ = false;
  bool zoom_set_by_user_ = false;
  // The content is not on disk (a network image, an edited composition).
  bool unsaved_ = false;
  std::string file_name_;
  std::string source_name_;  // the name the image came with from its source
  // Set once from the texture's format and the settings; the canvas toggles change them only unlocked.
  bool srgb_sampling_ = false;
  bool srgb_sampling_locked_ = false;
  bool gamma_correct_display_ = false;
  bool gamma_correct_locked_ = false;
  // A layer's name in a multi-layer file, in three parts.
  std::string layer_name_parts_[3];

 protected:
  // The texture's size of a level: at least 1 for a texture with an image, 0 for none or an empty one.
  static int32_t GetLevelSize(int32_t size, int32_t level);
  int32_t GetTextureMipCount() const;
  // Asks the canvas to rebuild this item's meshes, when there is a controller with a canvas.
  void UpdateGeometry();

  int32_t orientation_ = 1;
  bool swap_axes_ = false;
  float zoom_ = 1.0f;
  std::array<int32_t, 2> pan_offset_ = {0, 0};
  std::string file_path_;
  std::string folder_;
  ImageItemMode view_mode_ = kViewMode2D;
  int32_t status_ = kStatusLoaded;
  int32_t mip_level_ = 0;
  int32_t source_format_ = 0;
  ImageController* controller_;  // not owned; null for unknown items
  std::weak_ptr<ImageItem> parent_;
  qel::ObjectRef<qel::BaseTexture> texture_;
};

class CubemapImageItem : public ImageItem {
 public:
  CubemapImageItem(qel::ObjectRef<qel::BaseTexture> texture, ImageController* controller,
                   const std::shared_ptr<ImageItem>& parent);

  // A cube face is shown upright whatever the orientation: only the mip sizes exchange.
  int32_t GetWidth() const override { return GetTextureWidth(); }
  int32_t GetHeight() const override { return GetTextureHeight(); }
  int32_t GetLayerIndex() override;
  bool IsCubemap() const override { return true; }

  void NextFace();
  void PreviousFace();

 protected:
  int32_t face_ = 0;
};

class VolumeImageItem : public ImageItem {
 public:
  VolumeImageItem(qel::ObjectRef<qel::BaseTexture> texture, ImageController* controller,
                  const std::shared_ptr<ImageItem>& parent);

  // The slice, within the slices of the shown level.
  int32_t GetLayerIndex() override;
  bool IsVolume() const override { return true; }

  void NextSlice();
  void PreviousSlice();

 protected:
  int32_t GetSliceCount() const;

  int32_t slice_ = 0;
};

class Texture2DArrayItem : public ImageItem {
 public:
  Texture2DArrayItem(qel::ObjectRef<qel::BaseTexture> texture, ImageController* controller,
                     const std::shared_ptr<ImageItem>& parent);

  int32_t GetLayerIndex() override;
  bool IsTexture2DArray() const override { return true; }

  void NextLayer();
  void PreviousLayer();

 protected:
  int32_t layer_ = 0;
};

class TextureCubeArrayItem : public ImageItem {
 public:
  TextureCubeArrayItem(qel::ObjectRef<qel::BaseTexture> texture, ImageController* controller,
                       const std::shared_ptr<ImageItem>& parent);

  // The face of all cubes counted together: cube layer / 6, face layer % 6.
  int32_t GetLayerIndex() override;
  bool IsTextureCubeArray() const override { return true; }

  // In the cross and 3D views a step moves a whole cube.
  void NextLayer();
  void PreviousLayer();

 protected:
  int32_t layer_ = 0;
};

// A texture whose pixel format is not known: it has no size to show.
class UnknownImageItem : public ImageItem {
 public:
  UnknownImageItem(qel::ObjectRef<qel::BaseTexture> texture, const std::shared_ptr<ImageItem>& parent);

  int32_t GetWidth() const override { return 0; }
  int32_t GetHeight() const override { return 0; }
  int32_t GetDepth() const override { return 0; }
};

// The layers of one multi-layer file; no texture of its own. Sizes, depth, layer index, view mode and
// texture are the current layer's; without layers every query answers 0 or null and SetViewMode does
// nothing.
class MultiLayerImageItem : public ImageItem {
 public:
  MultiLayerImageItem(ImageController* controller, const std::shared_ptr<ImageItem>& parent);
  ~MultiLayerImageItem() override;

  int32_t GetWidth() const override;
  int32_t GetHeight() const override;
  int32_t GetDepth() const override;
  // The shown level is the current layer's: the canvas zooms, places and probes that layer.
  int32_t GetMipWidth() const override;
  int32_t GetMipHeight() const override;
  int32_t GetLevelWidth() const override;
  int32_t GetLevelHeight() const override;
  int32_t GetMipLevel() override;
  int32_t GetLayerIndex() override;
  bool IsMultiLayer() const override { return true; }
  ImageItemMode GetViewMode() const override;
  void SetViewMode(ImageItemMode mode) override;
  qel::ObjectRef<qel::BaseTexture> GetTexture() const override;
  const qel::BaseTexture* PeekTexture() const override;

  std::shared_ptr<ImageItem> GetCurrentLayer() const;
  // The same without a new owner, for what runs on every pointer move; null without layers.
  ImageItem* GetCurrentLayerItem() const { return CurrentLayer(); }
  // Only a layer of this item (the same pointer) becomes current.
  void SetCurrentLayer(const std::shared_ptr<ImageItem>& layer);
  // The loader appends the layers in the file's order.
  void AddLayer(std::shared_ptr<ImageItem> layer) { layers_.push_back(std::move(layer)); }
  const std::vector<std::shared_ptr<ImageItem>>& GetLayers() const { return layers_; }

 protected:
  ImageItem* CurrentLayer() const;

  int32_t current_layer_ = 0;
  std::vector<std::shared_ptr<ImageItem>> layers_;
};

}  // namespace dravolith
