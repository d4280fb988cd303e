/*
 * Lends CPU memory for a texture level and uploads it when the lock ends. LockRect and LockBox
 * check the region, take a buffer and record its pitch, size and region; the caller fills it, and
 * the matching unlock sends it through OpenGL or the interface's back end and gives the buffer
 * back. Buffers come from a small cache per thread, which LockBuffer draws on and refills. One
 * lock at a time is possible on a surface or box level, and detaching from the texture drops a
 * lock without an upload. Levels can also be read back, copied from the frame buffer or filled
 * with zeros.
 */
#include "QelGraphics/Device/IOpenGLSurface.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/DeviceTextureBackend.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Bitmap/ImageSurface.h"
#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"

namespace qel {
namespace {

// Freed lock buffers kept per thread for the next lock. A level of a large texture is tens of megabytes;
// a fresh allocation of that size is handed out by the kernel page by page, zeroed, which costs more than
// the upload itself. The cache is bounded so an idle viewer does not hold much.
constexpr int64_t kCachedBufferLimit = int64_t{128} << 20;
// Holds together with the byte limit: a third buffer pushes out the oldest even when the three are
// small.
constexpr size_t kCachedBufferCount = 2;

struct CachedBuffer {
  uint8_t* data;
  int64_t capacity;
};

// Set once the thread's cache is gone; a buffer released later (a lock still held by a static object at
// exit) is freed at once.
thread_local bool t_lock_buffers_gone = false;

// Owns the buffers it lists, in the order they were given back. It needs no lock, since each
// thread has its own; a buffer released on another thread joins that thread's cache.
class LockBufferCache {
 public:
  ~LockBufferCache() {
    for (const CachedBuffer& buffer : buffers_) std::free(buffer.data);
    t_lock_buffers_gone = true;
  }

  // The smallest cached buffer that holds the size and is not far larger than it.
  bool Take(int64_t size, CachedBuffer* out) {
    auto best = buffers_.end();
    for (auto it = buffers_.begin(); it != buffers_.end(); ++it) {
      // Halving the capacity bounds the waste: for a request of 10 MB a buffer of 16 MB will do,
      // since 8 is not above 10, but one of 24 MB is passed over.
      if (it->capacity >= size && it->capacity / 2 <= size && (best == buffers_.end() || it->capacity < best->capacity)) {
        best = it;
      }
    }
    if (best == buffers_.end()) return false;
    *out = *best;
    // The entry goes without freeing its memory, which now belongs to the caller. The copy has to
    // come first, as erase invalidates the iterator.
    buffers_.erase(best);
    return true;
  }

  void Give(uint8_t* data, int64_t capacity) {
    // Freed directly, because caching it would evict the other buffers and then itself.
    if (capacity > kCachedBufferLimit) {
      std::free(data);
      return;
    }
    buffers_.push_back({data, capacity});
    // With a limit of 128 MB, giving back 60 MB while 100 MB is cached makes 160, so the 100 goes
    // and 60 remains. The buffer just added survives, as it meets both limits alone.
    int64_t total = 0;
    for (const CachedBuffer& buffer : buffers_) total += buffer.capacity;
    // The oldest go first.
    while (!buffers_.empty() && (buffers_.size() > kCachedBufferCount || total > kCachedBufferLimit)) {
      total -= buffers_.front().capacity;
      std::free(buffers_.front().data);
      buffers_.erase(buffers_.begin());
    }
  }

