#pragma once
// The load chain: a file is offered to every image reader in a fixed order. Also the raw RGBA
// dump, the toolkit's simplest format ("WWAR", reserved word, width, height, RGBA texels).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "QelGraphics/Bitmap/ImageInterface.h"

namespace qel {

class ImageDataSource;

// A reader takes the path alone. It returns null when the file is not of its kind (the next
// reader is tried), the image, or a placeholder of kind 7, 8 or 9 that ends the chain.
using ImageReaderFunction = std::unique_ptr<ImageInterface> (*)(const std::string& path);

struct ImageReaderEntry {
  const char* name;
  ImageReaderFunction function;
};

// The readers in the order the chain tries them.
std::span<const ImageReaderEntry> GetImageReaders();

// Bit 0 of the load option asks for sRGB sampling; the option is stored in every bitmap returned.
std::unique_ptr<ImageInterface> LoadBitmapFromFile(const std::string& path, int32_t load_option);
// One bitmap per channel group of every layer of an OpenEXR file; empty when it cannot be read.
std::vector<std::unique_ptr<ImageInterface>> LoadBitmapLayersFromFile(const std::string& path, int32_t load_option);
bool IsOpenEXRFile(const std::string& path);

// Raw RGBA dump.
inline constexpr uint32_t kRawDataMagic = 0x52415757;  // "WWAR"
inline constexpr int64_t kRawDataHeaderSize = 16;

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
