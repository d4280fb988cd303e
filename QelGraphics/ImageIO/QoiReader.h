#pragma once
// QOI images through the qoi library, always as RGBA8.
#include <cstddef>
#include <memory>
#include <string>

#include "QelGraphics/Bitmap/ImageInterface.h"

namespace qel {

// An RGBA8_UNORM Image2D (alpha 255 for three-channel files), or null for every failure, the
// library's own refusals included, and for a header whose size the file cannot possibly encode.
std::unique_ptr<ImageInterface> LoadQOIBitmapFromFile(const std::string& path);
std::unique_ptr<ImageInterface> LoadQOIBitmapFromMemory(const void* data, size_t size);

}  // namespace qel
