#include "QelGraphics/ImageIO/PvrReader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "QelGraphics/Bitmap/BitmapShape.h"
#include "QelGraphics/Bitmap/ByteOrder.h"
#include "QelGraphics/Bitmap/SurfaceRows.h"
#include "QelGraphics/ImageIO/ImageDataSource.h"
#include "QelGraphics/ImageIO/SaturatingMath.h"
#include "TextureKit/Pvrtc.h"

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


// How the levels lie in the file: the bitmap's shape and the format as stored.
struct PvrLayout {
  BitmapShape shape;
  PixelFormatId format;  // a PVRTC id or the bitmap's format

  // Bytes one face or slice of a level takes in the file.
  int64_t ElementBytes(int32_t level) const {
    const int32_t w = GetMipLevelDimension(shape.width, level), h = GetMipLevelDimension(shape.height, level);
    if (IsPVRTCFormat(format)) return texkit::GetPVRTCDataSize(IsPVRTC2BitFormat(format), w, h);
    return SatMul(GetLevelPitch(format, shape.width, shape.height, level), GetLevelBlockRows(format, shape.height, level));
  }
  int64_t LevelBytes(int32_t level) const { return SatMul(ElementBytes(level), shape.Elements(level)); }
};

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

bool PvrReader::MayRead(std::span<const uint8_t> head) const {
  if (head.size() < 4) return false;
  const uint32_t version = LoadLE32(head.data());
  return version == kVersion || version == kVersionSwapped;
}

std::unique_ptr<ImageInterface> PvrReader::Load(ImageDataSource& source) const { return LoadPVRBitmap(source); }

std::unique_ptr<ImageInterface> LoadPVRBitmapFromFile(const std::string& path) { return PvrReader().LoadFile(path); }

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
    SwapBytes32(h, kHeaderWords);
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

  if (h[kMipCount] == 0) return UnsupportedImage();
  const PixelFormatId format =
      GetFormatFromPVRPixelFormat(uint64_t{h[kFormatHigh]} << 32 | h[kFormatLow], h[kChannelType]);
  if (format == UNKNOWN) return UnsupportedImage();

  // A cube map with depth would index faces by slice; no PVR writer makes one.
  const bool cube = h[kFaces] == 6, volume = h[kDepth] >= 2;
  if (cube && volume) return UnsupportedImage();
  if (h[kWidth] == 0 || h[kHeight] == 0 || h[kWidth] > INT32_MAX || h[kHeight] > INT32_MAX || h[kDepth] > INT32_MAX)
    return UnsupportedImage();
  PvrLayout layout{{}, format};
  BitmapShape& shape = layout.shape;
  shape.kind = cube ? kBitmapImageCubemap : volume ? kBitmapImage3D : kBitmapImage2D;
  shape.width = static_cast<int32_t>(h[kWidth]);
  shape.height = static_cast<int32_t>(h[kHeight]);
  shape.count = volume ? static_cast<int32_t>(h[kDepth]) : 1;
  // Levels beyond the chain of the image are never read.
  shape.mips = ClampMipCount(shape.width, shape.height, static_cast<int32_t>(std::min<uint32_t>(h[kMipCount], INT32_MAX)));
  const bool pvrtc = IsPVRTCFormat(format);
  const PixelFormatId bitmap_format = pvrtc ? RGBA8_UNORM : format;
  // The decoder's sizes before any size is computed from them: PVRTC sides are powers of two.
  if (pvrtc && !texkit::IsPVRTCSizeDecodable(IsPVRTC2BitFormat(format), shape.width, shape.height))
    return UnsupportedImage("Unknown PVRTC compressed format.");

  // Everything the bitmap will hold must be in the file before anything is allocated.
  int64_t end = data_offset;
  for (int32_t l = 0; l < shape.mips; ++l) {
    if (layout.ElementBytes(l) <= 0) return UnsupportedImage();
    end = SatAdd(end, layout.LevelBytes(l));
  }
  if (end > size) return FileReadError();

  std::unique_ptr<ImageInterface> bitmap = AllocateBitmap(shape, bitmap_format);
  if (!bitmap) return NotEnoughMemory();
  bitmap->SetSourceFormat(format);

  std::vector<uint8_t> level_data, decoded;
  int64_t offset = data_offset;
  for (int32_t l = 0; l < bitmap->GetNumMipmap(); ++l) {
    const int64_t element_bytes = layout.ElementBytes(l);
    const int32_t elements = std::min(shape.Elements(l), GetLevelElementCount(*bitmap, l));
    const int64_t level_bytes = layout.LevelBytes(l);
    try {
      level_data.resize(static_cast<size_t>(level_bytes));
    } catch (const std::bad_alloc&) {
      return NotEnoughMemory();
    }
    if (!source.ReadAt(offset, level_data.data(), level_bytes)) return FileReadError();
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
          return NotEnoughMemory();
        }
        if (texkit::DecodePVRTC(element, static_cast<size_t>(element_bytes), IsPVRTC2BitFormat(format) ? 1 : 0, w, hgt,
                        decoded.data()) == 0)
          return UnsupportedImage("Unknown PVRTC compressed format.");
        element = decoded.data();
        element_size = static_cast<int64_t>(decoded.size());
      }
      if (!CopySurfaceRows(element, element_size, pitch, rows, bitmap->GetSurface(e, l), flip && !volume))
        return FileReadError();
    }
  }
  return bitmap;
}

}  // namespace qel
