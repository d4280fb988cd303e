/*
 * Turns a KTX file into a bitmap with its mip chain. The header is checked and brought to host
 * byte order, its OpenGL type, format and internal format are mapped to one pixel format, and
 * KtxLevels then reads the levels front to back. Plain data is copied row by row, while ETC-family
 * and PVRTC data is unpacked to uncompressed texels. A source without a valid header gives null,
 * so another reader may try it; later failures give placeholders.
 */
#include "QelGraphics/ImageIO/KtxReader.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "QelGraphics/Bitmap/BitmapShape.h"
#include "QelGraphics/Bitmap/ByteOrder.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/Bitmap/SurfaceRows.h"
#include "QelGraphics/Device/OpenGL/OpenGLFormatColumns.h"
#include "QelGraphics/ImageIO/ImageDataSource.h"
#include "QelGraphics/ImageIO/SaturatingMath.h"
#include "TextureKit/BlockDecode.h"
#include "TextureKit/Pvrtc.h"

namespace qel {
namespace {

constexpr uint8_t kIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
// The header's order word as LoadLE32 sees it: bytes 01 02 03 04 give this value, and bytes 04 03
// 02 01 give the swapped one.
constexpr uint32_t kNativeOrder = 0x04030201;
constexpr uint32_t kSwappedOrder = 0x01020304;
constexpr int64_t kHeaderBytes = 64;

// The 32-bit header words in file order, used as indexes into the header array. Twelve words make
// 48 bytes, which with the 16 bytes before them fill kHeaderBytes, so the order here must not
// change.
enum Field { kGLType, kGLTypeSize, kGLFormat, kGLInternalFormat, kGLBaseInternalFormat, kPixelWidth, kPixelHeight,
             kPixelDepth, kArrayElements, kFaces, kMipLevels, kKeyValueBytes, kFieldCount };

// Next multiple of 4: 5 gives 8 and 8 stays 8. Values too close to the top saturate, so a later
// comparison with the file size fails instead of seeing a wrapped number.
int64_t RoundUp4(int64_t v) { return v > INT64_MAX - 3 ? INT64_MAX : (v + 3) & ~int64_t{3}; }


using texkit::DecodePVRTC;
using texkit::GetPVRTCDataSize;
using texkit::IsPVRTCSizeDecodable;

bool HasIdentifier(std::span<const uint8_t> bytes) {
  // 12 identifier bytes and the 4-byte order word must both be present before either is looked at.
  if (bytes.size() < 16 || std::memcmp(bytes.data(), kIdentifier, sizeof kIdentifier) != 0) return false;
  const uint32_t endianness = LoadLE32(bytes.data() + 12);
  return endianness == kNativeOrder || endianness == kSwappedOrder;
}

// Unsized and legacy OpenGL formats as the sized ones the format table holds.
void NormalizeFormat(int32_t gl_type, int32_t* internal, int32_t* format) {
  // The internal format as it was on entry; the tests below use this copy. Formats that are
  // already sized match none of the lists and pass through unchanged.
  const int32_t i = *internal;
  auto any_of = [i](std::initializer_list<int32_t> values) { return std::find(values.begin(), values.end(), i) != values.end(); };
  const bool half = gl_type == GL_HALF_FLOAT;
  switch (*format) {
    case GL_RGBA:
      // The unsized name says nothing of the precision, so the type decides: GL_RGBA with
      // GL_HALF_FLOAT becomes GL_RGBA16F.
      if (i == GL_RGBA) *internal = half ? GL_RGBA16F : GL_RGBA8;
      return;
    case GL_RGB:
      if (i == GL_RGB) *internal = half ? GL_RGB16F : GL_RGB8;
      return;
    case GL_RG:
      if (i == GL_RG) *internal = half ? GL_RG16F : GL_RG8;
      return;
    // Luminance lands in red and alpha in green. The format becomes GL_RG even when the internal
    // format is in neither list.
    case GL_LUMINANCE_ALPHA:
      if (any_of({GL_LUMINANCE_ALPHA, GL_LUMINANCE4_ALPHA4, GL_LUMINANCE6_ALPHA2, GL_LUMINANCE8_ALPHA8}))
        *internal = GL_RG8;
      else if (any_of({GL_LUMINANCE12_ALPHA4, GL_LUMINANCE12_ALPHA12, GL_LUMINANCE16_ALPHA16}))
        *internal = GL_RG16;
      *format = GL_RG;
      return;
    // One-channel data goes to red whether it was alpha or luminance, so the bitmap no longer
    // tells which it was; only the bit depth picks between GL_R8 and GL_R16.
    case GL_ALPHA:
    case GL_LUMINANCE:
      if (*format == GL_ALPHA && any_of({GL_ALPHA, GL_ALPHA4, GL_ALPHA8}))
        *internal = GL_R8;
      else if (*format == GL_ALPHA && any_of({GL_ALPHA12, GL_ALPHA16}))
        *internal = GL_R16;
      else if (any_of({GL_LUMINANCE, GL_LUMINANCE4, GL_LUMINANCE8}))
        *internal = GL_R8;
      else if (any_of({GL_LUMINANCE12, GL_LUMINANCE16}))
        *internal = GL_R16;
      *format = GL_RED;
      return;
    case GL_INTENSITY:
      if (any_of({GL_INTENSITY, GL_INTENSITY4, GL_INTENSITY8}))
        *internal = GL_R8;
      else if (any_of({GL_INTENSITY12, GL_INTENSITY16}))
        *internal = GL_R16;
      *format = GL_RED;
      return;
    case GL_BGRA:
      if (i == GL_SRGB8_ALPHA8) *format = GL_RGBA;
      return;
    default: return;
  }
}

// What unpacking ETC, ETC2 and EAC data gives: 8-bit RGB or RGBA (sRGB where the format is),
// or 16-bit one- and two-channel values, signed for the signed EAC formats.
struct EtcOutput {
  texkit::Layout layout;
  OpenGLFormatColumns gl;
};

EtcOutput GetEtcOutput(texkit::Format format, bool srgb) {
  using F = texkit::Format;
  using L = texkit::Layout;
  // The sRGB flag matters only for the 8-bit outputs. The 11-bit EAC channels are widened to 16
  // bits, and the default case takes the formats with alpha.
  switch (format) {
    case F::ETC1_RGB8:
    case F::ETC2_RGB8: return {L::RGB8, {srgb ? GL_SRGB8 : GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE}};
    case F::EAC_R11_UNORM: return {L::Native, {GL_R16, GL_RED, GL_UNSIGNED_SHORT}};
    case F::EAC_R11_SNORM: return {L::Native, {GL_R16_SNORM, GL_RED, GL_SHORT}};
    case F::EAC_RG11_UNORM: return {L::Native, {GL_RG16, GL_RG, GL_UNSIGNED_SHORT}};
    case F::EAC_RG11_SNORM: return {L::Native, {GL_RG16_SNORM, GL_RG, GL_SHORT}};
    default: return {L::Native, {srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}};
  }
}

enum class Path { kPlain, kEtc, kPvrtc };

// Reads the levels of one file into its bitmap.
class KtxLevels {
 public:
  // Keeps the header pointer and the source reference without copying, so both must outlive this
  // object. The header must already be in host order, and offset must point at the first level's
  // size word.
  KtxLevels(ImageDataSource& source, const uint32_t* header, bool swapped, int64_t offset)
      : source_(source), h_(header), swapped_(swapped), offset_(offset) {}

