/*
 * Creates the storage behind each texture kind and gives callers access to its levels or frames. A
 * constructor checks its sizes, makes a name, gives it fixed storage and only then records the
 * name; the list-based kinds go on to build one surface per level. Constructors report no failure:
 * they return early, leaving the object without surfaces or frames. Locks and read-backs go
 * through the surface, or through level 0 of a frame for the animated kind, so lock state lives
 * there and not in the texture.
 */
#include "QelGraphics/Device/IOpenGLTexture.h"

#include <GL/glew.h>

#include <algorithm>

#include "QelCore/SourceSites.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"

namespace qel {

// ---------------------------------------------------------------------------------------------------------------
// One surface per level

IOpenGLSurfaceListTexture::~IOpenGLSurfaceListTexture() {
  // Surfaces keep a plain pointer back to the texture, and callers may still hold references taken
  // through GetSurfaceLevel, so the link is cut before the texture's own objects are deleted.
  DetachAll(&surfaces_);
  DeleteInterfaceObjects();
}

// Surfaces are appended in level order, so a surface's place in the list is its mip level. The
// target is passed twice and the slice is 0 because these kinds have no cube faces.
void IOpenGLSurfaceListTexture::CreateSurfaces(uint32_t target, int32_t count, const char* file, int line) {
  for (int32_t level = 0; level < count; ++level) {
    surfaces_.push_back(ObjectRef<IOpenGLSurface>::Adopt(
        new IOpenGLSurface(this, target, target, level, 0, GetGraphicsAPI(), file, line)));
  }
}

ObjectRef<IOpenGLSurface> IOpenGLSurfaceListTexture::GetSurfaceLevel(int32_t level) {
  return ListSurface(surfaces_, level);
}

// A missing level clears the output, so the caller is left with null bits and pitch 0 instead of
// stale values. The local reference keeps the surface alive for the length of the call.
int32_t IOpenGLSurfaceListTexture::LockRect(int32_t level, LockedRect* out, const TextureRect* rect) {
  ObjectRef<IOpenGLSurface> surface = ListSurface(surfaces_, level);
  if (!surface) {
    if (out) *out = LockedRect();
    return kLockNoSuchLevel;
  }
  return surface->LockRect(out, rect);
}

// Each surface has its own lock buffer, so levels can be locked side by side and each must be
// unlocked by the level it was locked with.
int32_t IOpenGLSurfaceListTexture::UnlockRect(int32_t level) {
  ObjectRef<IOpenGLSurface> surface = ListSurface(surfaces_, level);
  return surface ? surface->UnlockRect() : kLockNoSuchLevel;
}

std::unique_ptr<uint8_t[]> IOpenGLSurfaceListTexture::GetSurfaceData(int32_t level, int32_t* width, int32_t* height,
                                                                     int32_t* stride, PixelFormatId format) {
  // The outputs are optional here and are zeroed first, so a missing level gives null data
  // together with a size and stride of 0.
  if (width) *width = 0;
  if (height) *height = 0;
  if (stride) *stride = 0;
  ObjectRef<IOpenGLSurface> surface = ListSurface(surfaces_, level);
  return surface ? surface->GetSurfaceData(width, height, stride, format) : nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// 1D and 2D

IOpenGLTexture1D::IOpenGLTexture1D(int32_t width, int32_t levels, PixelFormatId format, int32_t flags, int32_t api,
                                   const char* file, int line)
    : IOpenGLSurfaceListTexture(GPU_RESOURCE_TEXTURE_1D, width, 1, 1, levels, format, flags, api, file, line) {
  const int32_t count = GetNumMipLevel();
  // OpenGL refuses storage with more levels than halving the size down to 1 yields, for example 9
  // for a width of 256.
  if (count < 1 || count > FullMipChain(width, 1, 1)) return;
  switch (api) {
    case GRAPHICS_API_OPENGL: {
      const uint32_t name = CreateOpenGLTexture(GL_TEXTURE_1D, "IOpenGLTexture1D");
      if (name == 0) return;
      GetOpenGLDispatch().TextureStorage1D(name, count, GetGLInternalFormat(), width);
      SetTextureName(name);
      break;
    }
    // These backends make their own objects, yet still get the same surface list below, tagged
    // with the OpenGL target.
    case GRAPHICS_API_D3D12:
    case GRAPHICS_API_VULKAN: CreateBackendObjects(); break;
    default: LogPrintf(1, "[IOpenGLTexture1D::IOpenGLTexture1D] Unknown backend API."); return;
  }
  CreateSurfaces(GL_TEXTURE_1D, count, file, line);
  // The last level's index is count - 1, so a texture with 9 levels passes 8 and one with a single
  // level passes 0.
  if (api == GRAPHICS_API_OPENGL) SetInitialSampling(FILTER_NEAREST, WRAP_REPEAT, true, count - 1, count - 1);
}

IOpenGLTexture2D::IOpenGLTexture2D(int32_t width, int32_t height, int32_t levels, PixelFormatId format,
                                   int32_t flags, int32_t api, const char* file, int line)
    : IOpenGLSurfaceListTexture(GPU_RESOURCE_TEXTURE_2D, width, height, 1, levels, format, flags, api, file, line) {
  const int32_t count = GetNumMipLevel();
  // The longer side decides the limit: 256 x 64 allows 9 levels, the shorter side staying at 1
  // once it gets there.
  if (count < 1 || count > FullMipChain(width, height, 1)) return;
  switch (api) {
    case GRAPHICS_API_OPENGL: {
      const uint32_t name = CreateOpenGLTexture(GL_TEXTURE_2D, "IOpenGLTexture2D");
      if (name == 0) return;
      GetOpenGLDispatch().TextureStorage2D(name, count, GetGLInternalFormat(), width, height);
      SetTextureName(name);
      break;
    }
    case GRAPHICS_API_D3D12:
    case GRAPHICS_API_VULKAN: CreateBackendObjects(); break;
    default: LogPrintf(1, "[IOpenGLTexture2D::IOpenGLTexture2D] Unknown backend API."); return;
  }
  CreateSurfaces(GL_TEXTURE_2D, count, file, line);
  if (api == GRAPHICS_API_OPENGL) SetInitialSampling(FILTER_NEAREST, WRAP_REPEAT, true, count - 1, count - 1);
}

// ---------------------------------------------------------------------------------------------------------------
// 2D multisample

IOpenGLTexture2DMS::IOpenGLTexture2DMS(int32_t width, int32_t height, int32_t samples, PixelFormatId format,
                                       int32_t flags, int32_t api, const char* file, int line)
    : IOpenGLBaseTexture(GPU_RESOURCE_TEXTURE_2D, width, height, 1, 1, format, flags, api, file, line),
      samples_(samples) {
  // Bound and sampled as what it is; the resource type alone would say 2D.
  SetBindTarget(GL_TEXTURE_2D_MULTISAMPLE);
  sampler_state().SetTarget(GL_TEXTURE_2D_MULTISAMPLE);
  // The targets above are set even when this returns. No surfaces are made for this kind, so it
  // has no levels to lock.
  if (api != GRAPHICS_API_OPENGL || width < 1 || height < 1 || samples < 1) return;
  const uint32_t name = CreateOpenGLTexture(GL_TEXTURE_2D_MULTISAMPLE, "IOpenGLTexture2DMS");
  if (name == 0) return;
  // The final argument asks for fixed sample locations, the same for every texel, which OpenGL
  // demands when the texture shares a frame buffer with renderbuffers.
  GetOpenGLDispatch().TextureStorage2DMultisample(name, samples, GetGLInternalFormat(), width, height, true);
  SetTextureName(name);
  SetInitialSampling(FILTER_NEAREST, WRAP_REPEAT, true, 0, 0.0f);
}

IOpenGLTexture2DMS::~IOpenGLTexture2DMS() { DeleteInterfaceObjects(); }

// ---------------------------------------------------------------------------------------------------------------
// Rectangle

IOpenGLRectangleTexture::IOpenGLRectangleTexture(int32_t width, int32_t height, int32_t levels, PixelFormatId format,
                                                 int32_t flags, int32_t api, const char* file, int line)
    : IOpenGLSurfaceListTexture(GPU_RESOURCE_TEXTURE_RECTANGLE, width, height, 1, levels, format, flags, api, file,
                                line) {
  const int32_t count = GetNumMipLevel();
  if (api != GRAPHICS_API_OPENGL || count < 1 || count > FullMipChain(width, height, 1)) return;
  const uint32_t name = CreateOpenGLTexture(GL_TEXTURE_RECTANGLE, "IOpenGLRectangleTexture");
  if (name == 0) return;
  GetOpenGLDispatch().TextureStorage2D(name, count, GetGLInternalFormat(), width, height);
  SetTextureName(name);
  CreateSurfaces(GL_TEXTURE_RECTANGLE, count, file, line);
  // Rectangle textures accept neither repeating wraps nor mipmap filters in OpenGL, hence the
  // clamp here where the 2D kinds repeat.
  SetInitialSampling(FILTER_NEAREST, WRAP_CLAMP_TO_EDGE, false, 0, 0.0f);
}

// The requested format is ignored: the level comes back in the texture's own format, and callers
// must read it as such.
std::unique_ptr<uint8_t[]> IOpenGLRectangleTexture::GetSurfaceData(int32_t level, int32_t* width, int32_t* height,
                                                                   int32_t* stride, PixelFormatId) {
  return IOpenGLSurfaceListTexture::GetSurfaceData(level, width, height, stride, GetPixelFormat());
}

// ---------------------------------------------------------------------------------------------------------------
// Sparse

IOpenGLTexture2DSparse::IOpenGLTexture2DSparse(int32_t width, int32_t height, int32_t levels, PixelFormatId format,
                                               int32_t flags, int32_t api, const char* file, int line)
    : IOpenGLSurfaceListTexture(GPU_RESOURCE_TEXTURE_2D_SPARSE, width, height, 1, levels, format, flags, api, file,
                                line) {
  const int32_t count = GetNumMipLevel();
  if (api != GRAPHICS_API_OPENGL || count < 1 || count > FullMipChain(width, height, 1)) return;
  auto* device = dynamic_cast<GpuDeviceOpenGL*>(GetDevice());
  // The planning and creation below issue OpenGL calls, so a current device is needed as well as
  // one of the right class.
  if (!device || !GetCurrentOpenGLDevice()) return;
  const GpuInfo& info = *device->GetGpuInfo();
  // Without the extension there is no sparse size to lay tiles out by; the texture is an ordinary one.
  if (info.arb_sparse_texture && PlanSparseLayout(info.max_sparse_texture_size)) {
    CreateSparse();
  } else if (width <= info.max_texture_size && height <= info.max_texture_size) {
    // All texels go into one layer here, so both sides must fit the ordinary size limit.
    CreateOrdinary();
  } else {
    LogPrintf(0, "[IOpenGLTexture2DSparse::IOpenGLTexture2DSparse] %d x %d is too large without sparse textures.",
              width, height);
    return;
  }
  // Both paths create array storage, the ordinary one with a single layer, so the surfaces use the
  // array target either way.
  CreateSurfaces(GL_TEXTURE_2D_ARRAY, count, file, line);
  if (!HasSparseStorage()) SetInitialSampling(FILTER_LINEAR, WRAP_REPEAT, true, count - 1, count - 1);
}

// Splits the image into tiles that become array layers, each made of whole pages. With a limit of
// 16384 and 128 x 128 pages, 40000 x 10000 gives 313 x 79 pages and 3 x 1 tiles of 16384 x 10112.
// On false the layout fields are untouched and the caller tries ordinary storage.
bool IOpenGLTexture2DSparse::PlanSparseLayout(int32_t max_sparse_size) {
  if (max_sparse_size <= 0) return false;
  OpenGLDispatch& gl = GetOpenGLDispatch();
  const uint32_t native = static_cast<uint32_t>(GetPixelFormatInfo(GetPixelFormat()).native_format);
  int32_t count = 0;
  gl.GetInternalformativ(GL_TEXTURE_2D_ARRAY, native, GL_NUM_VIRTUAL_PAGE_SIZES_ARB, 1, &count);
  // No page sizes means the format cannot be sparse; the upper bound keeps a bad driver answer
  // from sizing the arrays.
  if (count <= 0 || count > 64) return false;
  std::vector<int32_t> x(static_cast<size_t>(count)), y(x.size()), z(x.size());
  gl.GetInternalformativ(GL_TEXTURE_2D_ARRAY, native, GL_VIRTUAL_PAGE_SIZE_X_ARB, count, x.data());
  gl.GetInternalformativ(GL_TEXTURE_2D_ARRAY, native, GL_VIRTUAL_PAGE_SIZE_Y_ARB, count, y.data());
  gl.GetInternalformativ(GL_TEXTURE_2D_ARRAY, native, GL_VIRTUAL_PAGE_SIZE_Z_ARB, count, z.data());
  int32_t best = -1;
  for (int32_t i = 0; i < count; ++i) {
    // Pages deeper than one slice are skipped because they would span several tiles. A candidate
    // wins only if it is at least as large both ways: of 64 x 64, 256 x 128 and 128 x 256, in that
    // order, the second is kept.
    if (z[i] != 1 || x[i] <= 0 || y[i] <= 0) continue;
    if (best < 0 || (x[i] >= x[best] && y[i] >= y[best])) best = i;
  }
  if (best < 0) return false;
  page_width_ = x[best];
  page_height_ = y[best];
  const int64_t width = GetWidth();
  const int64_t height = GetHeight();
  // Counts round up so that a partly filled last page or tile is included; the 64-bit sums cannot
  // overflow for sizes near the 32-bit limit.
  pages_across_ = static_cast<int32_t>((width + page_width_ - 1) / page_width_);
  pages_down_ = static_cast<int32_t>((height + page_height_ - 1) / page_height_);
  tiles_across_ = static_cast<int32_t>((width + max_sparse_size - 1) / max_sparse_size);
  tiles_down_ = static_cast<int32_t>((height + max_sparse_size - 1) / max_sparse_size);
  // An image narrower than the limit gets a tile rounded up to whole pages, as sparse storage
  // requires: 300 texels with 128-wide pages give 384.
  tile_width_ = static_cast<int32_t>(std::min<int64_t>(max_sparse_size, int64_t{page_width_} * pages_across_));
  tile_height_ = static_cast<int32_t>(std::min<int64_t>(max_sparse_size, int64_t{page_height_} * pages_down_));
  // The page index is chosen on the texture before its storage.
  page_index_ = best;
  return true;
}

void IOpenGLTexture2DSparse::CreateSparse() {
  OpenGLDispatch& gl = GetOpenGLDispatch();
  uint32_t name = 0;
  gl.CreateTextures(GL_TEXTURE_2D_ARRAY, 1, &name);
  if (name == 0) return;
  // Sparseness and page index must both be set before the storage call, which makes the texture
  // immutable and fixes them.
  gl.TextureParameteri(name, GL_TEXTURE_SPARSE_ARB, GL_TRUE);
  gl.TextureParameteri(name, GL_VIRTUAL_PAGE_SIZE_INDEX_ARB, page_index_);
  // This reserves address space only; pages have no memory until committed. The format must be the
  // one PlanSparseLayout queried, since a page index has meaning only for that target and format.
  gl.TextureStorage3D(name, GetNumMipLevel(), static_cast<uint32_t>(GetPixelFormatInfo(GetPixelFormat()).native_format),
                      tile_width_, tile_height_, tiles_across_ * tiles_down_);
  gl.TextureParameteri(name, GL_TEXTURE_SWIZZLE_R, GL_RED);
  gl.TextureParameteri(name, GL_TEXTURE_SWIZZLE_G, GL_GREEN);
  gl.TextureParameteri(name, GL_TEXTURE_SWIZZLE_B, GL_BLUE);
  gl.TextureParameteri(name, GL_TEXTURE_SWIZZLE_A, GL_ALPHA);
  gl.TextureParameteri(name, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TextureParameteri(name, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // The sampling parameters are set above; the cached block is given no name and writes nowhere.
  SetOpenGLID(name);
  // Set only once storage has been requested; the constructor reads this flag to skip its initial
  // sampling.
  SetSparseStorage(true);
}

void IOpenGLTexture2DSparse::CreateOrdinary() {
  const uint32_t name = CreateOpenGLTexture(GL_TEXTURE_2D_ARRAY, "IOpenGLTexture2DSparse");
  if (name == 0) return;
  GetOpenGLDispatch().TextureStorage3D(name, GetNumMipLevel(), GetGLInternalFormat(), GetWidth(), GetHeight(), 1);
  SetTextureName(name);
}

// ---------------------------------------------------------------------------------------------------------------
// Animated

IOpenGLAnimatedTexture::IOpenGLAnimatedTexture(int32_t width, int32_t height, int32_t frames, PixelFormatId format,
                                               int32_t flags)
    : IOpenGLBaseTexture(GPU_RESOURCE_ANIMATED_TEXTURE, width, height, frames, 1, format, flags,
                         GRAPHICS_API_OPENGL, nullptr, 0) {
  // Its name is a frame's, and frames are 2D textures.
  SetBindTarget(GL_TEXTURE_2D);
  GpuDevice* device = GetDevice();
  if (!device) return;
  for (int32_t frame = 0; frame < frames; ++frame) {
    ObjectRef<IOpenGLBaseTexture> texture(device->CreateTexture2D(width, height, 1, format, 0, sites::kUndefined.file,
                                                                     sites::kUndefined.line));
    // A frame that cannot be made is skipped and later ones move down, so if the second of four
    // fails, the third ends up at index 1. Durations are added in the same step to keep both lists
    // aligned.
    if (!texture || !texture->IsA(IOpenGLBaseTexture::kTypeInfo)) continue;
    texture->SetFiltering(FILTER_NEAREST, FILTER_NEAREST);
    texture->SetWrap(WRAP_CLAMP_TO_EDGE, WRAP_CLAMP_TO_EDGE, WRAP_CLAMP_TO_EDGE);
    texture->SetMipLevelRange(0, 0);
    texture->SetLOD(0.0f, 0.0f);
    texture->ApplySamplerStates();
    frames_.push_back(texture);
    durations_.push_back(kDefaultFrameDuration);
  }
  // The name is borrowed from frame 0, not owned, so the destructor has to drop it before anything
  // could delete it twice.
  if (!frames_.empty()) SetTextureName(frames_.front()->GetOpenGLID());
}

IOpenGLAnimatedTexture::~IOpenGLAnimatedTexture() {
  // The name is frame 0's, which the frame deletes.
  SetTextureName(0);
  frames_.clear();
}

// The negative test comes before the cast, which would turn -1 into a huge index. Out of range
// gives null, which the lock methods below turn into kLockNoSuchLevel.
ObjectRef<IOpenGLBaseTexture> IOpenGLAnimatedTexture::GetFrame(int32_t frame) const {
  if (frame < 0 || static_cast<size_t>(frame) >= frames_.size()) return nullptr;
  return frames_[static_cast<size_t>(frame)];
}

// The index that selects a mip level on the list-based textures selects a frame here; each frame
// has one level, so level 0 is locked.
int32_t IOpenGLAnimatedTexture::LockRect(int32_t frame, LockedRect* out, const TextureRect* rect) {
  ObjectRef<IOpenGLBaseTexture> texture = GetFrame(frame);
  if (!texture) {
    if (out) *out = LockedRect();
    return kLockNoSuchLevel;
  }
  return texture->LockRect(0, out, rect);
}

int32_t IOpenGLAnimatedTexture::UnlockRect(int32_t frame) {
  ObjectRef<IOpenGLBaseTexture> texture = GetFrame(frame);
  return texture ? texture->UnlockRect(0) : kLockNoSuchLevel;
}

// An index out of range is ignored, and the duration is stored unchecked.
void IOpenGLAnimatedTexture::SetFrameDuration(int32_t frame, int32_t duration) {
  if (frame >= 0 && static_cast<size_t>(frame) < durations_.size()) durations_[static_cast<size_t>(frame)] = duration;
}

// Out of range answers 0, which a caller cannot tell from a stored duration of 0.
int32_t IOpenGLAnimatedTexture::GetFrameDuration(int32_t frame) const {
  return frame >= 0 && static_cast<size_t>(frame) < durations_.size() ? durations_[static_cast<size_t>(frame)] : 0;
}

}  // namespace qel
