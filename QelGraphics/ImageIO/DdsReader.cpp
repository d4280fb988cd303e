#include "QelGraphics/ImageIO/DdsReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "QelGraphics/ImageIO/ImageDataSource.h"

namespace qel {
namespace {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

constexpr int64_t kHeaderBytes = 128;
constexpr int64_t kDX10HeaderBytes = 148;
constexpr uint32_t kFlagDepth = 0x800000;
constexpr uint32_t kPixelAlpha = 0x2;
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelRGB = 0x40;
constexpr uint32_t kPixelLuminance = 0x20000;
constexpr uint32_t kPixelBumpDuDv = 0x80000;
constexpr uint32_t kDimensionTexture3D = 4;
constexpr uint32_t kMaxArraySize = 2048;
// Rows that need converting pass through a bounce buffer of about this size.
constexpr int64_t kBounceBytes = 1 << 20;

uint32_t Word(const uint8_t* p, int offset) {
  uint32_t v;
  std::memcpy(&v, p + offset, 4);
  return v;
}

int64_t SatAdd(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_add_overflow(a, b, &r) ? INT64_MAX : r;
}

int64_t SatMul(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_mul_overflow(a, b, &r) ? INT64_MAX : r;
}

int64_t LevelDimension(int64_t size, int64_t level) {
  if (size <= 0) return 0;
  return level >= 62 ? 1 : std::max<int64_t>(size >> level, 1);
}

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

struct Masks {
  uint32_t r, g, b, a;
  bool operator==(const Masks&) const = default;
};

// How the surfaces of the header lie in the file, computed in 64 bits from the header's own
// values so that a lying header cannot overflow anything.
class DdsLayout {
 public:
  DdsLayout(PixelFormatId source_format, PixelFormatId surface_format, int64_t width, int64_t height, int64_t depth)
      : source_(GetPixelFormatInfo(source_format)),
        surface_(GetPixelFormatInfo(surface_format)),
        width_(width),
        height_(height),
        depth_(depth) {}

  // Unpadded bytes of one row of blocks as the file stores it.
  int64_t SourcePitch(int64_t level) const {
    return CeilDiv(LevelDimension(width_, level), source_.block_width) * source_.block_bytes;
  }
  int64_t Rows(int64_t level) const { return CeilDiv(LevelDimension(height_, level), surface_.block_height); }
  int64_t LevelBytes(int64_t level) const { return SatMul(SourcePitch(level), Rows(level)); }
  // A volume whose header says depth 0 still gets one slice per level in its bitmap, and the
  // file must hold it: nothing is allocated that the file does not fill.
  int64_t Slices(int64_t level) const { return LevelDimension(std::max<int64_t>(depth_, 1), level); }

  // Bytes of the first `levels` levels of one element (every level of the header: its stride).
  int64_t ElementBytes(int64_t levels) const {
    int64_t total = 0;
    const int64_t walked = std::min<int64_t>(levels, 64);
    for (int64_t l = 0; l < walked; ++l) total = SatAdd(total, LevelBytes(l));
    // From level 63 on every level is one block: the rest of a long chain is plain arithmetic.
    if (levels > walked) total = SatAdd(total, SatMul(levels - walked, LevelBytes(63)));
    return total;
  }
  // Bytes of the first `levels` levels of a volume, each level with all its slices.
  int64_t VolumeBytes(int64_t levels) const {
    int64_t total = 0;
    for (int64_t l = 0; l < std::min<int64_t>(levels, 64); ++l) total = SatAdd(total, SatMul(LevelBytes(l), Slices(l)));
    return total;
  }

 private:
  const PixelFormatInfo& source_;
  const PixelFormatInfo& surface_;
  int64_t width_, height_, depth_;
};

// Copies one surface from the file: rows of SourcePitch bytes into rows of the surface's pitch.
class SurfaceCopier {
 public:
  SurfaceCopier(ImageDataSource& source, const DdsLayout& layout, bool expand_a4l4)
      : source_(source), layout_(layout), expand_a4l4_(expand_a4l4) {}

