/*
 * Carries bitmaps from texture resources to OpenGL textures. A resource owns its bitmap; Update
 * replaces it and, when asked, has the thread's engine services refresh the cached copy. That copy
 * either creates a new device texture or refills the one it has, level by level, with the
 * resource's GetData writing into memory the device lends. The way back is ReleasePixelsToDevice:
 * the bitmap drops its storage and the resource holds on to the device texture instead, which
 * later uploads and clones must respect.
 */
#include "QelGraphics/Resources/GLTextureResourceManager.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Resources/EngineServices.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/ImageIO/ImageLoader.h"

namespace qel {
namespace {

constexpr SourceSite kDeviceSite = sites::kUndefined;

// A power of two has a single bit set, so 8 & 7 is 0 while 12 & 11 is 8. Zero and negative sizes
// answer false.
bool IsPowerOfTwoSize(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

// Null when the thread has no display; CreateAndUpload then leaves the copy without a texture.
GpuDevice* GetThreadGpuDevice() {
  GraphicsDisplay* display = GetThreadGraphicsDisplay();
  return display ? display->GetGpuDevice() : nullptr;
}

// Copies a surface's rows of blocks destination_pitch bytes apart, each min(destination pitch, surface
// pitch) bytes long, stopping where the destination or the surface's buffer ends. Answers the bytes of
// destination the surface takes (rows × destination pitch).
int64_t CopySurfaceRows(uint8_t* destination, int32_t destination_pitch, int64_t destination_size,
                        const ImageSurface& surface) {
  const int32_t rows = surface.GetBlockRowCount();
  const int32_t source_pitch = surface.GetPitch();
  if (destination_pitch <= 0 || rows <= 0) return 0;
  const int64_t span = int64_t{rows} * destination_pitch;
  const uint8_t* source = surface.GetData();
  // A surface without pixels still counts its full span, so that the surfaces after it in
  // CopySurfaces land at their own offsets.
  if (!source || surface.IsNoStorage() || source_pitch <= 0) return span;
  // With a destination pitch of 256 and a source pitch of 200, 200 bytes are copied per row and
  // the other 56 are left as they were.
  const int64_t row_bytes = std::min(destination_pitch, source_pitch);
  for (int64_t row = 0; row < rows; ++row) {
    const int64_t to = row * destination_pitch;
    const int64_t from = row * source_pitch;
    // Checked per row in 64 bits, because either buffer may be shorter than rows × pitch; the rows
    // that fit are still copied.
    if (to + row_bytes > destination_size || from + row_bytes > surface.GetBufferSize()) break;
    std::memcpy(destination + to, source + from, static_cast<size_t>(row_bytes));
  }
  return span;
}

// Several surfaces, one after another.
template <class SurfaceAt>
void CopySurfaces(void* destination, int32_t pitch, int64_t size, int32_t count, SurfaceAt surface_at) {
  auto* out = static_cast<uint8_t*>(destination);
  int64_t used = 0;
  for (int32_t i = 0; i < count && used < size; ++i) {
    // Each surface begins where the span of the one before it ends: at a pitch of 64 and 16 rows,
    // the second starts at byte 1024. The size passed on shrinks by the same amount, so a row
    // never runs past the destination.
    used += CopySurfaceRows(out + used, pitch, size - used, surface_at(i));
  }
}

bool SRGBSampling(int32_t flags) { return (flags & kTextureSampleSRGB) != 0; }

}  // namespace

// ---- BaseTexture ----

bool BaseTexture::UpdateFromFile(const std::string& path, bool update_device, int32_t load_option) {
  // A file that does not load leaves the present bitmap and its device copy as they are.
  std::unique_ptr<ImageInterface> bitmap = LoadBitmapFromFile(path, load_option);
  if (!bitmap) return false;
  return Update(std::move(bitmap), update_device);
}

// Looks in the cache of the calling thread's services, so a thread without services gets null, and
// the answer belongs to that thread's cache rather than to the resource.
ObjectRef<IOpenGLBaseTexture> BaseTexture::GetDeviceTexture(BaseTexture* resource) {
  EngineServices* engine = GetThreadEngineServices();
  if (!engine || !resource) return nullptr;
  auto cached = ObjectRef<CachedBaseTexture>::CastConstruct(engine->GetCachedResource(resource));
  return cached ? cached->GetDeviceTexture() : nullptr;
}

namespace {

// The side of the corner of the first level that is read back before the bitmap lets go of its pixels.
constexpr int32_t kCheckedCorner = 64;

// Whether the device gives back the corner of level 0, element 0 exactly as the bitmap holds it.
bool DeviceGivesBackCorner(IOpenGLBaseTexture& device, const ImageSurface& stored) {
  // Textures smaller than the corner are compared whole.
  const int32_t width = std::min(stored.GetWidth(), kCheckedCorner);
  const int32_t height = std::min(stored.GetHeight(), kCheckedCorner);
  ImageSurface corner;
  if (!stored.GetData() || !device.ReadRegion(0, 0, 0, 0, width, height, &corner)) return false;
  const PixelFormatInfo& info = GetPixelFormatInfo(stored.GetFormat());
  const int32_t bw = std::max(info.block_width, 1);
  const int32_t bh = std::max(info.block_height, 1);
  // Sizes are rounded up to whole blocks: with blocks 4 wide, a width of 5 gives (5 + 3) / 4 = 2
  // blocks, and a width of 64 gives 16.
  const int64_t row_bytes = int64_t{(width + bw - 1) / bw} * info.block_bytes;
  const int32_t rows = (height + bh - 1) / bh;
  // The last row needs only its own bytes and not a full pitch, hence rows - 1 pitches plus one
  // row.
  if (row_bytes > stored.GetPitch() || int64_t{stored.GetPitch()} * (rows - 1) + row_bytes > stored.GetBufferSize()) {
    return false;
  }
  for (int32_t row = 0; row < rows; ++row) {
    // Compared row by row, since the two surfaces may have different pitches; bytes beyond
    // row_bytes are padding and do not count.
    if (std::memcmp(corner.GetData() + int64_t{row} * corner.GetPitch(),
                    stored.GetData() + int64_t{row} * stored.GetPitch(), static_cast<size_t>(row_bytes)) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Lets the bitmap drop its pixels once the device texture has proved to hold them. Every check
// comes before the first change, so an answer of false leaves the resource with its pixels. It
// also answers false when the pixels are already gone.
bool BaseTexture::ReleasePixelsToDevice() {
  if (!HoldsPixels() || IsNull()) return false;
  const ImageInterface* image = GetImage();
  EngineServices* engine = GetThreadEngineServices();
  if (!image || !engine) return false;
  auto cached = ObjectRef<CachedBaseTexture>::CastConstruct(engine->GetCachedResource(this));
  ObjectRef<IOpenGLBaseTexture> device = cached ? cached->GetDeviceTexture() : nullptr;
  if (!device || !device->ReadsBackExactly()) return false;
  // Format and level count must match before the corner is compared, because after the release the
  // device texture is the only source for all levels, not just the first.
  if (device->GetPixelFormat() != GetFormat() || device->GetNumMipLevel() != GetNumMipmap() ||
      !DeviceGivesBackCorner(*device, image->GetSurface(0, 0))) {
    LogPrintf(1, "[BaseTexture::ReleasePixelsToDevice] The device does not give back format %d as stored; the "
                 "bitmap keeps its pixels.", GetFormat());
    return false;
  }
  // The mark sends the next UpdateTexture to CreateAndUpload, which knows about the pixel holder,
  // instead of straight to refilling the texture from the bitmap.
  cached->MarkHoldsReleasedPixels();
  // The reference is taken before the storage goes, so that the pixels have an owner throughout.
  pixel_holder_ = std::move(device);
  ReleaseBitmapStorage();
  return true;
}

// Ends both forms of Update. The held device texture belongs to the former bitmap; if it stayed,
// CreateAndUpload would take it again and never upload the new pixels. Without update_device the
// cached copy is not touched here.
template <class Derived, class Image, int32_t Kind>
void TTextureResource<Derived, Image, Kind>::BitmapChanged(bool update_device) {
  pixel_holder_.Release();
  if (!update_device) return;
  if (EngineServices* engine = GetThreadEngineServices()) engine->UpdateResource(this);
}

// Copies the caller's bitmap into the resource's own. Both the kind and the C++ class must fit; a
// null or unfitting bitmap answers false and changes nothing.
template <class Derived, class Image, int32_t Kind>
bool TTextureResource<Derived, Image, Kind>::Update(const ImageInterface* bitmap, bool update_device) {
  const auto* image = bitmap && bitmap->GetKind() == Kind ? dynamic_cast<const Image*>(bitmap) : nullptr;
  if (!image) return false;
  *image_ = *image;
  BitmapChanged(update_device);
  return true;
}

// Takes the bitmap over without copying its pixels. An unfitting bitmap answers false and is
// destroyed with the parameter, so the caller does not get it back.
template <class Derived, class Image, int32_t Kind>
bool TTextureResource<Derived, Image, Kind>::Update(std::unique_ptr<ImageInterface> bitmap, bool update_device) {
  auto* image = bitmap && bitmap->GetKind() == Kind ? dynamic_cast<Image*>(bitmap.get()) : nullptr;
  if (!image) return false;
  // Ownership leaves the base pointer only after the class check, and passes at once to image_
  // through the pointer already cast; reset then frees the former bitmap.
  bitmap.release();
  image_.reset(image);
  BitmapChanged(update_device);
  return true;
}

template <class Derived, class Image, int32_t Kind>
bool TTextureResource<Derived, Image, Kind>::IsPowerOfTwo() const {
  return IsPowerOfTwoSize(image_->GetWidth()) && IsPowerOfTwoSize(image_->GetHeight());
}

template <class Derived, class Image, int32_t Kind>
ObjectRef<BaseTexture> TTextureResource<Derived, Image, Kind>::Clone() const {
  auto clone = ObjectRef<Derived>::Adopt(new Derived(Derived::kCloneSite.file, Derived::kCloneSite.line));
  *clone->image_ = *image_;
  // A bitmap that let go of its pixels is cloned with the device texture that holds them.
  clone->pixel_holder_ = pixel_holder_;
  return clone;
}

// The template's members are defined in this source file, so a new resource class needs its own
// line here to link. Texture2D and TextureRectangle share one bitmap class and kind and differ
// only in the derived type.
template class TTextureResource<Texture2D, Image2D, kBitmapImage2D>;
template class TTextureResource<TextureRectangle, Image2D, kBitmapImage2D>;
template class TTextureResource<Texture2DSparse, ImageNonResident, kBitmapImageNonResident>;
template class TTextureResource<Texture2DArray, Image2DArray, kBitmapImage2DArray>;
template class TTextureResource<TextureCube, ImageCubemap, kBitmapImageCubemap>;
template class TTextureResource<TextureCubeArray, ImageCubemapArray, kBitmapImageCubemapArray>;
template class TTextureResource<TextureVolume, Image3D, kBitmapImage3D>;
template class TTextureResource<TextureFrameAnimation, ImageAnimation, kBitmapImageAnimation>;

Texture2D::Texture2D(const Image2D& bitmap, const char* file, int line) : TTextureResource(file, line) {
  *image_ = bitmap;
}

void Texture2D::GetData(void* destination, int32_t level, int32_t pitch, int32_t, int64_t size) const {
  // A level outside the bitmap leaves the destination untouched.
  if (level < 0 || level >= image_->GetNumMipmap()) return;
  CopySurfaceRows(static_cast<uint8_t*>(destination), pitch, size, image_->GetSurface(level));
}

void TextureRectangle::GetData(void* destination, int32_t level, int32_t pitch, int32_t, int64_t size) const {
  if (level < 0 || level >= image_->GetNumMipmap()) return;
  CopySurfaceRows(static_cast<uint8_t*>(destination), pitch, size, image_->GetSurface(level));
}

void Texture2DSparse::GetData(void* destination, int32_t level, int32_t pitch, int32_t, int64_t size) const {
  if (level < 0 || level >= image_->GetNumMipmap()) return;
  CopySurfaceRows(static_cast<uint8_t*>(destination), pitch, size, image_->GetSurface(level));
}

// Writes every layer of the level, one behind the other, so the element argument goes unused and
// size is that of the whole stack.
void Texture2DArray::GetData(void* destination, int32_t level, int32_t pitch, int32_t, int64_t size) const {
  CopySurfaces(destination, pitch, size, image_->GetElementCount(level),
               [&](int32_t i) -> const ImageSurface& { return image_->GetSurface(i, level); });
}

void TextureCube::GetData(void* destination, int32_t level, int32_t pitch, int32_t element, int64_t size) const {
  // One face per call, unlike the cube array, which writes all its faces in one go.
  if (level < 0 || level >= image_->GetNumMipmap() || element < 0 || element >= 6) return;
  CopySurfaceRows(static_cast<uint8_t*>(destination), pitch, size, image_->GetSurface(element, level));
}

// The caller's update flag is ignored: loading a cube array from a file always asks for the device
// update.
bool TextureCubeArray::UpdateFromFile(const std::string& path, bool, int32_t load_option) {
  return BaseTexture::UpdateFromFile(path, true, load_option);
}

void TextureCubeArray::GetData(void* destination, int32_t level, int32_t pitch, int32_t, int64_t size) const {
  CopySurfaces(destination, pitch, size, image_->GetElementCount(level),
               [&](int32_t i) -> const ImageSurface& { return image_->GetSurface(i, level); });
}

// As with the cube array, the device update is asked for whatever the caller passes.
bool TextureVolume::UpdateFromFile(const std::string& path, bool, int32_t load_option) {
  return BaseTexture::UpdateFromFile(path, true, load_option);
}

void TextureVolume::GetData(void* destination, int32_t level, int32_t pitch, int32_t, int64_t size) const {
  // Keeps the shift below within the width of a 32-bit integer.
  if (level < 0 || level >= 31) return;
  // The depth halves with each level but stays at least 1: a depth of 16 gives 4 slices at level 2
  // and 1 at level 5. The bitmap's own surface count limits it further.
  const int32_t slices = std::min(std::max(image_->GetDepth() >> level, 1), image_->GetElementCount(level));
  CopySurfaces(destination, pitch, size, slices,
               [&](int32_t i) -> const ImageSurface& { return image_->GetSurface(i, level); });
}

void TextureFrameAnimation::GetData(void* destination, int32_t, int32_t pitch, int32_t element,
                                    int64_t size) const {
  // The element picks the frame and the depth is the number of frames; the level plays no part.
  if (element < 0 || element >= image_->GetDepth()) return;
  CopySurfaceRows(static_cast<uint8_t*>(destination), pitch, size, image_->GetSurface(element));
}

namespace {

// Each kind must lead to a class instantiated above with that same kind, or the Update that
// follows would refuse the bitmap. A 2D image always becomes a Texture2D, never a
// TextureRectangle. An unknown kind gives null.
ObjectRef<BaseTexture> MakeTextureOfKind(int32_t kind, const char* file, int line) {
  switch (kind) {
    case kBitmapImage2D: return ObjectRef<Texture2D>::Adopt(new Texture2D(file, line));
    case kBitmapImage2DArray: return ObjectRef<Texture2DArray>::Adopt(new Texture2DArray(file, line));
    case kBitmapImage3D: return ObjectRef<TextureVolume>::Adopt(new TextureVolume(file, line));
    case kBitmapImageCubemap: return ObjectRef<TextureCube>::Adopt(new TextureCube(file, line));
    case kBitmapImageCubemapArray: return ObjectRef<TextureCubeArray>::Adopt(new TextureCubeArray(file, line));
    case kBitmapImageAnimation:
      return ObjectRef<TextureFrameAnimation>::Adopt(new TextureFrameAnimation(file, line));
    case kBitmapImageNonResident: return ObjectRef<Texture2DSparse>::Adopt(new Texture2DSparse(file, line));
    default: return nullptr;
  }
}

}  // namespace

// Copies the bitmap, which stays with the caller. Null for a null bitmap or a kind without a
// texture class.
ObjectRef<BaseTexture> CreateTextureFromBitmapData(const ImageInterface* bitmap, const char* file, int line) {
  if (!bitmap) return nullptr;
  ObjectRef<BaseTexture> texture = MakeTextureOfKind(bitmap->GetKind(), file, line);
  if (texture) texture->Update(bitmap, true);
  return texture;
}

ObjectRef<BaseTexture> CreateTextureFromBitmapData(std::unique_ptr<ImageInterface> bitmap, const char* file,
                                                   int line) {
  if (!bitmap) return nullptr;
  // The kind is read while the pointer still owns the bitmap, before the move below. When no class
  // fits, the bitmap is freed on return.
  ObjectRef<BaseTexture> texture = MakeTextureOfKind(bitmap->GetKind(), file, line);
  if (texture) texture->Update(std::move(bitmap), true);
  return texture;
}

ObjectRef<BaseTexture> CreateTextureFromFile(const std::string& path, int32_t load_option, const char* file,
                                             int line) {
  if (path.empty()) return nullptr;
  // An empty path and a failed load both answer null, so the caller cannot tell them apart. A
  // loaded bitmap is handed on by ownership, without a copy.
  std::unique_ptr<ImageInterface> bitmap = LoadBitmapFromFile(path, load_option);
  if (!bitmap) return nullptr;
  return CreateTextureFromBitmapData(std::move(bitmap), file, line);
}

// ---- CachedBaseTexture ----

bool CachedBaseTexture::UpdateResource(ResourceData* resource) {
  UpdateTexture(resource);
  return true;
}

void CachedBaseTexture::Initialize(ResourceData* resource) {
  if (!resource || !resource->IsA(BaseTexture::kTypeInfo)) return;
  auto* texture = static_cast<BaseTexture*>(resource);
  // A resource that is still empty leaves the copy without a device texture; UpdateTexture creates
  // it once there is a bitmap.
  if (texture->IsNull()) return;
  CreateAndUpload(texture);
}

void CachedBaseTexture::CreateAndUpload(const BaseTexture* resource) {
  GpuDevice* device = GetThreadGpuDevice();
  // Pixels that live on the device only are not uploaded again: a copy on their device takes the texture
  // that holds them, a copy on another device has nothing to show.
  if (const ObjectRef<IOpenGLBaseTexture>& holder = resource->GetPixelHolder()) {
    // Set even when the holder is on another device, so that each later update comes back here and
    // looks at the holder again.
    holds_released_pixels_ = true;
    if (holder->GetDevice() == device) {
      device_texture_ = holder;
    } else {
      device_texture_.Release();
      LogPrintf(1, "[CachedBaseTexture::CreateAndUpload] The texture's pixels live on another device only.");
    }
    return;
  }
  holds_released_pixels_ = false;
  ObjectRef<IOpenGLBaseTexture> created = device ? CreateDeviceTexture(device, resource) : nullptr;
  // The former texture is let go only after the new one has been requested. A refused creation
  // leaves null here, which UploadAllLevels passes over and the next UpdateTexture tries again.
  device_texture_ = std::move(created);
  UploadAllLevels(const_cast<BaseTexture*>(resource));
}

void CachedBaseTexture::UploadAllLevels(BaseTexture* resource) {
  // The pixel check matters: GetData copies nothing from surfaces without storage, yet the lock
  // and unlock around it would still upload whatever the lent memory held.
  if (!device_texture_ || !UploadsLevels() || !resource->HoldsPixels()) return;
  const int32_t levels = resource->GetNumMipmap();
  for (int32_t level = 0; level < levels; ++level) LoadMipLevel(resource, level);
}

// Compares what is fixed when a device texture is created; pixel changes alone do not count.
// Without a texture it answers false, as UpdateTexture tests for that case itself.
bool CachedBaseTexture::NeedsRecreate(const BaseTexture* resource) const {
  if (!device_texture_) return false;
  const IOpenGLBaseTexture& texture = *device_texture_;
  // A changed sRGB wish needs another internal format, which only a new texture has.
  return texture.GetWidth() != resource->GetWidth() || texture.GetHeight() != resource->GetHeight() ||
         texture.GetDepth() != resource->GetDepth() || texture.GetNumMipLevel() != resource->GetNumMipmap() ||
         texture.GetPixelFormat() != resource->GetFormat() ||
         SRGBSampling(texture.GetFlags()) != SRGBSampling(resource->GetLoadOption());
}

// Brings the copy in line with its resource. A null or empty resource drops the texture, a changed
// shape or format gets a new one, and otherwise the existing texture is refilled.
void CachedBaseTexture::UpdateTexture(ResourceData* resource) {
  if (!resource) {
    device_texture_.Release();
    return;
  }
  if (!resource->IsA(BaseTexture::kTypeInfo)) return;
  auto* texture = static_cast<BaseTexture*>(resource);
  if (texture->IsNull()) {
    device_texture_.Release();
    return;
  }
  // The class must be exactly the one this copy serves. The IsA test above would also let other
  // texture classes through, whose bitmaps do not suit this copy's device texture.
  if (&resource->GetTypeInfo() != &GetResourceClass()) return;
  // A copy made while its resource was empty (or whose texture the device refused) gets its texture
  // now; otherwise it would stay empty until flushed.
  if (!device_texture_ || holds_released_pixels_ || NeedsRecreate(texture)) {
    // Also taken when only the released-pixels mark is set: CreateAndUpload then either takes the
    // holder again or, if a new bitmap has removed it, clears the mark and uploads.
    CreateAndUpload(texture);
  } else {
    // The device texture object stays the same, so references already handed out show the new
    // pixels.
    UploadAllLevels(texture);
  }
}

namespace {

// One rectangle lock of a level: copies the resource's rows in and unlocks, which uploads.
template <class Lock, class Unlock>
void UploadRect(BaseTexture* resource, int32_t level, int32_t element, int32_t device_height,
                PixelFormatId format, Lock lock, Unlock unlock) {
  LockedRect locked;
  // A failed lock has nothing to unlock, so the level is skipped and keeps its former content.
  if (lock(&locked) != kLockOk || !locked.bits) return;
  // The size comes from the device's level, not the bitmap's, and GetData stops there. With blocks
  // 4 high, level 1 of a 64-high texture has 32 / 4 = 8 rows; at a pitch of 256 that makes 2048
  // bytes.
  const int64_t size = int64_t{locked.pitch} * GetLevelBlockRows(format, device_height, level);
  resource->GetData(locked.bits, level, locked.pitch, element, size);
  unlock();
}

void UploadBox(BaseTexture* resource, int32_t level, int32_t elements, LockedBox locked, int32_t lock_result) {
  if (lock_result != kLockOk || !locked.bits) return;
  resource->GetData(locked.bits, level, locked.row_pitch, 0, int64_t{locked.slice_pitch} * elements);
}

// The bitmap's own rows of a 2D-like level when they already lie as the device takes them (the level's
// pitch, every row present), so that the upload needs no lent buffer and no copy; else null.
const uint8_t* LevelRowsInPlace(const IOpenGLBaseTexture& texture, const BaseTexture& resource, int32_t level,
                                int64_t* size) {
  const ImageInterface* image = resource.GetImage();
  if (!image || level < 0 || level >= image->GetNumMipmap()) return nullptr;
  const ImageSurface& surface = image->GetSurface(0, level);
  const PixelFormatId format = texture.GetPixelFormat();
  // Pitch and rows are worked out from the device texture, as its layout is the one the bitmap has
  // to match.
  const int64_t pitch = GetLevelPitch(format, texture.GetWidth(), texture.GetHeight(), level);
  const int64_t bytes = pitch * GetLevelBlockRows(format, texture.GetHeight(), level);
  // The pitch must be equal, not merely large enough: a different one would shift every row after
  // the first. A buffer shorter than the level is turned down too, because the upload reads all
  // the bytes at once.
  if (!surface.GetData() || surface.IsNoStorage() || surface.GetFormat() != format || surface.GetPitch() != pitch ||
      bytes <= 0 || surface.GetBufferSize() < bytes) {
    return nullptr;
  }
  *size = bytes;
  // The pointer still belongs to the bitmap and is good only as long as the bitmap keeps its
  // storage.
  return surface.GetData();
}

// A 2D-like texture's level: straight from the bitmap where its rows allow, else through one rectangle lock.
void UploadPlainLevel(IOpenGLBaseTexture* texture, BaseTexture* resource, int32_t level) {
  int64_t size = 0;
  if (const uint8_t* rows = LevelRowsInPlace(*texture, *resource, level, &size)) {
    ObjectRef<IOpenGLSurface> surface = texture->GetSurfaceLevel(level);
    // Any result other than success falls through to the lock below, which copies the same level.
    if (surface && surface->UploadLevel(rows, size) == kLockOk) return;
  }
  UploadRect(resource, level, 0, texture->GetHeight(), texture->GetPixelFormat(),
             [&](LockedRect* locked) { return texture->LockRect(level, locked, nullptr); },
             [&] { texture->UnlockRect(level); });
}

// Every layer of the level in one lock.
void UploadArrayLevel(IOpenGLTextureArray* texture, BaseTexture* resource, int32_t level) {
  LockedBox locked;
  UploadBox(resource, level, texture->GetDepth(), locked, texture->LockBox(level, &locked, nullptr));
  if (locked.bits) texture->UnlockBox(level);
}

}  // namespace

ObjectRef<IOpenGLBaseTexture> CachedTexture2D::CreateDeviceTexture(GpuDevice* device, const BaseTexture* r) {
  return device->CreateTexture2D(r->GetWidth(), r->GetHeight(), r->GetNumMipmap(), r->GetFormat(),
                                 r->GetLoadOption(), kDeviceSite.file, kDeviceSite.line);
}

void CachedTexture2D::LoadMipLevel(BaseTexture* resource, int32_t level) {
  // With no texture, or one of another type, the level is passed over.
  if (!device_texture_ || !device_texture_->IsA(IOpenGLTexture2D::kTypeInfo)) return;
  UploadPlainLevel(device_texture_.Get(), resource, level);
}

ObjectRef<IOpenGLBaseTexture> CachedTextureRectangle::CreateDeviceTexture(GpuDevice* device,
                                                                          const BaseTexture* r) {
  return device->CreateRectangleTexture(r->GetWidth(), r->GetHeight(), r->GetNumMipmap(), r->GetFormat(),
                                        r->GetLoadOption(), kDeviceSite.file, kDeviceSite.line);
}

void CachedTextureRectangle::LoadMipLevel(BaseTexture* resource, int32_t level) {
  if (!device_texture_ || !device_texture_->IsA(IOpenGLRectangleTexture::kTypeInfo)) return;
  UploadPlainLevel(device_texture_.Get(), resource, level);
}

ObjectRef<IOpenGLBaseTexture> CachedTexture2DSparse::CreateDeviceTexture(GpuDevice* device, const BaseTexture* r) {
  return device->CreateTexture2DSparse(r->GetWidth(), r->GetHeight(), r->GetNumMipmap(), r->GetFormat(),
                                       r->GetLoadOption(), kDeviceSite.file, kDeviceSite.line);
}

ObjectRef<IOpenGLBaseTexture> CachedTexture2DArray::CreateDeviceTexture(GpuDevice* device, const BaseTexture* r) {
  return device->CreateTexture2DArray(r->GetWidth(), r->GetHeight(), r->GetDepth(), r->GetNumMipmap(),
                                      r->GetFormat(), r->GetLoadOption(), kDeviceSite.file, kDeviceSite.line);
}

void CachedTexture2DArray::LoadMipLevel(BaseTexture* resource, int32_t level) {
  if (!device_texture_ || !device_texture_->IsA(IOpenGLTexture2DArray::kTypeInfo)) return;
  UploadArrayLevel(static_cast<IOpenGLTextureArray*>(device_texture_.Get()), resource, level);
}

ObjectRef<IOpenGLBaseTexture> CachedTextureCube::CreateDeviceTexture(GpuDevice* device, const BaseTexture* r) {
  // Only the width is passed on, since cube faces are square.
  return device->CreateCubeTexture(r->GetWidth(), r->GetNumMipmap(), r->GetFormat(), r->GetLoadOption());
}

void CachedTextureCube::LoadMipLevel(BaseTexture* resource, int32_t level) {
  if (!device_texture_ || !device_texture_->IsA(IOpenGLCubeTexture::kTypeInfo)) return;
  auto* texture = static_cast<IOpenGLCubeTexture*>(device_texture_.Get());
  for (int32_t face = 0; face < 6; ++face) {
    // The six face targets are consecutive in OpenGL, in the order +X, -X, +Y, -Y, +Z, -Z, so face
    // 3 is -Y. The same index picks the bitmap's element, which therefore has to follow this
    // order.
    const uint32_t target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<uint32_t>(face);
    UploadRect(resource, level, face, texture->GetHeight(), texture->GetPixelFormat(),
               [&](LockedRect* locked) { return texture->LockRect(target, level, locked, nullptr); },
               [&] { texture->UnlockRect(target, level); });
  }
}

ObjectRef<IOpenGLBaseTexture> CachedTextureCubeArray::CreateDeviceTexture(GpuDevice* device,
                                                                          const BaseTexture* r) {
  // The resource's depth counts faces while the device wants cubes: a depth of 12 makes 2 cubes.
  return device->CreateTextureCubeArray(r->GetWidth(), r->GetDepth() / 6, r->GetNumMipmap(), r->GetFormat(),
                                        r->GetLoadOption(), kDeviceSite.file, kDeviceSite.line);
}

void CachedTextureCubeArray::LoadMipLevel(BaseTexture* resource, int32_t level) {
  if (!device_texture_ || !device_texture_->IsA(IOpenGLTextureCubeArray::kTypeInfo)) return;
  UploadArrayLevel(static_cast<IOpenGLTextureArray*>(device_texture_.Get()), resource, level);
}

ObjectRef<IOpenGLBaseTexture> CachedTextureVolume::CreateDeviceTexture(GpuDevice* device, const BaseTexture* r) {
  return device->CreateVolumeTexture(r->GetWidth(), r->GetHeight(), r->GetDepth(), r->GetNumMipmap(),
                                     r->GetFormat(), r->GetLoadOption());
}

void CachedTextureVolume::LoadMipLevel(BaseTexture* resource, int32_t level) {
  if (!device_texture_ || !device_texture_->IsA(IOpenGLVolumeTexture::kTypeInfo)) return;
  auto* texture = static_cast<IOpenGLVolumeTexture*>(device_texture_.Get());
  LockedBox locked;
  // The level is capped at 30 to keep the shift defined. A depth of 16 gives 4 slices at level 2,
  // and never fewer than 1, in step with TextureVolume::GetData.
  const int32_t slices = std::max(texture->GetDepth() >> std::min(level, 30), 1);
  UploadBox(resource, level, slices, locked, texture->LockBox(level, &locked, nullptr));
  if (locked.bits) texture->UnlockBox(level);
}

ObjectRef<IOpenGLBaseTexture> CachedTextureFrameAnimation::CreateDeviceTexture(GpuDevice* device,
                                                                               const BaseTexture* r) {
  // No level count is passed; the depth gives the number of frames.
  return device->CreateAnimatedTexture(r->GetWidth(), r->GetHeight(), r->GetDepth(), r->GetFormat(),
                                       r->GetLoadOption());
}

// Sends every frame, each through a rectangle lock of its own, where the frame number stands in
// the place of a level. The level argument is therefore unused.
void CachedTextureFrameAnimation::LoadMipLevel(BaseTexture* resource, int32_t) {
  if (!device_texture_ || !device_texture_->IsA(IOpenGLAnimatedTexture::kTypeInfo)) return;
  auto* texture = static_cast<IOpenGLAnimatedTexture*>(device_texture_.Get());
  // The cast relies on the resource's Update, which accepts no bitmap but an ImageAnimation.
  const auto* bitmap = static_cast<const ImageAnimation*>(resource->GetImage());
  for (int32_t frame = 0; frame < resource->GetDepth(); ++frame) {
    UploadRect(resource, 0, frame, texture->GetHeight(), texture->GetPixelFormat(),
               [&](LockedRect* locked) { return texture->LockRect(frame, locked, nullptr); },
               [&] { texture->UnlockRect(frame); });
    // Sent along with each upload, because NeedsRecreate does not compare durations: a bitmap that
    // differs only in its timing refills the same texture and brings its new durations this way.
    texture->SetFrameDuration(frame, bitmap->GetFrameDuration(frame));
  }
}

}  // namespace qel
