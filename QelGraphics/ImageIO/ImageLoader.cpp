#include "QelGraphics/ImageIO/ImageLoader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "QelCore/FileManager/NFileManagerWindows.h"
#include "QelGraphics/ImageIO/DdsReader.h"
#include "QelGraphics/ImageIO/HdrReader.h"
#include "QelGraphics/ImageIO/ImageDataSource.h"
#include "QelGraphics/ImageIO/KtxReader.h"
#include "QelGraphics/ImageIO/OpenEXRReader.h"
#include "QelGraphics/ImageIO/PfmReader.h"
#include "QelGraphics/ImageIO/PnmReader.h"
#include "QelGraphics/ImageIO/PvrReader.h"
#include "QelGraphics/ImageIO/QoiReader.h"
#include "QelGraphics/ImageIO/RawReader.h"
#include "QelGraphics/ImageIO/TgaReader.h"
#include "QelGraphics/ImageIO/WicReader.h"

namespace qel {

std::span<const ImageReader* const> GetImageReaders() {
  static const RawReader raw;
  static const DdsReader dds;
  static const PnmReader pnm;
  static const OpenEXRReader exr;
  static const KtxReader ktx;
  static const HdrReader hdr;
  static const PvrReader pvr;
  static const QoiReader qoi;
  static const PfmReader pfm;
  static const TgaReader tga;
  static const WicReader wic;
  // The trial order of the chain: each reader joins with one row at its place.
  static const ImageReader* const kReaders[] = {&raw, &dds, &pnm, &exr, &ktx, &hdr, &pvr, &qoi, &pfm, &tga, &wic};
  return kReaders;
}

std::unique_ptr<ImageInterface> ImageReader::LoadFile(const std::string& path) const {
  std::unique_ptr<FileDataSource> source = FileDataSource::Open(path);
  return source ? Load(*source) : nullptr;
}

ImageHead ReadImageHead(ImageDataSource& source) {
  ImageHead head;
  const int64_t size = std::clamp<int64_t>(source.Size(), 0, kImageHeadBytes);
  if (source.ReadAt(0, head.bytes, size)) head.size = static_cast<size_t>(size);
  return head;
}

std::unique_ptr<ImageInterface> LoadBitmapFromFile(const std::string& path, int32_t load_option) {
  if (!GetFileManager().FileExists(path)) return nullptr;
  std::unique_ptr<FileDataSource> source = FileDataSource::Open(path);
  return source ? LoadBitmap(*source, load_option) : nullptr;
}

std::unique_ptr<ImageInterface> LoadBitmap(ImageDataSource& source, int32_t load_option) {
  const ImageHead head = ReadImageHead(source);
  for (const ImageReader* reader : GetImageReaders()) {
    if (!reader->MayRead(head.Span())) continue;
    std::unique_ptr<ImageInterface> bitmap = reader->Load(source);
    if (bitmap) {
      bitmap->SetLoadOption(load_option);
      return bitmap;
    }
  }
  return nullptr;
}

std::vector<std::unique_ptr<ImageInterface>> LoadBitmapLayersFromFile(const std::string& path, int32_t load_option) {
  std::vector<std::unique_ptr<ImageInterface>> layers = LoadOpenEXRLayersFromFile(path);
  for (auto& bitmap : layers)
    if (bitmap) bitmap->SetLoadOption(load_option);
  return layers;
}

// As the library decides it: eight bytes that start with its magic number, whatever version and flags
// follow; asked of every file opened, so it loads nothing.
bool IsOpenEXRFile(const std::string& path) {
  std::unique_ptr<FileDataSource> source = FileDataSource::Open(path);
  uint8_t start[8];
  return source && source->ReadAt(0, start, 8) && OpenEXRReader().MayRead(start);
}

namespace {

// Sides beyond this are not believed: no reader takes them.
constexpr int64_t kMostSide = int64_t{1} << 20;
// The most header bytes looked through for the sizes of an OpenEXR or JPEG file.
constexpr int64_t kMostHeaderBytes = int64_t{64} << 10;

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint32_t BigEndian16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
int32_t LittleEndian32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

// width × height × bytes per texel, 0 for sizes no reader takes.
int64_t TexelBytes(int64_t width, int64_t height, int64_t texel_bytes) {
  if (width <= 0 || height <= 0 || width > kMostSide || height > kMostSide) return 0;
  return width * height * texel_bytes;
}

// The data window and the bytes per texel of every channel of a single-part OpenEXR header.
int64_t OpenEXRBytes(ImageDataSource& source) {
  std::vector<uint8_t> header(static_cast<size_t>(std::min(source.Size(), kMostHeaderBytes)));
  if (header.size() < 8 || !source.ReadAt(0, header.data(), static_cast<int64_t>(header.size()))) return 0;
  const uint8_t* end = header.data() + header.size();
  const uint8_t* p = header.data() + 8;
  int64_t width = 0, height = 0, texel_bytes = 0;
  while (p < end && *p != 0) {
    const uint8_t* name = p;
    p = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    if (!p) return 0;
    const uint8_t* type = ++p;
    p = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    if (!p || end - ++p < 4) return 0;
    const int32_t size = LittleEndian32(p);
    p += 4;
    if (size < 0 || end - p < size) return 0;
    if (std::strcmp(reinterpret_cast<const char*>(type), "box2i") == 0 && size == 16 &&
        std::strcmp(reinterpret_cast<const char*>(name), "dataWindow") == 0) {
      width = int64_t{LittleEndian32(p + 8)} - LittleEndian32(p) + 1;
      height = int64_t{LittleEndian32(p + 12)} - LittleEndian32(p + 4) + 1;
    } else if (std::strcmp(reinterpret_cast<const char*>(type), "chlist") == 0) {
      // Each channel: its name, then pixel type (0 uint, 1 half, 2 float), flags and sampling.
      const uint8_t* c = p;
      const uint8_t* list_end = p + size;
      while (c < list_end && *c != 0) {
        c = static_cast<const uint8_t*>(std::memchr(c, 0, static_cast<size_t>(list_end - c)));
        if (!c || list_end - ++c < 16) return 0;
        texel_bytes += LittleEndian32(c) == 1 ? 2 : 4;
        c += 16;
      }
    }
    p += size;
  }
  // Three channels are read into four.
  return TexelBytes(width, height, texel_bytes + texel_bytes / 3);
}

// The frame size of a JPEG file, from its first start-of-frame segment.
int64_t JpegBytes(ImageDataSource& source) {
  int64_t at = 2;
  uint8_t segment[9];
  while (at + 4 <= std::min(source.Size(), kMostHeaderBytes) && source.ReadAt(at, segment, 4)) {
    if (segment[0] != 0xFF) return 0;
    const uint8_t marker = segment[1];
    const int64_t length = BigEndian16(segment + 2);
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (!source.ReadAt(at, segment, 9)) return 0;
      return TexelBytes(BigEndian16(segment + 7), BigEndian16(segment + 5), 4);
    }
    if (length < 2) return 0;
    at += 2 + length;
  }
  return 0;
}

}  // namespace

