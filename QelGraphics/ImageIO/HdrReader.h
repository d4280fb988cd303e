#pragma once
// Floating-point images: Radiance RGBE files with flat or run-length encoded scan lines, and
// Portable Float Maps.
#include <cstdint>
#include <memory>
#include <string>

#include "QelGraphics/Bitmap/ImageInterface.h"

namespace qel {

class ImageDataSource;

// Sides beyond this are refused: no real image comes near, and a hostile header must not size
// anything from them.
inline constexpr int64_t kMaxFloatImageSide = int64_t{1} << 20;

// An RGB32_FLOAT Image2D whose row 0 is the file's first scan line; null when the file is not a
// Radiance file, its header is malformed, its image cannot fit in the file or a run-length scan
// line is broken; an empty ImageNotEnoughMemory when no surface could be made.
std::unique_ptr<ImageInterface> LoadHDRBitmapFromFile(const std::string& path);
std::unique_ptr<ImageInterface> LoadHDRBitmap(ImageDataSource& source);

// "PF" gives RGBA32_FLOAT with alpha 0, "Pf" gives R32_FLOAT; file rows run bottom to top. Null
// for any other file, a malformed header, or fewer samples than the header promises.
std::unique_ptr<ImageInterface> LoadPFMBitmapFromFile(const std::string& path);
std::unique_ptr<ImageInterface> LoadPFMBitmap(ImageDataSource& source);

}  // namespace qel
