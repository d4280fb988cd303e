#pragma once
// The device texture classes, one per texture kind. Each constructor creates the interface's texture, the
// level objects through which it is locked and uploaded and, on OpenGL, its initial sampling. A texture
// whose arguments are refused (a level count past the full chain, an empty array) has no interface object
// and no level objects: every level access answers 3 or null. A texture built for an interface value
// other than 0, 1 or 2 has none either and, for the 1D, 2D and 2D array kinds, says so in the log.
#include <array>
#include <cstdint>
#include <vector>

#include "QelGraphics/Device/IOpenGLBaseTexture.h"

namespace qel {

// The common part of the kinds with one surface per level (1D, 2D, rectangle, sparse). It has no type
// record of its own: each kind names IOpenGLBaseTexture as its parent.
class IOpenGLSurfaceListTexture : public IOpenGLBaseTexture {
 public:
  ObjectRef<IOpenGLSurface> GetSurfaceLevel(int32_t level) override;
  int32_t LockRect(int32_t level, LockedRect* out, const TextureRect* rect) override;
  int32_t UnlockRect(int32_t level) override;
  std::unique_ptr<uint8_t[]> GetSurfaceData(int32_t level, int32_t* width, int32_t* height, int32_t* stride,
                                            PixelFormatId format) override;

 protected:
  using IOpenGLBaseTexture::IOpenGLBaseTexture;
  // Lets go of the surfaces, then deletes the interface objects.
  ~IOpenGLSurfaceListTexture() override;
  void CreateSurfaces(uint32_t target, int32_t count, const char* file, int line);

 private:
  SurfaceList surfaces_;
};

class IOpenGLTexture1D : public IOpenGLSurfaceListTexture {
  QEL_OBJECT_TYPE(IOpenGLTexture1D, IOpenGLBaseTexture)

 public:
  IOpenGLTexture1D(int32_t width, int32_t levels, PixelFormatId format, int32_t flags, int32_t api,
                   const char* file, int line);
};

class IOpenGLTexture2D : public IOpenGLSurfaceListTexture {
  QEL_OBJECT_TYPE(IOpenGLTexture2D, IOpenGLBaseTexture)

 public:
  IOpenGLTexture2D(int32_t width, int32_t height, int32_t levels, PixelFormatId format, int32_t flags, int32_t api,
                   const char* file, int line);
};

// No levels to lock: a render target for multisampled drawing.
class IOpenGLTexture2DMS : public IOpenGLBaseTexture {
  QEL_OBJECT_TYPE(IOpenGLTexture2DMS, IOpenGLBaseTexture)

 public:
  IOpenGLTexture2DMS(int32_t width, int32_t height, int32_t samples, PixelFormatId format, int32_t flags,
                     int32_t api, const char* file, int line);
  ~IOpenGLTexture2DMS() override;
  int32_t GetSampleCount() const { return samples_; }

 private:
  int32_t samples_;
};

// One level; sampled with texel coordinates, so mip filters and repeating wraps are replaced.
class IOpenGLRectangleTexture : public IOpenGLSurfaceListTexture {
  QEL_OBJECT_TYPE(IOpenGLRectangleTexture, IOpenGLBaseTexture)

 public:
  IOpenGLRectangleTexture(int32_t width, int32_t height, int32_t levels, PixelFormatId format, int32_t flags,
                          int32_t api, const char* file, int line);

  // Always in the texture's own format, whatever is asked.
  std::unique_ptr<uint8_t[]> GetSurfaceData(int32_t level, int32_t* width, int32_t* height, int32_t* stride,
                                            PixelFormatId format) override;
};

// A 2D texture of sparse storage: a 2D array of tiles of the driver's page size whose pages are reserved,
// never committed; its levels lock and upload nothing. Where the driver has no sparse textures (or no page
// size for the format) it is an ordinary one-layer 2D array texture that uploads like any other.
class IOpenGLTexture2DSparse : public IOpenGLSurfaceListTexture {
  QEL_OBJECT_TYPE(IOpenGLTexture2DSparse, IOpenGLBaseTexture)

