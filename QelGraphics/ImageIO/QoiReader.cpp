#include "QelGraphics/ImageIO/QoiReader.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

#include "QelGraphics/Bitmap/ByteOrder.h"
#include "QelGraphics/ImageIO/ImageDataSource.h"

namespace qel {
namespace {

constexpr size_t kQoiHeaderSize = 14;
constexpr size_t kQoiEndMarkerSize = 8;
// No chunk encodes more than a run of 62 pixels, one byte each.
constexpr uint64_t kMaxPixelsPerChunkByte = 62;

// Whether the chunks cover every pixel before the end marker. The library does not tell: once
// its chunks run out it repeats the last pixel, so a cut file would decode as a made-up image.
bool ChunksCoverImage(const uint8_t* bytes, size_t size, uint64_t pixels) {
  const size_t chunks_end = size - kQoiEndMarkerSize;
  size_t at = kQoiHeaderSize;
  for (uint64_t covered = 0; covered < pixels;) {
    if (at >= chunks_end) return false;
    const uint8_t op = bytes[at];
    if (op == 0xFE || op == 0xFF) {  // an RGB or RGBA pixel
      at += op == 0xFE ? 4 : 5;
      ++covered;
    } else if ((op & 0xC0) == 0xC0) {  // a run
      ++at;
      covered += (op & 0x3F) + 1;
    } else {  // an index or a small difference, the luma difference taking a second byte
      at += (op & 0xC0) == 0x80 ? 2 : 1;
      ++covered;
    }
  }
  return true;
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

bool QoiReader::MayRead(std::span<const uint8_t> head) const {
  return head.size() >= 4 && std::memcmp(head.data(), "qoif", 4) == 0;
}

std::unique_ptr<ImageInterface> QoiReader::Load(ImageDataSource& source) const { return LoadQOIBitmap(source); }

std::unique_ptr<ImageInterface> LoadQOIBitmapFromFile(const std::string& path) { return QoiReader().LoadFile(path); }

std::unique_ptr<ImageInterface> LoadQOIBitmap(ImageDataSource& source) {
  const int64_t size = source.Size();
  char magic[4];
  // Other kinds of files cost four bytes before the whole file is read.
  if (size <= 0 || size > INT_MAX || !source.ReadAt(0, magic, 4) || std::memcmp(magic, "qoif", 4) != 0) return nullptr;
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!source.ReadAt(0, bytes.data(), size)) return nullptr;
  return LoadQOIBitmapFromMemory(bytes.data(), bytes.size());
}

std::unique_ptr<ImageInterface> LoadQOIBitmapFromMemory(const void* data, size_t size) {
  if (!data || size < kQoiHeaderSize + kQoiEndMarkerSize || size > INT_MAX) return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The library sizes its output from the header alone; a header that claims more pixels than
  // the file could encode is refused before that.
  const uint64_t pixels = uint64_t{LoadBE32(bytes + 4)} * LoadBE32(bytes + 8);
  if (pixels > kMaxPixelsPerChunkByte * (size - kQoiHeaderSize - kQoiEndMarkerSize)) return nullptr;
  if (!ChunksCoverImage(bytes, size, pixels)) return nullptr;

  qoi_desc desc{};
  std::unique_ptr<uint8_t, FreeDeleter> pixels_rgba(
      static_cast<uint8_t*>(qoi_decode(data, static_cast<int>(size), &desc, 4)));
  if (!pixels_rgba) return nullptr;
  auto image = std::make_unique<Image2D>();
  const int32_t width = static_cast<int32_t>(desc.width);
  const int32_t height = static_cast<int32_t>(desc.height);
  if (!image->Allocate(RGBA8_UNORM, width, height, 1)) return nullptr;
  ImageSurface& surface = image->GetSurface(0);
  const size_t row_bytes = static_cast<size_t>(width) * 4;
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(surface.GetData() + int64_t{y} * surface.GetPitch(), pixels_rgba.get() + y * row_bytes, row_bytes);
  return image;
}

}  // namespace qel
