// The texture kinds with more than one image per level: cube maps, volumes, 2D arrays and cube-map arrays.
#include <GL/glew.h>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/IOpenGLTexture.h"
#include "QelGraphics/OpenGLDispatch.h"

namespace qel {
namespace {

// Bounds-checked lookup shared by the getters below. The item is returned by value, and a negative
// or too large index gives null; a texture whose constructor stopped early has empty lists, so
// every index on it gives null.
template <class List>
typename List::value_type ListItem(const List& list, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
  return list[static_cast<size_t>(index)];
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Cube map

IOpenGLCubeTexture::IOpenGLCubeTexture(int32_t size, int32_t levels, PixelFormatId format, int32_t flags)
    : IOpenGLBaseTexture(GPU_RESOURCE_TEXTURE_CUBE, size, size, 1, levels, format, flags, GRAPHICS_API_OPENGL,
                         nullptr, 0) {
  // An early return leaves the object constructed but without a GL name or surfaces. The getters
  // then return null and the lock calls report kLockNoSuchLevel, so callers need no separate
  // validity test.
  const int32_t count = GetNumMipLevel();
  if (count < 1 || count > FullMipChain(size, size, 1)) return;
  const uint32_t name = CreateOpenGLTexture(GL_TEXTURE_CUBE_MAP, "IOpenGLCubeTexture");
  if (name == 0) return;
  // Storage for the whole chain is allocated in one call, before any surface that refers to a
  // level is made. The six faces are implied by the cube target, so only the edge length is given.
  GetOpenGLDispatch().TextureStorage2D(name, count, GetGLInternalFormat(), size, size);
  SetTextureName(name);
  for (int32_t face = 0; face < 6; ++face) {
    for (int32_t level = 0; level < count; ++level) {
      // Appending in level order makes the list position equal to the level, which GetCubeSurface
      // relies on. With 3 levels this makes 6 × 3 = 18 surfaces.
      faces_[face].push_back(ObjectRef<IOpenGLSurface>::Adopt(
          new IOpenGLSurface(this, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<uint32_t>(face),
                             level, face, GRAPHICS_API_OPENGL, nullptr, 0)));
    }
  }
  // Levels count from zero, so a chain of 4 passes 3 as the index of its last level.
  SetInitialSampling(FILTER_NEAREST, WRAP_CLAMP_TO_EDGE, true, count - 1, static_cast<float>(count - 1));
}

// Callers may still hold surfaces obtained from GetCubeSurface, and those were built with a
// pointer to this texture. They are detached first, while the texture and its GL objects still
// exist.
IOpenGLCubeTexture::~IOpenGLCubeTexture() {
  for (SurfaceList& face : faces_) DetachAll(&face);
  DeleteInterfaceObjects();
}

// Takes the GL face enumerator, not an index from 0 to 5. The six enumerators are consecutive, so
// GL_TEXTURE_CUBE_MAP_NEGATIVE_X, one above the first, selects faces_[1]. The range test must come
// before the subtraction, which would wrap on an unsigned value below the first.
ObjectRef<IOpenGLSurface> IOpenGLCubeTexture::GetCubeSurface(uint32_t face, int32_t level) const {
  if (face < GL_TEXTURE_CUBE_MAP_POSITIVE_X || face > GL_TEXTURE_CUBE_MAP_NEGATIVE_Z) return nullptr;
  return ListItem(faces_[face - GL_TEXTURE_CUBE_MAP_POSITIVE_X], level);
}

// The local reference keeps the surface alive for the length of the call. When there is no such
// surface, a non-null out is reset so that the caller does not read a stale pointer or pitch from
// an earlier lock.
int32_t IOpenGLCubeTexture::LockRect(uint32_t face, int32_t level, LockedRect* out, const TextureRect* rect) {
  ObjectRef<IOpenGLSurface> surface = GetCubeSurface(face, level);
  if (!surface) {
    if (out) *out = LockedRect();
    return kLockNoSuchLevel;
  }
  return surface->LockRect(out, rect);
}

int32_t IOpenGLCubeTexture::UnlockRect(uint32_t face, int32_t level) {
  ObjectRef<IOpenGLSurface> surface = GetCubeSurface(face, level);
  return surface ? surface->UnlockRect() : kLockNoSuchLevel;
}

// ---------------------------------------------------------------------------------------------------------------
// Volume

IOpenGLVolumeTexture::IOpenGLVolumeTexture(int32_t width, int32_t height, int32_t depth, int32_t levels,
                                           PixelFormatId format, int32_t flags, int32_t api, const char* file,
                                           int line)
    : IOpenGLBaseTexture(GPU_RESOURCE_TEXTURE_VOLUME, width, height, depth, levels, format, flags, api, file, line) {
  const int32_t count = GetNumMipLevel();
  // GL objects are made for the OpenGL interface only; for the others the texture stays a bare
  // description. Depth takes part in the chain length, since it shrinks along with width and
  // height.
  if (api != GRAPHICS_API_OPENGL || count < 1 || count > FullMipChain(width, height, depth)) return;
  const uint32_t name = CreateOpenGLTexture(GL_TEXTURE_3D, "IOpenGLVolumeTexture");
  if (name == 0) return;
  GetOpenGLDispatch().TextureStorage3D(name, count, GetGLInternalFormat(), width, height, depth);
  SetTextureName(name);
  // Sized before the loop because slices_ is indexed by level, whereas volumes_ grows by one entry
  // per level.
  slices_.resize(static_cast<size_t>(count));
  for (int32_t level = 0; level < count; ++level) {
    // The slice count falls from level to level: a depth of 8 over 4 levels gives 8 + 4 + 2 + 1 =
    // 15 slice surfaces, but only 4 volumes.
    const int32_t slices = GetMipLevelDimension(depth, level);
    for (int32_t slice = 0; slice < slices; ++slice) {
      slices_[level].push_back(ObjectRef<IOpenGLSurface>::Adopt(
          new IOpenGLSurface(this, GL_TEXTURE_3D, GL_TEXTURE_3D, level, slice, api, file, line)));
    }
    volumes_.push_back(ObjectRef<IOpenGLVolume>::Adopt(
        new IOpenGLVolume(this, name, GL_TEXTURE_3D, GL_TEXTURE_3D, level, api, file, line)));
  }
  SetInitialSampling(FILTER_NEAREST, WRAP_CLAMP_TO_EDGE, true, count - 1, static_cast<float>(count - 1));
}

// Slices and volumes can both be held by callers, so both sets are detached before the GL objects
// are deleted.
IOpenGLVolumeTexture::~IOpenGLVolumeTexture() {
  for (SurfaceList& level : slices_) DetachAll(&level);
  for (ObjectRef<IOpenGLVolume>& volume : volumes_) volume->DetachFromTexture();
  volumes_.clear();
  DeleteInterfaceObjects();
}

ObjectRef<IOpenGLVolume> IOpenGLVolumeTexture::GetVolumeLevel(int32_t level) const { return ListItem(volumes_, level); }

// The level is checked here because it indexes the outer list directly; ListItem then checks the
// slice against that level's own, possibly shorter, list.
ObjectRef<IOpenGLSurface> IOpenGLVolumeTexture::GetSliceSurface(int32_t level, int32_t slice) const {
  if (level < 0 || static_cast<size_t>(level) >= slices_.size()) return nullptr;
  return ListItem(slices_[static_cast<size_t>(level)], slice);
}

// A box lock covers a whole level through its IOpenGLVolume, not through the slice surfaces.
int32_t IOpenGLVolumeTexture::LockBox(int32_t level, LockedBox* out, const TextureBox* box) {
  ObjectRef<IOpenGLVolume> volume = GetVolumeLevel(level);
  if (!volume) {
    if (out) *out = LockedBox();
    return kLockNoSuchLevel;
  }
  return volume->LockBox(out, box);
}

int32_t IOpenGLVolumeTexture::UnlockBox(int32_t level) {
  ObjectRef<IOpenGLVolume> volume = GetVolumeLevel(level);
  return volume ? volume->UnlockBox() : kLockNoSuchLevel;
}

// ---------------------------------------------------------------------------------------------------------------
// Arrays

IOpenGLTextureArray::IOpenGLTextureArray(GpuResourceType type, int32_t width, int32_t height, int32_t layers,
                                         int32_t levels, PixelFormatId format, int32_t flags, int32_t api,
                                         const char* file, int line)
    : IOpenGLBaseTexture(type, width, height, layers, levels, format, flags, api, file, line) {}

// Called from the body of a derived constructor, after the base has recorded the sizes that are
// read back here. The caller sums up its own parameter checks in valid; a false value, another
// interface or a bad level count leaves the texture without GL objects.
void IOpenGLTextureArray::Create(uint32_t target, bool valid) {
  const int32_t count = GetNumMipLevel();
  const int32_t layers = GetDepth();
  // The chain length is worked out with a depth of 1, because layers do not shrink and so must not
  // lengthen the chain.
  if (!valid || GetGraphicsAPI() != GRAPHICS_API_OPENGL || layers < 1 || count < 1 ||
      count > FullMipChain(GetWidth(), GetHeight(), 1)) {
    return;
  }
  const uint32_t name = CreateOpenGLTexture(target, GetTypeInfo().name);
  if (name == 0) return;
  GetOpenGLDispatch().TextureStorage3D(name, count, GetGLInternalFormat(), GetWidth(), GetHeight(), layers);
  SetTextureName(name);
  // Each level holds the full number of layers, unlike a volume: 12 layers over 3 levels give 36
  // surfaces and 3 level arrays.
  layers_.resize(static_cast<size_t>(count));
  for (int32_t level = 0; level < count; ++level) {
    for (int32_t layer = 0; layer < layers; ++layer) {
      layers_[level].push_back(ObjectRef<IOpenGLSurface>::Adopt(
          new IOpenGLSurface(this, target, target, level, layer, GRAPHICS_API_OPENGL, nullptr, 0)));
    }
    auto array = ObjectRef<IOpenGLArray>::Adopt(
        new IOpenGLArray(this, name, target, target, level, GRAPHICS_API_OPENGL, nullptr, 0));
    // Every layer holds defined texels from the start, whichever ones the caller fills.
    array->Initialize();
    // Pushed in level order, so that GetArrayLevel can use the level as the list index.
    arrays_.push_back(array);
  }
  SetInitialSampling(FILTER_NEAREST, WRAP_REPEAT, true, count - 1, static_cast<float>(count - 1));
}

// The surfaces and level arrays carry a pointer to this texture, so both are detached before its
// GL objects go.
IOpenGLTextureArray::~IOpenGLTextureArray() {
  for (SurfaceList& level : layers_) DetachAll(&level);
  for (ObjectRef<IOpenGLArray>& array : arrays_) array->DetachFromTexture();
  arrays_.clear();
  DeleteInterfaceObjects();
}

ObjectRef<IOpenGLArray> IOpenGLTextureArray::GetArrayLevel(int32_t level) const { return ListItem(arrays_, level); }

// Layers are numbered the same way on every level. In a cube-map array a layer is a single face,
// so face 2 of cube 1 is layer 1 × 6 + 2 = 8.
ObjectRef<IOpenGLSurface> IOpenGLTextureArray::GetLayerSurface(int32_t level, int32_t layer) const {
  if (level < 0 || static_cast<size_t>(level) >= layers_.size()) return nullptr;
  return ListItem(layers_[static_cast<size_t>(level)], layer);
}

int32_t IOpenGLTextureArray::LockBox(int32_t level, LockedBox* out, const TextureBox* box) {
  ObjectRef<IOpenGLArray> array = GetArrayLevel(level);
  if (!array) {
    if (out) *out = LockedBox();
    return kLockNoSuchLevel;
  }
  return array->LockBox(out, box);
}

int32_t IOpenGLTextureArray::UnlockBox(int32_t level) {
  ObjectRef<IOpenGLArray> array = GetArrayLevel(level);
  return array ? array->UnlockBox() : kLockNoSuchLevel;
}

IOpenGLTexture2DArray::IOpenGLTexture2DArray(int32_t width, int32_t height, int32_t layers, int32_t levels,
                                             PixelFormatId format, int32_t flags, int32_t api, const char* file,
                                             int line)
    : IOpenGLTextureArray(GPU_RESOURCE_TEXTURE_2D_ARRAY, width, height, layers, levels, format, flags, api, file,
                          line) {
  // Returns after logging, so Create is not reached for an unknown value. The other known
  // interfaces pass this test and are turned away inside Create, without a message.
  if (api != GRAPHICS_API_D3D12 && api != GRAPHICS_API_OPENGL && api != GRAPHICS_API_VULKAN) {
    LogPrintf(1, "[IOpenGLTexture2DArray::IOpenGLTexture2DArray] Unknown backend API.");
    return;
  }
  Create(GL_TEXTURE_2D_ARRAY, width > 0 && height > 0 && layers > 0 && levels > 0);
}

// The base receives faces as layers, so 4 cubes become 24. The largest count accepted is
// 357913941, whose product 2147483646 still fits in 32 bits; beyond that, or for a count below 1,
// the layer count is 0 and Create makes nothing.
IOpenGLTextureCubeArray::IOpenGLTextureCubeArray(int32_t size, int32_t cubes, int32_t levels, PixelFormatId format,
                                                 int32_t flags, int32_t api, const char* file, int line)
    : IOpenGLTextureArray(GPU_RESOURCE_TEXTURE_CUBE_ARRAY, size, size,
                          cubes > 0 && cubes <= 0x7FFFFFFF / 6 ? cubes * 6 : 0, levels, format, flags, api, file,
                          line) {
  Create(GL_TEXTURE_CUBE_MAP_ARRAY, size > 0 && cubes > 0 && levels > 0);
}

}  // namespace qel
