// Windows bitmaps, decoded here: 1, 2, 4 and 8 bit palettes (also RLE8 and RLE4), 16 bit 5-5-5 and
// 5-6-5, 24 bit, and 32 bit (BGR, BGRA and 10-10-10 through bit-field masks), bottom-up or
// top-down, in the layouts a Windows BMP decoder reports.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "QelPlatform/ImageCodec.h"
#include "QelPlatform/Internal/ImageCodecInternal.h"

namespace qel::platform {

namespace {

using codec::Fail;
using codec::ReadLe16;
using codec::ReadLe32;

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
constexpr size_t kFileHeaderSize = 14;

// Channel masks of a bit-field bitmap. They stay zero when the header has none, and alpha also
// stays zero when only three masks are stored.
struct Masks {
  uint32_t red = 0, green = 0, blue = 0, alpha = 0;
  bool Is(uint32_t r, uint32_t g, uint32_t b) const { return red == r && green == g && blue == b; }
};

// Maps bit depth and masks to an output layout; kUndefined makes DecodeBmp refuse the file. Masks
// are only compared with known sets and samples are never shifted, so supporting another mask set
// needs a matching pixel format, not just another case here.
WicPixelFormat ChooseFormat(uint32_t bits, uint32_t compression, const Masks& masks) {
  const bool fields = compression == kBitFields || compression == kAlphaBitFields;
  switch (bits) {
    case 1: return WicPixelFormat::k1bppIndexed;
    case 2: return WicPixelFormat::k2bppIndexed;
    case 4: return WicPixelFormat::k4bppIndexed;
    case 8: return WicPixelFormat::k8bppIndexed;
    case 24: return WicPixelFormat::k24bppBGR;
    case 16:
      // Without bit fields 16-bit pixels are 5-5-5, so the masks matter only when the compression
      // says they exist.
      if (!fields || masks.Is(0x7c00, 0x03e0, 0x001f)) return WicPixelFormat::k16bppBGR555;
      if (masks.Is(0xf800, 0x07e0, 0x001f)) return WicPixelFormat::k16bppBGR565;
      return WicPixelFormat::kUndefined;
    case 32:
      if (!fields) return WicPixelFormat::k32bppBGR;
      // The colour masks alone select this layout. The fourth byte counts as alpha only under the
      // exact mask 0xff000000; with any other alpha mask, zero included, the pixels are reported
      // as BGR.
      if (masks.Is(0x00ff0000, 0x0000ff00, 0x000000ff))
        return masks.alpha == 0xff000000u ? WicPixelFormat::k32bppBGRA : WicPixelFormat::k32bppBGR;
      if (masks.Is(0x3ff00000, 0x000ffc00, 0x000003ff)) return WicPixelFormat::k32bppBGR101010;
      return WicPixelFormat::kUndefined;
    default: return WicPixelFormat::kUndefined;
  }
}

// Writes one palette index at pixel x. In the 4-bit case the other nibble of the byte is kept, so
// pixels can be written in any order: x = 5 changes only the low nibble of byte 2.
void PutIndex(uint8_t* row, uint32_t x, uint8_t value, uint32_t bits) {
  if (bits == 8) {
    row[x] = value;
  } else {  // 4 bit: the left pixel in the high nibble
    uint8_t& byte = row[x / 2];
    byte = (x & 1) ? static_cast<uint8_t>((byte & 0xf0) | (value & 0x0f))
                   : static_cast<uint8_t>((byte & 0x0f) | (value << 4));
  }
}

// Run-length data, rows bottom-up. Pixels the data skips keep index 0.
bool DecodeRle(const uint8_t* data, size_t size, size_t offset, uint32_t bits, DecodedImage* out,
               std::string* why) {
  // Deltas, early line ends and an early end of bitmap leave pixels unwritten, so the frame has to
  // be cleared first.
  std::memset(out->pixels.get(), 0, out->size);
  const uint64_t width = out->width, height = out->height;
  uint64_t x = 0, y = 0;  // y counts from the bottom row
  size_t p = offset;
  auto put = [&](uint8_t value) {
    // A delta can move x or y outside the bitmap, so the position is tested for every pixel. The
    // test on y also keeps height - 1 - y from wrapping below zero.
    if (x < width && y < height) PutIndex(out->Row(static_cast<uint32_t>(height - 1 - y)), static_cast<uint32_t>(x), value, bits);
    ++x;
  };
  while (y < height) {
    if (p + 2 > size) {
      *why = "run-length data ends early";
      return false;
    }
    uint8_t count = data[p], code = data[p + 1];
    p += 2;
    if (count > 0) {
      // A run that reaches the right edge is cut there and does not continue on the next row. In
      // 4-bit data the two nibbles of the code alternate: count 5 with code 0x12 gives 1, 2, 1, 2,
      // 1.
      for (uint32_t i = 0; i < count && x < width; ++i)
        put(bits == 8 ? code : static_cast<uint8_t>((i & 1) ? code & 0x0f : code >> 4));
      continue;
    }
    switch (code) {
      case 0: x = 0; ++y; break;   // end of line
      case 1: return true;         // end of bitmap
      case 2:                      // move right and up
        if (p + 2 > size) {
          *why = "run-length delta ends early";
          return false;
        }
        // The delta is added to the current position, so x is not reset when y moves. If y passes
        // the top row, the outer loop ends and the decode succeeds.
        x += data[p];
        y += data[p + 1];
        p += 2;
        break;
      default: {  // literal pixels, padded to a 16-bit boundary
        // Codes 0 to 2 are taken by the escapes, so a literal has at least 3 pixels. Five 4-bit
        // pixels take 3 bytes, padded to 4; five 8-bit pixels take 5, padded to 6.
        size_t bytes = bits == 8 ? code : (code + 1u) / 2;
        size_t padded = (bytes + 1) & ~size_t{1};
        if (p + padded > size) {
          *why = "run-length literal ends early";
          return false;
        }
        for (uint32_t i = 0; i < code && x < width; ++i)
          put(bits == 8 ? data[p + i] : static_cast<uint8_t>((i & 1) ? data[p + i / 2] & 0x0f : data[p + i / 2] >> 4));
        // Skips the whole padded literal even when the right edge cut the loop short; otherwise
        // leftover pixels would be read as codes.
        p += padded;
        break;
      }
    }
  }
  return true;  // every row written; a missing end-of-bitmap code loses nothing
}

}  // namespace

DecodeStatus DecodeBmp(const uint8_t* data, size_t size, DecodedImage* out, const DecodeLimits& limits,
                       std::string* error) {
  *out = DecodedImage();
  if (DetectImageContainer(data, size) != ImageContainer::kBmp)
    return Fail(out, error, DecodeStatus::kUnrecognised, "not a BMP file");

  const uint32_t header_size = ReadLe32(data + kFileHeaderSize);
  // Added in 64 bits, so a header size near 4 GiB cannot wrap around and pass the check below.
  const uint64_t header_end = uint64_t{kFileHeaderSize} + header_size;
  if (header_end > size) return Fail(out, error, DecodeStatus::kCorrupt, "truncated header");
  const uint32_t pixel_offset = ReadLe32(data + 10);
  const uint8_t* h = data + kFileHeaderSize;

  int64_t width, height;
  uint32_t bits, compression = kRgb, colors_used = 0;
  size_t palette_entry = 4;
  Masks masks;
  uint64_t palette_at = header_end;
  // The 12-byte header has unsigned 16-bit dimensions, so it cannot describe a top-down bitmap. It
  // has no compression field either, and its palette entries are three bytes, without the filler
  // byte.
  if (header_size == 12) {
    width = ReadLe16(h + 4);
    height = ReadLe16(h + 6);
    bits = ReadLe16(h + 10);
    palette_entry = 3;
  } else {
    width = static_cast<int32_t>(ReadLe32(h + 4));
    height = static_cast<int32_t>(ReadLe32(h + 8));
    bits = ReadLe16(h + 14);
    compression = ReadLe32(h + 16);
    colors_used = ReadLe32(h + 32);
    if (compression == kBitFields || compression == kAlphaBitFields) {
      // A 40-byte header keeps its masks just after it; larger headers hold them inside.
      uint64_t masks_at = kFileHeaderSize + 40;
      // With only three masks stored, alpha keeps its zero and a 32-bit image comes out as BGR.
      uint64_t mask_count = header_size >= 56 || compression == kAlphaBitFields ? 4 : 3;
      if (masks_at + mask_count * 4 > size)
        return Fail(out, error, DecodeStatus::kCorrupt, "truncated bit-field masks");
      masks.red = ReadLe32(data + masks_at);
      masks.green = ReadLe32(data + masks_at + 4);
      masks.blue = ReadLe32(data + masks_at + 8);
      if (mask_count == 4) masks.alpha = ReadLe32(data + masks_at + 12);
      if (header_size == 40) palette_at += mask_count * 4;
    }
  }

  const bool rle = compression == kRle8 || compression == kRle4;
  // Each run-length scheme belongs to one depth, and bit fields to 16 or 32 bits. DecodeRle
  // depends on this, since it treats every depth other than 8 as 4.
  if ((compression == kRle8 && bits != 8) || (compression == kRle4 && bits != 4) ||
      ((compression == kBitFields || compression == kAlphaBitFields) && bits != 16 && bits != 32) ||
      (compression != kRgb && !rle && compression != kBitFields && compression != kAlphaBitFields))
    return Fail(out, error, DecodeStatus::kUnsupported, "unsupported BMP compression");
  WicPixelFormat format = ChooseFormat(bits, compression, masks);
  if (format == WicPixelFormat::kUndefined)
    return Fail(out, error, DecodeStatus::kUnsupported, "unsupported BMP pixel layout");
  if (width <= 0 || height == 0)
    return Fail(out, error, DecodeStatus::kCorrupt, "invalid BMP dimensions");
  const bool top_down = height < 0;
  if (top_down && rle) return Fail(out, error, DecodeStatus::kCorrupt, "top-down run-length bitmap");
  // The height was widened to 64 bits, so even the lowest 32-bit value can be negated without
  // overflow.
  const uint64_t rows = top_down ? static_cast<uint64_t>(-height) : static_cast<uint64_t>(height);
  if (static_cast<uint64_t>(width) > limits.max_dimension || rows > limits.max_dimension)
    return Fail(out, error, DecodeStatus::kTooLarge, "BMP dimensions beyond the limit");
  // Besides catching missing pixels, this keeps size - pixel_offset below from wrapping.
  if (pixel_offset >= size) return Fail(out, error, DecodeStatus::kCorrupt, "no pixel data");

  // Stored rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, which round up to 4
  // words, or 16 bytes.
  const uint64_t source_stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  // Run-length data has no length that follows from the dimensions, so DecodeRle checks its own
  // reads instead.
  if (!rle && source_stride * rows > size - pixel_offset)
    return Fail(out, error, DecodeStatus::kCorrupt, "pixel data ends early");

  std::vector<uint32_t> palette;
  if (bits <= 8) {
    const uint32_t full = 1u << bits;
    // Zero means a full palette, and a larger count is cut to what the depth can index.
    const uint32_t stored = colors_used == 0 || colors_used > full ? full : colors_used;
    if (palette_at + uint64_t{stored} * palette_entry > size)
      return Fail(out, error, DecodeStatus::kCorrupt, "truncated palette");
    // The table always has a colour for every possible index. A 4-bit file storing 10 colours gets
    // 16 entries, the last six opaque black.
    palette.assign(full, 0xff000000u);
    for (uint32_t i = 0; i < stored; ++i) {
      const uint8_t* e = data + palette_at + uint64_t{i} * palette_entry;
      // Entries are stored blue, green, red. Bytes 10 20 30 (hex) become 0xff302010; a fourth byte
      // is ignored and alpha is always full.
      palette[i] = 0xff000000u | (uint32_t{e[2]} << 16) | (uint32_t{e[1]} << 8) | e[0];
    }
  }

  if (DecodeStatus status = codec::AllocateFrame(out, ImageContainer::kBmp, format, static_cast<uint32_t>(width),
                                                 static_cast<uint32_t>(rows), limits, error);
      status != DecodeStatus::kOk)
    return status;
  out->palette = std::move(palette);

  if (rle) {
    std::string why;
    if (!DecodeRle(data, size, pixel_offset, bits, out, &why))
      return Fail(out, error, DecodeStatus::kCorrupt, why);
    return DecodeStatus::kOk;
  }
  const uint8_t* source = data + pixel_offset;
  for (uint32_t y = 0; y < out->height; ++y) {
    // Output row 0 is the top one. In a bottom-up file of 3 rows it is read from stored row 2.
    uint32_t stored_row = top_down ? y : out->height - 1 - y;
    std::memcpy(out->Row(y), source + stored_row * source_stride, out->stride);
  }
  return DecodeStatus::kOk;
}

}  // namespace qel::platform