  bool Copy(int64_t offset, int32_t level, ImageSurface& surface) {
    const int64_t src_pitch = layout_.SourcePitch(level);
    const int64_t rows = layout_.Rows(level);
    const int64_t dst_pitch = surface.GetPitch();
    uint8_t* dst = surface.GetData();
    if (!dst || SatMul(rows, dst_pitch) > surface.GetBufferSize()) return false;
    if (!expand_a4l4_ && src_pitch == dst_pitch) return source_.ReadAt(offset, dst, rows * dst_pitch);

    const int64_t chunk_rows = std::max<int64_t>(1, kBounceBytes / std::max<int64_t>(src_pitch, 1));
    const int64_t texels = std::min<int64_t>(surface.GetWidth(), src_pitch);
    for (int64_t row = 0; row < rows; row += chunk_rows) {
      const int64_t n = std::min(chunk_rows, rows - row);
      bounce_.resize(static_cast<size_t>(n * src_pitch));
      if (!source_.ReadAt(offset + row * src_pitch, bounce_.data(), n * src_pitch)) return false;
      for (int64_t i = 0; i < n; ++i) {
        const uint8_t* in = bounce_.data() + i * src_pitch;
        uint8_t* out = dst + (row + i) * dst_pitch;
        if (expand_a4l4_) {
          // Luminance in the low nibble, alpha in the high one; v × 255 / 16 keeps 15 at 239.
          for (int64_t x = 0; x < texels && 2 * x + 1 < dst_pitch; ++x) {
            out[2 * x] = static_cast<uint8_t>((in[x] & 0x0F) * 255 / 16);
            out[2 * x + 1] = static_cast<uint8_t>((in[x] >> 4) * 255 / 16);
          }
        } else {
          std::memcpy(out, in, static_cast<size_t>(std::min(src_pitch, dst_pitch)));
        }
      }
    }
    return true;
  }

