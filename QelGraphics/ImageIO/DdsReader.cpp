/*
 * Reads DDS images into bitmaps. LoadDDSBitmap checks the header, maps its pixel description to an
 * engine format, derives the bitmap's shape, proves that the file is long enough, and only then
 * allocates and copies. DdsLayout supplies the byte arithmetic both for that length check and for
 * the copy offsets, so the two must stay in step. SurfaceCopier moves one surface at a time,
 * either straight into place or through a bounce buffer when the rows differ. Input that is not
 * accepted as DDS gives nullptr, while later failures return the result of an error helper.
 */
#include "QelGraphics/ImageIO/DdsReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "QelGraphics/Bitmap/BitmapShape.h"
#include "QelGraphics/Bitmap/ByteOrder.h"
#include "QelGraphics/ImageIO/ImageDataSource.h"
#include "QelGraphics/ImageIO/SaturatingMath.h"

namespace qel {
namespace {

constexpr int64_t kHeaderBytes = sizeof(DdsHeader);
// The DX10 record directly follows the basic header, so this is also where surface data starts
// when the record is present.
constexpr int64_t kDX10HeaderBytes = kHeaderBytes + sizeof(DdsHeaderDX10);
// Tested against the header's flags; this bit alone makes the image a volume, whatever the DX10
// resource dimension says.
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

bool IsDdsHeader(const DdsHeader& h) {
  return h.magic == FourCC('D', 'D', 'S', ' ') && h.size == 124 && h.pixel_format.size == 32;
}

// Halves per level and never drops below 1 for a positive size: 5 gives 5, 2, 1, 1. The cut at
// level 62 keeps the shift count below the width of the type, since shifting a 64-bit value by 64
// or more is undefined.
int64_t LevelDimension(int64_t size, int64_t level) {
  if (size <= 0) return 0;
  return level >= 62 ? 1 : std::max<int64_t>(size >> level, 1);
}

// Rounds up, so a partial block counts as a whole one: 10 texels in blocks of 4 give (10 + 3) / 4
// = 3. Meant for a non-negative a and a positive b.
int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// The defaulted comparison needs all four masks to match, so an unexpected alpha mask is enough to
// reject a format.
struct Masks {
  uint32_t r, g, b, a;
  bool operator==(const Masks&) const = default;
};

// How the surfaces of the header lie in the file, computed in 64 bits from the header's own
// values so that a lying header cannot overflow anything.
class DdsLayout {
 public:
  // The two formats differ only for A4L4, which is stored as one byte per texel and widened to
  // A8L8. Row sizes in the file come from the source format, row counts from the surface format.
  DdsLayout(PixelFormatId source_format, PixelFormatId surface_format, int64_t width, int64_t height, int64_t depth)
      : source_(GetPixelFormatInfo(source_format)),
        surface_(GetPixelFormatInfo(surface_format)),
        width_(width),
        height_(height),
        depth_(depth) {}

  // Unpadded bytes of one row of blocks as the file stores it.
  int64_t SourcePitch(int64_t level) const {
    // For BC1, with 4 by 4 blocks of 8 bytes, a width of 10 gives 3 blocks and 24 bytes.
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
    // The header's level count can be any 32-bit value, so the loop is capped. A 4 by 4 RGBA8
    // element with 70 declared levels walks 64 of them for 64 + 16 + 62 × 4 = 328 bytes, then adds
    // 6 × 4 for a total of 352.
    const int64_t walked = std::min<int64_t>(levels, 64);
    for (int64_t l = 0; l < walked; ++l) total = SatAdd(total, LevelBytes(l));
    // From level 63 on every level is one block: the rest of a long chain is plain arithmetic.
    if (levels > walked) total = SatAdd(total, SatMul(levels - walked, LevelBytes(63)));
    return total;
  }
  // Bytes of the first `levels` levels of a volume, each level with all its slices.
  int64_t VolumeBytes(int64_t levels) const {
    int64_t total = 0;
    // Slices shrink with the level, so each level is multiplied by its own count. Callers pass the
    // bitmap's clamped level count, not the header's.
    for (int64_t l = 0; l < std::min<int64_t>(levels, 64); ++l) total = SatAdd(total, SatMul(LevelBytes(l), Slices(l)));
    return total;
  }