  // Settles path, formats and shape first, then checks the first level against the file, and only
  // then allocates and reads. The helpers depend on those members, so this order matters. Returns
  // the finished bitmap or a placeholder, not null.
  std::unique_ptr<ImageInterface> Read(PixelFormatId source_format) {
    const int64_t size = source_.Size();
    const bool cube = h_[kFaces] == 6;
    const bool volume = h_[kPixelDepth] != 0;
    int64_t levels = h_[kMipLevels];
    // A level count of 0 asks the loader to generate the mips. Only the stored level is read here
    // and no mips are made; compressed data, marked by a format of 0, is declined.
    if (levels == 0) {
      if (h_[kGLFormat] == 0) return UnsupportedImage();
      levels = 1;
    }
    if (source_format == UNKNOWN) return UnsupportedImage();
    path_ = IsPVRTCFormat(source_format) ? Path::kPvrtc : IsNonETCFormat(source_format) ? Path::kPlain : Path::kEtc;
    // From here on format_ is the format of the surfaces and source_format that of the file. They
    // are equal for plain data only by this line; ETC replaces format_ below.
    format_ = path_ == Path::kPvrtc ? RGBA8_UNORM : source_format;
    if (path_ == Path::kEtc) {
      bool srgb = false;
      if (!texkit::FormatFromGL(h_[kGLInternalFormat], &etc_format_, &srgb)) return UnsupportedImage("_ktxUnpackETC has failed.");
      const EtcOutput output = GetEtcOutput(etc_format_, srgb);
      etc_layout_ = output.layout;
      format_ = FindPixelFormatByOpenGLColumns(output.gl.internal_format, output.gl.format, output.gl.type);
      if (format_ == UNKNOWN) return UnsupportedImage("Unknown compressed format.");
    }

    // A cube map with depth would address faces as slices; KTX files never hold one.
    if (cube && volume) return UnsupportedImage();
    // A height of 0 is a 1D texture: one row.
    const uint32_t height = std::max<uint32_t>(h_[kPixelHeight], 1);
    // The fields are unsigned 32-bit, so they are bounded before the casts to int32_t below could
    // turn them negative.
    if (h_[kPixelWidth] == 0 || h_[kPixelWidth] > INT32_MAX || height > INT32_MAX || h_[kPixelDepth] > INT32_MAX)
      return UnsupportedImage();
    shape_.kind = cube ? kBitmapImageCubemap : volume ? kBitmapImage3D : kBitmapImage2D;
    shape_.width = static_cast<int32_t>(h_[kPixelWidth]);
    shape_.height = static_cast<int32_t>(height);
    shape_.count = volume ? static_cast<int32_t>(h_[kPixelDepth]) : 1;
    // Checked before any PVRTC size is worked out, since sizes the decoder cannot take should not
    // reach the allocation.
    if (path_ == Path::kPvrtc && !IsPVRTCSizeDecodable(IsPVRTC2BitFormat(source_format), shape_.width, shape_.height))
      return UnsupportedImage("Unknown PVRTC compressed format.");
    // The count is capped before the cast because the header may hold more than INT32_MAX, then
    // clamped to what the dimensions allow.
    const int32_t mips = ClampMipCount(shape_.width, shape_.height, static_cast<int32_t>(std::min<int64_t>(levels, INT32_MAX)));

    // The first level must be in the file before the bitmap is allocated: that bounds the
    // allocation by the file's size.
    const int64_t first_level = SatMul(ElementSourceBytes(source_format, 0), shape_.Elements(0));
    if (first_level <= 0) return UnsupportedImage();
    // The 4 bytes are the level's size word. With a 100-byte file and offset 64, at most 32 bytes
    // of texels can follow. Testing offset_ + 4 first keeps the subtraction from going negative.
    if (offset_ + 4 > size || first_level > size - offset_ - 4) return FileReadError();

    shape_.mips = mips;
    std::unique_ptr<ImageInterface> bitmap = AllocateBitmap(shape_, format_);
    if (!bitmap) return NotEnoughMemory();
    // Records how the file stored the texels, which format_ no longer tells after ETC or PVRTC
    // unpacking.
    bitmap->SetSourceFormat(source_format);

    // Levels must go in order from 0: each call moves offset_ on to the next level, and level 0
    // sizes the shared buffer. One failed level discards the whole bitmap.
    for (int32_t l = 0; l < bitmap->GetNumMipmap(); ++l) {
      std::unique_ptr<ImageInterface> failure = ReadLevel(source_format, l, *bitmap);
      if (failure) return failure;
    }
    return bitmap;
  }

