#pragma once
// Texture resources: the CPU-side form of a texture, a resource that owns one bitmap of its kind and knows
// no device, and their device copies, which the resource cache makes through the device of the calling
// thread's display and fills level by level. An update of the bitmap recreates the device texture when
// its shape changed and re-uploads it otherwise.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "QelCore/SourceSites.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Resources/NResourceCache.h"
#include "QelGraphics/Resources/ResourceData.h"

namespace qel {

class GpuDevice;

class BaseTexture : public ResourceData {
  QEL_OBJECT_TYPE(BaseTexture, ResourceData)

 public:
  static constexpr int64_t kUnbounded = std::numeric_limits<int64_t>::max();

  // Reads the file through the load chain and updates from it; false when nothing could be read or the
  // bitmap is not of this class's kind.
  virtual bool UpdateFromFile(const std::string& path, bool update_device, int32_t load_option);
  // Takes a deep copy of a bitmap of this class's kind (the caller keeps its own) and, when asked,
  // re-uploads the existing device copy of the calling thread's engine; false for another kind.
  virtual bool Update(const ImageInterface* bitmap, bool update_device) = 0;
  // The same, taking the bitmap over instead of copying it; a bitmap of another kind is destroyed.
  virtual bool Update(std::unique_ptr<ImageInterface> bitmap, bool update_device) = 0;
  // Copies the rows of a level into caller memory, destination_pitch bytes apart: the level's surface
  // (2D), the face named by element (cube), every element (arrays) or slice (volume) one after another,
  // or the frame named by element (animation). Nothing is written at or past destination_size bytes.
  virtual void GetData(void* destination, int32_t level, int32_t destination_pitch, int32_t element,
                       int64_t destination_size = kUnbounded) const = 0;
  virtual int32_t GetWidth() const = 0;
  virtual int32_t GetHeight() const = 0;
  virtual int32_t GetDepth() const { return 1; }
  virtual bool IsPowerOfTwo() const = 0;
  virtual PixelFormatId GetFormat() const = 0;
  virtual int32_t GetNumMipmap() const = 0;
  virtual bool IsNull() const = 0;
  // A new resource of the same class with a copy of the bitmap, its own index and no device copy.
  virtual ObjectRef<BaseTexture> Clone() const = 0;
  virtual bool IsTexture2D() const { return false; }
  virtual bool IsTexture2DArray() const { return false; }
  virtual bool IsTextureRectangle() const { return false; }
  virtual bool IsTextureCube() const { return false; }
  virtual bool IsTextureCubeArray() const { return false; }
  virtual bool IsTextureVolume() const { return false; }
  virtual bool IsTextureFrameAnimation() const { return false; }
  virtual bool IsTexture2DSparse() const { return false; }
  virtual int32_t GetLoadOption() const { return 0; }
  virtual const ImageInterface* GetImage() const = 0;

  // The device texture of the resource's copy in the calling thread's engine, made on first use; null
  // without an engine, for an empty resource, or when the device refused the texture.
  static ObjectRef<IOpenGLBaseTexture> GetDeviceTexture(BaseTexture* resource);

  // Makes the device copy in the calling thread's engine and lets go of the bitmap's pixels, so that a large
  // image is held once: the bitmap keeps its shape (sizes, format, levels, elements) with no data, and the
  // device texture, which the resource then keeps alive, holds the only copy. Only once the device gives
  // back exactly what it was given (checked on a corner of the first level). False, with the pixels kept,
  // without an engine, for a texture the device refused or a format it does not give back as stored.
  bool ReleasePixelsToDevice();
  // Whether the bitmap still holds its pixels; false once they live on the device only, until an Update.
  bool HoldsPixels() const { return !pixel_holder_; }
  // The device texture that holds the pixels the bitmap let go of; null while the bitmap holds them.
  const ObjectRef<IOpenGLBaseTexture>& GetPixelHolder() const { return pixel_holder_; }

