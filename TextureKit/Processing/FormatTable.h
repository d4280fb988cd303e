// The format table behind TextureProcessing.h: one row per DXGI number.
#pragma once

#include <cstdint>

#include "TextureKit/TextureProcessing.h"

namespace texkit::detail {

enum FormatFlags : uint16_t {
  kTypeless = 1 << 0,
  kSrgb = 1 << 1,
  kBc = 1 << 2,
  kPlanar = 1 << 3,
  kYuv = 1 << 4,    // packed YUV
  kAlpha = 1 << 5,
  kDepth = 1 << 6,  // depth and stencil: read only
  kOutput = 1 << 7,
  kReadOnly = 1 << 8,
  kLegacy = 1 << 9,  // known by number but neither read nor written (R1, AI44, IA44, P8, A8P8)
};

struct FormatRow {
  const char* name;
  uint8_t block_width;
  uint8_t block_height;
  uint8_t block_bytes;  // planar formats: bytes of a luma sample
  uint16_t flags;
};

// Null for a number the table does not know.
const FormatRow* FindFormat(DxgiFormat format);

inline bool HasFlag(DxgiFormat format, uint16_t flag) {
  const FormatRow* row = FindFormat(format);
  return row && (row->flags & flag);
}

// Saturating 64-bit arithmetic for sizes from outside.
inline uint64_t SatMul(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}
inline uint64_t SatAdd(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

}  // namespace texkit::detail
