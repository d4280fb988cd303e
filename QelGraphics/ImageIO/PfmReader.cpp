#include "QelGraphics/ImageIO/PfmReader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "QelCore/StringUtilities.h"
#include "QelGraphics/ImageIO/HdrReader.h"
#include "QelGraphics/ImageIO/ImageDataSource.h"

namespace qel {

bool PfmReader::MayRead(std::span<const uint8_t> head) const {
  // The first line is exactly "PF" or "Pf".
  return head.size() >= 3 && head[0] == 'P' && (head[1] == 'F' || head[1] == 'f') && head[2] == '\n';
}

std::unique_ptr<ImageInterface> PfmReader::Load(ImageDataSource& source) const { return LoadPFMBitmap(source); }

std::unique_ptr<ImageInterface> LoadPFMBitmapFromFile(const std::string& path) { return PfmReader().LoadFile(path); }

std::unique_ptr<ImageInterface> LoadPFMBitmap(ImageDataSource& source) {
  constexpr int64_t kHeaderLimit = 64;
  const int64_t size = source.Size();
  char header[kHeaderLimit];
  const int64_t header_bytes = std::min(size, kHeaderLimit);
  if (header_bytes <= 0 || !source.ReadAt(0, header, header_bytes)) return nullptr;

  // The three lines, each ending in a line feed within the first 64 bytes.
  std::string lines[3];
  int64_t at = 0;
  for (std::string& line : lines) {
    const void* end = std::memchr(header + at, '\n', static_cast<size_t>(header_bytes - at));
    if (!end) return nullptr;
    const int64_t length = static_cast<const char*>(end) - (header + at);
    line.assign(header + at, static_cast<size_t>(length));
    at += length + 1;
    if (&line == &lines[0] && line != "PF" && line != "Pf") return nullptr;
  }
  const int channels = lines[0] == "PF" ? 3 : 1;

  std::string width_text, height_text;
  SplitAtFirst(lines[1], ' ', &width_text, &height_text);
  // A text without digits reads 0 and one out of range the nearest bound, both refused below. The scale on the
  // third line is not applied; floats are in the machine's byte order.
  const int64_t width = StringToInt64(width_text);
  const int64_t height = StringToInt64(height_text);
  if (width <= 0 || height <= 0 || width > kMaxFloatImageSide || height > kMaxFloatImageSide) return nullptr;

  const int64_t row_bytes = width * channels * 4;
  if (row_bytes * height > size - at) return nullptr;
  auto image = std::make_unique<Image2D>(channels == 3 ? RGBA32_FLOAT : R32_FLOAT, static_cast<int32_t>(width),
                                         static_cast<int32_t>(height), 1);
  if (image->IsNull()) return nullptr;
  ImageSurface& surface = image->GetSurface(0);
  std::vector<float> row(static_cast<size_t>(width) * channels);
  for (int64_t i = 0; i < height; ++i) {
    const int64_t file_row = height - 1 - i;
    if (!source.ReadAt(at + file_row * row_bytes, row.data(), row_bytes)) return nullptr;
    float* out = reinterpret_cast<float*>(surface.GetData() + i * surface.GetPitch());
    if (channels == 1) {
      std::memcpy(out, row.data(), static_cast<size_t>(row_bytes));
      continue;
    }
    // The file has no alpha: its colour is opaque, or a view that blends by alpha would show nothing.
    for (int64_t x = 0; x < width; ++x) {
      std::memcpy(out + x * 4, row.data() + x * 3, 12);
      out[x * 4 + 3] = 1.0f;
    }
  }
  return image;
}

}  // namespace qel
