/*
 * Translates pixel format ids to OpenGL triples (internal format, format, type) and back. The rows
 * are spread at compile time into an array indexed by id, so the forward lookup is one range check
 * and one read, while the reverse lookup scans that array from id 0. Several ids share a triple,
 * so going to OpenGL and back may give a different id: RGBA32_TYPELESS and RGBA32_FLOAT have equal
 * triples, and the lower id comes back for both. The table is constant, so both lookups can run on
 * several threads without a lock.
 */
#include "QelGraphics/GLFormatTable.h"

#include <array>

namespace qel {
namespace {

// One mapping from an id to its triple. The id is also the index in the finished table, so the
// order of the rows has no effect on either lookup. Rows of block-compressed formats give only the
// internal format and leave the other two values 0, since OpenGL uploads such data by byte size
// rather than by the type of a texel. ETC1_RGB8_OES differs: its row names plain RGB8 with
// unsigned bytes, so it describes unpacked texels.
struct Row {
  PixelFormatId id;
  // Filled by position: internal format, format, type. FindFormatFromOpenGL builds its triple in
  // the same order, and swapping two values here would still compile, as all are plain integers.
  GLFormatTriple gl;
};

// Ids without an OpenGL equivalent (gaps, the PVRTC names) have no row and keep zeros.
constexpr Row kRows[] = {
    {RGBA32_TYPELESS, {gl::RGBA32F, gl::RGBA, gl::FLOAT}},
    {RGBA32_FLOAT, {gl::RGBA32F, gl::RGBA, gl::FLOAT}},
    {RGBA32_UINT, {gl::RGBA32UI, gl::RGBA_INTEGER, gl::UNSIGNED_INT}},
    {RGBA32_SINT, {gl::RGBA32I, gl::RGBA_INTEGER, gl::INT}},
    {RGB32_TYPELESS, {gl::RGB32F, gl::RGB, gl::FLOAT}},
    {RGB32_FLOAT, {gl::RGB32F, gl::RGB, gl::FLOAT}},
    {RGB32_UINT, {gl::RGB32UI, gl::RGB_INTEGER, gl::UNSIGNED_INT}},
    {RGB32_SINT, {gl::RGB32I, gl::RGB_INTEGER, gl::INT}},
    {RGBA16_TYPELESS, {gl::RGBA16F, gl::RGBA, gl::HALF_FLOAT}},
    {RGBA16_FLOAT, {gl::RGBA16F, gl::RGBA, gl::HALF_FLOAT}},
    {RGBA16_UNORM, {gl::RGBA16, gl::RGBA, gl::UNSIGNED_SHORT}},
    {RGBA16_UINT, {gl::RGBA16UI, gl::RGBA_INTEGER, gl::UNSIGNED_SHORT}},
    {RGBA16_SNORM, {gl::RGBA16_SNORM, gl::RGBA, gl::SHORT}},
    {RGBA16_SINT, {gl::RGBA16I, gl::RGBA_INTEGER, gl::SHORT}},
    {R32G32_TYPELESS, {gl::RG32F, gl::RG, gl::FLOAT}},
    {R32G32_FLOAT, {gl::RG32F, gl::RG, gl::FLOAT}},
    {R32G32_UINT, {gl::RG32UI, gl::RG_INTEGER, gl::UNSIGNED_INT}},
    {R32G32_SINT, {gl::RG32I, gl::RG_INTEGER, gl::INT}},
    {R32G8X24_TYPELESS, {gl::RG32F, gl::RG, gl::FLOAT}},
    {D32_FLOAT_S8X24_UINT, {gl::RG32F, gl::RG, gl::FLOAT}},
    {R32_FLOAT_X8X24_UINT, {gl::RG32F, gl::RG, gl::FLOAT}},
    {X32_TYPELESS_G8X24_UINT, {gl::RG32F, gl::RG, gl::FLOAT}},
    {R10G10B10A2_TYPELESS, {gl::RGB10_A2, gl::RGBA, gl::UNSIGNED_INT_10_10_10_2}},
    {R10G10B10A2_UNORM, {gl::RGB10_A2, gl::RGBA, gl::UNSIGNED_INT_10_10_10_2}},
    {R10G10B10A2_UINT, {gl::RGB10_A2, gl::RGBA, gl::UNSIGNED_INT_10_10_10_2}},
    {R11G11B10_FLOAT, {gl::R11F_G11F_B10F, gl::RGB, gl::UNSIGNED_INT_10F_11F_11F_REV}},
    {RGBA8_UNORM, {gl::RGBA8, gl::RGBA, gl::UNSIGNED_BYTE}},
    {RGBA8_UNORM_SRGB, {gl::SRGB8_ALPHA8, gl::RGBA, gl::UNSIGNED_BYTE}},
    {RGBA8_UINT, {gl::RGBA8UI, gl::RGBA_INTEGER, gl::UNSIGNED_BYTE}},
    {RGBA8_SNORM, {gl::RGBA8_SNORM, gl::RGBA, gl::UNSIGNED_BYTE}},
    {RGBA8_SINT, {gl::RGBA8I, gl::RGBA_INTEGER, gl::BYTE}},
    {R16G16_TYPELESS, {gl::RG16UI, gl::RG_INTEGER, gl::UNSIGNED_SHORT}},
    {RG16_FLOAT, {gl::RG16F, gl::RG, gl::HALF_FLOAT}},
    {RG16_UNORM, {gl::RG16, gl::RG, gl::UNSIGNED_SHORT}},
    {RG16_UINT, {gl::RG16UI, gl::RG_INTEGER, gl::UNSIGNED_SHORT}},
    {RG16_SNORM, {gl::RG16_SNORM, gl::RG, gl::SHORT}},
    {RG16_SINT, {gl::RG16I, gl::RG_INTEGER, gl::SHORT}},
    {D32_FLOAT, {gl::DEPTH_COMPONENT, gl::DEPTH_COMPONENT, gl::FLOAT}},
    {R32_FLOAT, {gl::R32F, gl::RED, gl::FLOAT}},
    {R32_UINT, {gl::R32UI, gl::RED_INTEGER, gl::UNSIGNED_INT}},
    {D24_UNORM_S8_UINT, {gl::DEPTH24_STENCIL8, gl::DEPTH_STENCIL, gl::UNSIGNED_INT_24_8}},
    {RG8_UNORM, {gl::RG8, gl::RG, gl::UNSIGNED_BYTE}},
    {RG8_SNORM, {gl::RG8_SNORM, gl::RG, gl::BYTE}},
    {R8G8_SINT, {gl::RG8I, gl::RG_INTEGER, gl::BYTE}},
    {R16_FLOAT, {gl::R16F, gl::RED, gl::HALF_FLOAT}},
    {R16_UNORM, {gl::R16, gl::RED, gl::UNSIGNED_SHORT}},
    {R16_UINT, {gl::R16UI, gl::RED_INTEGER, gl::UNSIGNED_SHORT}},
    {R16_SNORM, {gl::R16_SNORM, gl::RED, gl::SHORT}},
    {R16_SINT, {gl::R16I, gl::RED_INTEGER, gl::SHORT}},
    {R8_UNORM, {gl::R8, gl::RED, gl::UNSIGNED_BYTE}},
    {R8_UINT, {gl::R8UI, gl::RED, gl::UNSIGNED_BYTE}},
    {R8_SNORM, {gl::R8_SNORM, gl::RED, gl::BYTE}},
    {R8_SINT, {gl::R8I, gl::RED, gl::BYTE}},
    {A8_UNORM, {gl::R8, gl::RED, gl::UNSIGNED_BYTE}},
    {RGB9E5, {gl::RGB9_E5, gl::RGB, gl::UNSIGNED_INT_5_9_9_9_REV}},
    {BC1_UNORM, {gl::COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0}},
    {BC1_UNORM_SRGB, {gl::COMPRESSED_SRGB_S3TC_DXT1_EXT, 0, 0}},
    {BC2_UNORM, {gl::COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0}},
    {BC2_UNORM_SRGB, {gl::COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 0, 0}},
    {BC3_UNORM, {gl::COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0}},
    {BC3_UNORM_SRGB, {gl::COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0, 0}},
    {BC4_UNORM, {gl::COMPRESSED_RED_RGTC1, 0, 0}},
    {BC4_SNORM, {gl::COMPRESSED_SIGNED_RED_RGTC1, 0, 0}},
    {BC5_UNORM, {gl::COMPRESSED_RG_RGTC2, 0, 0}},
    {BC5_SNORM, {gl::COMPRESSED_SIGNED_RG_RGTC2, 0, 0}},
    {RGB_5_6_5, {gl::RGB565, gl::RGB, gl::UNSIGNED_SHORT_5_6_5_REV}},
    {R5G5B5A1, {gl::RGB5_A1, gl::RGBA, gl::UNSIGNED_SHORT_5_5_5_1}},
    {BGRA8_UNORM, {gl::RGBA8, gl::BGRA, gl::UNSIGNED_BYTE}},
    {BGRA_UNORM, {gl::SRGB8_ALPHA8, gl::RGBA, gl::UNSIGNED_INT_8_8_8_8_REV}},
    {BGRA8_UNORM_SRGB, {gl::SRGB8_ALPHA8, gl::RGBA, gl::UNSIGNED_INT_8_8_8_8_REV}},
    {BGR8X8_UNORM, {gl::SRGB8_ALPHA8, gl::RGBA, gl::UNSIGNED_INT_8_8_8_8_REV}},
    {BGR8X8_UNORM_SRGB, {gl::SRGB8_ALPHA8, gl::RGBA, gl::UNSIGNED_INT_8_8_8_8_REV}},
    {BC6H_UF16, {gl::COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 0, 0}},
    {BC6H_SF16, {gl::COMPRESSED_RGB_BPTC_SIGNED_FLOAT, 0, 0}},
    {BC7_UNORM, {gl::COMPRESSED_RGBA_BPTC_UNORM, 0, 0}},
    {BC7_UNORM_SRGB, {gl::COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 0, 0}},
    {BGRA4_UNORM, {gl::RGBA4, gl::BGRA, gl::UNSIGNED_SHORT_4_4_4_4_REV}},
    {GRAY2, {gl::R8, gl::RED, gl::UNSIGNED_BYTE}},
    {GRAY4, {gl::R8, gl::RED, gl::UNSIGNED_BYTE}},
    {GRAY8, {gl::R8, gl::RED, gl::UNSIGNED_BYTE}},
    {GRAY16, {gl::R16, gl::RED, gl::UNSIGNED_SHORT}},
    {PALETTE1, {gl::RGBA8, gl::RGBA, gl::UNSIGNED_BYTE}},
    {PALETTE2, {gl::RGBA8, gl::RGBA, gl::UNSIGNED_BYTE}},
    {PALETTE4, {gl::RGBA8, gl::RGBA, gl::UNSIGNED_BYTE}},
    {PALETTE8, {gl::RGBA8, gl::RGBA, gl::UNSIGNED_BYTE}},
    {BGR_5_5_5, {gl::RGB565, gl::RGB, gl::UNSIGNED_SHORT_5_6_5}},
    {BGR_5_6_5, {gl::RGB565, gl::RGB, gl::UNSIGNED_SHORT_5_6_5}},
    {RGB8_UNORM, {gl::RGB8, gl::RGB, gl::UNSIGNED_BYTE}},
    {BGR8_UNORM, {gl::RGB8, gl::BGR, gl::UNSIGNED_BYTE}},
    {A4L4, {gl::LUMINANCE4_ALPHA4, gl::LUMINANCE_ALPHA, gl::UNSIGNED_BYTE}},
    {A8L8, {gl::RG8, gl::RG, gl::UNSIGNED_BYTE}},
    {L8, {gl::R8, gl::RED, gl::UNSIGNED_BYTE}},
    {L16, {gl::R16, gl::RED, gl::UNSIGNED_SHORT}},
    {RGB16_FLOAT, {gl::RGB16F, gl::RGB, gl::HALF_FLOAT}},
    {B10G10R10A2, {gl::RGB10_A2, gl::BGRA, gl::UNSIGNED_INT_10_10_10_2}},
    {A2R10G10B10, {gl::RGB10_A2, gl::BGRA, gl::UNSIGNED_INT_2_10_10_10_REV}},
    {A2B10G10R10, {gl::RGB10_A2, gl::RGBA, gl::UNSIGNED_INT_2_10_10_10_REV}},
    {SRGB8, {gl::SRGB8, gl::RGB, gl::UNSIGNED_BYTE}},
    {RGB16_UNORM, {gl::RGB16, gl::RGB, gl::SHORT}},
    {RGB16_SNORM, {gl::RGB16_SNORM, gl::RGB, gl::SHORT}},
    {RGB8_ETC2, {gl::COMPRESSED_RGB8_ETC2, 0, 0}},
    {SRGB8_ETC2, {gl::COMPRESSED_SRGB8_ETC2, 0, 0}},
    {RGB8_PUNCHTHROUGH_ALPHA1_ETC2, {gl::COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, 0, 0}},
    {SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, {gl::COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, 0, 0}},
    {RGBA8_ETC2_EAC, {gl::COMPRESSED_RGBA8_ETC2_EAC, 0, 0}},
    {SRGB8_ALPHA8_ETC2_EAC, {gl::COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, 0, 0}},
    {R11_EAC, {gl::COMPRESSED_R11_EAC, 0, 0}},
    {SIGNED_R11_EAC, {gl::COMPRESSED_SIGNED_R11_EAC, 0, 0}},
    {RG11_EAC, {gl::COMPRESSED_RG11_EAC, 0, 0}},
    {SIGNED_RG11_EAC, {gl::COMPRESSED_SIGNED_RG11_EAC, 0, 0}},
    {COMPRESSED_RGBA_BPTC_UNORM_ARB, {gl::COMPRESSED_RGBA_BPTC_UNORM, 0, 0}},
    {COMPRESSED_SRGB_ALPHA_BPTC_UNORM_ARB, {gl::COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 0, 0}},
    {COMPRESSED_RGB_BPTC_SIGNED_FLOAT_ARB, {gl::COMPRESSED_RGB_BPTC_SIGNED_FLOAT, 0, 0}},
    {COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT_ARB, {gl::COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 0, 0}},
    {COMPRESSED_RGB_S3TC_DXT1_ANGLE, {gl::COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0}},
    {COMPRESSED_RGBA_S3TC_DXT1_ANGLE, {gl::COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0}},
    {COMPRESSED_RGBA_S3TC_DXT3_ANGLE, {gl::COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0}},
    {COMPRESSED_RGBA_S3TC_DXT5_ANGLE, {gl::COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0}},
    {ETC1_RGB8_OES, {gl::RGB8, gl::RGB, gl::UNSIGNED_BYTE}},
    {Q16W16V16U16, {gl::RGBA16_SNORM, gl::RGBA, gl::SHORT}},
    {Q8W8V8U8, {gl::RGBA8_SNORM, gl::RGBA, gl::UNSIGNED_BYTE}},
    {CxV8U8, {gl::RG8I, gl::RG_INTEGER, gl::BYTE}},
    {V8U8, {gl::RG8I, gl::RG_INTEGER, gl::BYTE}},
    {V16U16, {gl::RG16I, gl::RG_INTEGER, gl::SHORT}},
};

// Spreads the rows over an array with one entry for each id below BITFMT_END_GFX_FORMATS. It runs
// during compilation because kTable is constexpr, so a row whose id lies outside the array stops
// the build instead of writing out of bounds at run time.
constexpr std::array<GLFormatTriple, BITFMT_END_GFX_FORMATS> MakeTable() {
  // The braces zero every entry first; ids without a row keep that value, and GetOpenGLFormat
  // returns it as it stands.
  std::array<GLFormatTriple, BITFMT_END_GFX_FORMATS> table{};
  // A second row for the same id would replace the first without any message, so an id should
  // appear once in kRows.
  for (const Row& row : kRows) table[row.id] = row.gl;
  return table;
}

// Being constexpr, the table is ready before any code runs, so even the constructors of static
// objects may call the lookups.
constexpr std::array<GLFormatTriple, BITFMT_END_GFX_FORMATS> kTable = MakeTable();

}  // namespace

// An id outside the table, negative ones included, gives the same zero triple as an id without a
// row, so the caller cannot tell the two apart. Each row has a nonzero internal format, so a zero
// there means no OpenGL equivalent. A zero format and type alone do not mean that: BC1_UNORM has
// both and is still a valid mapping.
GLFormatTriple GetOpenGLFormat(PixelFormatId id) {
  return id >= 0 && id < BITFMT_END_GFX_FORMATS ? kTable[id] : GLFormatTriple{};
}

// All three values must match exactly. A compressed format is found only with format and type 0:
// COMPRESSED_RGBA_BPTC_UNORM with RGBA and UNSIGNED_BYTE gives UNKNOWN, although the internal
// format is in the table. When several ids share the triple, the numerically lowest is returned,
// whatever the row order: R8, RED, UNSIGNED_BYTE fits R8_UNORM, A8_UNORM, GRAY8 and L8 among
// others. Callers that must keep such ids apart have to store the id itself.
PixelFormatId FindFormatFromOpenGL(int32_t internal_format, int32_t format, int32_t type) {
  const GLFormatTriple wanted{internal_format, format, type};
  // Entries without a row are compared too, so three zeros match the lowest id that has none. A
  // miss visits the whole table, which makes this lookup dearer than GetOpenGLFormat.
  for (PixelFormatId id = 0; id < BITFMT_END_GFX_FORMATS; ++id)
    if (kTable[id] == wanted) return id;
  return UNKNOWN;
}

}  // namespace qel