 protected:
  BaseTexture(const char* file, int line) : ResourceData(file, line) {}
  // Frees the bitmap's pixels, keeping its shape.
  virtual void ReleaseBitmapStorage() = 0;

  ObjectRef<IOpenGLBaseTexture> pixel_holder_;
};

// The bitmap-holding part shared by the resource classes. Kind is the bitmap kind Update takes.
template <class Derived, class Image, int32_t Kind>
class TTextureResource : public BaseTexture {
 public:
  bool Update(const ImageInterface* bitmap, bool update_device) override;
  bool Update(std::unique_ptr<ImageInterface> bitmap, bool update_device) override;
  int32_t GetWidth() const override { return image_->GetWidth(); }
  int32_t GetHeight() const override { return image_->GetHeight(); }
  bool IsPowerOfTwo() const override;
  PixelFormatId GetFormat() const override { return image_->GetFormat(); }
  int32_t GetNumMipmap() const override { return image_->GetNumMipmap(); }
  bool IsNull() const override { return image_->IsNull(); }
  ObjectRef<BaseTexture> Clone() const override;
  int32_t GetLoadOption() const override { return image_->GetLoadOption(); }
  const ImageInterface* GetImage() const override { return image_.get(); }
  const Image& GetBitmap() const { return *image_; }

 protected:
  TTextureResource(const char* file, int line) : BaseTexture(file, line), image_(std::make_unique<Image>()) {}
  // After the bitmap changed: it holds its pixels again.
  void BitmapChanged(bool update_device);
  void ReleaseBitmapStorage() override { image_->ReleaseStorage(); }

  // Never null; held by pointer so that a loaded bitmap can be taken over without a copy.
  std::unique_ptr<Image> image_;
};

class Texture2D : public TTextureResource<Texture2D, Image2D, kBitmapImage2D> {
  QEL_OBJECT_TYPE(Texture2D, BaseTexture)

 public:
  static constexpr SourceSite kCloneSite = sites::kTexture2DClone;
  Texture2D(const char* file, int line) : TTextureResource(file, line) {}
  Texture2D(const Image2D& bitmap, const char* file, int line);
  void GetData(void* destination, int32_t level, int32_t destination_pitch, int32_t element,
               int64_t destination_size = kUnbounded) const override;
  bool IsTexture2D() const override { return true; }
};

// Exists as a class for its cache registration; nothing creates one.
class TextureRectangle : public TTextureResource<TextureRectangle, Image2D, kBitmapImage2D> {
  QEL_OBJECT_TYPE(TextureRectangle, BaseTexture)

 public:
  static constexpr SourceSite kCloneSite = sites::kTextureClone;
  TextureRectangle(const char* file, int line) : TTextureResource(file, line) {}
  void GetData(void* destination, int32_t level, int32_t destination_pitch, int32_t element,
               int64_t destination_size = kUnbounded) const override;
};

class Texture2DSparse : public TTextureResource<Texture2DSparse, ImageNonResident, kBitmapImageNonResident> {
  QEL_OBJECT_TYPE(Texture2DSparse, BaseTexture)

 public:
  static constexpr SourceSite kCloneSite = sites::kTexture2DSparseClone;
  Texture2DSparse(const char* file, int line) : TTextureResource(file, line) {}
  void GetData(void* destination, int32_t level, int32_t destination_pitch, int32_t element,
               int64_t destination_size = kUnbounded) const override;
  bool IsTexture2DSparse() const override { return true; }
};

class Texture2DArray : public TTextureResource<Texture2DArray, Image2DArray, kBitmapImage2DArray> {
  QEL_OBJECT_TYPE(Texture2DArray, BaseTexture)

 public:
  static constexpr SourceSite kCloneSite = sites::kTextureClone;
  Texture2DArray(const char* file, int line) : TTextureResource(file, line) {}
  void GetData(void* destination, int32_t level, int32_t destination_pitch, int32_t element,
               int64_t destination_size = kUnbounded) const override;
  int32_t GetDepth() const override { return image_->GetDepth(); }
  bool IsTexture2DArray() const override { return true; }
};

class TextureCube : public TTextureResource<TextureCube, ImageCubemap, kBitmapImageCubemap> {
  QEL_OBJECT_TYPE(TextureCube, BaseTexture)

