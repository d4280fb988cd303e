#pragma once
// QOI images through the qoi library, always as RGBA8.
#include <cstddef>
#include <memory>
#include <string>

#include "QelGraphics/ImageIO/ImageReader.h"

namespace qel {

class QoiReader final : public ImageReader {
 public:
  const char* GetName() const override { return "QOI"; }
  bool MayRead(std::span<const uint8_t> head) const override;
  std::unique_ptr<ImageInterface> Load(ImageDataSource& source) const override;
};

// An RGBA8_UNORM Image2D (alpha 255 for three-channel files), or null for every failure, the
// library's own refusals included, and for a header whose size the file cannot possibly encode.
std::unique_ptr<ImageInterface> LoadQOIBitmapFromFile(const std::string& path);
std::unique_ptr<ImageInterface> LoadQOIBitmapFromMemory(const void* data, size_t size);
std::unique_ptr<ImageInterface> LoadQOIBitmap(ImageDataSource& source);

}  // namespace qel
