/*
 * Declares the texture kinds as thin subclasses of IOpenGLBaseTexture, to which their constructors
 * hand the sizes, format and flags. The kinds differ mainly in which sizes a caller may choose: a
 * cube takes one edge length, a multisampled texture takes samples in place of levels, and the
 * array kinds add a layer or cube count. Most constructors also take the interface value and a
 * file and line, which they pass on to the base; the cube map and the animated texture take none
 * of these.
 */
#pragma once
// The device texture classes, one per texture kind. Each records its description; the interface objects
// are not made here. A texture built for an interface value other than 0, 1 or 2 has none and, for the
// 1D, 2D and 2D array kinds, says so in the log.
#include <cstdint>

#include "QelGraphics/IOpenGLBaseTexture.h"

namespace qel {

class IOpenGLTexture1D : public IOpenGLBaseTexture {
  QEL_OBJECT_TYPE(IOpenGLTexture1D, IOpenGLBaseTexture)

 public:
  IOpenGLTexture1D(int32_t width, int32_t levels, PixelFormatId format, int32_t flags, int32_t api,
                   const char* file, int line);
};

class IOpenGLTexture2D : public IOpenGLBaseTexture {
  QEL_OBJECT_TYPE(IOpenGLTexture2D, IOpenGLBaseTexture)

 public:
  IOpenGLTexture2D(int32_t width, int32_t height, int32_t levels, PixelFormatId format, int32_t flags, int32_t api,
                   const char* file, int line);
};

// Has no levels parameter, because a multisampled texture in OpenGL has a single level.
class IOpenGLTexture2DMS : public IOpenGLBaseTexture {
  QEL_OBJECT_TYPE(IOpenGLTexture2DMS, IOpenGLBaseTexture)

 public:
  IOpenGLTexture2DMS(int32_t width, int32_t height, int32_t samples, PixelFormatId format, int32_t flags,
                     int32_t api, const char* file, int line);
  int32_t GetSampleCount() const { return samples_; }

 private:
  // Set once by the constructor and never changed or range-checked in this class, so
  // GetSampleCount returns exactly what the creator asked for.
  int32_t samples_;
};

class IOpenGLRectangleTexture : public IOpenGLBaseTexture {
  QEL_OBJECT_TYPE(IOpenGLRectangleTexture, IOpenGLBaseTexture)

 public:
  IOpenGLRectangleTexture(int32_t width, int32_t height, int32_t levels, PixelFormatId format, int32_t flags,
                          int32_t api, const char* file, int line);
};

// Its constructor has the same signature as that of IOpenGLTexture2D; the resource type passed to
// the base is what sets the two apart.
class IOpenGLTexture2DSparse : public IOpenGLBaseTexture {
  QEL_OBJECT_TYPE(IOpenGLTexture2DSparse, IOpenGLBaseTexture)

 public:
  IOpenGLTexture2DSparse(int32_t width, int32_t height, int32_t levels, PixelFormatId format, int32_t flags,
                         int32_t api, const char* file, int line);
};

// OpenGL only.
class IOpenGLCubeTexture : public IOpenGLBaseTexture {
  QEL_OBJECT_TYPE(IOpenGLCubeTexture, IOpenGLBaseTexture)

 public:
  IOpenGLCubeTexture(int32_t size, int32_t levels, PixelFormatId format, int32_t flags);
};

// Depth is a real extent here, while in the array kinds the same position counts independent
// layers.
class IOpenGLVolumeTexture : public IOpenGLBaseTexture {
  QEL_OBJECT_TYPE(IOpenGLVolumeTexture, IOpenGLBaseTexture)

 public:
  IOpenGLVolumeTexture(int32_t width, int32_t height, int32_t depth, int32_t levels, PixelFormatId format,
                       int32_t flags, int32_t api, const char* file, int line);
};

// OpenGL only; one frame per layer.
class IOpenGLAnimatedTexture : public IOpenGLBaseTexture {
  QEL_OBJECT_TYPE(IOpenGLAnimatedTexture, IOpenGLBaseTexture)

 public:
  IOpenGLAnimatedTexture(int32_t width, int32_t height, int32_t frames, PixelFormatId format, int32_t flags);
};

// The base of the layered kinds.
class IOpenGLTextureArray : public IOpenGLBaseTexture {
  QEL_OBJECT_TYPE(IOpenGLTextureArray, IOpenGLBaseTexture)

 public:
  // The caller names the resource type, so a new layered kind must pass the one that matches its
  // own class.
  IOpenGLTextureArray(GpuResourceType type, int32_t width, int32_t height, int32_t layers, int32_t levels,
                      PixelFormatId format, int32_t flags, int32_t api, const char* file, int line);
};

class IOpenGLTexture2DArray : public IOpenGLTextureArray {
  QEL_OBJECT_TYPE(IOpenGLTexture2DArray, IOpenGLTextureArray)

 public:
  IOpenGLTexture2DArray(int32_t width, int32_t height, int32_t layers, int32_t levels, PixelFormatId format,
                        int32_t flags, int32_t api, const char* file, int line);
};

// Sized in whole cubes, each with six square faces, so size serves as both width and height.
class IOpenGLTextureCubeArray : public IOpenGLTextureArray {
  QEL_OBJECT_TYPE(IOpenGLTextureCubeArray, IOpenGLTextureArray)

 public:
  IOpenGLTextureCubeArray(int32_t size, int32_t cubes, int32_t levels, PixelFormatId format, int32_t flags,
                          int32_t api, const char* file, int line);
};

}  // namespace qel