 private:
  std::vector<CachedBuffer> buffers_;
};

LockBufferCache& ThreadLockBuffers() {
  // Made on the thread's first use. Once t_lock_buffers_gone is set the cache has been destroyed,
  // so callers test the flag before coming here.
  thread_local LockBufferCache cache;
  return cache;
}

int32_t DefaultAlignment(GpuDevice* device) {
  auto* opengl = dynamic_cast<GpuDeviceOpenGL*>(device);
  // The cast yields null for a null device as well as for another interface; 4 is OpenGL's initial
  // alignment.
  return opengl ? opengl->GetPixelStoreAlignment() : 4;
}

// Whether a region of a level lies inside it and, for block formats, on block edges (or the level's edge).
bool RegionFits(PixelFormatId format, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width,
                int32_t height) {
  if (left < 0 || top < 0 || right <= left || bottom <= top || right > width || bottom > height) return false;
  const PixelFormatInfo& info = GetPixelFormatInfo(format);
  // At least 1, so that the remainders below do not divide by zero.
  const int32_t bw = std::max(info.block_width, 1);
  const int32_t bh = std::max(info.block_height, 1);
  // With 4 by 4 blocks on a level 10 wide, a right edge of 8 passes, and so does 10, where the
  // last block is cut off by the level. A right edge of 6 would split a block and is refused.
  return left % bw == 0 && top % bh == 0 && (right % bw == 0 || right == width) &&
         (bottom % bh == 0 || bottom == height);
}

// The row values OpenGL takes uncompressed texels in; false for a format without them.
bool TransferFormat(PixelFormatId format, uint32_t* gl_format, uint32_t* gl_type) {
  const PixelFormatInfo& info = GetPixelFormatInfo(format);
  *gl_format = static_cast<uint32_t>(info.gl_format);
  *gl_type = static_cast<uint32_t>(info.gl_type);
  // The outputs are written even when the answer is false, so they count only after true.
  return info.gl_format != 0 && info.gl_type != 0;
}

// The unpack state an upload from a CPU buffer needs: the rows' alignment and no unpack buffer bound. The
// device's own alignment is restored at the end.
class UnpackScope {
 public:
  UnpackScope(int32_t row_alignment, GpuDevice* device) : device_(device) {
    OpenGLDispatch& gl = GetOpenGLDispatch();
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, row_alignment);
    // With an unpack buffer bound, OpenGL would read the data pointer as an offset into that
    // buffer. The binding stays 0 afterwards.
    gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  }
  // Restores the device's standing value rather than the one found on entry, which saves a query
  // but expects other code to keep to that value.
  ~UnpackScope() { GetOpenGLDispatch().PixelStorei(GL_UNPACK_ALIGNMENT, DefaultAlignment(device_)); }
  UnpackScope(const UnpackScope&) = delete;
  UnpackScope& operator=(const UnpackScope&) = delete;

 private:
  GpuDevice* device_;
};

// Uploads a box of a layered level (cube faces, array layers, volume slices). Block formats name the
// storage's own format: an sRGB texture was made with the sRGB variant, which the upload must repeat.
void UploadBox(const IOpenGLBaseTexture& texture, uint32_t name, int32_t level, const TextureBox& box, int64_t size,
               const void* data, const char* who) {
  const PixelFormatId format = texture.GetPixelFormat();
  const int32_t width = box.right - box.left;
  const int32_t height = box.bottom - box.top;
  const int32_t depth = box.back - box.front;
  OpenGLDispatch& gl = GetOpenGLDispatch();
  if (IsCompressedFormat(format)) {
    // OpenGL takes the byte count of compressed data as a signed 32-bit number, so a larger one
    // cannot be passed on. The failure is logged and not reported to the caller.
    if (size > 0x7FFFFFFF) {
      LogPrintf(0, "[%s] Level of %lld bytes is too large to upload.", who, static_cast<long long>(size));
      return;
    }
    gl.CompressedTextureSubImage3D(name, level, box.left, box.top, box.front, width, height, depth,
                                   texture.GetGLInternalFormat(), static_cast<int32_t>(size), data);
    return;
  }
  uint32_t gl_format = 0, gl_type = 0;
  if (!TransferFormat(format, &gl_format, &gl_type)) {
    LogPrintf(0, "[%s] Format %d has no OpenGL transfer format.", who, format);
    return;
  }
  // Takes the texture by name, so no binding is disturbed. The box's front serves as z offset,
  // which for a cube map selects the face.
  gl.TextureSubImage3D(name, level, box.left, box.top, box.front, width, height, depth, gl_format, gl_type, data);
}

// Takes the buffer a lock lends; false (logged) when the size cannot be had.
bool AcquireLockBuffer(LockBuffer* buffer, int64_t size, const char* who) {
  // The memory is neither zeroed nor filled from the texture. The whole locked region is uploaded
  // at unlock, so the caller must write all of it.
  if (buffer->Acquire(size, false)) return true;
  LogPrintf(0, "[%s] Cannot allocate %lld bytes.", who, static_cast<long long>(size));
  return false;
}

}  // namespace

