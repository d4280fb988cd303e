/*
 * Turns raw dumps, a small little-endian header followed by unpadded 4-byte texels, into
 * RGBA8_UNORM images. Files and memory blocks take separate paths that share one size check: the
 * file path reads the texels straight into the surface, while the block path writes them pixel by
 * pixel. Both compare the size the header claims with the bytes present before they allocate, and
 * give null on failure.
 */
#include "QelGraphics/ImageIO/RawReader.h"

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Bitmap/ByteOrder.h"
#include "QelGraphics/ImageIO/ImageDataSource.h"

namespace qel {
namespace {

// Texel bytes of a raw dump, or -1 when they cannot be held: width × height × 4 must fit in 32 bits.
int64_t RawTexelBytes(uint32_t width, uint32_t height) {
  // The product is taken in 64 bits so that it cannot wrap before the test. 32768 × 32768 is
  // 1073741824 texels, one over the limit of 1073741823, and gives -1; 32768 × 32767 passes.
  const uint64_t texels = uint64_t{width} * height;
  if (texels == 0 || texels > uint64_t{0xFFFFFFFF} / 4) return -1;
  return static_cast<int64_t>(texels * 4);
}

}  // namespace

bool RawReader::MayRead(std::span<const uint8_t> head) const {
  return head.size() >= kRawDataHeaderSize + 4 && LoadLE32(head.data()) == kRawDataMagic;
}

std::unique_ptr<ImageInterface> RawReader::Load(ImageDataSource& source) const { return LoadRawBitmap(source); }

std::unique_ptr<Image2D> LoadRawBitmapFromFile(const std::string& path) {
  std::unique_ptr<FileDataSource> source = FileDataSource::Open(path);
  return source ? LoadRawBitmap(*source) : nullptr;
}

std::unique_ptr<Image2D> LoadRawBitmap(ImageDataSource& source) {
  const int64_t size = source.Size();
  // The smallest file accepted holds the header and one texel.
  if (size < kRawDataHeaderSize + 4 || size >= (int64_t{1} << 32)) return nullptr;
  uint8_t header[kRawDataHeaderSize];
  if (!source.ReadAt(0, header, kRawDataHeaderSize) || LoadLE32(header) != kRawDataMagic) return nullptr;
  // The reserved word is not checked in files.
  const uint32_t width = LoadLE32(header + 8);
  const uint32_t height = LoadLE32(header + 12);
  const int64_t bytes = RawTexelBytes(width, height);
  // Bytes after the last texel are allowed and ignored.
  if (bytes < 0 || bytes > size - kRawDataHeaderSize) return nullptr;
  // Rows of RGBA8 are width × 4 bytes with no padding, so the texels go straight into the
  // surface and fill it whole.
  auto image = std::make_unique<Image2D>();
  image->SetClearOnAllocate(false);
  if (!image->Allocate(RGBA8_UNORM, static_cast<int32_t>(width), static_cast<int32_t>(height), 1)) return nullptr;
  ImageSurface& surface = image->GetSurface(0);
  // The single read below is right only when rows follow each other without a gap; with a wider
  // pitch, every row after the first would land in the wrong place.
  if (surface.GetPitch() != static_cast<int32_t>(width) * 4 || surface.GetBufferSize() < bytes) return nullptr;
  if (!source.ReadAt(kRawDataHeaderSize, surface.GetData(), bytes)) return nullptr;
  return image;
}

std::unique_ptr<Image2D> CreateImage2DFromRawData(const void* block, size_t block_size) {
  if (!block || block_size < kRawDataHeaderSize) return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(block);
  // Unlike the file path, a block must have zero in its second word.
  if (LoadLE32(bytes) != kRawDataMagic || LoadLE32(bytes + 4) != 0) return nullptr;
  const uint32_t width = LoadLE32(bytes + 8);
  const uint32_t height = LoadLE32(bytes + 12);
  const int64_t texel_bytes = RawTexelBytes(width, height);
  if (texel_bytes < 0 || static_cast<uint64_t>(texel_bytes) > block_size - kRawDataHeaderSize) return nullptr;
  auto image = std::make_unique<Image2D>();
  if (!image->Allocate(RGBA8_UNORM, static_cast<int32_t>(width), static_cast<int32_t>(height), 1)) return nullptr;
  ImageSurface& surface = image->GetSurface(0);
  const uint8_t* texels = bytes + kRawDataHeaderSize;
  // Source texels are indexed without padding: at width 3, x = 1, y = 2 lies at byte (2 × 3 + 1) ×
  // 4 = 28 after the header.
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      surface.WritePixel32(static_cast<int32_t>(x), static_cast<int32_t>(y), LoadLE32(texels + (uint64_t{y} * width + x) * 4));
  return image;
}

// Neither the magic nor the length is checked, so the caller must pass a block with at least 12
// readable bytes. Null gives 0, a width that the loaders refuse.
uint32_t RawDataImageWidth(const void* block) {
  if (!block) {
    LogPrintf(1, "[RawDataImageWidth] Invalid pointer.");
    return 0;
  }
  return LoadLE32(static_cast<const uint8_t*>(block) + 8);
}

uint32_t RawDataImageHeight(const void* block) {
  if (!block) {
    LogPrintf(1, "[RawDataImageHeight] Invalid pointer.");
    return 0;
  }
  // The height is the fourth header word, so 16 bytes must be readable.
  return LoadLE32(static_cast<const uint8_t*>(block) + 12);
}

}  // namespace qel
