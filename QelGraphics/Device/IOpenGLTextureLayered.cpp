// The texture kinds with more than one image per level: cube maps, volumes, 2D arrays and cube-map arrays.
#include <GL/glew.h>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"

namespace qel {
namespace {

// The item is returned by value, so a caller gets its own reference. An index below 0, at the size
// or past it gives an empty reference, and that is how a texture whose constructor returned early
// answers each level request: its lists were never filled.
template <class List>
typename List::value_type ListItem(const List& list, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
  return list[static_cast<size_t>(index)];
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Cube map

IOpenGLCubeTexture::IOpenGLCubeTexture(int32_t size, int32_t levels, PixelFormatId format, int32_t flags)
    : IOpenGLCubeTexture(size, levels, format, flags, GRAPHICS_API_OPENGL) {}

IOpenGLCubeTexture::IOpenGLCubeTexture(int32_t size, int32_t levels, PixelFormatId format, int32_t flags, int32_t api)
    : IOpenGLBaseTexture(GPU_RESOURCE_TEXTURE_CUBE, size, size, 1, levels, format, flags, api, nullptr, 0) {
  const int32_t count = GetNumMipLevel();
  // Checked before anything is created, so a refused texture leaves all six face lists empty. A
  // 256-texel cube has nine levels, 256 down to 1, so a count of 10 is refused here.
  if (count < 1 || count > FullMipChain(size, size, 1)) return;
  if (api == GRAPHICS_API_VULKAN || api == GRAPHICS_API_D3D12) {
    CreateBackendObjects();
  } else if (api == GRAPHICS_API_OPENGL) {
    const uint32_t name = CreateOpenGLTexture(GL_TEXTURE_CUBE_MAP, "IOpenGLCubeTexture");
    if (name == 0) return;
    // For a cube map one storage call allocates all six faces of every level, so the face loop
    // below only makes the level objects.
    GetOpenGLDispatch().TextureStorage2D(name, count, GetGLInternalFormat(), size, size);
    SetTextureName(name);
  } else {
    return;
  }
  for (int32_t face = 0; face < 6; ++face) {
    for (int32_t level = 0; level < count; ++level) {
      // Each surface takes two targets: the cube map as a whole and its own face. OpenGL numbers
      // the face targets consecutively from POSITIVE_X, so face 3 becomes NEGATIVE_Y. Levels are
      // pushed in ascending order, which makes the position in the list the level number that
      // GetCubeSurface looks up.
      faces_[face].push_back(ObjectRef<IOpenGLSurface>::Adopt(
          new IOpenGLSurface(this, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<uint32_t>(face),
                             level, face, api, nullptr, 0)));
    }
  }
  if (api == GRAPHICS_API_OPENGL) {
    // The last level's index is passed both as an integer and as a float, 8 and 8.0 for nine
    // levels. The other two interfaces skip this step.
    SetInitialSampling(FILTER_NEAREST, WRAP_CLAMP_TO_EDGE, true, count - 1, static_cast<float>(count - 1));
  }
}

IOpenGLCubeTexture::~IOpenGLCubeTexture() {
  // The surfaces were given a plain pointer to this texture and a caller may still hold references
  // to them, so they are detached before the texture's own objects go.
  for (SurfaceList& face : faces_) DetachAll(&face);
  DeleteInterfaceObjects();
}

ObjectRef<IOpenGLSurface> IOpenGLCubeTexture::GetCubeSurface(uint32_t face, int32_t level) const {
  // The face is an OpenGL target, not a number from 0 to 5. Testing the range first keeps the
  // subtraction below within the array: POSITIVE_X gives 0 and NEGATIVE_Z gives 5.
  if (face < GL_TEXTURE_CUBE_MAP_POSITIVE_X || face > GL_TEXTURE_CUBE_MAP_NEGATIVE_Z) return nullptr;
  return ListItem(faces_[face - GL_TEXTURE_CUBE_MAP_POSITIVE_X], level);
}

int32_t IOpenGLCubeTexture::LockRect(uint32_t face, int32_t level, LockedRect* out, const TextureRect* rect) {
  ObjectRef<IOpenGLSurface> surface = GetCubeSurface(face, level);
  if (!surface) {
    // The output is reset even on refusal, so a caller that ignores the result reads a default
    // LockedRect and not values from an earlier lock.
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
// Levels locked as a box

IOpenGLBoxLevelTexture::~IOpenGLBoxLevelTexture() {
  // Both kinds of level object hold a pointer to this texture and can outlive it through a
  // caller's reference. They are detached while the texture still exists, and the interface
  // objects are deleted last.
  for (SurfaceList& level : images_) DetachAll(&level);
  for (ObjectRef<IOpenGLBoxLevel>& box_level : box_levels_) box_level->DetachFromTexture();
  box_levels_.clear();
  DeleteInterfaceObjects();
}

// The level number is not an argument: it is the count of levels added so far. Calls must
// therefore run from level 0 upwards without gaps, and the box object passed in must have been
// made for that same number. Both lists grow by one entry per call, so one index serves both.
void IOpenGLBoxLevelTexture::AddLevel(uint32_t target, int32_t images, ObjectRef<IOpenGLBoxLevel> box_level) {
  const int32_t level = static_cast<int32_t>(box_levels_.size());
  SurfaceList& surfaces = images_.emplace_back();
  for (int32_t image = 0; image < images; ++image) {
    surfaces.push_back(ObjectRef<IOpenGLSurface>::Adopt(
        new IOpenGLSurface(this, target, target, level, image, GetGraphicsAPI(), nullptr, 0)));
  }
  box_levels_.push_back(std::move(box_level));
}

ObjectRef<IOpenGLBoxLevel> IOpenGLBoxLevelTexture::GetBoxLevel(int32_t level) const {
  return ListItem(box_levels_, level);
}

ObjectRef<IOpenGLSurface> IOpenGLBoxLevelTexture::GetImageSurface(int32_t level, int32_t image) const {
  // Only the level is checked here; the image index goes on to ListSurface as it came.
  if (level < 0 || static_cast<size_t>(level) >= images_.size()) return nullptr;
  return ListSurface(images_[static_cast<size_t>(level)], image);
}

int32_t IOpenGLBoxLevelTexture::LockBox(int32_t level, LockedBox* out, const TextureBox* box) {
  ObjectRef<IOpenGLBoxLevel> box_level = GetBoxLevel(level);
  if (!box_level) {
    if (out) *out = LockedBox();
    return kLockNoSuchLevel;
  }
  return box_level->LockBox(out, box);
}

int32_t IOpenGLBoxLevelTexture::UnlockBox(int32_t level) {
  ObjectRef<IOpenGLBoxLevel> box_level = GetBoxLevel(level);
  return box_level ? box_level->UnlockBox() : kLockNoSuchLevel;
}

// ---------------------------------------------------------------------------------------------------------------
// Volume

IOpenGLVolumeTexture::IOpenGLVolumeTexture(int32_t width, int32_t height, int32_t depth, int32_t levels,
                                           PixelFormatId format, int32_t flags, int32_t api, const char* file,
                                           int line)
    : IOpenGLBoxLevelTexture(GPU_RESOURCE_TEXTURE_VOLUME, width, height, depth, levels, format, flags, api, file,
                             line) {
  const int32_t count = GetNumMipLevel();
  // Depth counts towards the chain here, unlike the layers of an array: a volume of 16 by 16 by 64
  // may have seven levels, since its longest side sets the length.
  if (count < 1 || count > FullMipChain(width, height, depth)) return;
  // Stays 0 for Vulkan and Direct3D 12, and the level objects below are then built with 0 as their
  // texture name.
  uint32_t name = 0;
  if (api == GRAPHICS_API_VULKAN || api == GRAPHICS_API_D3D12) {
    CreateBackendObjects();
  } else if (api == GRAPHICS_API_OPENGL) {
    name = CreateOpenGLTexture(GL_TEXTURE_3D, "IOpenGLVolumeTexture");
    if (name == 0) return;
    GetOpenGLDispatch().TextureStorage3D(name, count, GetGLInternalFormat(), width, height, depth);
    SetTextureName(name);
  } else {
    return;
  }
  for (int32_t level = 0; level < count; ++level) {
    // The slices shrink with the level, so each level gets its own number of surfaces: a depth of
    // 8 gives 8, 4, 2 and 1.
    AddLevel(GL_TEXTURE_3D, GetMipLevelDimension(depth, level),
             ObjectRef<IOpenGLVolume>::Adopt(
                 new IOpenGLVolume(this, name, GL_TEXTURE_3D, GL_TEXTURE_3D, level, api, file, line)));
  }
  if (api == GRAPHICS_API_OPENGL) {
    SetInitialSampling(FILTER_NEAREST, WRAP_CLAMP_TO_EDGE, true, count - 1, static_cast<float>(count - 1));
  }
}

ObjectRef<IOpenGLVolume> IOpenGLVolumeTexture::GetVolumeLevel(int32_t level) const {
  // The base stores its levels as IOpenGLBoxLevel; the constructor adds only IOpenGLVolume
  // objects, so the cast finds the type it asks for. A level out of range arrives here as an empty
  // reference.
  return ObjectRef<IOpenGLVolume>::CastConstruct(GetBoxLevel(level));
}

// ---------------------------------------------------------------------------------------------------------------
// Arrays

IOpenGLTextureArray::IOpenGLTextureArray(GpuResourceType type, int32_t width, int32_t height, int32_t layers,
                                         int32_t levels, PixelFormatId format, int32_t flags, int32_t api,
                                         const char* file, int line)
    : IOpenGLBoxLevelTexture(type, width, height, layers, levels, format, flags, api, file, line) {}

// Runs from the constructor bodies of the derived kinds and not from the constructor above,
// because a virtual call made during base construction would not yet reach the derived class.
void IOpenGLTextureArray::Create(uint32_t target, bool valid) {
  const int32_t count = GetNumMipLevel();
  const int32_t layers = GetDepth();
  const int32_t api = GetGraphicsAPI();
  // Layers do not shrink from level to level, so the chain is measured with a depth of 1: a 16 by
  // 16 array has at most five levels, even with 100 layers.
  if (!valid || (api != GRAPHICS_API_OPENGL && api != GRAPHICS_API_VULKAN && api != GRAPHICS_API_D3D12) ||
      layers < 1 || count < 1 ||
      count > FullMipChain(GetWidth(), GetHeight(), 1)) {
    return;
  }
  uint32_t name = 0;
  if (api == GRAPHICS_API_VULKAN || api == GRAPHICS_API_D3D12) {
    CreateBackendObjects();
  } else {
    name = CreateOpenGLTexture(target, GetTypeInfo().name);
    if (name == 0) return;
    // The layer count goes in as the storage depth. For a cube-map array OpenGL counts layer-faces
    // there and wants a multiple of 6, so two cubes pass 12.
    GetOpenGLDispatch().TextureStorage3D(name, count, GetGLInternalFormat(), GetWidth(), GetHeight(), layers);
    SetTextureName(name);
  }
  for (int32_t level = 0; level < count; ++level) {
    auto array = ObjectRef<IOpenGLArray>::Adopt(new IOpenGLArray(this, name, target, target, level, api, nullptr, 0));
    // Every layer holds defined texels from the start, whichever ones the caller fills.
    if (api == GRAPHICS_API_OPENGL) array->Initialize();
    // Every level gets the full number of layer surfaces, where a volume's slices would halve.
    AddLevel(target, layers, array);
  }
  if (api == GRAPHICS_API_OPENGL) {
    // Arrays start out repeating at their edges, while the cube map and volume kinds above start
    // out clamped.
    SetInitialSampling(FILTER_NEAREST, WRAP_REPEAT, true, count - 1, static_cast<float>(count - 1));
  }
}

ObjectRef<IOpenGLArray> IOpenGLTextureArray::GetArrayLevel(int32_t level) const {
  return ObjectRef<IOpenGLArray>::CastConstruct(GetBoxLevel(level));
}

IOpenGLTexture2DArray::IOpenGLTexture2DArray(int32_t width, int32_t height, int32_t layers, int32_t levels,
                                             PixelFormatId format, int32_t flags, int32_t api, const char* file,
                                             int line)
    : IOpenGLTextureArray(GPU_RESOURCE_TEXTURE_2D_ARRAY, width, height, layers, levels, format, flags, api, file,
                          line) {
  if (api != GRAPHICS_API_D3D12 && api != GRAPHICS_API_OPENGL && api != GRAPHICS_API_VULKAN) {
    LogPrintf(1, "[IOpenGLTexture2DArray::IOpenGLTexture2DArray] Unknown backend API.");
    return;
  }
  // Create tests the layers and the level count itself but has no direct test of width and height,
  // so they are judged here.
  Create(GL_TEXTURE_2D_ARRAY, width > 0 && height > 0 && layers > 0 && levels > 0);
}

// Six layers are stored per cube, and the bound keeps the product within 32 bits: 357913941 cubes
// give 2147483646 layers, while one more would overflow. Such a count becomes 0 layers, which
// Create refuses even though its valid argument is true. Create also turns away an unknown
// interface, without a log line.
IOpenGLTextureCubeArray::IOpenGLTextureCubeArray(int32_t size, int32_t cubes, int32_t levels, PixelFormatId format,
                                                 int32_t flags, int32_t api, const char* file, int line)
    : IOpenGLTextureArray(GPU_RESOURCE_TEXTURE_CUBE_ARRAY, size, size,
                          cubes > 0 && cubes <= 0x7FFFFFFF / 6 ? cubes * 6 : 0, levels, format, flags, api, file,
                          line) {
  Create(GL_TEXTURE_CUBE_MAP_ARRAY, size > 0 && cubes > 0 && levels > 0);
}

}  // namespace qel