bool LockBuffer::Acquire(int64_t size, bool zero) {
  // Gives up what was held even if the request then fails, and lets the cache hand that same
  // memory out again.
  Release();
  if (size <= 0 || size > kMaxSurfaceBytes) return false;
  CachedBuffer cached;
  if (!t_lock_buffers_gone && ThreadLockBuffers().Take(size, &cached)) {
    data_ = cached.data;
    capacity_ = cached.capacity;
    // Cached memory still holds old texels. Clearing the requested size is enough, as the rest of
    // the capacity lies beyond size_.
    if (zero) std::memset(data_, 0, static_cast<size_t>(size));
  } else {
    // calloc gets zeros from fresh pages without writing them.
    void* memory = zero ? std::calloc(static_cast<size_t>(size), 1) : std::malloc(static_cast<size_t>(size));
    if (!memory) return false;
    data_ = static_cast<uint8_t*>(memory);
    capacity_ = size;
  }
  // size_ is what was asked for, while capacity_ may be larger. The cache needs the true capacity
  // for its total and for matching later requests.
  size_ = size;
  return true;
}

void LockBuffer::Release() {
  // The thread's cache cannot take the buffer any more, so it is freed here. An empty buffer
  // passes both tests, which makes repeated calls harmless.
  if (data_ && t_lock_buffers_gone) {
    std::free(data_);
  } else if (data_) {
    ThreadLockBuffers().Give(data_, capacity_);
  }
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

// ---------------------------------------------------------------------------------------------------------------

IOpenGLSurface::IOpenGLSurface(IOpenGLBaseTexture* texture, uint32_t texture_target, uint32_t surface_target,
                               int32_t level, int32_t slice, int32_t api, const char* file, int line)
    : IOpenGLResource(GPU_RESOURCE_SURFACE, api, file, line),
      texture_target_(texture_target),
      surface_target_(surface_target),
      level_(level),
      slice_(slice),
      texture_(texture) {
  switch (api) {
    case GRAPHICS_API_OPENGL:
      if (texture_) {
        // The surface shares the texture's name instead of creating one. device_ is kept for
        // restoring the pixel-store alignment later.
        SetOpenGLID(texture_->GetOpenGLID());
        device_ = texture_->GetDevice();
      }
      break;
    case GRAPHICS_API_D3D12:
      // GetD3DResource adds a reference and SetD3DResource takes it over, so the count balances
      // and the base class releases it.
      if (texture_) SetD3DResource(texture_->GetD3DResource());
      break;
    case GRAPHICS_API_VULKAN:
      if (texture_) SetVkObject(texture_->VkObjectPtr());
      break;
    default: LogPrintf(0, "Unknown graphics API"); break;
  }
}

IOpenGLSurface::~IOpenGLSurface() = default;

// Ends the link to the texture. A lock still open is dropped without an upload and its pointer
// becomes invalid. Afterwards the size is 0, LockRect refuses and UnlockRect answers
// kLockNotLocked.
void IOpenGLSurface::DetachFromTexture() {
  buffer_.Release();
  locked_pitch_ = 0;
  locked_size_ = 0;
  texture_ = nullptr;
  SetOpenGLID(0);
}

int32_t IOpenGLSurface::GetWidth() const { return texture_ ? GetMipLevelDimension(texture_->GetWidth(), level_) : 0; }

int32_t IOpenGLSurface::GetHeight() const {
  return texture_ ? GetMipLevelDimension(texture_->GetHeight(), level_) : 0;
}

int32_t IOpenGLSurface::LockRect(LockedRect* out, const TextureRect* rect) {
  // Cleared before the checks, so a refused lock leaves no old pointer behind.
  if (out) *out = LockedRect();
  if (!texture_) return kLockAlreadyLocked;
  // Succeeds without lending memory: out keeps its cleared values, so kLockOk alone does not
  // promise a buffer. UnlockRect answers in the same way.
  if (texture_->HasSparseStorage()) return kLockOk;
  if (buffer_ || locked_pitch_ != 0 || locked_size_ != 0) return kLockAlreadyLocked;

  const PixelFormatId format = texture_->GetPixelFormat();
  const int32_t w = GetWidth();
  const int32_t h = GetHeight();
  TextureRect region{0, 0, w, h};
  int32_t pitch = 0;
  int64_t size = 0;
  if (rect) {
    // kLockAlreadyLocked also stands for a region that does not fit, a detached surface and a
    // failed allocation.
    if (!RegionFits(format, rect->left, rect->top, rect->right, rect->bottom, w, h)) return kLockAlreadyLocked;
    region = *rect;
    // The region is measured as level 0 of a texture of its own size, so its rows are packed to
    // the region's width and not to the level's.
    pitch = GetLevelPitch(format, region.right - region.left, region.bottom - region.top, 0);
    size = GetLevelSize(format, region.right - region.left, region.bottom - region.top, 0);
  } else {
    pitch = GetLevelPitch(format, texture_->GetWidth(), texture_->GetHeight(), level_);
    size = GetLevelSize(format, texture_->GetWidth(), texture_->GetHeight(), level_);
  }
  if (pitch <= 0 || size <= 0 || !AcquireLockBuffer(&buffer_, size, "IOpenGLSurface::LockRect")) {
    return kLockAlreadyLocked;
  }
  // The lock is recorded once the buffer is there, so a failed attempt leaves the surface
  // unlocked.
  lock_rect_ = region;
  locked_pitch_ = pitch;
  locked_size_ = size;
  if (out) {
    out->pitch = pitch;
    out->bits = buffer_.data();
  }
  return kLockOk;
}

int32_t IOpenGLSurface::UnlockRect() {
  if (texture_ && texture_->HasSparseStorage()) return kLockOk;
  if (!buffer_) return kLockNotLocked;
  int32_t result = kLockOk;
  if (texture_) {
    const int32_t api = GetGraphicsAPI();
    if (api == GRAPHICS_API_D3D12 || api == GRAPHICS_API_VULKAN) {
      if (DeviceTextureBackend* backend = GetDeviceTextureBackend(api)) {
        // Recovers the row count from the lock: 65536 bytes at a pitch of 1024 are 64 rows.
        const int32_t rows = locked_pitch_ > 0 ? static_cast<int32_t>(locked_size_ / locked_pitch_) : 0;
        result = backend->UploadSurface(*this, buffer_.data(), locked_pitch_, rows);
      }
    } else {
      result = UploadOpenGL(lock_rect_, buffer_.data(), locked_size_);
    }
  }
  // Happens whatever the upload answered, so the surface can be locked again after a failure.
  buffer_.Release();
  locked_pitch_ = 0;
  locked_size_ = 0;
  return result;
}

// Uploads a whole level straight from the caller's memory, without a lent buffer in between. It
// works on OpenGL alone and is refused while a lock is open. The rows must follow the texture's
// row alignment, as UploadOpenGL sets that for unpacking.
int32_t IOpenGLSurface::UploadLevel(const void* data, int64_t size) {
  if (!texture_ || !data || buffer_ || texture_->HasSparseStorage() || GetGraphicsAPI() != GRAPHICS_API_OPENGL) {
    return kLockAlreadyLocked;
  }
  const int64_t level_size =
      GetLevelSize(texture_->GetPixelFormat(), texture_->GetWidth(), texture_->GetHeight(), level_);
  // Surplus bytes are accepted but not passed on; too few are refused, since OpenGL would read
  // past the end.
  if (level_size <= 0 || size < level_size) return kLockAlreadyLocked;
  return UploadOpenGL(TextureRect{0, 0, GetWidth(), GetHeight()}, data, level_size);
}

// Picks the upload call by texture target and format. Callers have checked texture_ beforehand.
// Data that cannot be sent is logged, or skipped for a compressed 1D texture, and the answer is
// still kLockOk.
int32_t IOpenGLSurface::UploadOpenGL(const TextureRect& r, const void* data, int64_t size) {
  const uint32_t name = OpenGLName();
  if (name == 0) return kLockOk;
  const PixelFormatId format = texture_->GetPixelFormat();
  const bool layered = texture_target_ == GL_TEXTURE_3D || texture_target_ == GL_TEXTURE_CUBE_MAP ||
                       texture_target_ == GL_TEXTURE_2D_ARRAY || texture_target_ == GL_TEXTURE_CUBE_MAP_ARRAY;
  // Spans the rest of the function, so the early returns restore the alignment too.
  UnpackScope unpack(texture_->GetRowAlignment(), device_);
  if (layered) {
    // One face, slice or layer.
    UploadBox(*texture_, name, level_, TextureBox{r.left, r.top, r.right, r.bottom, slice_, slice_ + 1}, size, data,
              "IOpenGLSurface::UnlockRect");
    return kLockOk;
  }
  OpenGLDispatch& gl = GetOpenGLDispatch();
  const bool flat = texture_target_ == GL_TEXTURE_2D || texture_target_ == GL_TEXTURE_RECTANGLE;
  uint32_t gl_format = 0, gl_type = 0;
  if (IsCompressedFormat(format)) {
    if (!flat) return kLockOk;  // OpenGL has no block-compressed 1D textures
    if (size > 0x7FFFFFFF) {
      LogPrintf(0, "[IOpenGLSurface::UnlockRect] Level of %lld bytes is too large to upload.",
                static_cast<long long>(size));
      return kLockOk;
    }
    gl.CompressedTextureSubImage2D(name, level_, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                   texture_->GetGLInternalFormat(), static_cast<int32_t>(size), data);
  } else if (!TransferFormat(format, &gl_format, &gl_type)) {
    LogPrintf(0, "[IOpenGLSurface::UnlockRect] Format %d has no OpenGL transfer format.", format);
  } else if (flat) {
    gl.TextureSubImage2D(name, level_, r.left, r.top, r.right - r.left, r.bottom - r.top, gl_format, gl_type, data);
  } else if (texture_target_ == GL_TEXTURE_1D) {
    // A 1D texture has a single row, so top and bottom are not used.
    gl.TextureSubImage1D(name, level_, r.left, r.right - r.left, gl_format, gl_type, data);
  }
  return kLockOk;
}

// Reads the level back into a new array in the requested format, which need not be the texture's
// own. The outputs are zeroed first and filled in on success, so a null result comes with zero
// sizes. The back ends supply their own stride; on OpenGL the rows are packed tightly.
std::unique_ptr<uint8_t[]> IOpenGLSurface::GetSurfaceData(int32_t* width, int32_t* height, int32_t* stride,
                                                          PixelFormatId format) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (stride) *stride = 0;
  if (texture_ && (GetGraphicsAPI() == GRAPHICS_API_VULKAN || GetGraphicsAPI() == GRAPHICS_API_D3D12)) {
    DeviceTextureBackend* backend = GetDeviceTextureBackend(GetGraphicsAPI());
    int32_t row_bytes = 0;
    std::unique_ptr<uint8_t[]> data = backend ? backend->ReadSurface(*this, format, &row_bytes) : nullptr;
    if (data) {
      if (width) *width = GetWidth();
      if (height) *height = GetHeight();
      if (stride) *stride = row_bytes;
    }
    return data;
  }
  const uint32_t name = OpenGLName();
  if (!texture_ || name == 0 || GetGraphicsAPI() != GRAPHICS_API_OPENGL) return nullptr;
  uint32_t gl_format = 0, gl_type = 0;
  const int32_t block_bytes = GetPixelFormatInfo(format).block_bytes;
  if (IsCompressedFormat(format) || !TransferFormat(format, &gl_format, &gl_type) || block_bytes <= 0) {
    return nullptr;
  }
  const int32_t w = GetWidth();
  const int32_t h = GetHeight();
  const int64_t row_bytes = int64_t{w} * block_bytes;
  const int64_t size = row_bytes * h;
  // The read call takes the buffer size as a signed 32-bit number.
  if (size <= 0 || size > 0x7FFFFFFF) return nullptr;
  // Running out of memory gives a null result here instead of an exception.
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  if (!data) return nullptr;

  // Only this face, slice or layer: a read of the whole texture would not fit the buffer.
  const bool layered = texture_target_ == GL_TEXTURE_3D || texture_target_ == GL_TEXTURE_CUBE_MAP ||
                       texture_target_ == GL_TEXTURE_2D_ARRAY || texture_target_ == GL_TEXTURE_CUBE_MAP_ARRAY;
  OpenGLDispatch& gl = GetOpenGLDispatch();
  // With a pack buffer bound, the pointer passed below would be taken as an offset into it.
  gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // Rows of five texels at 3 bytes take 15 bytes. An alignment of 4 would space them 16 apart and
  // overrun the array, which is sized for 15.
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.GetTextureSubImage(name, level_, 0, 0, layered ? slice_ : 0, w, h, 1, gl_format, gl_type,
                        static_cast<int32_t>(size), data.get());
  gl.PixelStorei(GL_PACK_ALIGNMENT, DefaultAlignment(device_));
  if (width) *width = w;
  if (height) *height = h;
  if (stride) *stride = static_cast<int32_t>(row_bytes);
  return data;
}