int64_t EstimateBitmapBytes(const std::string& path) {
  std::unique_ptr<FileDataSource> source = FileDataSource::Open(path);
  if (!source) return 0;
  const ImageHead head = ReadImageHead(*source);
  const uint8_t* b = head.bytes;
  const size_t n = head.size;
  const int64_t file_size = source->Size();
  int64_t bytes = 0;
  if (n >= 25 && std::memcmp(b, "\x89PNG\r\n\x1A\n", 8) == 0 && std::memcmp(b + 12, "IHDR", 4) == 0) {
    bytes = TexelBytes(BigEndian32(b + 16), BigEndian32(b + 20), b[24] > 8 ? 8 : 4);
  } else if (n >= 14 && std::memcmp(b, "qoif", 4) == 0) {
    bytes = TexelBytes(BigEndian32(b + 4), BigEndian32(b + 8), 4);
  } else if (n >= 4 && b[0] == 0x76 && b[1] == 0x2F && b[2] == 0x31 && b[3] == 0x01) {
    bytes = OpenEXRBytes(*source);
  } else if (n >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
    bytes = JpegBytes(*source);
  } else if (n >= 4 && (std::memcmp(b, "DDS ", 4) == 0 || std::memcmp(b, "\xABKTX", 4) == 0 ||
                        std::memcmp(b, "PVR\x03", 4) == 0 ||
                        (b[0] == 'P' && b[1] != 0 && std::strchr("123456fF", b[1])))) {
    return file_size + file_size / 3;
  }
  // A header that gave no sizes (a multi-part or damaged file) is judged by the file's size.
  return bytes > 0 ? bytes : file_size * 4;
}

}  // namespace qel