 private:
  // Kept as references, so the format records must outlive the layout.
  const PixelFormatInfo& source_;
  const PixelFormatInfo& surface_;
  int64_t width_, height_, depth_;
};

// Copies one surface from the file: rows of SourcePitch bytes into rows of the surface's pitch.
class SurfaceCopier {
 public:
  SurfaceCopier(ImageDataSource& source, const DdsLayout& layout, bool expand_a4l4)
      : source_(source), layout_(layout), expand_a4l4_(expand_a4l4) {}

  // Returns false if the surface has no data, its buffer is too small or a read fails. Rows
  // already copied stay written, so the caller must discard the bitmap after a failure.
  bool Copy(int64_t offset, int32_t level, ImageSurface& surface) {
    const int64_t src_pitch = layout_.SourcePitch(level);
    const int64_t rows = layout_.Rows(level);
    const int64_t dst_pitch = surface.GetPitch();
    uint8_t* dst = surface.GetData();
    // Compares against the surface's real buffer before any write; the saturating product keeps a
    // huge row count from wrapping to a small number.
    if (!dst || SatMul(rows, dst_pitch) > surface.GetBufferSize()) return false;
    // Equal pitches mean the bytes are laid out alike, so one read fills the level. A4L4 is
    // excluded because its texels change size.
    if (!expand_a4l4_ && src_pitch == dst_pitch) return source_.ReadAt(offset, dst, rows * dst_pitch);

    // A pitch of 300 bytes gives 1048576 / 300 = 3495 rows per read. A row larger than the buffer
    // size would give 0, and the outer max turns that into one row at a time, so the loop still
    // advances.
    const int64_t chunk_rows = std::max<int64_t>(1, kBounceBytes / std::max<int64_t>(src_pitch, 1));
    // One A4L4 texel is one byte, so the file pitch also bounds how many texels may be read from a
    // row.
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
            // The byte 0xA5 splits into 5 and 10, which become 5 × 255 / 16 = 79 for luminance and
            // 10 × 255 / 16 = 159 for alpha.
            out[2 * x] = static_cast<uint8_t>((in[x] & 0x0F) * 255 / 16);
            out[2 * x + 1] = static_cast<uint8_t>((in[x] >> 4) * 255 / 16);
          }
        } else {
          // Copies the shorter of the two pitches, so neither row is overrun. Any extra bytes at
          // the end of a surface row are left alone, which is why such bitmaps are allocated
          // cleared.
          std::memcpy(out, in, static_cast<size_t>(std::min(src_pitch, dst_pitch)));
        }
      }
    }
    return true;
  }

 private:
  ImageDataSource& source_;
  // Both the layout and the source are borrowed and must outlive the copier.
  const DdsLayout& layout_;
  bool expand_a4l4_;
  std::vector<uint8_t> bounce_;
};

}  // namespace

// Several codes fold into one engine format and cannot be told apart afterwards: 9, 11 and 12 all
// give RGBA16_UINT. The sRGB variants of the block formats and of the 8-bit colour formats keep a
// format of their own. An unlisted code gives UNKNOWN, which the loader reports as unsupported.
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

// The caller must supply a full DdsPixelFormat record. Copying it into a local avoids reading
// through a pointer that may not be aligned for the struct.
PixelFormatId GetFormatFromDDSPixelFormat(const uint8_t* pixel_format) {
  DdsPixelFormat record;
  std::memcpy(&record, pixel_format, sizeof record);
  return GetFormatFromDDSPixelFormat(record);
}

// Flags are tried in a fixed order, and the first of RGB, luminance, alpha or FourCC that is set
// settles the result, even if that is UNKNOWN. A header with both the RGB and FourCC flags is
// therefore judged by its masks alone.
PixelFormatId GetFormatFromDDSPixelFormat(const DdsPixelFormat& pixel_format) {
  const uint32_t flags = pixel_format.flags;
  const uint32_t code = pixel_format.four_cc;
  const uint32_t bits = pixel_format.rgb_bit_count;
  const Masks m{pixel_format.r_mask, pixel_format.g_mask, pixel_format.b_mask, pixel_format.a_mask};
  // Accepts a zero alpha mask as well, so a 32-bit file that marks its fourth byte as unused maps
  // to the same format as one with alpha.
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
    // Distinguished from L8 by its masks alone, as both have 8 bits per texel.
    if (bits == 8 && m == Masks{0x0F, 0, 0, 0xF0}) return A4L4;
    if (bits == 8 && m == Masks{0xFF, 0, 0, 0}) return L8;
    if (bits == 16 && m == Masks{0xFFFF, 0, 0, 0}) return L16;
    if (bits == 16 && m == Masks{0x00FF, 0, 0, 0xFF00}) return A8L8;
    return UNKNOWN;
  }
  if (flags & kPixelAlpha) return bits == 8 ? A8_UNORM : UNKNOWN;
  if (flags & kPixelFourCC) {
    // The field holds either four characters or, in the cases from 36 on, a plain number.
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
  // Reached only when none of the earlier flags is set. The bit count is not consulted here; the
  // masks alone choose the format.
  if (flags & kPixelBumpDuDv) {
    if (m == Masks{0xFF, 0xFF00, 0xFF0000, 0xFF000000}) return Q8W8V8U8;
    if (m == Masks{0xFF, 0xFF00, 0, 0}) return V8U8;
    if (m == Masks{0xFFFF, 0xFFFF0000, 0, 0}) return V16U16;
  }
  return UNKNOWN;
}