// Copies from the frame buffer bound for reading, starting at x, y there, to the corner of this
// level.
void IOpenGLSurface::CopyFromFrameBuffer(int32_t x, int32_t y, int32_t width, int32_t height) {
  const uint32_t name = OpenGLName();
  if (!texture_ || name == 0 || GetGraphicsAPI() != GRAPHICS_API_OPENGL) return;
  OpenGLDispatch& gl = GetOpenGLDispatch();
  // The storage is immutable, so the copy goes into it rather than redefining it.
  switch (texture_target_) {
    case GL_TEXTURE_2D:
    case GL_TEXTURE_RECTANGLE:
    case GL_TEXTURE_CUBE_MAP:
      // These copy calls work on the bound texture, unlike the uploads by name. A cube map is
      // bound as a whole while surface_target_ names the image copied to. The texture stays bound
      // afterwards.
      gl.BindTexture(texture_target_, name);
      gl.CopyTexSubImage2D(surface_target_, level_, 0, 0, x, y, width, height);
      break;
    case GL_TEXTURE_3D:
    case GL_TEXTURE_2D_ARRAY:
    case GL_TEXTURE_CUBE_MAP_ARRAY:
      gl.BindTexture(texture_target_, name);
      // slice_ selects the layer or depth slice to write.
      gl.CopyTexSubImage3D(surface_target_, level_, 0, 0, slice_, x, y, width, height);
      break;
    // Other targets, such as 1D textures, are left unchanged.
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------------------------

IOpenGLBoxLevel::IOpenGLBoxLevel(GpuResourceType type, IOpenGLBaseTexture* texture, uint32_t name,
                                 uint32_t texture_target, int32_t level, const char* file, int line)
    : IOpenGLResource(type, texture ? texture->GetGraphicsAPI() : GRAPHICS_API_OPENGL, file, line),
      texture_target_(texture_target),
      level_(level),
      texture_(texture) {
  // The name comes from the caller here, where IOpenGLSurface asks the texture for it.
  SetOpenGLID(name);
  if (texture_) device_ = texture_->GetDevice();
}

IOpenGLBoxLevel::~IOpenGLBoxLevel() = default;

// As with IOpenGLSurface, an open lock is dropped without an upload, and later locks are refused.
void IOpenGLBoxLevel::DetachFromTexture() {
  buffer_.Release();
  locked_pitch_ = 0;
  locked_size_ = 0;
  texture_ = nullptr;
  SetOpenGLID(0);
}

int32_t IOpenGLBoxLevel::LockBox(LockedBox* out, const TextureBox* box) {
  if (out) *out = LockedBox();
  if (!texture_) return kLockAlreadyLocked;
  if (buffer_ || locked_pitch_ != 0 || locked_size_ != 0) return kLockAlreadyLocked;

  const PixelFormatId format = texture_->GetPixelFormat();
  const int32_t w = GetMipLevelDimension(texture_->GetWidth(), level_);
  const int32_t h = GetMipLevelDimension(texture_->GetHeight(), level_);
  const int32_t count = GetElementCount();
  // Runs before the region is checked, so also for a lock that is then refused.
  PrepareLock();

  TextureBox region{0, 0, w, h, 0, count};
  int32_t row_pitch = 0;
  int64_t slice_size = 0;
  if (box) {
    // back lies one past the last slice: with a count of 6, front 5 and back 6 lock the last one,
    // and a back of 7 is refused.
    if (!RegionFits(format, box->left, box->top, box->right, box->bottom, w, h) || box->front < 0 ||
        box->back <= box->front || box->back > count) {
      return kLockAlreadyLocked;
    }
    region = *box;
    row_pitch = GetLevelPitch(format, region.right - region.left, region.bottom - region.top, 0);
    slice_size = GetLevelSize(format, region.right - region.left, region.bottom - region.top, 0);
  } else {
    row_pitch = GetLevelPitch(format, texture_->GetWidth(), texture_->GetHeight(), level_);
    slice_size = GetLevelSize(format, texture_->GetWidth(), texture_->GetHeight(), level_);
  }
  // Slices follow one another without gaps. Slices 2 to 5 of 16384 bytes each are three slices,
  // 49152 bytes.
  const int64_t size = slice_size * (region.back - region.front);
  // One slice must fit the 32-bit slice_pitch handed out below; the whole box may be larger, up to
  // what the lock buffer accepts.
  if (row_pitch <= 0 || slice_size <= 0 || slice_size > 0x7FFFFFFF ||
      !AcquireLockBuffer(&buffer_, size, "IOpenGLBoxLevel::LockBox")) {
    return kLockAlreadyLocked;
  }
  lock_box_ = region;
  locked_pitch_ = row_pitch;
  locked_size_ = size;
  if (out) {
    out->row_pitch = row_pitch;
    out->slice_pitch = static_cast<int32_t>(slice_size);
    out->bits = buffer_.data();
  }
  return kLockOk;
}

int32_t IOpenGLBoxLevel::UnlockBox() {
  if (!buffer_) return kLockNotLocked;
  const uint32_t name = OpenGLName();
  int32_t result = kLockOk;
  const int32_t api = GetGraphicsAPI();
  if (texture_ && (api == GRAPHICS_API_D3D12 || api == GRAPHICS_API_VULKAN)) {
    if (DeviceTextureBackend* backend = GetDeviceTextureBackend(api)) {
      const int32_t count = lock_box_.back - lock_box_.front;
      // Undoes the multiplication in LockBox: 49152 bytes over three slices are 16384 again.
      const int64_t slice_size = count > 0 ? locked_size_ / count : 0;
      result = backend->UploadBox(*texture_, level_, lock_box_, buffer_.data(), locked_pitch_, slice_size);
    }
  } else if (texture_ && name != 0) {
    UnpackScope unpack(texture_->GetRowAlignment(), device_);
    UploadBox(*texture_, name, level_, lock_box_, locked_size_, buffer_.data(), "IOpenGLBoxLevel::UnlockBox");
  }
  buffer_.Release();
  locked_pitch_ = 0;
  locked_size_ = 0;
  return result;
}

IOpenGLVolume::IOpenGLVolume(IOpenGLBaseTexture* texture, uint32_t name, uint32_t texture_target, uint32_t,
                             int32_t level, int32_t, const char* file, int line)
    : IOpenGLBoxLevel(GPU_RESOURCE_VOLUME, texture, name, texture_target, level, file, line) {}

int32_t IOpenGLVolume::GetElementCount() const {
  // Depth shrinks with the level like width and height: 16 slices at level 0 are 4 at level 2.
  return texture_ ? GetMipLevelDimension(texture_->GetDepth(), level_) : 0;
}

IOpenGLArray::IOpenGLArray(IOpenGLBaseTexture* texture, uint32_t name, uint32_t texture_target, uint32_t,
                           int32_t level, int32_t, const char* file, int line)
    : IOpenGLBoxLevel(GPU_RESOURCE_TEXTURE_CUBE_ARRAY, texture, name, texture_target, level, file, line) {}

// Layers do not shrink: an array of 16 has 16 at each level, which is why the level plays no part
// here.
int32_t IOpenGLArray::GetElementCount() const { return texture_ ? texture_->GetDepth() : 0; }

// Fills this level of all layers with zeros in a single upload. initialized_ is set before the
// checks, so it records the attempt and not that texels were written.
void IOpenGLArray::Initialize() {
  initialized_ = true;
  const uint32_t name = OpenGLName();
  if (!texture_ || name == 0) return;
  const int32_t layers = texture_->GetDepth();
  const int64_t size = GetLevelArraySize(texture_->GetPixelFormat(), texture_->GetWidth(), texture_->GetHeight(),
                                         layers, level_);
  LockBuffer zeros;
  // Asks for zeroed memory, unlike the locks, because the buffer is uploaded exactly as it comes.
  if (size <= 0 || !zeros.Acquire(size, true)) return;
  // Width and height are those of the level, while the layer count is the texture's own, matching
  // the size computed above.
  const TextureBox whole{0, 0, GetMipLevelDimension(texture_->GetWidth(), level_),
                         GetMipLevelDimension(texture_->GetHeight(), level_), 0, layers};
  UnpackScope unpack(texture_->GetRowAlignment(), device_);
  UploadBox(*texture_, name, level_, whole, size, zeros.data(), "IOpenGLArray::Initialize");
}

}  // namespace qel
