#include "QelGraphics/ImageIO/PvrReader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "QelGraphics/ImageIO/ImageDataSource.h"
#include "QelGraphics/ImageIO/PvrtcDecoder.h"
#include "QelGraphics/Bitmap/SurfaceRows.h"

namespace qel {
namespace {

constexpr uint32_t kVersion = 0x03525650;  // "PVR" 3 in the file's own byte order
constexpr uint32_t kVersionSwapped = 0x50565203;
constexpr int kHeaderWords = 13;
constexpr int64_t kHeaderBytes = 4 * kHeaderWords;
constexpr uint32_t kChannelTypeFloat = 12;
constexpr uint32_t kMetadataOrientation = 3;

enum Field { kVersionWord, kFlags, kFormatLow, kFormatHigh, kColourSpace, kChannelType, kHeight, kWidth, kDepth,
             kSurfaces, kFaces, kMipCount, kMetadataSize };

bool IsPVRTC(PixelFormatId id) { return id >= RGB_PVRTC_4BPPV1_IMG && id <= RGBA_PVRTC_2BPPV1_IMG; }
bool IsTwoBit(PixelFormatId id) { return id == RGB_PVRTC_2BPPV1_IMG || id == RGBA_PVRTC_2BPPV1_IMG; }

int64_t SatAdd(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_add_overflow(a, b, &r) ? INT64_MAX : r;
}
int64_t SatMul(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_mul_overflow(a, b, &r) ? INT64_MAX : r;
}

std::unique_ptr<ImageInterface> Unsupported(const char* text = "") { return std::make_unique<UndefinedBitmapData>(text); }
std::unique_ptr<ImageInterface> FileError() { return std::make_unique<ImageFileError>("File read error."); }

struct Shape {
  PixelFormatId format;  // as stored: a PVRTC id or the bitmap's format
  int32_t width, height, depth;
  bool cube, volume;