 public:
  IOpenGLTexture2DSparse(int32_t width, int32_t height, int32_t levels, PixelFormatId format, int32_t flags,
                         int32_t api, const char* file, int line);

  int32_t GetPageWidth() const { return page_width_; }
  int32_t GetPageHeight() const { return page_height_; }
  int32_t GetTileWidth() const { return tile_width_; }
  int32_t GetTileHeight() const { return tile_height_; }
  int32_t GetPagesAcross() const { return pages_across_; }
  int32_t GetPagesDown() const { return pages_down_; }
  int32_t GetTilesAcross() const { return tiles_across_; }
  int32_t GetTilesDown() const { return tiles_down_; }

 private:
  // Chooses the page size and lays the tiles out; false when the driver gives no usable page size.
  bool PlanSparseLayout(int32_t max_sparse_size);
  void CreateSparse();
  void CreateOrdinary();

  int32_t page_width_ = 0;
  int32_t page_height_ = 0;
  int32_t tile_width_ = 0;
  int32_t tile_height_ = 0;
  int32_t pages_across_ = 0;
  int32_t pages_down_ = 0;
  int32_t tiles_across_ = 0;
  int32_t tiles_down_ = 0;
  int32_t page_index_ = -1;
};

// OpenGL, Vulkan and Direct3D 12. The level operations take the face target (GL_TEXTURE_CUBE_MAP_POSITIVE_X ...).
class IOpenGLCubeTexture : public IOpenGLBaseTexture {
  QEL_OBJECT_TYPE(IOpenGLCubeTexture, IOpenGLBaseTexture)

 public:
  IOpenGLCubeTexture(int32_t size, int32_t levels, PixelFormatId format, int32_t flags);
  IOpenGLCubeTexture(int32_t size, int32_t levels, PixelFormatId format, int32_t flags, int32_t api);
  ~IOpenGLCubeTexture() override;

  // 3 (the lock's output zeroed) for a face or level outside the texture.
  int32_t LockRect(uint32_t face, int32_t level, LockedRect* out, const TextureRect* rect);
  int32_t UnlockRect(uint32_t face, int32_t level);
  ObjectRef<IOpenGLSurface> GetCubeSurface(uint32_t face, int32_t level) const;
  using IOpenGLBaseTexture::LockRect;
  using IOpenGLBaseTexture::UnlockRect;

 private:
  std::array<SurfaceList, 6> faces_;
};

// The common part of the kinds whose levels lock as one box (volumes, arrays), with a surface per slice or
// layer besides. It has no type record of its own: each kind names IOpenGLBaseTexture as its parent.
class IOpenGLBoxLevelTexture : public IOpenGLBaseTexture {
 public:
  // 3 (the output zeroed) for a level outside the texture.
  int32_t LockBox(int32_t level, LockedBox* out, const TextureBox* box);
  int32_t UnlockBox(int32_t level);

 protected:
  using IOpenGLBaseTexture::IOpenGLBaseTexture;
  // Lets go of the level objects, then deletes the texture.
  ~IOpenGLBoxLevelTexture() override;
  // Appends the next level: a surface for each of its images and its box object.
  void AddLevel(uint32_t target, int32_t images, ObjectRef<IOpenGLBoxLevel> box_level);
  ObjectRef<IOpenGLBoxLevel> GetBoxLevel(int32_t level) const;
  ObjectRef<IOpenGLSurface> GetImageSurface(int32_t level, int32_t image) const;

 private:
  std::vector<SurfaceList> images_;
  std::vector<ObjectRef<IOpenGLBoxLevel>> box_levels_;
};

// OpenGL, Vulkan and Direct3D 12.
class IOpenGLVolumeTexture : public IOpenGLBoxLevelTexture {
  QEL_OBJECT_TYPE(IOpenGLVolumeTexture, IOpenGLBaseTexture)

