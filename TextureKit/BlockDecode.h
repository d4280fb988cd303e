// Block-compressed texture decoders: BC1-BC7, ETC1, ETC2 and EAC.
//
// A block goes in, its 4 x 4 texels come out, row by row (texel (i, j) of the block at index i + 4 j).
// Each format decodes into its own layout (NativeLayout); a whole surface can also be decoded into
// RGB8 (from the RGBA8 formats) or into RGBA32F floats (from every format).
//
// Output values:
// - BC1, BC2, BC3, BC7, ETC1, ETC2: RGBA8. sRGB variants carry the same bits and decode alike (no
//   colour-space conversion). ETC1 decodes as ETC2 RGB, its superset.
// - BC4, BC5 unsigned: R8 / RG8.
// - BC4, BC5 signed: R8S / RG8S, int8 in [-127, 127] (-128 becomes -127, both meaning -1.0).
// - BC1-BC5 interpolate at 8-bit precision the way Mesa's llvmpipe samples them, bit for bit:
//   a + ((b - a) * floor(k * 255 / n) >> 8) for step k of n, the three-colour BC1 midpoint
//   rounded up, signed channels offset by 128. BC6H, BC7, ETC and EAC follow their definitions
//   exactly (and llvmpipe agrees).
// - EAC R11 / RG11 unsigned: R16 / RG16 UNORM16, the 11-bit value widened by bit replication.
// - EAC R11 / RG11 signed: R16S / RG16S SNORM16 in [-32767, 32767], widened the same way.
// - BC6H: RGBA16F half floats, alpha 1.0; signed variant may hold negative values.
// - Floats (DecodeBlockFloat, Layout::RGBA32F): 8-bit UNORM / 255, 8-bit SNORM / 127, UNORM16 / 65535,
//   SNORM16 / 32767, half floats widened; missing channels are 0 and missing alpha is 1.
//
// Invalid blocks (a BC7 block with no mode bit, a BC6H block in a reserved mode) decode to zeros
// (BC6H: black, alpha 1.0). No call allocates; every call is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace texkit {

enum class Format : uint8_t {
  BC1_RGB,        // S3TC DXT1 without alpha: colour 3 of a c0 <= c1 block is opaque black
  BC1_RGBA,       // S3TC DXT1 with 1-bit alpha (DXGI BC1): colour 3 of a c0 <= c1 block is transparent
  BC2,            // DXT3
  BC3,            // DXT5
  BC4_UNORM,
  BC4_SNORM,
  BC5_UNORM,
  BC5_SNORM,
  BC6H_UF16,
  BC6H_SF16,
  BC7,
  ETC1_RGB8,
  ETC2_RGB8,
  ETC2_RGBA8,     // ETC2 colour with an EAC alpha block
  ETC2_RGB8A1,    // punch-through alpha
  EAC_R11_UNORM,
  EAC_R11_SNORM,
  EAC_RG11_UNORM,
  EAC_RG11_SNORM,
};
inline constexpr int kFormatCount = 19;

enum class Layout : uint8_t {
  Native,   // the format's own layout
  RGBA8,
  RGB8,
  R8,
  RG8,
  R8S,      // int8
  RG8S,
  R16,      // uint16
  RG16,
  R16S,     // int16
  RG16S,
  RGBA16F,  // IEEE half floats
  RGBA32F,  // floats
};

// Bytes of one compressed 4 x 4 block (8 or 16).
uint32_t BlockBytes(Format format);
// The layout DecodeBlock writes for this format.
Layout NativeLayout(Format format);
// Bytes of one texel in a layout (0 for Native).
uint32_t TexelBytes(Layout layout);
// Short name such as "BC7" or "EAC_RG11_SNORM".
const char* FormatName(Format format);
// True when DecodeSurface can write `layout` for `format`: Native, RGBA32F, and RGB8 for RGBA8 formats.
bool CanDecodeTo(Format format, Layout layout);

// False for the blocks that decode to zeros: a BC7 block with no mode bit, a BC6H block in a
// reserved mode. Every block of the other formats is valid.
bool IsValidBlock(Format format, const uint8_t* block);

// Decodes one block into 16 texels of the native layout, written tightly (16 x TexelBytes).
void DecodeBlock(Format format, const uint8_t* block, void* texels);
// Decodes one block into 16 RGBA float texels.
void DecodeBlockFloat(Format format, const uint8_t* block, float texels[16][4]);

// Decodes a width x height surface. Blocks are read row by row, src_pitch bytes apart (0: tightly
// packed, ceil(width / 4) blocks a row); partial blocks at the right and bottom edges are clipped.
// dst receives `height` rows of `width` texels of `layout`, dst_pitch bytes apart. Returns false,
// writing nothing, when the layout is not available for the format, when src_size is smaller than
// the blocks the surface needs, or when a pitch is too small. A zero width or height succeeds.
bool DecodeSurface(Format format, const void* src, size_t src_size, uint32_t width, uint32_t height,
                   void* dst, size_t dst_pitch, Layout layout = Layout::Native, size_t src_pitch = 0);

// Bytes of the compressed data of a width x height surface (whole blocks), 64-bit.
uint64_t CompressedSize(Format format, uint32_t width, uint32_t height);

// The decoder for an OpenGL compressed internal format (S3TC, RGTC, BPTC, ETC1, ETC2, EAC and
// their sRGB forms). Returns false for any other value. `srgb`, when given, tells whether the
// format samples as sRGB.
bool FormatFromGL(uint32_t gl_internal_format, Format* format, bool* srgb = nullptr);
// The decoder for a DXGI_FORMAT number of the BC family (71 to 99, typeless ones excluded).
bool FormatFromDxgi(uint32_t dxgi_format, Format* format, bool* srgb = nullptr);

}  // namespace texkit
