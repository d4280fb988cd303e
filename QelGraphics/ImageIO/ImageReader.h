#pragma once
// One image file format behind the load chain: a cheap look at the first bytes of a file, then the
// reading of the whole file from a data source that the chain opened once for every reader.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "QelGraphics/Bitmap/ImageInterface.h"

namespace qel {

class ImageDataSource;

// Bytes from the start of a file that every reader's first look is given (fewer for a shorter file).
inline constexpr int64_t kImageHeadBytes = 128;

class ImageReader {
 public:
  virtual ~ImageReader() = default;

  // The reader's name in the chain's table.
  virtual const char* GetName() const = 0;
  // False only for files that Load would decline, judged from the first bytes alone, so that the
  // chain passes most foreign files on without reading any further.
  virtual bool MayRead(std::span<const uint8_t> head) const = 0;
  // Null when the file is not of this reader's kind (the chain tries the next reader); otherwise
  // the image, or a placeholder of kind 7, 8 or 9 that ends the chain.
  virtual std::unique_ptr<ImageInterface> Load(ImageDataSource& source) const = 0;

  // Opens the file and reads it; null when it cannot be opened.
  std::unique_ptr<ImageInterface> LoadFile(const std::string& path) const;
};

// Placeholders for a file a reader recognised but cannot give: they end the chain.
inline std::unique_ptr<ImageInterface> UnsupportedImage(const char* text = "") {
  return std::make_unique<UndefinedBitmapData>(text);
}
inline std::unique_ptr<ImageInterface> FileReadError() { return std::make_unique<ImageFileError>("File read error."); }
inline std::unique_ptr<ImageInterface> NotEnoughMemory() {
  return std::make_unique<ImageNotEnoughMemory>("Not enough memory.");
}

// The readers in the order the chain tries them.
std::span<const ImageReader* const> GetImageReaders();

// The first bytes of a source, as MayRead is given them.
struct ImageHead {
  uint8_t bytes[kImageHeadBytes];
  size_t size = 0;
  std::span<const uint8_t> Span() const { return {bytes, size}; }
};
ImageHead ReadImageHead(ImageDataSource& source);

}  // namespace qel