// Needs the whole basic header in head; a shorter span is refused even if its magic matches. A
// true result covers only the signature and size fields, so Load can still fail.
bool DdsReader::MayRead(std::span<const uint8_t> head) const {
  DdsHeader header;
  if (head.size() < sizeof header) return false;
  std::memcpy(&header, head.data(), sizeof header);
  return IsDdsHeader(header);
}

std::unique_ptr<ImageInterface> DdsReader::Load(ImageDataSource& source) const { return LoadDDSBitmap(source); }

std::unique_ptr<ImageInterface> LoadDDSBitmapFromFile(const std::string& path) { return DdsReader().LoadFile(path); }

// The data source lives only for this call, which is enough because the loader copies the texels
// into the bitmap's own surfaces before it returns.
std::unique_ptr<ImageInterface> LoadDDSBitmapFromMemory(const void* data, size_t size) {
  MemoryDataSource source(data, size);
  return LoadDDSBitmap(source);
}

std::unique_ptr<ImageInterface> LoadDDSBitmap(ImageDataSource& source) {
  const int64_t size = source.Size();
  // The upper bound of 4 GiB less one byte also limits the offsets computed later, since nothing
  // beyond the file's size passes the length check.
  if (size < kHeaderBytes || size > int64_t{0xFFFFFFFF}) return nullptr;
  DdsHeader h;
  DdsHeaderDX10 x{};
  if (!source.ReadAt(0, &h, kHeaderBytes) || !IsDdsHeader(h)) return nullptr;
  const bool dx10 = (h.pixel_format.flags & kPixelFourCC) && h.pixel_format.four_cc == FourCC('D', 'X', '1', '0');
  // The extended record is read only if the file can hold it; otherwise x stays zeroed and is not
  // used.
  if (dx10 && (size < kDX10HeaderBytes || !source.ReadAt(kHeaderBytes, &x, sizeof x))) return nullptr;
  const int64_t data_offset = dx10 ? kDX10HeaderBytes : kHeaderBytes;

  // The header's unsigned sizes are widened to 64 bits, so values above INT32_MAX stay positive
  // and can be compared before they are narrowed.
  const int64_t height = h.height;
  const int64_t width = h.width;
  const int64_t depth = h.depth;
  // A count of 0 is taken as a single level.
  const int64_t header_mips = h.mip_map_count == 0 ? 1 : h.mip_map_count;
  const uint32_t array_size = dx10 ? x.array_size : 1;

  PixelFormatId format = UNKNOWN;
  if (dx10) {
    if (array_size > kMaxArraySize) return nullptr;
    format = GetFormatFromDXGIFormat(x.dxgi_format);
    // An array of volumes has no matching bitmap kind, so it is sent down the unsupported path.
    if (x.resource_dimension == kDimensionTexture3D && array_size > 1) format = UNKNOWN;
  } else {
    format = GetFormatFromDDSPixelFormat(h.pixel_format);
  }
  if (format == UNKNOWN) return UnsupportedImage();
  const PixelFormatId surface_format = format == A4L4 ? A8L8 : format;

  // The bitmap's own sizes are signed 32-bit; a header beyond them describes no usable image.
  const bool volume = h.flags & kFlagDepth;
  // Depth is not tested for zero, because DdsLayout counts such a volume as one slice per level.
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX || (volume && depth > INT32_MAX))
    return FileReadError();

  BitmapShape shape;
  shape.width = static_cast<int32_t>(width);
  shape.height = static_cast<int32_t>(height);
  // The header's count is cut to INT32_MAX before the cast, which would otherwise turn a large
  // value negative.
  shape.mips = ClampMipCount(shape.width, shape.height, static_cast<int32_t>(std::min<int64_t>(header_mips, INT32_MAX)));
  if (volume) {
    shape.kind = kBitmapImage3D;
    shape.count = static_cast<int32_t>(depth);
  } else if (h.caps2 != 0) {
    // Non-zero caps2 selects a cube kind, and this picks between a single cube map and an array of
    // them. It is tested before the plain array case, so an array with caps2 set does not become a
    // 2D array.
    const bool cube_array = dx10 && array_size > 1 && x.misc_flag != 0;
    shape.kind = cube_array ? kBitmapImageCubemapArray : kBitmapImageCubemap;
    shape.count = static_cast<int32_t>(array_size);
  } else if (dx10 && array_size > 1) {
    shape.kind = kBitmapImage2DArray;
    shape.count = static_cast<int32_t>(array_size);
  }

  // Every surface the bitmap will hold must lie inside the file before anything is allocated.
  // Elements follow one another at the stride of the header's whole chain, even when the
  // bitmap keeps fewer levels than the header declares.
  const DdsLayout layout(format, surface_format, width, height, volume ? depth : 1);
  const int64_t elements = shape.Elements(0);
  // The last element needs only the levels the bitmap keeps. Take 3 elements of 4 by 4 RGBA8 with
  // 5 declared levels, of which 3 are kept: the stride is 64 + 16 + 4 + 4 + 4 = 92 bytes, the kept
  // part is 84, and the data ends 2 × 92 + 84 = 268 bytes after data_offset.
  const int64_t end = volume ? SatAdd(data_offset, layout.VolumeBytes(shape.mips))
                             : SatAdd(SatAdd(data_offset, SatMul(elements - 1, layout.ElementBytes(header_mips))),
                                      layout.ElementBytes(shape.mips));
  if (end > size) return FileReadError();

  // When every level's file rows match the surface rows, the copy writes every data byte and
  // the surfaces need no clearing first.
  bool overwrites_all = format != A4L4;
  for (int32_t l = 0; l < shape.mips && overwrites_all; ++l)
    overwrites_all = layout.SourcePitch(l) == GetLevelPitch(surface_format, shape.width, shape.height, l);

  // Clearing is requested whenever rows are widened or differ in pitch, as the copy may then leave
  // bytes untouched.
  std::unique_ptr<ImageInterface> bitmap = AllocateBitmap(shape, surface_format, !overwrites_all);
  if (!bitmap) return NotEnoughMemory();
  // Records the format found in the file, which for A4L4 differs from the A8L8 the surfaces hold.
  bitmap->SetSourceFormat(format);

  // Walk the bitmap's own levels and elements; the file offsets follow the header's layout.
  SurfaceCopier copier(source, layout, format == A4L4);
  const int32_t levels = bitmap->GetNumMipmap();
  if (volume) {
    // The cast relies on the allocator giving an Image3D for the kBitmapImage3D shape set above.
    const auto& volume_bitmap = static_cast<const Image3D&>(*bitmap);
    int64_t offset = data_offset;
    for (int32_t l = 0; l < levels; ++l) {
      const int64_t slices = layout.Slices(l);
      // The second condition keeps the slice index within the bitmap if its count for the level is
      // lower than the file's.
      for (int64_t s = 0; s < slices && s < volume_bitmap.GetElementCount(l); ++s) {
        if (!copier.Copy(offset + s * layout.LevelBytes(l), l, bitmap->GetSurface(static_cast<int32_t>(s), l)))
          return FileReadError();
      }
      // Advances by the file's slice count, not by the number copied, so the next level starts at
      // the right place. A depth of 4 steps over 4, then 2, then 1 slices.
      offset += slices * layout.LevelBytes(l);
    }
  } else {
    // The stride uses the header's level count, while the inner loop visits only the bitmap's
    // levels; the bytes of dropped levels are skipped when the next element begins.
    const int64_t stride = layout.ElementBytes(header_mips);
    for (int64_t e = 0; e < elements; ++e) {
      int64_t offset = data_offset + e * stride;
      for (int32_t l = 0; l < levels; ++l) {
        // Returning here releases the partly filled bitmap through its unique_ptr, so a caller
        // never receives an incomplete image.
        if (!copier.Copy(offset, l, bitmap->GetSurface(static_cast<int32_t>(e), l))) return FileReadError();
        offset += layout.LevelBytes(l);
      }
    }
  }
  return bitmap;
}

}  // namespace qel
