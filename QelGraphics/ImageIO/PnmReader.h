#pragma once
// The Netpbm family: graymaps and pixmaps in text and raw form (P2, P3, P5, P6) and the arbitrary
// map PAM (P7). Samples are stored as the file holds them, not scaled to its maximum value.
#include <memory>
#include <string>

#include "QelGraphics/ImageIO/ImageReader.h"

namespace qel {

class PnmReader final : public ImageReader {
 public:
  const char* GetName() const override { return "PNM/PAM"; }
  bool MayRead(std::span<const uint8_t> head) const override;
  std::unique_ptr<ImageInterface> Load(ImageDataSource& source) const override;
};

// Null when the file does not begin with "P" and a digit from 1 to 7 (or is 4 GiB or larger).
// A Netpbm file that cannot be read gives a placeholder: "Unknown file format." (kind 7) for the
// bilevel P1 and P4, a malformed header or missing samples; "Unknown image format." (kind 7) for
// a PAM channel count outside 1 to 4; "Not enough memory." (kind 9) when the image cannot be
// allocated. Samples of 16 bits (maximum value 256 and above) are stored in the machine's order.
std::unique_ptr<ImageInterface> LoadPNMBitmapFromFile(const std::string& path);
std::unique_ptr<ImageInterface> LoadPNMBitmap(ImageDataSource& source);

}  // namespace qel
