#pragma once
// The raw RGBA dump, the toolkit's simplest format: "WWAR", a reserved word, width and height (all
// 32-bit little-endian), then width × height RGBA8 texels. Files are the first reader of the load
// chain; blocks in memory hold the toolkit's built-in images.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "QelGraphics/ImageIO/ImageReader.h"

namespace qel {

inline constexpr uint32_t kRawDataMagic = 0x52415757;  // "WWAR"
inline constexpr int64_t kRawDataHeaderSize = 16;

class RawReader final : public ImageReader {
 public:
  const char* GetName() const override { return "raw"; }
  bool MayRead(std::span<const uint8_t> head) const override;
  std::unique_ptr<ImageInterface> Load(ImageDataSource& source) const override;
};

// Null for a file that is not a raw dump or whose texels are not all there.
std::unique_ptr<Image2D> LoadRawBitmapFromFile(const std::string& path);
std::unique_ptr<Image2D> LoadRawBitmap(ImageDataSource& source);
// A block in memory of block_size bytes; null when it is not a raw dump (the reserved word must
// be 0) or is shorter than its header promises.
std::unique_ptr<Image2D> CreateImage2DFromRawData(const void* block, size_t block_size);
// The header fields of a block of at least 16 bytes; 0 (with a message) for a null block.
uint32_t RawDataImageWidth(const void* block);
uint32_t RawDataImageHeight(const void* block);

}  // namespace qel
