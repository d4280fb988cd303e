/*
 * Writes an 8-bit RGB or RGBA frame as an uncompressed BMP with a version 5 header. The size is
 * worked out and checked first, the whole file is allocated as zeros, and then header fields and
 * pixel rows are put in at fixed offsets.
 */
#include <cstring>

#include "QelPlatform/ImageEncode.h"

namespace qel::platform {
namespace {

// Copies bytes because header fields such as offset 2 are not aligned for a direct store. They
// keep the host's order, which must be little-endian for BMP.
void Put16(std::vector<uint8_t>& f, size_t at, uint16_t v) { std::memcpy(f.data() + at, &v, 2); }
void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) { std::memcpy(f.data() + at, &v, 4); }

}  // namespace

EncodeStatus EncodeBmp(const EncodeFrame& frame, const EncodeOptions&, std::vector<uint8_t>* file, std::string* error) {
  file->clear();
  if (EncodeStatus s = encode::CheckFrame(frame, error); s != EncodeStatus::kOk) return s;
  if (frame.layout != EncodeLayout::kRgb8 && frame.layout != EncodeLayout::kRgba8) {
    if (error) *error = "BMP takes 8-bit RGB or RGBA only";
    return EncodeStatus::kUnsupported;
  }
  const bool alpha = frame.layout == EncodeLayout::kRgba8;
  const uint32_t bpp = alpha ? 32 : 24;
  // Rows are padded to four bytes: 5 RGB pixels take 15 bytes, so the stride is 16.
  const uint64_t stride = (uint64_t{frame.width} * bpp / 8 + 3) / 4 * 4;
  constexpr uint32_t kFileHeader = 14, kInfoHeader = 124;  // BITMAPV5HEADER
  const uint64_t size = kFileHeader + kInfoHeader + stride * frame.height;
  // The header stores the size in 32 bits; the 64-bit sum cannot wrap within CheckFrame's limits.
  if (size > 0xFFFFFFFFu) {
    if (error) *error = "too large for a BMP file";
    return EncodeStatus::kInvalid;
  }
  // Zeros also cover the row padding and the header fields not set below.
  file->assign(size, 0);
  std::vector<uint8_t>& f = *file;
  f[0] = 'B', f[1] = 'M';
  Put32(f, 2, static_cast<uint32_t>(size));
  Put32(f, 10, kFileHeader + kInfoHeader);
  Put32(f, 14, kInfoHeader);
  Put32(f, 18, frame.width);
  Put32(f, 22, frame.height);  // positive: rows bottom to top
  Put16(f, 26, 1);
  Put16(f, 28, static_cast<uint16_t>(bpp));
  Put32(f, 30, alpha ? 3 : 0);  // BI_BITFIELDS with the masks below, or BI_RGB
  Put32(f, 34, static_cast<uint32_t>(stride * frame.height));
  Put32(f, 38, 2835), Put32(f, 42, 2835);  // 72 dpi
  if (alpha) {
    Put32(f, 54, 0x00FF0000), Put32(f, 58, 0x0000FF00), Put32(f, 62, 0x000000FF), Put32(f, 66, 0xFF000000);
  }
  Put32(f, 70, 0x73524742);  // LCS_sRGB ('sRGB')
  Put32(f, 122, 4);          // LCS_GM_IMAGES
  for (uint32_t y = 0; y < frame.height; ++y) {
    const uint8_t* in = frame.pixels + y * frame.pitch;
    // With 3 rows, input row 0 lands in file row 2.
    uint8_t* out = f.data() + kFileHeader + kInfoHeader + (frame.height - 1 - y) * stride;
    for (uint32_t x = 0; x < frame.width; ++x) {
      const uint8_t* p = in + x * (alpha ? 4 : 3);
      uint8_t* q = out + x * (alpha ? 4 : 3);
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
      if (alpha) q[3] = p[3];
    }
  }
  return EncodeStatus::kOk;
}

}  // namespace qel::platform
