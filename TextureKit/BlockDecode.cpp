// Format table, block dispatch and whole-surface decoding.
#include "TextureKit/BlockDecode.h"

#include "TextureKit/BlockDecoders.h"
#include "TextureKit/HalfFloat.h"

namespace texkit {
namespace {

using detail::BlockFn;

// Turns block-compressed texture data into texels by sending each 4 x 4 block to a decoder picked
// from a table indexed by Format. Every decoder writes 16 texels in the format's native layout; a
// caller may keep that layout, drop the alpha of an RGBA8 one, or have it widened to RGBA floats.
// DecodeSurface checks sizes and pitches first, then decodes whole blocks in place where it can
// and sends the rest through a small stack buffer. The only shared data here is constant. Two
// lookups at the end map OpenGL and DXGI format numbers to Format values.
struct FormatInfo {
  const char* name;
  uint8_t block_bytes;
  Layout layout;
  BlockFn decode;
};

// Indexed by Format.
constexpr FormatInfo kFormats[kFormatCount] = {
    {"BC1_RGB", 8, Layout::RGBA8, detail::DecodeBc1Rgb},
    {"BC1_RGBA", 8, Layout::RGBA8, detail::DecodeBc1Rgba},
    {"BC2", 16, Layout::RGBA8, detail::DecodeBc2},
    {"BC3", 16, Layout::RGBA8, detail::DecodeBc3},
    {"BC4_UNORM", 8, Layout::R8, detail::DecodeBc4U},
    {"BC4_SNORM", 8, Layout::R8S, detail::DecodeBc4S},
    {"BC5_UNORM", 16, Layout::RG8, detail::DecodeBc5U},
    {"BC5_SNORM", 16, Layout::RG8S, detail::DecodeBc5S},
    {"BC6H_UF16", 16, Layout::RGBA16F, detail::DecodeBc6hU},
    {"BC6H_SF16", 16, Layout::RGBA16F, detail::DecodeBc6hS},
    {"BC7", 16, Layout::RGBA8, detail::DecodeBc7},
    {"ETC1_RGB8", 8, Layout::RGBA8, detail::DecodeEtc2Rgb},
    {"ETC2_RGB8", 8, Layout::RGBA8, detail::DecodeEtc2Rgb},
    {"ETC2_RGBA8", 16, Layout::RGBA8, detail::DecodeEtc2Rgba},
    {"ETC2_RGB8A1", 8, Layout::RGBA8, detail::DecodeEtc2Rgb8A1},
    {"EAC_R11_UNORM", 8, Layout::R16, detail::DecodeEacR11U},
    {"EAC_R11_SNORM", 8, Layout::R16S, detail::DecodeEacR11S},
    {"EAC_RG11_UNORM", 16, Layout::RG16, detail::DecodeEacRg11U},
    {"EAC_RG11_SNORM", 16, Layout::RG16S, detail::DecodeEacRg11S},
};

// An out-of-range format gets entry 0, so the lookup never reads past the table. Callers that must
// refuse such a value have to test it themselves, as CanDecodeTo does.
const FormatInfo& Info(Format format) {
  const auto index = static_cast<unsigned>(format);
  return kFormats[index < kFormatCount ? index : 0];
}

// Two's complement has one code below -max, and it is pinned to -1 rather than going past it: with
// max 127, both -128 and -127 give -1.0, while 64 gives about 0.504.
float Snorm(int v, float max) { return v <= -max ? -1.0f : static_cast<float>(v) / max; }

// One texel of a native layout as RGBA floats.
void TexelToFloat(Layout layout, const uint8_t* t, float out[4]) {
  // Set first because most layouts fill only some channels: an R8 texel of 255 comes out as (1, 0,
  // 0, 1).
  out[0] = out[1] = out[2] = 0.0f;
  out[3] = 1.0f;
  switch (layout) {
    case Layout::RGBA8:
      for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(t[c]) / 255.0f;
      break;
    case Layout::RG8:
      // Two-channel cases write green here and fall through to the one-channel case for red, so
      // the order of the case labels matters.
      out[1] = static_cast<float>(t[1]) / 255.0f;
      [[fallthrough]];
    case Layout::R8:
      out[0] = static_cast<float>(t[0]) / 255.0f;
      break;
    case Layout::RG8S:
      out[1] = Snorm(static_cast<int8_t>(t[1]), 127.0f);
      [[fallthrough]];
    case Layout::R8S:
      out[0] = Snorm(static_cast<int8_t>(t[0]), 127.0f);
      break;
    case Layout::RG16:
      out[1] = static_cast<float>(detail::Load16(t + 2)) / 65535.0f;
      [[fallthrough]];
    case Layout::R16:
      out[0] = static_cast<float>(detail::Load16(t)) / 65535.0f;
      break;
    case Layout::RG16S:
      out[1] = Snorm(static_cast<int16_t>(detail::Load16(t + 2)), 32767.0f);
      [[fallthrough]];
    case Layout::R16S:
      out[0] = Snorm(static_cast<int16_t>(detail::Load16(t)), 32767.0f);
      break;
    case Layout::RGBA16F:
      for (int c = 0; c < 4; ++c) out[c] = HalfToFloat(detail::Load16(t + 2 * c));
      break;
    // No table entry has Native, RGB8 or RGBA32F as its layout, so they need no case here.
    default:
      break;
  }
}

// The decoder straight into RGBA32F of a format, where there is one (otherwise decode and widen).
BlockFn FloatDecoder(Format format) {
  // BC6H can skip the half-float step, which saves a second pass over the texels. A null result
  // tells callers to use the table's decoder and TexelToFloat.
  if (format == Format::BC6H_UF16) return detail::Bc6hFloatDecoder(false);
  if (format == Format::BC6H_SF16) return detail::Bc6hFloatDecoder(true);
  return nullptr;
}

}  // namespace

uint32_t BlockBytes(Format format) { return Info(format).block_bytes; }

Layout NativeLayout(Format format) { return Info(format).layout; }

const char* FormatName(Format format) { return Info(format).name; }

uint32_t TexelBytes(Layout layout) {
  switch (layout) {
    case Layout::R8:
    case Layout::R8S:
      return 1;
    case Layout::RG8:
    case Layout::RG8S:
    case Layout::R16:
    case Layout::R16S:
      return 2;
    case Layout::RGB8:
      return 3;
    case Layout::RGBA8:
    case Layout::RG16:
    case Layout::RG16S:
      return 4;
    case Layout::RGBA16F:
      return 8;
    case Layout::RGBA32F:
      return 16;
    // Native has no size of its own, so a caller has to replace it with the format's real layout
    // before computing any pitch, as DecodeSurface does.
    case Layout::Native:
      break;
  }
  return 0;
}

bool CanDecodeTo(Format format, Layout layout) {
  // This must come before NativeLayout, which would answer for an unknown format with the layout
  // of entry 0.
  if (static_cast<unsigned>(format) >= kFormatCount) return false;
  const Layout native = NativeLayout(format);
  return layout == Layout::Native || layout == native || layout == Layout::RGBA32F ||
         (layout == Layout::RGB8 && native == Layout::RGBA8);
}

bool IsValidBlock(Format format, const uint8_t* block) {
  // BC7 gives its mode by the position of the lowest set bit in the first byte, so a zero byte
  // names no mode.
  if (format == Format::BC7) return block[0] != 0;
  if (format == Format::BC6H_UF16 || format == Format::BC6H_SF16) {
    // Two-bit modes 0 and 1 always exist; five-bit values from 18 up only where they end in binary 10.
    if (!(block[0] & 2)) return true;
    // For example, 19 (binary 10011) ends in 11 and is reserved, while 22 (binary 10110) ends in
    // 10 and is a real mode.
    const int value = block[0] & 31;
    return value < 18 || (value & 3) == 2;
  }
  return true;
}

void DecodeBlock(Format format, const uint8_t* block, void* texels) {
  const FormatInfo& info = Info(format);
  info.decode(block, static_cast<uint8_t*>(texels), 4 * TexelBytes(info.layout));
}

void DecodeBlockFloat(Format format, const uint8_t* block, float texels[16][4]) {
  if (const BlockFn to_float = FloatDecoder(format)) {
    // The pitch is four texels of four floats, 64 bytes, which makes the decoder's rows land
    // exactly on the texels array.
    to_float(block, reinterpret_cast<uint8_t*>(texels), 64);
    return;
  }
  const FormatInfo& info = Info(format);
  // Sized for the widest native layout, RGBA16F at 8 bytes a texel. A format with a wider layout
  // would need a larger buffer here.
  alignas(16) uint8_t native[16 * 8];
  const uint32_t texel_bytes = TexelBytes(info.layout);
  info.decode(block, native, 4 * texel_bytes);
  for (int i = 0; i < 16; ++i) TexelToFloat(info.layout, native + i * texel_bytes, texels[i]);
}

// Each side rounds up to whole blocks, so a 5 x 5 BC7 surface takes 2 * 2 * 16 = 64 bytes.
// Widening before the + 3 keeps sides near 2^32 from wrapping.
uint64_t CompressedSize(Format format, uint32_t width, uint32_t height) {
  return ((uint64_t{width} + 3) / 4) * ((uint64_t{height} + 3) / 4) * BlockBytes(format);
}

bool DecodeSurface(Format format, const void* src, size_t src_size, uint32_t width, uint32_t height,
                   void* dst, size_t dst_pitch, Layout layout, size_t src_pitch) {
  if (!CanDecodeTo(format, layout)) return false;
  // An empty surface succeeds before the pointers are looked at, so they may be null, but an
  // unavailable layout has already failed.
  if (width == 0 || height == 0) return true;
  const FormatInfo& info = Info(format);
  if (layout == Layout::Native) layout = info.layout;
  const uint64_t blocks_x = (uint64_t{width} + 3) / 4, blocks_y = (uint64_t{height} + 3) / 4;
  const uint64_t row_bytes = blocks_x * info.block_bytes;
  // Besides meaning tight packing, this keeps the division in the size check below from dividing
  // by zero.
  if (src_pitch == 0) src_pitch = row_bytes;
  if (src_pitch < row_bytes || src == nullptr || dst == nullptr) return false;
  // (blocks_y - 1) * src_pitch + row_bytes <= src_size, without overflow.
  if (src_size < row_bytes || (blocks_y - 1) > (src_size - row_bytes) / src_pitch) return false;
  const uint32_t out_bytes = TexelBytes(layout), native_bytes = TexelBytes(info.layout);
  // The size of dst is not passed in, so the caller must provide room for all the rows; only the
  // pitch can be checked.
  if (dst_pitch < uint64_t{width} * out_bytes) return false;

  const auto* in = static_cast<const uint8_t*>(src);
  auto* out = static_cast<uint8_t*>(dst);
  // At most one of direct and to_float applies, since no format has RGBA32F as its native layout.
  const bool direct = layout == info.layout;
  const BlockFn to_float = layout == Layout::RGBA32F ? FloatDecoder(format) : nullptr;
  // Holds 16 texels of 16 bytes, enough for a float block as well as any native one.
  alignas(16) uint8_t temp[16 * 16];
  for (uint64_t by = 0; by < blocks_y; ++by) {
    const uint8_t* block = in + by * src_pitch;
    // Rows of this block inside the surface: with height 10, the block row by = 2 has 10 - 8 = 2.
    const uint32_t rows = static_cast<uint32_t>(height - by * 4 < 4 ? height - by * 4 : 4);
    uint8_t* out_row = out + by * 4 * dst_pitch;
    for (uint64_t bx = 0; bx < blocks_x; ++bx, block += info.block_bytes) {
      const uint32_t cols = static_cast<uint32_t>(width - bx * 4 < 4 ? width - bx * 4 : 4);
      uint8_t* target = out_row + bx * 4 * out_bytes;
      // Decoders write all 16 texels, so only a block wholly inside the surface may go straight to
      // dst. An edge block would overrun the row or the last line, so it is decoded to temp and
      // clipped.
      if ((direct || to_float) && rows == 4 && cols == 4) {
        (to_float ? to_float : info.decode)(block, target, dst_pitch);
        continue;
      }
      if (to_float) {
        to_float(block, temp, 64);
        for (uint32_t y = 0; y < rows; ++y) std::memcpy(target + y * dst_pitch, temp + y * 64, cols * 16);
        continue;
      }
      info.decode(block, temp, 4 * native_bytes);
      for (uint32_t y = 0; y < rows; ++y) {
        const uint8_t* t = temp + y * 4 * native_bytes;
        uint8_t* o = target + y * dst_pitch;
        if (direct) {
          std::memcpy(o, t, cols * native_bytes);
        } else if (layout == Layout::RGB8) {
          // Copies three of every four bytes, leaving out alpha.
          for (uint32_t x = 0; x < cols; ++x) std::memcpy(o + 3 * x, t + 4 * x, 3);
        } else {
          for (uint32_t x = 0; x < cols; ++x) {
            // Converted in a local array and copied out bytewise, as dst need not be aligned for
            // floats.
            float f[4];
            TexelToFloat(info.layout, t + x * native_bytes, f);
            std::memcpy(o + 16 * x, f, 16);
          }
        }
      }
    }
  }
  return true;
}

// Both outputs are optional, and neither is written when the value is not found.
bool FormatFromGL(uint32_t gl, Format* format, bool* srgb) {
  struct Row {
    uint32_t gl;
    Format format;
    bool srgb;
  };
  static constexpr Row kRows[] = {
      {0x83F0, Format::BC1_RGB, false},        {0x8C4C, Format::BC1_RGB, true},
      {0x83F1, Format::BC1_RGBA, false},       {0x8C4D, Format::BC1_RGBA, true},
      {0x83F2, Format::BC2, false},            {0x8C4E, Format::BC2, true},
      {0x83F3, Format::BC3, false},            {0x8C4F, Format::BC3, true},
      {0x8DBB, Format::BC4_UNORM, false},      {0x8DBC, Format::BC4_SNORM, false},
      {0x8DBD, Format::BC5_UNORM, false},      {0x8DBE, Format::BC5_SNORM, false},
      {0x8E8F, Format::BC6H_UF16, false},      {0x8E8E, Format::BC6H_SF16, false},
      {0x8E8C, Format::BC7, false},            {0x8E8D, Format::BC7, true},
      {0x8D64, Format::ETC1_RGB8, false},      {0x9274, Format::ETC2_RGB8, false},
      {0x9275, Format::ETC2_RGB8, true},       {0x9278, Format::ETC2_RGBA8, false},
      {0x9279, Format::ETC2_RGBA8, true},      {0x9276, Format::ETC2_RGB8A1, false},
      {0x9277, Format::ETC2_RGB8A1, true},     {0x9270, Format::EAC_R11_UNORM, false},
      {0x9271, Format::EAC_R11_SNORM, false},  {0x9272, Format::EAC_RG11_UNORM, false},
      {0x9273, Format::EAC_RG11_SNORM, false},
  };
  for (const Row& row : kRows) {
    if (row.gl != gl) continue;
    if (format) *format = row.format;
    if (srgb) *srgb = row.srgb;
    return true;
  }
  return false;
}

// BC1 numbers map to BC1_RGBA, so BC1_RGB never comes from here. Typeless numbers such as 70 and
// 73 reach the default and are refused with the outputs untouched.
bool FormatFromDxgi(uint32_t dxgi, Format* format, bool* srgb) {
  Format f;
  bool s = false;
  switch (dxgi) {
    case 71: f = Format::BC1_RGBA; break;
    case 72: f = Format::BC1_RGBA; s = true; break;
    case 74: f = Format::BC2; break;
    case 75: f = Format::BC2; s = true; break;
    case 77: f = Format::BC3; break;
    case 78: f = Format::BC3; s = true; break;
    case 80: f = Format::BC4_UNORM; break;
    case 81: f = Format::BC4_SNORM; break;
    case 83: f = Format::BC5_UNORM; break;
    case 84: f = Format::BC5_SNORM; break;
    case 95: f = Format::BC6H_UF16; break;
    case 96: f = Format::BC6H_SF16; break;
    case 98: f = Format::BC7; break;
    case 99: f = Format::BC7; s = true; break;
    default: return false;
  }
  if (format) *format = f;
  if (srgb) *srgb = s;
  return true;
}

}  // namespace texkit
