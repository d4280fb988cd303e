/*
 * Names OpenGL enum values as typed constants and declares the two lookups between them and a
 * PixelFormatId. A GLFormatTriple takes a sized or compressed internal format, a pixel format and
 * a component type from the groups below. GetOpenGLFormat goes from id to triple and
 * FindFormatFromOpenGL goes back; since the search returns the smallest match, an id that shares
 * its triple with a lower one does not survive the round trip. The constants carry no GL_ prefix
 * because OpenGL headers define those names as macros, which ignore namespaces.
 */
#pragma once
// The OpenGL (internal format, pixel format, pixel type) of every format id, as constants. Readers
// that look formats up by their OpenGL values (KTX) use this table, so they work on any thread
// before a device exists and whatever graphics interface the process uses.
#include <cstdint>

#include "QelGraphics/PixelFormat.h"

namespace qel {

// OpenGL values the readers and the table name.
namespace gl {
// Plain component types: each component is stored separately, so a pixel takes the component count
// times the type's size. RGBA with HALF_FLOAT is 4 * 2 = 8 bytes.
inline constexpr int32_t BYTE = 0x1400;
inline constexpr int32_t UNSIGNED_BYTE = 0x1401;
inline constexpr int32_t SHORT = 0x1402;
inline constexpr int32_t UNSIGNED_SHORT = 0x1403;
inline constexpr int32_t INT = 0x1404;
inline constexpr int32_t UNSIGNED_INT = 0x1405;
inline constexpr int32_t FLOAT = 0x1406;
inline constexpr int32_t HALF_FLOAT = 0x140B;
// Packed types hold a whole pixel in one integer, the digits giving the bits of each component.
// Without REV the first component sits in the highest bits, with REV in the lowest: RGB with 5_6_5
// has red in bits 11 to 15, with 5_6_5_REV in bits 0 to 4.
inline constexpr int32_t UNSIGNED_SHORT_5_5_5_1 = 0x8034;
inline constexpr int32_t UNSIGNED_INT_10_10_10_2 = 0x8036;
inline constexpr int32_t UNSIGNED_SHORT_5_6_5 = 0x8363;
inline constexpr int32_t UNSIGNED_SHORT_5_6_5_REV = 0x8364;
inline constexpr int32_t UNSIGNED_SHORT_4_4_4_4_REV = 0x8365;
// Combined with BGRA this puts blue in the lowest byte and alpha in the highest, so the integer
// reads 0xAARRGGBB.
inline constexpr int32_t UNSIGNED_INT_8_8_8_8_REV = 0x8367;
inline constexpr int32_t UNSIGNED_INT_2_10_10_10_REV = 0x8368;
// Depth fills the upper 24 bits and stencil the lower 8.
inline constexpr int32_t UNSIGNED_INT_24_8 = 0x84FA;
inline constexpr int32_t UNSIGNED_INT_10F_11F_11F_REV = 0x8C3B;
// Three 9-bit mantissas share the 5-bit exponent in the top bits; red is in the lowest 9.
inline constexpr int32_t UNSIGNED_INT_5_9_9_9_REV = 0x8C3E;

// Pixel formats: which components the data holds and in what order. The INTEGER variants deliver
// whole numbers to the shader instead of normalised ones: a byte of 255 arrives as 1.0 through RED
// into R8, but as 255 through RED_INTEGER into R8UI.
inline constexpr int32_t DEPTH_COMPONENT = 0x1902;
inline constexpr int32_t RED = 0x1903;
inline constexpr int32_t ALPHA = 0x1906;
inline constexpr int32_t RGB = 0x1907;
inline constexpr int32_t RGBA = 0x1908;
inline constexpr int32_t LUMINANCE = 0x1909;
inline constexpr int32_t LUMINANCE_ALPHA = 0x190A;
inline constexpr int32_t BGR = 0x80E0;
inline constexpr int32_t BGRA = 0x80E1;
inline constexpr int32_t INTENSITY = 0x8049;
inline constexpr int32_t RG = 0x8227;
inline constexpr int32_t RG_INTEGER = 0x8228;
inline constexpr int32_t DEPTH_STENCIL = 0x84F9;
inline constexpr int32_t RED_INTEGER = 0x8D94;
inline constexpr int32_t RGB_INTEGER = 0x8D98;
inline constexpr int32_t RGBA_INTEGER = 0x8D99;

// Legacy internal formats, absent from the core profile. Luminance is read back as red, green and
// blue with alpha 1, intensity as all four components, and alpha formats give black with the
// stored alpha.
inline constexpr int32_t ALPHA4 = 0x803B;
inline constexpr int32_t ALPHA8 = 0x803C;
inline constexpr int32_t ALPHA12 = 0x803D;
inline constexpr int32_t ALPHA16 = 0x803E;
inline constexpr int32_t LUMINANCE4 = 0x803F;
inline constexpr int32_t LUMINANCE8 = 0x8040;
inline constexpr int32_t LUMINANCE12 = 0x8041;
inline constexpr int32_t LUMINANCE16 = 0x8042;
inline constexpr int32_t LUMINANCE4_ALPHA4 = 0x8043;
inline constexpr int32_t LUMINANCE6_ALPHA2 = 0x8044;
inline constexpr int32_t LUMINANCE8_ALPHA8 = 0x8045;
inline constexpr int32_t LUMINANCE12_ALPHA4 = 0x8046;
inline constexpr int32_t LUMINANCE12_ALPHA12 = 0x8047;
inline constexpr int32_t LUMINANCE16_ALPHA16 = 0x8048;
inline constexpr int32_t INTENSITY4 = 0x804A;
inline constexpr int32_t INTENSITY8 = 0x804B;
inline constexpr int32_t INTENSITY12 = 0x804C;
inline constexpr int32_t INTENSITY16 = 0x804D;

inline constexpr int32_t RGB8 = 0x8051;
inline constexpr int32_t RGB16 = 0x8054;
inline constexpr int32_t RGBA4 = 0x8056;
inline constexpr int32_t RGB5_A1 = 0x8057;
inline constexpr int32_t RGBA8 = 0x8058;
inline constexpr int32_t RGB10_A2 = 0x8059;
inline constexpr int32_t RGBA16 = 0x805B;
inline constexpr int32_t R8 = 0x8229;
inline constexpr int32_t R16 = 0x822A;
inline constexpr int32_t RG8 = 0x822B;
inline constexpr int32_t RG16 = 0x822C;
inline constexpr int32_t R16F = 0x822D;
inline constexpr int32_t R32F = 0x822E;
inline constexpr int32_t RG16F = 0x822F;
inline constexpr int32_t RG32F = 0x8230;
inline constexpr int32_t R8I = 0x8231;
inline constexpr int32_t R8UI = 0x8232;
inline constexpr int32_t R16I = 0x8233;
inline constexpr int32_t R16UI = 0x8234;
inline constexpr int32_t R32UI = 0x8236;
inline constexpr int32_t RG8I = 0x8237;
inline constexpr int32_t RG16I = 0x8239;
inline constexpr int32_t RG16UI = 0x823A;
inline constexpr int32_t RG32I = 0x823B;
inline constexpr int32_t RG32UI = 0x823C;
inline constexpr int32_t RGBA32F = 0x8814;
inline constexpr int32_t RGB32F = 0x8815;
inline constexpr int32_t RGBA16F = 0x881A;
inline constexpr int32_t RGB16F = 0x881B;
inline constexpr int32_t DEPTH24_STENCIL8 = 0x88F0;
// Small unsigned floats without a sign bit, so negative colours cannot be stored; the matching
// packed type is UNSIGNED_INT_10F_11F_11F_REV.
inline constexpr int32_t R11F_G11F_B10F = 0x8C3A;
inline constexpr int32_t RGB9_E5 = 0x8C3D;
// The bytes are laid out as in RGB8; only the internal format says that sampling converts them
// from sRGB to linear, so it must take part in every comparison.
inline constexpr int32_t SRGB8 = 0x8C41;
inline constexpr int32_t SRGB8_ALPHA8 = 0x8C43;
inline constexpr int32_t RGB565 = 0x8D62;
inline constexpr int32_t RGBA32UI = 0x8D70;
inline constexpr int32_t RGB32UI = 0x8D71;
inline constexpr int32_t RGBA16UI = 0x8D76;
inline constexpr int32_t RGBA8UI = 0x8D7C;
inline constexpr int32_t RGBA32I = 0x8D82;
inline constexpr int32_t RGB32I = 0x8D83;
inline constexpr int32_t RGBA16I = 0x8D88;
inline constexpr int32_t RGBA8I = 0x8D8E;
inline constexpr int32_t R8_SNORM = 0x8F94;
inline constexpr int32_t RG8_SNORM = 0x8F95;
inline constexpr int32_t RGBA8_SNORM = 0x8F97;
inline constexpr int32_t R16_SNORM = 0x8F98;
inline constexpr int32_t RG16_SNORM = 0x8F99;
inline constexpr int32_t RGB16_SNORM = 0x8F9A;
inline constexpr int32_t RGBA16_SNORM = 0x8F9B;

// Block-compressed internal formats. S3TC works on blocks of 4x4 pixels, 8 bytes each for DXT1 and
// 16 for DXT3 and DXT5: a 64x64 image has 16 * 16 blocks, which is 2048 or 4096 bytes.
inline constexpr int32_t COMPRESSED_RGB_S3TC_DXT1_EXT = 0x83F0;
// Same block layout as the RGB variant; the difference is that the fourth entry of a three-colour
// block is transparent here and opaque black there.
inline constexpr int32_t COMPRESSED_RGBA_S3TC_DXT1_EXT = 0x83F1;
inline constexpr int32_t COMPRESSED_RGBA_S3TC_DXT3_EXT = 0x83F2;
inline constexpr int32_t COMPRESSED_RGBA_S3TC_DXT5_EXT = 0x83F3;
inline constexpr int32_t COMPRESSED_SRGB_S3TC_DXT1_EXT = 0x8C4C;
inline constexpr int32_t COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT = 0x8C4E;
inline constexpr int32_t COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT = 0x8C4F;
inline constexpr int32_t COMPRESSED_RED_RGTC1 = 0x8DBB;
inline constexpr int32_t COMPRESSED_SIGNED_RED_RGTC1 = 0x8DBC;
inline constexpr int32_t COMPRESSED_RG_RGTC2 = 0x8DBD;
inline constexpr int32_t COMPRESSED_SIGNED_RG_RGTC2 = 0x8DBE;
inline constexpr int32_t COMPRESSED_RGBA_BPTC_UNORM = 0x8E8C;
inline constexpr int32_t COMPRESSED_SRGB_ALPHA_BPTC_UNORM = 0x8E8D;
inline constexpr int32_t COMPRESSED_RGB_BPTC_SIGNED_FLOAT = 0x8E8E;
inline constexpr int32_t COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT = 0x8E8F;
inline constexpr int32_t COMPRESSED_RGB_PVRTC_4BPPV1_IMG = 0x8C00;
inline constexpr int32_t COMPRESSED_RGB_PVRTC_2BPPV1_IMG = 0x8C01;
inline constexpr int32_t COMPRESSED_RGBA_PVRTC_4BPPV1_IMG = 0x8C02;
inline constexpr int32_t COMPRESSED_RGBA_PVRTC_2BPPV1_IMG = 0x8C03;
// An ETC2 RGB8 decoder also reads ETC1 blocks, but the enum values differ, so a triple with one
// does not equal a triple with the other.
inline constexpr int32_t ETC1_RGB8_OES = 0x8D64;
inline constexpr int32_t COMPRESSED_R11_EAC = 0x9270;
inline constexpr int32_t COMPRESSED_SIGNED_R11_EAC = 0x9271;
inline constexpr int32_t COMPRESSED_RG11_EAC = 0x9272;
inline constexpr int32_t COMPRESSED_SIGNED_RG11_EAC = 0x9273;
inline constexpr int32_t COMPRESSED_RGB8_ETC2 = 0x9274;
inline constexpr int32_t COMPRESSED_SRGB8_ETC2 = 0x9275;
inline constexpr int32_t COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2 = 0x9276;
inline constexpr int32_t COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2 = 0x9277;
inline constexpr int32_t COMPRESSED_RGBA8_ETC2_EAC = 0x9278;
inline constexpr int32_t COMPRESSED_SRGB8_ALPHA8_ETC2_EAC = 0x9279;
}  // namespace gl

// An aggregate without default values: write GLFormatTriple{} to get zeros, since a plain local
// variable starts with indeterminate fields.
struct GLFormatTriple {
  int32_t internal_format;
  int32_t format;  // 0 for compressed formats
  int32_t type;    // 0 for compressed formats
  // Compares all three fields. {RGBA8, RGBA, UNSIGNED_BYTE} and {RGBA8, BGRA, UNSIGNED_BYTE}
  // differ, although the internal format alone could not tell the byte orders apart.
  bool operator==(const GLFormatTriple&) const = default;
};

// The OpenGL values of a format id; all 0 when OpenGL has no equivalent (and for ids outside the table).
GLFormatTriple GetOpenGLFormat(PixelFormatId id);

// The smallest format id whose OpenGL values equal the triple, searched from id 0 up to but not
// including BITFMT_END_GFX_FORMATS; 0 (UNKNOWN) when none does.
PixelFormatId FindFormatFromOpenGL(int32_t internal_format, int32_t format, int32_t type);

}  // namespace qel