 private:
  ImageDataSource& source_;
  const DdsLayout& layout_;
  bool expand_a4l4_;
  std::vector<uint8_t> bounce_;
};

template <typename Bitmap, typename... Sizes>
std::unique_ptr<ImageInterface> AllocateBitmap(bool clear, PixelFormatId format, Sizes... sizes) {
  auto bitmap = std::make_unique<Bitmap>();
  bitmap->SetClearOnAllocate(clear);
  bitmap->Allocate(format, sizes...);
  return bitmap;
}

std::unique_ptr<ImageInterface> FileError() { return std::make_unique<ImageFileError>("File read error."); }

}  // namespace

PixelFormatId GetFormatFromDXGIFormat(uint32_t dxgi_format) {
  switch (dxgi_format) {
    case 1: case 3: return RGBA32_UINT;
    case 2: return RGBA32_FLOAT;
    case 4: return RGBA32_SINT;
    case 5: case 7: return RGB32_UINT;
    case 6: return RGB32_FLOAT;
    case 8: return RGB32_SINT;
    case 9: case 11: case 12: return RGBA16_UINT;
    case 10: return RGBA16_FLOAT;
    case 13: case 14: return RGBA16_SINT;
    case 15: case 17: return R32G32_UINT;
    case 16: return R32G32_FLOAT;
    case 18: return R32G32_SINT;
    case 23: case 24: case 25: return R10G10B10A2_UINT;
    case 26: return R11G11B10_FLOAT;
    case 27: case 28: case 30: return RGBA8_UNORM;
    case 29: return RGBA8_UNORM_SRGB;
    case 31: return RGBA8_SNORM;
    case 67: return RGB9E5;
    case 70: case 71: return BC1_UNORM;
    case 72: return BC1_UNORM_SRGB;
    case 73: case 74: return BC2_UNORM;
    case 75: return BC2_UNORM_SRGB;
    case 76: case 77: return BC3_UNORM;
    case 78: return BC3_UNORM_SRGB;
    case 79: case 80: return BC4_UNORM;
    case 81: return BC4_SNORM;
    case 82: case 83: return BC5_UNORM;
    case 84: return BC5_SNORM;
    case 87: return BGRA8_UNORM;   // DXGI_FORMAT_B8G8R8A8_UNORM
    case 88: return BGR8X8_UNORM;  // DXGI_FORMAT_B8G8R8X8_UNORM
    case 91: return BGRA8_UNORM_SRGB;
    case 94: case 95: return BC6H_UF16;
    case 96: return BC6H_SF16;
    case 97: case 98: return BC7_UNORM;
    case 99: return BC7_UNORM_SRGB;
    default: return UNKNOWN;
  }
}

PixelFormatId GetFormatFromDDSPixelFormat(const uint8_t* pixel_format) {
  const uint32_t flags = Word(pixel_format, 4);
  const uint32_t code = Word(pixel_format, 8);
  const uint32_t bits = Word(pixel_format, 12);
  const Masks m{Word(pixel_format, 16), Word(pixel_format, 20), Word(pixel_format, 24), Word(pixel_format, 28)};
  auto rgb_with_optional_alpha = [&](Masks rgba) { return m == rgba || m == Masks{rgba.r, rgba.g, rgba.b, 0}; };

  if (flags & kPixelRGB) {
    switch (bits) {
      case 16:
        if (m == Masks{0xF800, 0x07E0, 0x001F, 0}) return RGB_5_6_5;
        if (rgb_with_optional_alpha({0x0F00, 0x00F0, 0x000F, 0xF000})) return BGRA4_UNORM;
        return UNKNOWN;
      case 24:
        if (m == Masks{0xFF, 0xFF00, 0xFF0000, 0}) return RGB8_UNORM;
        if (m == Masks{0xFF0000, 0xFF00, 0xFF, 0}) return BGR8_UNORM;
        return UNKNOWN;
      case 32:
        if (rgb_with_optional_alpha({0xFF, 0xFF00, 0xFF0000, 0xFF000000})) return RGBA8_UNORM;
        if (rgb_with_optional_alpha({0xFF0000, 0xFF00, 0xFF, 0xFF000000})) return BGRA8_UNORM;
        if (m == Masks{0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}) return R10G10B10A2_UINT;
        if (m == Masks{0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}) return A2R10G10B10;
        if (m == Masks{0xFFFF, 0xFFFF0000, 0, 0}) return RG16_UINT;
        if (m == Masks{0xFFFFFFFF, 0, 0, 0}) return R32_FLOAT;
        return UNKNOWN;
      default: return UNKNOWN;
    }
  }
  if (flags & kPixelLuminance) {
    if (bits == 8 && m == Masks{0x0F, 0, 0, 0xF0}) return A4L4;
    if (bits == 8 && m == Masks{0xFF, 0, 0, 0}) return L8;
    if (bits == 16 && m == Masks{0xFFFF, 0, 0, 0}) return L16;
    if (bits == 16 && m == Masks{0x00FF, 0, 0, 0xFF00}) return A8L8;
    return UNKNOWN;
  }
  if (flags & kPixelAlpha) return bits == 8 ? A8_UNORM : UNKNOWN;
  if (flags & kPixelFourCC) {
    switch (code) {
      case FourCC('D', 'X', 'T', '1'): return BC1_UNORM;
      case FourCC('D', 'X', 'T', '2'): case FourCC('D', 'X', 'T', '3'): return BC2_UNORM;
      case FourCC('D', 'X', 'T', '4'): case FourCC('D', 'X', 'T', '5'): return BC3_UNORM;
      case FourCC('B', 'C', '4', 'U'): return BC4_UNORM;
      case FourCC('B', 'C', '4', 'S'): return BC4_SNORM;
      case FourCC('A', 'T', 'I', '2'): return BC5_UNORM;
      case FourCC('B', 'C', '5', 'S'): return BC5_SNORM;
      case 36: return RGBA16_UINT;
      case 110: return Q16W16V16U16;
      case 111: return R16_FLOAT;
      case 112: return RG16_FLOAT;
      case 113: return RGBA16_FLOAT;
      case 114: return R32_FLOAT;
      case 115: return R32G32_FLOAT;
      case 116: return RGBA32_FLOAT;
      case 117: return CxV8U8;
      default: return UNKNOWN;
    }
  }
  if (flags & kPixelBumpDuDv) {
    if (m == Masks{0xFF, 0xFF00, 0xFF0000, 0xFF000000}) return Q8W8V8U8;
    if (m == Masks{0xFF, 0xFF00, 0, 0}) return V8U8;
    if (m == Masks{0xFFFF, 0xFFFF0000, 0, 0}) return V16U16;
  }
  return UNKNOWN;
}

std::unique_ptr<ImageInterface> LoadDDSBitmapFromFile(const std::string& path) {
  std::unique_ptr<FileDataSource> source = FileDataSource::Open(path);
  return source ? LoadDDSBitmap(*source) : nullptr;
}

std::unique_ptr<ImageInterface> LoadDDSBitmapFromMemory(const void* data, size_t size) {
  MemoryDataSource source(data, size);
  return LoadDDSBitmap(source);
}

std::unique_ptr<ImageInterface> LoadDDSBitmap(ImageDataSource& source) {
  const int64_t size = source.Size();
  if (size < kHeaderBytes || size > int64_t{0xFFFFFFFF}) return nullptr;
  uint8_t h[kDX10HeaderBytes] = {};
  if (!source.ReadAt(0, h, kHeaderBytes)) return nullptr;
  if (Word(h, 0) != FourCC('D', 'D', 'S', ' ') || Word(h, 4) != 124 || Word(h, 76) != 32) return nullptr;
  const uint8_t* pixel_format = h + 76;
  const bool dx10 = (Word(h, 80) & kPixelFourCC) && Word(h, 84) == FourCC('D', 'X', '1', '0');
  if (dx10 && (size < kDX10HeaderBytes || !source.ReadAt(kHeaderBytes, h + kHeaderBytes, 20))) return nullptr;
  const int64_t data_offset = dx10 ? kDX10HeaderBytes : kHeaderBytes;

  const uint32_t flags = Word(h, 8);
  const int64_t height = Word(h, 12);
  const int64_t width = Word(h, 16);
  const int64_t depth = Word(h, 24);
  const int64_t header_mips = Word(h, 28) == 0 ? 1 : Word(h, 28);
  const uint32_t caps2 = Word(h, 112);
  const uint32_t array_size = dx10 ? Word(h, 140) : 1;

  PixelFormatId format = UNKNOWN;
  if (dx10) {
    if (array_size > kMaxArraySize) return nullptr;
    format = GetFormatFromDXGIFormat(Word(h, 128));
    if (Word(h, 132) == kDimensionTexture3D && array_size > 1) format = UNKNOWN;
  } else {
    format = GetFormatFromDDSPixelFormat(pixel_format);
  }
  if (format == UNKNOWN) return std::make_unique<UndefinedBitmapData>("");
  const PixelFormatId surface_format = format == A4L4 ? A8L8 : format;

  // The bitmap's own sizes are signed 32-bit; a header beyond them describes no usable image.
  const bool volume = flags & kFlagDepth;
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX || (volume && depth > INT32_MAX))
    return FileError();
  const int32_t w = static_cast<int32_t>(width);
  const int32_t hgt = static_cast<int32_t>(height);
  const int32_t mips = ClampMipCount(w, hgt, static_cast<int32_t>(std::min<int64_t>(header_mips, INT32_MAX)));

