#pragma once
// Truevision TGA: uncompressed and run-length encoded true-colour and grey images are read; 8-bit
// RGB, RGBA and alpha bitmaps are written uncompressed with the TGA 2.0 footer.
#include <cstdint>
#include <memory>
#include <string>

#include "QelGraphics/ImageIO/ImageReader.h"

namespace qel {

inline constexpr int64_t kTgaHeaderSize = 18;
inline constexpr int64_t kTgaFooterSize = 26;

// Files without the footer signature are told by the extension of the source's path.
class TgaReader final : public ImageReader {
 public:
  const char* GetName() const override { return "TGA"; }
  bool MayRead(std::span<const uint8_t> head) const override;
  std::unique_ptr<ImageInterface> Load(ImageDataSource& source) const override;
};

// Null when the file is not a TGA file this reader handles or its pixels are not all there. A
// file without the footer signature is taken only when its extension is "targa", "tga", "TARGA"
// or "TGA".
std::unique_ptr<ImageInterface> LoadTGABitmapFromFile(const std::string& path);
// The same over any source; the path only supplies the extension.
std::unique_ptr<ImageInterface> LoadTGABitmap(ImageDataSource& source, const std::string& path);
std::unique_ptr<ImageInterface> LoadTGABitmap(ImageDataSource& source);

// Writes level 0 of an RGBA8, BGRA8, RGB8, BGR8 or A8 bitmap; false for any other format, for an
// image wider or taller than 65535 texels (the header holds 16 bits), or when the file cannot be
// written completely.
bool SaveTGABitmapToFile(const std::string& path, const ImageInterface* bitmap);

}  // namespace qel