 public:
  IOpenGLVolumeTexture(int32_t width, int32_t height, int32_t depth, int32_t levels, PixelFormatId format,
                       int32_t flags, int32_t api, const char* file, int line);

  ObjectRef<IOpenGLVolume> GetVolumeLevel(int32_t level) const;
  // A slice of a level.
  ObjectRef<IOpenGLSurface> GetSliceSurface(int32_t level, int32_t slice) const {
    return GetImageSurface(level, slice);
  }
};

// OpenGL, Vulkan and Direct3D 12; the base of the layered kinds. Each level is locked as a whole, all layers at once.
class IOpenGLTextureArray : public IOpenGLBoxLevelTexture {
  QEL_OBJECT_TYPE(IOpenGLTextureArray, IOpenGLBaseTexture)

 public:
  ObjectRef<IOpenGLArray> GetArrayLevel(int32_t level) const;
  // A layer (a layer-face of a cube-map array) of a level.
  ObjectRef<IOpenGLSurface> GetLayerSurface(int32_t level, int32_t layer) const {
    return GetImageSurface(level, layer);
  }

 protected:
  // layers: the layers of the storage (6 per cube for a cube-map array).
  IOpenGLTextureArray(GpuResourceType type, int32_t width, int32_t height, int32_t layers, int32_t levels,
                      PixelFormatId format, int32_t flags, int32_t api, const char* file, int line);
  // Creates the storage and the level objects; valid: whether the arguments were accepted.
  void Create(uint32_t target, bool valid);
};

class IOpenGLTexture2DArray : public IOpenGLTextureArray {
  QEL_OBJECT_TYPE(IOpenGLTexture2DArray, IOpenGLTextureArray)

 public:
  IOpenGLTexture2DArray(int32_t width, int32_t height, int32_t layers, int32_t levels, PixelFormatId format,
                        int32_t flags, int32_t api, const char* file, int line);
};

class IOpenGLTextureCubeArray : public IOpenGLTextureArray {
  QEL_OBJECT_TYPE(IOpenGLTextureCubeArray, IOpenGLTextureArray)

 public:
  IOpenGLTextureCubeArray(int32_t size, int32_t cubes, int32_t levels, PixelFormatId format, int32_t flags,
                          int32_t api, const char* file, int line);
  int32_t GetCubeCount() const { return GetDepth() / 6; }
};

// OpenGL only: one 2D texture per frame, made by the creating thread's device. Level operations take the
// frame number as their level and reach level 0 of that frame.
class IOpenGLAnimatedTexture : public IOpenGLBaseTexture {
  QEL_OBJECT_TYPE(IOpenGLAnimatedTexture, IOpenGLBaseTexture)

 public:
  // Every frame shows for 41 ms until told otherwise.
  static constexpr int32_t kDefaultFrameDuration = 41;

  IOpenGLAnimatedTexture(int32_t width, int32_t height, int32_t frames, PixelFormatId format, int32_t flags);
  ~IOpenGLAnimatedTexture() override;

  int32_t LockRect(int32_t frame, LockedRect* out, const TextureRect* rect) override;
  int32_t UnlockRect(int32_t frame) override;

  void SetFrameDuration(int32_t frame, int32_t duration);
  int32_t GetFrameDuration(int32_t frame) const;
  int32_t GetFrameCount() const { return static_cast<int32_t>(frames_.size()); }
  int32_t GetCurrentFrame() const { return current_frame_; }
  ObjectRef<IOpenGLBaseTexture> GetFrame(int32_t frame) const;

 private:
  int32_t current_frame_ = 0;
  std::vector<ObjectRef<IOpenGLBaseTexture>> frames_;
  std::vector<int32_t> durations_;
};

}  // namespace qel
