#pragma once
// The arrangement of a texture container's surfaces, described once from its header: which bitmap
// kind holds them, their size, how many elements and levels. Containers allocate through it.
#include <cstdint>
#include <memory>

#include "QelGraphics/Bitmap/ImageInterface.h"

namespace qel {

struct BitmapShape {
  int32_t kind = kBitmapImage2D;  // 2D, 2D array, cube map, cube-map array or volume
  int32_t width = 0;
  int32_t height = 0;
  int32_t count = 1;  // array elements, cubes of a cube-map array, or the slices of a volume
  int32_t mips = 1;

  // Surfaces of one level: six faces a cube, the elements of an array, the slices a volume keeps
  // at that level (at least one), one for a 2D image.
  int32_t Elements(int32_t level) const;
};

// The bitmap of the shape's kind, allocated in the format; null when its surfaces cannot be
// allocated. With clear false the new surfaces are not zeroed first: for readers that write
// every byte.
std::unique_ptr<ImageInterface> AllocateBitmap(const BitmapShape& shape, PixelFormatId format, bool clear = true);

}  // namespace qel