 private:
  // Bytes one face or slice of a level takes in the file, as its shape requires.
  int64_t ElementSourceBytes(PixelFormatId source_format, int32_t level) const {
    const int32_t w = GetMipLevelDimension(shape_.width, level), h = GetMipLevelDimension(shape_.height, level);
    switch (path_) {
      case Path::kPvrtc: return GetPVRTCDataSize(IsPVRTC2BitFormat(source_format), w, h);
      case Path::kEtc: return static_cast<int64_t>(texkit::CompressedSize(etc_format_, w, h));
      case Path::kPlain: break;
    }
    // Plain data only, where format_ is the file's format. A 5 x 3 RGB8 level has 15-byte rows
    // padded to 16, so it takes 48 bytes.
    return SatMul(SourcePitch(level), GetLevelBlockRows(format_, shape_.height, level));
  }

  // File rows are padded to 4 bytes.
  int64_t SourcePitch(int32_t level) const { return RoundUp4(GetLevelRowBytes(format_, shape_.width, shape_.height, level)); }

  // Reads the size word and data of level l, then fills each of its surfaces. Null means success,
  // and offset_ then stands at the next level's size word; otherwise the placeholder to return.
  std::unique_ptr<ImageInterface> ReadLevel(PixelFormatId source_format, int32_t l, ImageInterface& bitmap) {
    const int64_t size = source_.Size();
    uint32_t image_size;
    if (offset_ + 4 > size || !source_.ReadAt(offset_, &image_size, 4)) return FileReadError();
    offset_ += 4;
    if (swapped_) SwapBytes32(&image_size, 1);
    const int32_t elements = shape_.Elements(l);
    // For a cube map the size word covers one face: 1024 means 6144 bytes for the level. The
    // product is taken in 64 bits so that it cannot wrap.
    int64_t level_size = shape_.kind == kBitmapImageCubemap ? int64_t{image_size} * 6 : image_size;
    // PVRTC levels take the size their shape gives, whatever imageSize says.
    if (path_ == Path::kPvrtc) level_size = ElementSourceBytes(source_format, l) * elements;
    const int64_t amount = RoundUp4(level_size);

    // One buffer at the first level's size serves every level.
    if (l == 0) {
      // Tested before the resize, so a false size word cannot make the buffer larger than the rest
      // of the file.
      if (amount > size - offset_) return FileReadError();
      try {
        buffer_.resize(static_cast<size_t>(amount));
      } catch (const std::bad_alloc&) {
        return NotEnoughMemory();
      }
    } else if (amount > static_cast<int64_t>(buffer_.size())) {
      return UnsupportedImage("Invalid mipmap size.");
    }
    if (amount > size - offset_ || !source_.ReadAt(offset_, buffer_.data(), amount)) return FileReadError();
    offset_ += amount;
    // Swapping goes by the type size: two-byte and four-byte elements are reversed in place, and
    // single bytes need nothing. PVRTC data is left as it is stored.
    if (swapped_ && path_ != Path::kPvrtc) {
      if (h_[kGLTypeSize] == 2) SwapBytes16(buffer_.data(), amount / 2);
      if (h_[kGLTypeSize] == 4) SwapBytes32(buffer_.data(), amount / 4);
    }

    const int32_t w = GetMipLevelDimension(shape_.width, l), h = GetMipLevelDimension(shape_.height, l);
    // The smaller of what the shape asks for and what the bitmap holds, so GetSurface is not asked
    // for an element that does not exist.
    const int32_t stored = std::min(elements, GetLevelElementCount(bitmap, l));
    for (int32_t e = 0; e < stored; ++e) {
      ImageSurface& surface = bitmap.GetSurface(e, l);
      switch (path_) {
        case Path::kPlain: {
          // Faces and slices follow each other at the shape's size; imageSize must hold them.
          const int64_t pitch = SourcePitch(l), rows = GetLevelBlockRows(format_, shape_.height, l);
          // With 16-byte rows and 4 rows per face, face 2 starts at 2 * 4 * 16 = 128.
          const int64_t start = e * rows * pitch;
          if (start > level_size ||
              !CopySurfaceRows(buffer_.data() + start, level_size - start, pitch, rows, surface, false))
            return UnsupportedImage("Invalid mipmap size.");
          break;
        }
        case Path::kEtc: {
          // Each face or slice is its share of the level.
          const int64_t share = level_size / elements;
          // The decoder writes w x h texels straight into the surface, so the surface must have
          // exactly that size. A cube level of 6144 bytes gives each face a share of 1024.
          if (surface.GetWidth() != w || surface.GetHeight() != h ||
              !texkit::DecodeSurface(etc_format_, buffer_.data() + e * share, static_cast<size_t>(share), w, h,
                                     surface.GetData(), static_cast<size_t>(surface.GetPitch()), etc_layout_))
            return UnsupportedImage("_ktxUnpackETC has failed.");
          break;
        }
        case Path::kPvrtc: {
          const int64_t share = ElementSourceBytes(source_format, l);
          try {
            // Tightly packed RGBA with 4 bytes per texel, computed in 64 bits. The vector is
            // reused from one surface to the next.
            decoded_.resize(static_cast<size_t>(int64_t{w} * h * 4));
          } catch (const std::bad_alloc&) {
            return NotEnoughMemory();
          }
          if (DecodePVRTC(buffer_.data() + e * share, static_cast<size_t>(share), IsPVRTC2BitFormat(source_format) ? 1 : 0, w,
                          h, decoded_.data()) == 0)
            return UnsupportedImage("Unknown PVRTC compressed format.");
          // The decoded rows have no padding, while the surface has its own pitch, hence the copy
          // by rows.
          if (!CopySurfaceRows(decoded_.data(), static_cast<int64_t>(decoded_.size()), int64_t{w} * 4, h, surface, false))
            return NotEnoughMemory();
          break;
        }
      }
    }
    return nullptr;
  }

