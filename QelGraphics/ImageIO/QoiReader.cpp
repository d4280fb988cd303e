#include "QelGraphics/ImageIO/QoiReader.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

namespace qel {
namespace {

constexpr size_t kQoiHeaderSize = 14;
constexpr size_t kQoiEndMarkerSize = 8;
// No chunk encodes more than a run of 62 pixels, one byte each.
constexpr uint64_t kMaxPixelsPerChunkByte = 62;

uint32_t ReadBe32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

std::unique_ptr<ImageInterface> LoadQOIBitmapFromFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return nullptr;
  std::vector<uint8_t> bytes;
  char magic[4] = {};
  long size = -1;
  // Other kinds of files cost four bytes before the whole file is read.
  if (std::fread(magic, 1, 4, file) == 4 && std::memcmp(magic, "qoif", 4) == 0 && std::fseek(file, 0, SEEK_END) == 0)
    size = std::ftell(file);
  if (size <= 0 || size > INT_MAX || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return nullptr;
  }
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    std::fclose(file);
    return nullptr;
  }
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  if (got != bytes.size()) return nullptr;
  return LoadQOIBitmapFromMemory(bytes.data(), bytes.size());
}

std::unique_ptr<ImageInterface> LoadQOIBitmapFromMemory(const void* data, size_t size) {
  if (!data || size < kQoiHeaderSize + kQoiEndMarkerSize || size > INT_MAX) return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The library sizes its output from the header alone; a header that claims more pixels than
  // the file could encode is refused before that.
  const uint64_t pixels = uint64_t{ReadBe32(bytes + 4)} * ReadBe32(bytes + 8);
  if (pixels > kMaxPixelsPerChunkByte * (size - kQoiHeaderSize - kQoiEndMarkerSize)) return nullptr;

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