  enum class Kind { k2D, kArray, kCube, kCubeArray, kVolume } kind = Kind::k2D;
  int64_t elements = 1;
  if (volume) {
    kind = Kind::kVolume;
  } else if (caps2 != 0) {
    const bool cube_array = dx10 && array_size > 1 && Word(h, 136) != 0;
    kind = cube_array ? Kind::kCubeArray : Kind::kCube;
    elements = cube_array ? int64_t{array_size} * 6 : 6;
  } else if (dx10 && array_size > 1) {
    kind = Kind::kArray;
    elements = array_size;
  }

  // Every surface the bitmap will hold must lie inside the file before anything is allocated.
  // Elements follow one another at the stride of the header's whole chain, even when the
  // bitmap keeps fewer levels than the header declares.
  const DdsLayout layout(format, surface_format, width, height, volume ? depth : 1);
  const int64_t end = kind == Kind::kVolume
                          ? SatAdd(data_offset, layout.VolumeBytes(mips))
                          : SatAdd(SatAdd(data_offset, SatMul(elements - 1, layout.ElementBytes(header_mips))),
                                   layout.ElementBytes(mips));
  if (end > size) return FileError();

  // When every level's file rows match the surface rows, the copy writes every data byte and
  // the surfaces need no clearing first.
  bool overwrites_all = format != A4L4;
  for (int32_t l = 0; l < mips && overwrites_all; ++l)
    overwrites_all = layout.SourcePitch(l) == GetLevelPitch(surface_format, w, hgt, l);

