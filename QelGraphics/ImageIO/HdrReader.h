#pragma once
// Radiance RGBE files with flat or run-length encoded scan lines.
#include <cstdint>
#include <memory>
#include <string>

#include "QelGraphics/ImageIO/ImageReader.h"

namespace qel {

// Sides beyond this are refused by the floating-point readers: no real image comes near, and a
// hostile header must not size anything from them.
inline constexpr int64_t kMaxFloatImageSide = int64_t{1} << 20;

class HdrReader final : public ImageReader {
 public:
  const char* GetName() const override { return "Radiance HDR"; }
  bool MayRead(std::span<const uint8_t> head) const override;
  std::unique_ptr<ImageInterface> Load(ImageDataSource& source) const override;
};

// An RGB32_FLOAT Image2D whose row 0 is the file's first scan line; null when the file is not a
// Radiance file, its header is malformed, its image cannot fit in the file or a run-length scan
// line is broken; an empty ImageNotEnoughMemory when no surface could be made.
std::unique_ptr<ImageInterface> LoadHDRBitmapFromFile(const std::string& path);
std::unique_ptr<ImageInterface> LoadHDRBitmap(ImageDataSource& source);

}  // namespace qel
