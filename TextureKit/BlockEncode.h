// Block-compression encoders: a surface of RGBA8 or RGBA32F texels into BC1-BC7 blocks that
// DecodeSurface (and the GPU) reads back.
//
// Values taken from the source, per target:
// - BC1-BC3, BC7 and the unsigned BC4/BC5: channels in [0, 1] (RGBA8 / 255, floats clamped),
//   rounded to 8 bits; BC4 reads red, BC5 red and green.
// - Signed BC4/BC5: floats clamped to [-1, 1] and scaled by 127 (RGBA8 sources cover [0, 1]).
// - BC6H: floats as half floats. NaN becomes 0; infinities and magnitudes above 65504 the largest
//   finite half of their sign; negatives become 0 for the unsigned form. Denormals stay.
// - The sRGB flags: colour channels of a source marked sRGB (srgb_in) are decoded to linear unless
//   the target is sRGB too (srgb_out), and a linear source is encoded to sRGB for an sRGB target;
//   alpha is never converted. The blocks store the values in the target's space.
// - Texels past the right and bottom edges of partial blocks repeat the last column and row.
//
// The error minimised is the squared error of each channel in the stored space (half-float bits
// for BC6H), unweighted. Work is split by block rows over the threads; every block depends only on
// its own texels, so the output is the same for any thread count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "TextureKit/BlockDecode.h"

namespace texkit {

enum class EncodeQuality : uint8_t {
  Fast,
  Default,
  High,
  Exhaustive,  // every mode and partition, refined endpoints: far slower, to measure the others by
};

struct EncodeOptions {
  Format format = Format::BC7;  // BC1 to BC7; ETC and EAC are not encoded
  EncodeQuality quality = EncodeQuality::Default;
  bool srgb_in = false;          // the source's colour channels are sRGB-encoded
  bool srgb_out = false;         // the target is an _SRGB format
  float alpha_threshold = 0.5f;  // BC1_RGBA: texels with alpha below it become transparent
  uint32_t threads = 1;          // 0: one per processor
};

enum class EncodeStatus : uint8_t {
  Ok,
  UnsupportedFormat,  // not a BC format
  UnsupportedSource,  // source layout other than RGBA8 or RGBA32F
  TooLarge,           // more than 2^31 texels
  BadArguments,       // null pointers, pitches or sizes too small
};
const char* EncodeStatusText(EncodeStatus status);

// Largest width x height EncodeSurface accepts.
inline constexpr uint64_t kMaxEncodeTexels = uint64_t{1} << 31;

// Encodes `height` rows of `width` texels of `src_layout` (RGBA8 or RGBA32F), src_pitch bytes
// apart, into the blocks of options.format: rows of ceil(width / 4) blocks, dst_pitch bytes apart
// (0: tightly packed). Checks every size before touching memory or allocating; on failure writes
// nothing and prints one line to stderr. A zero width or height succeeds.
EncodeStatus EncodeSurface(const EncodeOptions& options, Layout src_layout, const void* src, size_t src_size,
                           size_t src_pitch, uint32_t width, uint32_t height, void* dst, size_t dst_size,
                           size_t dst_pitch = 0);

}  // namespace texkit