  // Bytes one face or slice of a level takes in the file.
  int64_t ElementBytes(int32_t level) const {
    const int32_t w = GetMipLevelDimension(width, level), h = GetMipLevelDimension(height, level);
    if (IsPVRTC(format)) return GetPVRTCDataSize(IsTwoBit(format), w, h);
    return int64_t{GetLevelPitch(format, width, height, level)} * GetLevelBlockRows(format, height, level);
  }
  int32_t Elements(int32_t level) const {
    return cube ? 6 : volume ? GetMipLevelDimension(depth, level) : 1;
  }
  int64_t LevelBytes(int32_t level) const { return SatMul(ElementBytes(level), Elements(level)); }
};

std::unique_ptr<ImageInterface> CreateBitmap(const Shape& shape, PixelFormatId format, int32_t levels) {
  if (shape.cube) return std::make_unique<ImageCubemap>(format, shape.width, shape.height, levels);
  if (shape.volume) return std::make_unique<Image3D>(format, shape.width, shape.height, shape.depth, levels);
  return std::make_unique<Image2D>(format, shape.width, shape.height, levels);
}

}  // namespace

PixelFormatId GetFormatFromPVRPixelFormat(uint64_t pixel_format, uint32_t channel_type) {
  const uint32_t low = static_cast<uint32_t>(pixel_format), high = static_cast<uint32_t>(pixel_format >> 32);
  if (high == 0) {
    switch (low) {
      case 0: return RGB_PVRTC_2BPPV1_IMG;
      case 1: return RGBA_PVRTC_2BPPV1_IMG;
      case 2: return RGB_PVRTC_4BPPV1_IMG;
      case 3: return RGBA_PVRTC_4BPPV1_IMG;
      default: return UNKNOWN;
    }
  }
  // Channels by letter, whatever their order; a name given twice keeps its later width.
  struct Channel {
    bool present = false;
    uint32_t bits = 0;
  } r, g, b, a, l;
  for (int i = 0; i < 4; ++i) {
    const char name = static_cast<char>((low >> (8 * i)) & 0xFF);
    const uint32_t bits = (high >> (8 * i)) & 0xFF;
    Channel* c = name == 'r' ? &r : name == 'g' ? &g : name == 'b' ? &b : name == 'a' ? &a : name == 'l' ? &l : nullptr;
    if (c) *c = {true, bits};
  }
  const bool rgb = r.present && g.present && b.present;
  auto all = [&](uint32_t bits) { return rgb && a.present && r.bits == bits && g.bits == bits && b.bits == bits && a.bits == bits; };
  if (all(32)) return channel_type == kChannelTypeFloat ? RGBA32_FLOAT : UNKNOWN;
  if (all(8)) return RGBA8_UNORM;
  if (all(4)) return BGRA4_UNORM;
  if (rgb && !a.present && r.bits == 5 && g.bits == 6 && b.bits == 5) return RGB_5_6_5;
  if (!rgb && l.present && l.bits == 8 && !a.present) return L8;
  if (!rgb && l.present && l.bits == 8 && a.present && a.bits == 8) return A8L8;
  return UNKNOWN;
}

std::unique_ptr<ImageInterface> LoadPVRBitmapFromFile(const std::string& path) {
  std::unique_ptr<FileDataSource> source = FileDataSource::Open(path);
  return source ? LoadPVRBitmap(*source) : nullptr;
}

std::unique_ptr<ImageInterface> LoadPVRBitmapFromMemory(const void* data, size_t size) {
  MemoryDataSource source(data, size);
  return LoadPVRBitmap(source);
}

std::unique_ptr<ImageInterface> LoadPVRBitmap(ImageDataSource& source) {
  const int64_t size = source.Size();
  // Without its version word a file cannot be told from any other.
  if (size < 4) return nullptr;
  // Words past the end of a short file keep these values.
  uint32_t h[kHeaderWords] = {kVersion, 0, 27, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0};
  if (!source.ReadAt(0, h, std::min(size, kHeaderBytes))) return nullptr;
  if (h[kVersionWord] == kVersionSwapped) {
    for (uint32_t& word : h) word = __builtin_bswap32(word);
  } else if (h[kVersionWord] != kVersion) {
    return nullptr;
  }

  // Only the first metadata entry is looked at, and only as far as the metadata block holds it.
  const int64_t metadata_size = h[kMetadataSize];
  bool flip = false;
  uint32_t entry[3];
  if (metadata_size >= 12 && source.ReadAt(kHeaderBytes, entry, 12) && entry[1] == kMetadataOrientation &&
      entry[2] == 3 && metadata_size >= 15) {
    uint8_t orientation[3];
    flip = source.ReadAt(kHeaderBytes + 12, orientation, 3) && orientation[1] != 0;
  }
  const int64_t data_offset = kHeaderBytes + metadata_size;

  if (h[kMipCount] == 0) return Unsupported();
  const PixelFormatId format =
      GetFormatFromPVRPixelFormat(uint64_t{h[kFormatHigh]} << 32 | h[kFormatLow], h[kChannelType]);
  if (format == UNKNOWN) return Unsupported();

  // A cube map with depth would index faces by slice; no PVR writer makes one.
  Shape shape{format, 0, 0, 0, h[kFaces] == 6, h[kDepth] >= 2};
  if (shape.cube && shape.volume) return Unsupported();
  if (h[kWidth] == 0 || h[kHeight] == 0 || h[kWidth] > INT32_MAX || h[kHeight] > INT32_MAX || h[kDepth] > INT32_MAX)
    return Unsupported();
  shape.width = static_cast<int32_t>(h[kWidth]);
  shape.height = static_cast<int32_t>(h[kHeight]);
  // A depth of 0 describes the one slice of a 2D image.
  shape.depth = std::max<int32_t>(static_cast<int32_t>(h[kDepth]), 1);
  const bool pvrtc = IsPVRTC(format);
  const PixelFormatId bitmap_format = pvrtc ? RGBA8_UNORM : format;
  // Levels beyond the chain of the image are never read.
  const int32_t levels = ClampMipCount(shape.width, shape.height, static_cast<int32_t>(std::min<uint32_t>(h[kMipCount], INT32_MAX)));

  // Everything the bitmap will hold must be in the file before anything is allocated.
  int64_t end = data_offset;
  for (int32_t l = 0; l < levels; ++l) {
    if (shape.ElementBytes(l) <= 0) return Unsupported();
    end = SatAdd(end, shape.LevelBytes(l));
  }
  if (end > size) return FileError();
  if (pvrtc && !IsPVRTCSizeDecodable(IsTwoBit(format), shape.width, shape.height))
    return Unsupported("Unknown PVRTC compressed format.");

  std::unique_ptr<ImageInterface> bitmap = CreateBitmap(shape, bitmap_format, levels);
  if (bitmap->IsNull()) return std::make_unique<ImageNotEnoughMemory>("Not enough memory.");
  bitmap->SetSourceFormat(format);

  std::vector<uint8_t> level_data, decoded;
  int64_t offset = data_offset;
  for (int32_t l = 0; l < bitmap->GetNumMipmap(); ++l) {
    const int64_t element_bytes = shape.ElementBytes(l);
    const int32_t elements = std::min(shape.Elements(l), GetLevelElementCount(*bitmap, l));
    const int64_t level_bytes = element_bytes * shape.Elements(l);
    try {
      level_data.resize(static_cast<size_t>(level_bytes));
    } catch (const std::bad_alloc&) {
      return std::make_unique<ImageNotEnoughMemory>("Not enough memory.");
    }
    if (!source.ReadAt(offset, level_data.data(), level_bytes)) return FileError();
    offset += level_bytes;

    const int32_t w = GetMipLevelDimension(shape.width, l), hgt = GetMipLevelDimension(shape.height, l);
    const int64_t rows = GetLevelBlockRows(bitmap_format, shape.height, l);
    const int64_t pitch = GetLevelPitch(bitmap_format, shape.width, shape.height, l);
    for (int32_t e = 0; e < elements; ++e) {
      const uint8_t* element = level_data.data() + e * element_bytes;
      int64_t element_size = element_bytes;
      if (pvrtc) {
        // Each face or slice decodes on its own.
        try {
          decoded.resize(static_cast<size_t>(int64_t{w} * hgt * 4));
        } catch (const std::bad_alloc&) {
          return std::make_unique<ImageNotEnoughMemory>("Not enough memory.");
        }
        if (DecodePVRTC(element, static_cast<size_t>(element_bytes), IsTwoBit(format) ? 1 : 0, w, hgt,
                        decoded.data()) == 0)
          return Unsupported("Unknown PVRTC compressed format.");
        element = decoded.data();
        element_size = static_cast<int64_t>(decoded.size());
      }
      if (!CopySurfaceRows(element, element_size, pitch, rows, bitmap->GetSurface(e, l), flip && !shape.volume))
        return FileError();
    }
  }
  return bitmap;
}

}  // namespace qel
