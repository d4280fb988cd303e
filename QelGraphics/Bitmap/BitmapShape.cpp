/*
 * Turns the surface arrangement taken from a texture header into an allocated bitmap of the
 * matching class, and counts the surfaces each level of it holds.
 */
#include "QelGraphics/Bitmap/BitmapShape.h"

#include <algorithm>

namespace qel {

int32_t BitmapShape::Elements(int32_t level) const {
  switch (kind) {
    case kBitmapImageCubemap: return 6;
    // Two cubes give 12 surfaces, in line with ImageCubemapArray, where cube c owns elements 6c to
    // 6c + 5.
    case kBitmapImageCubemapArray: return 6 * count;
    case kBitmapImage2DArray: return count;
    case kBitmapImage3D: return GetMipLevelDimension(std::max(count, 1), level);
    default: return 1;
  }
}

namespace {

template <typename Bitmap, typename... Sizes>
std::unique_ptr<ImageInterface> Allocate(bool clear, PixelFormatId format, Sizes... sizes) {
  auto bitmap = std::make_unique<Bitmap>();
  // Has to come before Allocate, which reads the flag as it creates each surface.
  bitmap->SetClearOnAllocate(clear);
  bitmap->Allocate(format, sizes...);
  return bitmap;
}

}  // namespace

std::unique_ptr<ImageInterface> AllocateBitmap(const BitmapShape& shape, PixelFormatId format, bool clear) {
  const int32_t w = shape.width, h = shape.height;
  std::unique_ptr<ImageInterface> bitmap;
  switch (shape.kind) {
    case kBitmapImage3D: bitmap = Allocate<Image3D>(clear, format, w, h, shape.count, shape.mips); break;
    case kBitmapImageCubemapArray: bitmap = Allocate<ImageCubemapArray>(clear, format, w, h, shape.count, shape.mips); break;
    case kBitmapImageCubemap: bitmap = Allocate<ImageCubemap>(clear, format, w, h, shape.mips); break;
    case kBitmapImage2DArray: bitmap = Allocate<Image2DArray>(clear, format, w, h, shape.count, shape.mips); break;
    default: bitmap = Allocate<Image2D>(clear, format, w, h, shape.mips); break;
  }
  // The result of Allocate is dropped above; a failed one leaves no surfaces, so the lookup of
  // surface (0, 0) falls back to NullImageSurface and IsNull reports it.
  if (bitmap->IsNull()) return nullptr;
  return bitmap;
}

}  // namespace qel