 public:
  static constexpr SourceSite kCloneSite = sites::kTextureClone;
  TextureCube(const char* file, int line) : TTextureResource(file, line) {}
  void GetData(void* destination, int32_t level, int32_t destination_pitch, int32_t element,
               int64_t destination_size = kUnbounded) const override;
  bool IsTextureCube() const override { return true; }
};

class TextureCubeArray : public TTextureResource<TextureCubeArray, ImageCubemapArray, kBitmapImageCubemapArray> {
  QEL_OBJECT_TYPE(TextureCubeArray, BaseTexture)

 public:
  static constexpr SourceSite kCloneSite = sites::kTextureClone;
  TextureCubeArray(const char* file, int line) : TTextureResource(file, line) {}
  bool UpdateFromFile(const std::string& path, bool update_device, int32_t load_option) override;
  void GetData(void* destination, int32_t level, int32_t destination_pitch, int32_t element,
               int64_t destination_size = kUnbounded) const override;
  // Six per cube.
  int32_t GetDepth() const override { return image_->GetDepth(); }
  bool IsTextureCubeArray() const override { return true; }
};

class TextureVolume : public TTextureResource<TextureVolume, Image3D, kBitmapImage3D> {
  QEL_OBJECT_TYPE(TextureVolume, BaseTexture)

 public:
  static constexpr SourceSite kCloneSite = sites::kTextureClone;
  TextureVolume(const char* file, int line) : TTextureResource(file, line) {}
  bool UpdateFromFile(const std::string& path, bool update_device, int32_t load_option) override;
  void GetData(void* destination, int32_t level, int32_t destination_pitch, int32_t element,
               int64_t destination_size = kUnbounded) const override;
  int32_t GetDepth() const override { return image_->GetDepth(); }
  bool IsTextureVolume() const override { return true; }
};

class TextureFrameAnimation
    : public TTextureResource<TextureFrameAnimation, ImageAnimation, kBitmapImageAnimation> {
  QEL_OBJECT_TYPE(TextureFrameAnimation, BaseTexture)

 public:
  static constexpr SourceSite kCloneSite = sites::kTextureClone;
  TextureFrameAnimation(const char* file, int line) : TTextureResource(file, line) {}
  void GetData(void* destination, int32_t level, int32_t destination_pitch, int32_t element,
               int64_t destination_size = kUnbounded) const override;
  // The frame count.
  int32_t GetDepth() const override { return image_->GetDepth(); }
  bool IsTextureFrameAnimation() const override { return true; }
};

// A texture resource of the class the bitmap's kind names (kinds 0 to 6), filled from a copy of the
// bitmap and uploaded into the calling thread's engine when it has a copy; null for another kind.
ObjectRef<BaseTexture> CreateTextureFromBitmapData(const ImageInterface* bitmap, const char* file, int line);
// The same, taking the bitmap over instead of copying it.
ObjectRef<BaseTexture> CreateTextureFromBitmapData(std::unique_ptr<ImageInterface> bitmap, const char* file,
                                                   int line);
// The same from a file read through the load chain; null for an empty path or nothing read.
ObjectRef<BaseTexture> CreateTextureFromFile(const std::string& path, int32_t load_option, const char* file,
                                             int line);

// The device copy of a texture resource.
class CachedBaseTexture : public CachedResourceData {
  QEL_OBJECT_TYPE(CachedBaseTexture, CachedResourceData)

