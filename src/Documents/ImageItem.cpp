/*
 * Keeps the viewing state of an image around its texture: sizes, mip level, face, slice or layer,
 * view mode and orientation. The base class derives sizes from the texture and mip_level_,
 * subclasses add an index of their own, and MultiLayerImageItem forwards display sizes, indices,
 * view mode and texture to its current layer. GetMipLevel and GetLayerIndex write the corrected
 * value back, which is why they are not const. Mip steps that move and view-mode cycling end in
 * UpdateGeometry, which reaches the canvas through the controller; face, slice, layer and
 * orientation steps only change the stored state.
 */
#include "Documents/ImageItem.h"

#include <algorithm>

#include "Documents/ImageCanvasInterface.h"
#include "Documents/ImageController.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/ImageIO/PathName.h"
#include "Settings/DravolithConfig.h"

namespace dravolith {
namespace {

constexpr int32_t kCubeFaces = 6;

// An index brought into 0 .. count - 1; 0 when there is nothing to index.
int32_t ClampIndex(int32_t index, int32_t count) { return std::clamp(index, 0, std::max(count - 1, 0)); }

bool ReadRenderingSetting(const char* key) { return DravolithConfig::GetInstance()->GetBool("rendering", key); }

}  // namespace

// The format is read through texture_, because the parameter has already been moved from. It
// selects one of three cases: both choices come from the settings and stay toggleable, both are
// forced on and locked, or only the display correction is left open.
ImageItem::ImageItem(qel::ObjectRef<qel::BaseTexture> texture, ImageController* controller,
                     const std::shared_ptr<ImageItem>& parent)
    : controller_(controller), parent_(parent), texture_(std::move(texture)) {
  // The decisions are taken once: a later change of the settings leaves existing items as they are.
  const qel::PixelFormatId format = GetTextureFormat();
  const qel::ImageInterface* bitmap = texture_ ? texture_->GetImage() : nullptr;
  // 16-bit colour stored sRGB-encoded (PNG) is sampled as 8-bit colour is; no sRGB format stores it, so the
  // canvas shows its values undecoded.
  if (qel::IsUnorm8ColorFormat(format) || (bitmap && bitmap->IsSRGBEncoded())) {
    srgb_sampling_ = ReadRenderingSetting("load_rgb8_as_srgb");
    srgb_sampling_locked_ = false;
    gamma_correct_display_ = ReadRenderingSetting("gamma_correct_rgb8_on_display");
    gamma_correct_locked_ = false;
  } else if (qel::IsSRGBFormat(format)) {
    // An sRGB format is decoded when sampled, so neither choice depends on the settings here.
    srgb_sampling_ = true;
    srgb_sampling_locked_ = true;
    gamma_correct_display_ = true;
    gamma_correct_locked_ = true;
  } else {
    // Sampling as sRGB is locked off for the remaining formats, while the display correction still
    // follows the setting.
    srgb_sampling_ = false;
    srgb_sampling_locked_ = true;
    gamma_correct_display_ = ReadRenderingSetting("gamma_correct_rgb8_on_display");
    gamma_correct_locked_ = false;
  }
  // view_settings_index_ starts at 0 for both views, so the sets must exist before
  // GetEditedViewSettings can return one.
  view_settings_.resize(kViewSettingsCount);
}

ImageItem::~ImageItem() = default;

// Halves the size once per level, rounding down: 256 at level 3 gives 32, 5 at level 1 gives 2,
// and 5 at level 4 shifts to 0 and is raised to 1. An empty size stays 0 so that callers can tell
// a missing texture from a tiny one.
int32_t ImageItem::GetLevelSize(int32_t size, int32_t level) {
  if (size <= 0) return 0;
  // A level past the chain still has one texel; a shift of 31 or more leaves nothing of an int.
  return std::max(size >> std::clamp(level, 0, 31), 1);
}

int32_t ImageItem::GetTextureMipCount() const { return texture_ ? texture_->GetNumMipmap() : 0; }

// A 640 x 480 texture in orientation 2 reports a width of 480 and a height of 640.
int32_t ImageItem::GetWidth() const { return swap_axes_ ? GetTextureHeight() : GetTextureWidth(); }
int32_t ImageItem::GetHeight() const { return swap_axes_ ? GetTextureWidth() : GetTextureHeight(); }
int32_t ImageItem::GetMipWidth() const { return swap_axes_ ? GetLevelHeight() : GetLevelWidth(); }
int32_t ImageItem::GetMipHeight() const { return swap_axes_ ? GetLevelWidth() : GetLevelHeight(); }
int32_t ImageItem::GetTextureWidth() const { return texture_ ? texture_->GetWidth() : 0; }
int32_t ImageItem::GetTextureHeight() const { return texture_ ? texture_->GetHeight() : 0; }
// Uses mip_level_ as stored, without the range correction that GetMipLevel makes.
int32_t ImageItem::GetLevelWidth() const { return GetLevelSize(GetTextureWidth(), mip_level_); }
int32_t ImageItem::GetLevelHeight() const { return GetLevelSize(GetTextureHeight(), mip_level_); }
int32_t ImageItem::GetLevelDepth() const { return GetLevelSize(texture_ ? texture_->GetDepth() : 0, mip_level_); }
int32_t ImageItem::GetDepth() const { return texture_ ? texture_->GetDepth() : 0; }
int32_t ImageItem::GetTextureFormat() const { return texture_ ? texture_->GetFormat() : 0; }

// Corrects a level left outside the chain: with 4 mips, a stored 9 becomes 3. An empty chain gives
// 0. Without a texture only negative values are corrected.
int32_t ImageItem::GetMipLevel() {
  if (mip_level_ < 0) {
    mip_level_ = 0;
  } else if (texture_ && mip_level_ >= GetTextureMipCount()) {
    mip_level_ = std::max(GetTextureMipCount() - 1, 0);
  }
  return mip_level_;
}

int32_t ImageItem::GetLayerIndex() { return 0; }

ImageItemInfo ImageItem::GetImageInfo() {
  ImageItemInfo info;
  info.file_name = file_name_;
  info.source_name = source_name_;
  // A source_format_ of 0 means that SetPixelFormat recorded nothing, so the texture's own format
  // is used.
  info.pixel_format = source_format_ != 0 ? source_format_ : GetTextureFormat();
  const bool procedural = IsProcedural();
  // A procedural image takes its size from the virtual getters; other items report the stored
  // texture size, which ignores orientation.
  info.width = procedural ? GetWidth() : GetTextureWidth();
  info.height = procedural ? GetHeight() : GetTextureHeight();
  info.depth = GetDepth();
  info.mip_count = GetViewMode() == kViewModeProcedural ? 0 : GetTextureMipCount();
  info.slice = IsVolume() ? GetLayerIndex() : 0;
  info.face = IsCubemap() ? GetLayerIndex() : 0;
  info.mip_level = IsCubemap() ? GetMipLevel() : 0;
  if (IsTexture2DArray() || IsTextureCubeArray()) {
    info.layer = GetLayerIndex();
    info.layer_count = GetDepth();
  }
  info.kind = IsCubemap() ? kKindCubemap : IsVolume() ? kKindVolume : procedural ? kKindProcedural : kKindOther;
  info.srgb_sampling = srgb_sampling_;
  info.srgb_sampling_toggleable = !srgb_sampling_locked_;
  info.gamma_correct_display = gamma_correct_display_;
  // A multi-layer file has no texture of its own: its format and sizes are those of the layer it shows.
  if (IsMultiLayer()) {
    // The cast relies on IsMultiLayer being true for MultiLayerImageItem alone. Names, kind and
    // sRGB flags stay those of the container.
    if (ImageItem* layer = static_cast<MultiLayerImageItem*>(this)->GetCurrentLayerItem()) {
      const ImageItemInfo shown = layer->GetImageInfo();
      info.pixel_format = shown.pixel_format;
      info.width = shown.width;
      info.height = shown.height;
      info.depth = shown.depth;
      info.mip_count = shown.mip_count;
    }
  }
  return info;
}

void ImageItem::UpdateGeometry() {
  if (!controller_) return;
  if (ImageCanvasInterface* canvas = controller_->GetCanvas()) canvas->UpdateItemGeometry();
}

// Returns at once on a multi-layer item, which is no cube itself even when its current layer is
// one; call it on the layer. Both signals are emitted before the mode changes, so their handlers
// still see the old mode.
void ImageItem::CycleViewMode() {
  if (!IsCubemap() && !IsTextureCubeArray()) return;
  if (controller_) controller_->cube_view_cycling.emit();
  switch (GetViewMode()) {
    case kViewModeCubeFace:
      SetViewMode(kViewModeCubeCross);
      break;
    case kViewModeCubeCross:
      SetViewMode(kViewModeCube3D);
      break;
    case kViewModeCube3D:
      if (controller_) controller_->cube_face_view_restored.emit();
      SetViewMode(kViewModeCubeFace);
      break;
    default:
      break;
  }
  UpdateGeometry();
}

void ImageItem::SetFilePath(const std::string& path) {
  const qel::PathName name(path);
  file_name_ = name.GetFileName();
  folder_ = name.GetDirectory(1);
  file_path_ = path;
}

// Entry 0 of the table is never read, since the code is clamped to 1 .. 4 first. Each step flips
// swap_axes_, as the cycle alternates between codes that swap and codes that do not.
void ImageItem::StepOrientationForward() {
  static constexpr int32_t kNext[] = {1, 2, 4, 1, 3};  // indexed by code: 1 → 2 → 4 → 3 → 1
  orientation_ = kNext[std::clamp(orientation_, 1, 4)];
  swap_axes_ = orientation_ == 2 || orientation_ == 3;
}

// The exact inverse of StepOrientationForward: 2 goes forward to 4, and 4 comes back to 2.
void ImageItem::StepOrientationBackward() {
  static constexpr int32_t kPrevious[] = {1, 3, 1, 4, 2};  // indexed by code: 1 → 3 → 4 → 2 → 1
  orientation_ = kPrevious[std::clamp(orientation_, 1, 4)];
  swap_axes_ = orientation_ == 2 || orientation_ == 3;
}

void ImageItem::NextMipLevel() {
  if (!texture_) return;
  const int32_t count = GetTextureMipCount();
  // The sum is made in 64 bits so that the largest int32_t level cannot overflow.
  if (int64_t{mip_level_} + 1 < count) {
    ++mip_level_;
    UpdateGeometry();
  } else {
    // At the end of the chain the level stays on the last mip, and the geometry is not rebuilt.
    mip_level_ = std::max(count - 1, 0);
  }
}

void ImageItem::PreviousMipLevel() {
  if (!texture_) return;
  if (mip_level_ > 0) {
    --mip_level_;
    UpdateGeometry();
  } else {
    mip_level_ = 0;
  }
}

// Cube maps.

CubemapImageItem::CubemapImageItem(qel::ObjectRef<qel::BaseTexture> texture, ImageController* controller,
                                   const std::shared_ptr<ImageItem>& parent)
    : ImageItem(std::move(texture), controller, parent) {
  // Replaces the base default of plain 2D, giving CycleViewMode a mode it can start from.
  view_mode_ = kViewModeCubeFace;
}

int32_t CubemapImageItem::GetLayerIndex() { return face_ = ClampIndex(face_, kCubeFaces); }
// Stops at the last face instead of wrapping: 5 + 1 is clamped back to 5.
void CubemapImageItem::NextFace() { face_ = ClampIndex(face_ + 1, kCubeFaces); }
void CubemapImageItem::PreviousFace() { face_ = std::max(face_ - 1, 0); }

// Volumes.

VolumeImageItem::VolumeImageItem(qel::ObjectRef<qel::BaseTexture> texture, ImageController* controller,
                                 const std::shared_ptr<ImageItem>& parent)
    : ImageItem(std::move(texture), controller, parent) {
  view_mode_ = kViewModeVolume;
}

// Slices shrink with the mip level: a depth of 64 has 16 slices at level 2.
int32_t VolumeImageItem::GetSliceCount() const { return GetLevelSize(GetDepth(), mip_level_); }
// Storing the result loses a deeper position: slice 40 of 64 becomes 15 at level 2 and remains 15
// after returning to level 0.
int32_t VolumeImageItem::GetLayerIndex() { return slice_ = ClampIndex(slice_, GetSliceCount()); }

void VolumeImageItem::NextSlice() { slice_ = ClampIndex(slice_ + 1, GetSliceCount()); }

void VolumeImageItem::PreviousSlice() { slice_ = std::max(slice_ - 1, 0); }

// 2D arrays.

Texture2DArrayItem::Texture2DArrayItem(qel::ObjectRef<qel::BaseTexture> texture, ImageController* controller,
                                       const std::shared_ptr<ImageItem>& parent)
    : ImageItem(std::move(texture), controller, parent) {}

// Array layers do not shrink with the mip level, so the whole depth is the range.
int32_t Texture2DArrayItem::GetLayerIndex() { return layer_ = ClampIndex(layer_, GetDepth()); }

void Texture2DArrayItem::NextLayer() { layer_ = ClampIndex(layer_ + 1, GetDepth()); }

void Texture2DArrayItem::PreviousLayer() { layer_ = std::max(layer_ - 1, 0); }

// Cube-map arrays.

TextureCubeArrayItem::TextureCubeArrayItem(qel::ObjectRef<qel::BaseTexture> texture, ImageController* controller,
                                           const std::shared_ptr<ImageItem>& parent)
    : ImageItem(std::move(texture), controller, parent) {
  view_mode_ = kViewModeCubeFace;
}

int32_t TextureCubeArrayItem::GetLayerIndex() { return layer_ = ClampIndex(layer_, GetDepth()); }

void TextureCubeArrayItem::NextLayer() {
  const ImageItemMode mode = GetViewMode();
  const bool whole_cubes = mode == kViewModeCubeCross || mode == kViewModeCube3D;
  // For whole cubes the index is rounded down to the cube's first face and moved by six: layer 8
  // goes to 12. With 18 layers, a step from 12 gives 18, clamped to 17, which is still in the last
  // cube.
  const int32_t next = whole_cubes ? (layer_ / kCubeFaces) * kCubeFaces + kCubeFaces : layer_ + 1;
  layer_ = ClampIndex(next, GetDepth());
}

void TextureCubeArrayItem::PreviousLayer() {
  const ImageItemMode mode = GetViewMode();
  const bool whole_cubes = mode == kViewModeCubeCross || mode == kViewModeCube3D;
  // Layer 8 lies in cube 1, so a whole-cube step lands on 0, the first face of cube 0. From layer
  // 3 the result is -6, raised to 0.
  const int32_t previous = whole_cubes ? (layer_ / kCubeFaces) * kCubeFaces - kCubeFaces : layer_ - 1;
  layer_ = std::max(previous, 0);
}

// Unknown formats.

UnknownImageItem::UnknownImageItem(qel::ObjectRef<qel::BaseTexture> texture, const std::shared_ptr<ImageItem>& parent)
    : ImageItem(std::move(texture), nullptr, parent) {}

// Multi-layer files.

MultiLayerImageItem::MultiLayerImageItem(ImageController* controller, const std::shared_ptr<ImageItem>& parent)
    : ImageItem(nullptr, controller, parent) {
  view_mode_ = kViewModeMultiLayer;
}

// Layers refer to their parent weakly, so there is no ownership cycle; a layer still shared
// elsewhere outlives this item.
MultiLayerImageItem::~MultiLayerImageItem() { layers_.clear(); }

// The index starts at 0, so the first layer added becomes current without a call to
// SetCurrentLayer, and an empty list gives null. The pointer is borrowed from layers_.
ImageItem* MultiLayerImageItem::CurrentLayer() const {
  if (current_layer_ < 0 || current_layer_ >= static_cast<int32_t>(layers_.size())) return nullptr;
  return layers_[current_layer_].get();
}

// The virtual call applies the layer's own rules and orientation, not those of the container.
int32_t MultiLayerImageItem::GetWidth() const {
  const ImageItem* layer = CurrentLayer();
  return layer ? layer->GetWidth() : 0;
}

int32_t MultiLayerImageItem::GetHeight() const {
  const ImageItem* layer = CurrentLayer();
  return layer ? layer->GetHeight() : 0;
}

int32_t MultiLayerImageItem::GetDepth() const {
  const ImageItem* layer = CurrentLayer();
  return layer ? layer->GetDepth() : 0;
}

int32_t MultiLayerImageItem::GetMipWidth() const {
  const ImageItem* layer = CurrentLayer();
  return layer ? layer->GetMipWidth() : 0;
}

int32_t MultiLayerImageItem::GetMipHeight() const {
  const ImageItem* layer = CurrentLayer();
  return layer ? layer->GetMipHeight() : 0;
}

int32_t MultiLayerImageItem::GetLevelWidth() const {
  const ImageItem* layer = CurrentLayer();
  return layer ? layer->GetLevelWidth() : 0;
}

int32_t MultiLayerImageItem::GetLevelHeight() const {
  const ImageItem* layer = CurrentLayer();
  return layer ? layer->GetLevelHeight() : 0;
}

// The correction is stored in the layer; the container's own mip_level_ plays no part.
int32_t MultiLayerImageItem::GetMipLevel() {
  ImageItem* layer = CurrentLayer();
  return layer ? layer->GetMipLevel() : 0;
}

int32_t MultiLayerImageItem::GetLayerIndex() {
  ImageItem* layer = CurrentLayer();
  return layer ? layer->GetLayerIndex() : 0;
}

ImageItemMode MultiLayerImageItem::GetViewMode() const {
  const ImageItem* layer = CurrentLayer();
  return layer ? layer->GetViewMode() : kViewModeMultiLayer;
}

// The mode is kept by each layer, so switching layers also switches the view mode.
void MultiLayerImageItem::SetViewMode(ImageItemMode mode) {
  if (ImageItem* layer = CurrentLayer()) layer->SetViewMode(mode);
}

qel::ObjectRef<qel::BaseTexture> MultiLayerImageItem::GetTexture() const {
  const ImageItem* layer = CurrentLayer();
  return layer ? layer->GetTexture() : nullptr;
}

const qel::BaseTexture* MultiLayerImageItem::PeekTexture() const {
  const ImageItem* layer = CurrentLayer();
  return layer ? layer->PeekTexture() : nullptr;
}

std::shared_ptr<ImageItem> MultiLayerImageItem::GetCurrentLayer() const {
  // CurrentLayer serves as the bounds check for the index used here.
  return CurrentLayer() ? layers_[current_layer_] : nullptr;
}

// Null or a pointer not in the list leaves the current layer unchanged. The caller must refresh
// the canvas if needed, as nothing is signalled here.
void MultiLayerImageItem::SetCurrentLayer(const std::shared_ptr<ImageItem>& layer) {
  const auto found = std::find(layers_.begin(), layers_.end(), layer);
  if (layer && found != layers_.end()) current_layer_ = static_cast<int32_t>(found - layers_.begin());
}

}  // namespace dravolith
