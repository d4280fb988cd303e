#pragma once
// Row copies from a reader's level buffer into the surfaces of a bitmap, bounded on both sides.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "QelGraphics/Bitmap/ImageInterface.h"

namespace qel {

// Elements a bitmap stores at a level: six faces of a cube map, the slices of a volume, one otherwise.
inline int32_t GetLevelElementCount(const ImageInterface& bitmap, int32_t level) {
  switch (bitmap.GetKind()) {
    case kBitmapImageCubemap: return 6;
    case kBitmapImage3D:
    case kBitmapImage2DArray:
    case kBitmapImageCubemapArray: return static_cast<const ImageLayered&>(bitmap).GetElementCount(level);
    default: return 1;
  }
}

// Copies `rows` rows, src_pitch bytes apart in src, into the surface (min of both pitches a row),
// in order or, with flip, file row k into surface row rows - 1 - k. False, copying nothing, when
// src does not hold the rows or the surface cannot take them.
inline bool CopySurfaceRows(const uint8_t* src, int64_t src_size, int64_t src_pitch, int64_t rows,
                            ImageSurface& surface, bool flip) {
  uint8_t* dst = surface.GetData();
  const int64_t dst_pitch = surface.GetPitch();
  if (!dst || src_pitch <= 0 || rows < 0 || rows > src_size / src_pitch || rows > surface.GetBufferSize() / std::max<int64_t>(dst_pitch, 1))
    return false;
  const size_t bytes = static_cast<size_t>(std::min(src_pitch, dst_pitch));
  for (int64_t k = 0; k < rows; ++k) std::memcpy(dst + (flip ? rows - 1 - k : k) * dst_pitch, src + k * src_pitch, bytes);
  return true;
}

}  // namespace qel