 public:
  // Runs UpdateTexture and answers true.
  bool UpdateResource(ResourceData* resource) override;
  // Locks the level (each face, the whole array, each frame), copies the resource's rows in and unlocks
  // it, which uploads; nothing unless the device texture is of the class this copy uploads to.
  virtual void LoadMipLevel(BaseTexture* resource, int32_t level) = 0;
  // Recreates the device texture when the resource's shape changed or there is none, re-uploads it
  // otherwise; an empty resource leaves no device texture.
  virtual void UpdateTexture(ResourceData* resource);
  // Whether the device texture exists and differs from the resource in size, depth, level count, format
  // or sRGB sampling.
  bool NeedsRecreate(const BaseTexture* resource) const;

  const ObjectRef<IOpenGLBaseTexture>& GetDeviceTexture() const { return device_texture_; }
  // The device texture holds pixels a bitmap let go of, and clones of that bitmap may show it too: new
  // pixels of the resource go into a new texture, never into this one.
  void MarkHoldsReleasedPixels() { holds_released_pixels_ = true; }

 protected:
  explicit CachedBaseTexture(NResourceCache* cache) : CachedResourceData(cache) {}
  // The constructor's work after the base: the device texture and every level.
  void Initialize(ResourceData* resource);
  // The resource class this copy is made from.
  virtual const ObjectTypeInfo& GetResourceClass() const = 0;
  virtual ObjectRef<IOpenGLBaseTexture> CreateDeviceTexture(GpuDevice* device, const BaseTexture* resource) = 0;
  virtual bool UploadsLevels() const { return true; }

  ObjectRef<IOpenGLBaseTexture> device_texture_;

 private:
  void CreateAndUpload(const BaseTexture* resource);
  void UploadAllLevels(BaseTexture* resource);

  bool holds_released_pixels_ = false;
};

// One device-copy class per resource class; only the device texture and its level locks differ.
#define QEL_CACHED_TEXTURE_CLASS(Cached, Resource)                                                      \
  class Cached : public CachedBaseTexture {                                                             \
    QEL_OBJECT_TYPE(Cached, CachedBaseTexture)                                                          \
                                                                                                        \
   public:                                                                                              \
    Cached(NResourceCache* cache, ResourceData* resource) : CachedBaseTexture(cache) {                  \
      Initialize(resource);                                                                             \
    }                                                                                                   \
    void LoadMipLevel(BaseTexture* resource, int32_t level) override;                                   \
                                                                                                        \
   protected:                                                                                           \
    const ObjectTypeInfo& GetResourceClass() const override { return Resource::kTypeInfo; }            \
    ObjectRef<IOpenGLBaseTexture> CreateDeviceTexture(GpuDevice* device, const BaseTexture* resource) override; \
  };

QEL_CACHED_TEXTURE_CLASS(CachedTexture2D, Texture2D)
QEL_CACHED_TEXTURE_CLASS(CachedTextureRectangle, TextureRectangle)
QEL_CACHED_TEXTURE_CLASS(CachedTexture2DArray, Texture2DArray)
QEL_CACHED_TEXTURE_CLASS(CachedTextureCube, TextureCube)
QEL_CACHED_TEXTURE_CLASS(CachedTextureCubeArray, TextureCubeArray)
QEL_CACHED_TEXTURE_CLASS(CachedTextureVolume, TextureVolume)
QEL_CACHED_TEXTURE_CLASS(CachedTextureFrameAnimation, TextureFrameAnimation)

// Sparse storage uploads nothing.
class CachedTexture2DSparse : public CachedBaseTexture {
  QEL_OBJECT_TYPE(CachedTexture2DSparse, CachedBaseTexture)

 public:
  CachedTexture2DSparse(NResourceCache* cache, ResourceData* resource) : CachedBaseTexture(cache) {
    Initialize(resource);
  }
  void LoadMipLevel(BaseTexture*, int32_t) override {}

 protected:
  const ObjectTypeInfo& GetResourceClass() const override { return Texture2DSparse::kTypeInfo; }
  ObjectRef<IOpenGLBaseTexture> CreateDeviceTexture(GpuDevice* device, const BaseTexture* resource) override;
  bool UploadsLevels() const override { return false; }
};

#undef QEL_CACHED_TEXTURE_CLASS

}  // namespace qel
