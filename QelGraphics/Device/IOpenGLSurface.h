#pragma once
// The level objects through which a device texture is filled: each lends the caller a CPU buffer for one
// level (and one face or slice, or all layers) and uploads it when the caller gives it back. IOpenGLSurface
// serves 1D, 2D, rectangle, sparse and cube levels and also reads a level back and copies from the read
// frame buffer; IOpenGLVolume serves a level of a volume, IOpenGLArray a level of a 2D or cube-map array.
#include <cstdint>
#include <memory>

#include "QelGraphics/Device/IOpenGLResource.h"
#include "QelGraphics/Bitmap/PixelFormat.h"

namespace qel {

class IOpenGLBaseTexture;
class GpuDevice;

// Lock results.
enum : int32_t {
  kLockOk = 0,
  kLockNoSuchLevel = 3,
  kLockAlreadyLocked = 5,  // also: nothing to lock
  kLockNotLocked = 6,
};

// Right, bottom and back are exclusive.
struct TextureRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct LockedRect {
  int32_t pitch = 0;
  void* bits = nullptr;
};

struct TextureBox {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t front = 0;
  int32_t back = 0;
};

struct LockedBox {
  int32_t row_pitch = 0;
  int32_t slice_pitch = 0;
  void* bits = nullptr;
};

// The CPU buffer a level object lends while it is locked. Buffers of recent locks are kept for the next
// lock of the same thread, so refilling a texture does not fault in fresh pages every time.
class LockBuffer {
 public:
  LockBuffer() = default;
  ~LockBuffer() { Release(); }
  LockBuffer(const LockBuffer&) = delete;
  LockBuffer& operator=(const LockBuffer&) = delete;

  // Uninitialised bytes, or zeros when asked; false when the size cannot be had.
  bool Acquire(int64_t size, bool zero);
  void Release();
  uint8_t* data() const { return data_; }
  int64_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int64_t capacity_ = 0;
};

class IOpenGLSurface : public IOpenGLResource {
  QEL_OBJECT_TYPE(IOpenGLSurface, IOpenGLResource)

 public:
  // texture_target: the texture's OpenGL target; surface_target: the face target of a cube-map level,
  // otherwise the same. slice: the face index of a cube level, the slice or layer of a volume or array.
  IOpenGLSurface(IOpenGLBaseTexture* texture, uint32_t texture_target, uint32_t surface_target, int32_t level,
                 int32_t slice, int32_t api, const char* file, int line);
  ~IOpenGLSurface() override;

  // Without a rectangle the whole level is locked. A rectangle must lie inside the level (and on block
  // edges for block formats); one that does not, or holds nothing, answers 5.
  int32_t LockRect(LockedRect* out, const TextureRect* rect);
  int32_t UnlockRect();
  // Uploads the whole level straight from caller memory whose rows lie at the level's own pitch (the pitch
  // a lock lends), sparing the lock's buffer and copy; OpenGL only. 0 when uploaded; otherwise nothing was
  // done and the caller locks instead.
  int32_t UploadLevel(const void* data, int64_t size);
  // The level read back in a format (the texture's own, or another its texels convert to; on Vulkan the
  // form the image stores); null for a block format or a surface without a texture. The outputs are the
  // level's size and the row length.
  std::unique_ptr<uint8_t[]> GetSurfaceData(int32_t* width, int32_t* height, int32_t* stride, PixelFormatId format);
  // Copies a rectangle of the read frame buffer (bottom-left origin) into the level at its origin.
  void CopyFromFrameBuffer(int32_t x, int32_t y, int32_t width, int32_t height);

  int32_t GetWidth() const;
  int32_t GetHeight() const;
  int32_t GetMipLevel() const { return level_; }
  int32_t GetSlice() const { return slice_; }
  uint32_t GetTextureTarget() const { return texture_target_; }
  uint32_t GetSurfaceTarget() const { return surface_target_; }
  IOpenGLBaseTexture* GetTexture() const { return texture_; }
  bool IsLocked() const { return static_cast<bool>(buffer_); }
  const TextureRect& GetLockRect() const { return lock_rect_; }

  // The texture lets go of its level objects as it goes; a surface someone still holds then answers like
  // one without a texture.
  void DetachFromTexture();

 private:
  int32_t UploadOpenGL(const TextureRect& rect, const void* data, int64_t size);

  TextureRect lock_rect_;
  int32_t locked_pitch_ = 0;
  LockBuffer buffer_;
  uint32_t texture_target_;
  uint32_t surface_target_;
  int32_t level_;
  int32_t slice_;
  int64_t locked_size_ = 0;
  GpuDevice* device_ = nullptr;
  IOpenGLBaseTexture* texture_;
};

// The common part of IOpenGLVolume and IOpenGLArray: a box lock over all slices or layers of one level.
// It has no type record of its own; both classes name IOpenGLResource as their parent.
class IOpenGLBoxLevel : public IOpenGLResource {
 public:
  ~IOpenGLBoxLevel() override;

  int32_t LockBox(LockedBox* out, const TextureBox* box);
  int32_t UnlockBox();
  int32_t GetMipLevel() const { return level_; }
  bool IsLocked() const { return static_cast<bool>(buffer_); }
  bool IsInitialized() const { return initialized_; }
  void DetachFromTexture();

 protected:
  IOpenGLBoxLevel(GpuResourceType type, IOpenGLBaseTexture* texture, uint32_t name, uint32_t texture_target,
                  int32_t level, const char* file, int line);
  // Slices or layers of the level.
  virtual int32_t GetElementCount() const = 0;
  virtual void PrepareLock() = 0;

  TextureBox lock_box_;
  int32_t locked_pitch_ = 0;
  LockBuffer buffer_;
  uint32_t texture_target_;
  int32_t level_;
  int64_t locked_size_ = 0;
  bool initialized_ = false;
  GpuDevice* device_ = nullptr;
  IOpenGLBaseTexture* texture_;
};

class IOpenGLVolume : public IOpenGLBoxLevel {
  QEL_OBJECT_TYPE(IOpenGLVolume, IOpenGLResource)

 public:
  IOpenGLVolume(IOpenGLBaseTexture* texture, uint32_t name, uint32_t texture_target, uint32_t surface_target,
                int32_t level, int32_t api, const char* file, int line);

 protected:
  int32_t GetElementCount() const override;
  void PrepareLock() override { initialized_ = true; }
};

class IOpenGLArray : public IOpenGLBoxLevel {
  QEL_OBJECT_TYPE(IOpenGLArray, IOpenGLResource)

 public:
  IOpenGLArray(IOpenGLBaseTexture* texture, uint32_t name, uint32_t texture_target, uint32_t surface_target,
               int32_t level, int32_t api, const char* file, int line);

  // Uploads zeros to every layer of the level.
  void Initialize();

 protected:
  int32_t GetElementCount() const override;
  void PrepareLock() override {
    if (!initialized_) Initialize();
  }
};

}  // namespace qel
