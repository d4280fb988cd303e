#pragma once
// Portable Float Maps: three-channel ("PF") and one-channel ("Pf") images of 32-bit floats.
#include <memory>
#include <string>

#include "QelGraphics/ImageIO/ImageReader.h"

namespace qel {

class PfmReader final : public ImageReader {
 public:
  const char* GetName() const override { return "PFM"; }
  bool MayRead(std::span<const uint8_t> head) const override;
  std::unique_ptr<ImageInterface> Load(ImageDataSource& source) const override;
};

// "PF" gives RGBA32_FLOAT with alpha 0, "Pf" gives R32_FLOAT; file rows run bottom to top. Null
// for any other file, a malformed header, or fewer samples than the header promises.
std::unique_ptr<ImageInterface> LoadPFMBitmapFromFile(const std::string& path);
std::unique_ptr<ImageInterface> LoadPFMBitmap(ImageDataSource& source);

}  // namespace qel