  ImageDataSource& source_;
  // Borrowed from the caller and indexed by Field.
  const uint32_t* h_;
  bool swapped_;
  // Position of the next unread byte in the file.
  int64_t offset_;
  Path path_ = Path::kPlain;
  PixelFormatId format_ = UNKNOWN;
  // This and the layout are meaningful only on the ETC path, once Read has set them.
  texkit::Format etc_format_ = texkit::Format::ETC2_RGB8;
  texkit::Layout etc_layout_ = texkit::Layout::Native;
  BitmapShape shape_;
  // buffer_ holds one level as stored in the file; decoded_ holds one unpacked PVRTC surface.
  std::vector<uint8_t> buffer_, decoded_;
};

}  // namespace

// Compressed formats are matched first, and whatever is left is normalized and looked up by all
// three values. An UNKNOWN result makes Read return an unsupported placeholder.
PixelFormatId GetFormatFromKTXFormat(uint32_t gl_type, uint32_t gl_format, uint32_t gl_internal_format) {
  const auto type = static_cast<int32_t>(gl_type);
  auto format = static_cast<int32_t>(gl_format);
  auto internal = static_cast<int32_t>(gl_internal_format);
  if (format == 0 && internal == GL_ETC1_RGB8_OES) return ETC1_RGB8_OES;
  // The ETC2 and EAC constants are consecutive, so one range test covers them.
  if (format == 0 && internal >= GL_COMPRESSED_R11_EAC && internal <= GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC)
    return FindPixelFormatByOpenGLColumns(internal, 0, type);
  // PVRTC is recognised by the internal format alone, whatever format and type say.
  switch (internal) {
    case GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG: return RGB_PVRTC_4BPPV1_IMG;
    case GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG: return RGB_PVRTC_2BPPV1_IMG;
    case GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG: return RGBA_PVRTC_4BPPV1_IMG;
    case GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG: return RGBA_PVRTC_2BPPV1_IMG;
    default: break;
  }
  NormalizeFormat(type, &internal, &format);
  return FindPixelFormatByOpenGLColumns(internal, format, type);
}

bool KtxReader::MayRead(std::span<const uint8_t> head) const { return HasIdentifier(head); }

std::unique_ptr<ImageInterface> KtxReader::Load(ImageDataSource& source) const { return LoadKTXBitmap(source); }

std::unique_ptr<ImageInterface> LoadKTXBitmapFromFile(const std::string& path) { return KtxReader().LoadFile(path); }

std::unique_ptr<ImageInterface> LoadKTXBitmapFromMemory(const void* data, size_t size) {
  // The source keeps only a pointer to data, so the block must stay valid throughout the call.
  MemoryDataSource source(data, size);
  return LoadKTXBitmap(source);
}

std::unique_ptr<ImageInterface> LoadKTXBitmap(ImageDataSource& source) {
  uint8_t header[kHeaderBytes];
  if (source.Size() < kHeaderBytes || !source.ReadAt(0, header, kHeaderBytes) || !HasIdentifier(header)) return nullptr;
  const bool swapped = LoadLE32(header + 12) == kSwappedOrder;
  uint32_t h[kFieldCount];
  // Copied out because a byte array need not be aligned for 32-bit access.
  std::memcpy(h, header + 16, sizeof h);
  if (swapped) SwapBytes32(h, kFieldCount);
  // The key/value block is skipped unread.
  const int64_t data_offset = kHeaderBytes + int64_t{h[kKeyValueBytes]};
  // A key/value block that runs past the end gives null rather than a placeholder. An offset
  // exactly at the end passes here, and the first level's check then finds no room for it.
  if (data_offset > source.Size()) return nullptr;

  // h is a local array that levels points into, which is fine because Read finishes before this
  // function returns.
  KtxLevels levels(source, h, swapped, data_offset);
  return levels.Read(GetFormatFromKTXFormat(h[kGLType], h[kGLFormat], h[kGLInternalFormat]));
}

}  // namespace qel