  const int32_t count = static_cast<int32_t>(kind == Kind::kVolume ? depth : array_size);
  std::unique_ptr<ImageInterface> bitmap;
  switch (kind) {
    case Kind::kVolume: bitmap = AllocateBitmap<Image3D>(!overwrites_all, surface_format, w, hgt, count, mips); break;
    case Kind::kCubeArray:
      bitmap = AllocateBitmap<ImageCubemapArray>(!overwrites_all, surface_format, w, hgt, count, mips);
      break;
    case Kind::kCube: bitmap = AllocateBitmap<ImageCubemap>(!overwrites_all, surface_format, w, hgt, mips); break;
    case Kind::kArray: bitmap = AllocateBitmap<Image2DArray>(!overwrites_all, surface_format, w, hgt, count, mips); break;
    case Kind::k2D: bitmap = AllocateBitmap<Image2D>(!overwrites_all, surface_format, w, hgt, mips); break;
  }
  if (bitmap->IsNull()) return std::make_unique<ImageNotEnoughMemory>("Not enough memory.");
  bitmap->SetSourceFormat(format);

  // Walk the bitmap's own levels and elements; the file offsets follow the header's layout.
  SurfaceCopier copier(source, layout, format == A4L4);
  const int32_t levels = bitmap->GetNumMipmap();
  if (kind == Kind::kVolume) {
    const auto& volume_bitmap = static_cast<const Image3D&>(*bitmap);
    int64_t offset = data_offset;
    for (int32_t l = 0; l < levels; ++l) {
      const int64_t slices = layout.Slices(l);
      for (int64_t s = 0; s < slices && s < volume_bitmap.GetElementCount(l); ++s) {
        if (!copier.Copy(offset + s * layout.LevelBytes(l), l, bitmap->GetSurface(static_cast<int32_t>(s), l)))
          return FileError();
      }
      offset += slices * layout.LevelBytes(l);
    }
  } else {
    const int64_t stride = layout.ElementBytes(header_mips);
    for (int64_t e = 0; e < elements; ++e) {
      int64_t offset = data_offset + e * stride;
      for (int32_t l = 0; l < levels; ++l) {
        if (!copier.Copy(offset, l, bitmap->GetSurface(static_cast<int32_t>(e), l))) return FileError();
        offset += layout.LevelBytes(l);
      }
    }
  }
  return bitmap;
}

}  // namespace qel
