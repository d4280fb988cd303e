#pragma once
// The pixel-format table: one row per format id telling how a format looks in memory.
#include <array>
#include <cstdint>

namespace qel {

// Format ids 1 to 115 are DXGI_FORMAT values; 116 upward are the toolkit's own.
using PixelFormatId = int32_t;

enum : PixelFormatId {
  UNKNOWN = 0,
  RGBA32_TYPELESS = 1,
  RGBA32_FLOAT = 2,
  RGBA32_UINT = 3,
  RGBA32_SINT = 4,
  RGB32_TYPELESS = 5,
  RGB32_FLOAT = 6,
  RGB32_UINT = 7,
  RGB32_SINT = 8,
  RGBA16_TYPELESS = 9,
  RGBA16_FLOAT = 10,
  RGBA16_UNORM = 11,
  RGBA16_UINT = 12,
  RGBA16_SNORM = 13,
  RGBA16_SINT = 14,
  R32G32_TYPELESS = 15,
  R32G32_FLOAT = 16,
  R32G32_UINT = 17,
  R32G32_SINT = 18,
  R32G8X24_TYPELESS = 19,
  D32_FLOAT_S8X24_UINT = 20,
  R32_FLOAT_X8X24_UINT = 21,
  X32_TYPELESS_G8X24_UINT = 22,
  R10G10B10A2_TYPELESS = 23,
  R10G10B10A2_UNORM = 24,
  R10G10B10A2_UINT = 25,
  R11G11B10_FLOAT = 26,
  RGBA8_UNORM = 28,
  RGBA8_UNORM_SRGB = 29,
  RGBA8_UINT = 30,
  RGBA8_SNORM = 31,
  RGBA8_SINT = 32,
  R16G16_TYPELESS = 33,
  RG16_FLOAT = 34,
  RG16_UNORM = 35,
  RG16_UINT = 36,
  RG16_SNORM = 37,
  RG16_SINT = 38,
  D32_FLOAT = 40,
  R32_FLOAT = 41,
  R32_UINT = 42,
  D24_UNORM_S8_UINT = 45,
  RG8_UNORM = 49,
  RG8_SNORM = 51,
  R8G8_SINT = 52,
  R16_FLOAT = 54,
  R16_UNORM = 56,
  R16_UINT = 57,
  R16_SNORM = 58,
  R16_SINT = 59,
  R8_UNORM = 61,
  R8_UINT = 62,
  R8_SNORM = 63,
  R8_SINT = 64,
  A8_UNORM = 65,
  RGB9E5 = 67,
  BC1_UNORM = 71,
  BC1_UNORM_SRGB = 72,
  BC2_UNORM = 74,
  BC2_UNORM_SRGB = 75,
  BC3_UNORM = 77,
  BC3_UNORM_SRGB = 78,
  BC4_UNORM = 80,
  BC4_SNORM = 81,
  BC5_UNORM = 83,
  BC5_SNORM = 84,
  RGB_5_6_5 = 85,
  R5G5B5A1 = 86,
  BGRA8_UNORM = 87,
  BGRA_UNORM = 90,
  BGRA8_UNORM_SRGB = 91,
  BGR8X8_UNORM = 92,
  BGR8X8_UNORM_SRGB = 93,
  BC6H_UF16 = 95,
  BC6H_SF16 = 96,
  BC7_UNORM = 98,
  BC7_UNORM_SRGB = 99,
  BGRA4_UNORM = 115,
  GRAY2 = 116,
  GRAY4 = 117,
  GRAY8 = 118,
  GRAY16 = 119,
  PALETTE1 = 120,
  PALETTE2 = 121,
  PALETTE4 = 122,
  PALETTE8 = 123,
  BGR_5_5_5 = 124,
  BGR_5_6_5 = 125,
  RGB8_UNORM = 126,
  BGR8_UNORM = 127,
  A4L4 = 128,
  A8L8 = 129,
  L8 = 130,
  L16 = 131,
  RGB16_FLOAT = 132,
  B10G10R10A2 = 133,
  A2R10G10B10 = 134,
  A2B10G10R10 = 135,
  SRGB8 = 136,
  RGB16_UNORM = 137,
  RGB16_SNORM = 138,
  RGB8_ETC2 = 139,
  SRGB8_ETC2 = 140,
  RGB8_PUNCHTHROUGH_ALPHA1_ETC2 = 141,
  SRGB8_PUNCHTHROUGH_ALPHA1_ETC2 = 142,
  RGBA8_ETC2_EAC = 143,
  SRGB8_ALPHA8_ETC2_EAC = 144,
  R11_EAC = 145,
  SIGNED_R11_EAC = 146,
  RG11_EAC = 147,
  SIGNED_RG11_EAC = 148,
  COMPRESSED_RGBA_BPTC_UNORM_ARB = 149,
  COMPRESSED_SRGB_ALPHA_BPTC_UNORM_ARB = 150,
  COMPRESSED_RGB_BPTC_SIGNED_FLOAT_ARB = 151,
  COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT_ARB = 152,
  COMPRESSED_RGB_S3TC_DXT1_ANGLE = 153,
  COMPRESSED_RGBA_S3TC_DXT1_ANGLE = 154,
  COMPRESSED_RGBA_S3TC_DXT3_ANGLE = 155,
  COMPRESSED_RGBA_S3TC_DXT5_ANGLE = 156,
  RGB_PVRTC_4BPPV1_IMG = 157,
  RGB_PVRTC_2BPPV1_IMG = 158,
  RGBA_PVRTC_4BPPV1_IMG = 159,
  RGBA_PVRTC_2BPPV1_IMG = 160,
  ETC1_RGB8_OES = 161,
  CxV8U8 = 162,
  Q16W16V16U16 = 163,
  Q8W8V8U8 = 164,
  V8U8 = 165,
  V16U16 = 166,
  BITFMT_END_GFX_FORMATS = 167,
};

// Channel flags of a row.
enum : uint32_t {
  kChannelBlockExtended = 1,  // carried by the BC4, BC5, BC6H and BC7 rows only
  kChannelAlpha = 2,
  kChannelRed = 4,
  kChannelGreen = 8,
  kChannelBlue = 16,
  kChannelDepth = 32,
  kChannelStencil = 64,
  kChannelLuminance = 128,
  kChannelETC2 = 256,
  kChannelEAC = 512,
};

struct PixelFormatInfo {
  const char* name;
  int32_t block_width;
  int32_t block_height;
  int32_t block_depth;
  int32_t block_bytes;
  int32_t num_components;
  int32_t row_alignment;
  bool valid;
  // Written by the device of the graphics interface in use; 0 until one starts.
  int32_t native_format;
  int32_t gl_format;
  int32_t gl_type;
  uint32_t channels;
};

inline constexpr int kPixelFormatRowCount = BITFMT_END_GFX_FORMATS + 1;

// The process-wide table, indexed by format id 0 to 167. Its descriptive columns hold their
// values from program start, so worker threads and tests can read it before start-up runs.
extern std::array<PixelFormatInfo, kPixelFormatRowCount> g_pixel_formats;

// The row of an id; ids outside 0 to 167 give row 0, so a stray id never indexes past the table.
inline PixelFormatInfo& GetPixelFormatInfo(PixelFormatId id) {
  return g_pixel_formats[(id >= 0 && id < kPixelFormatRowCount) ? id : 0];
}

// Restores every described row to its values; native columns are left as they are.
void InitializePixelFormatTable();

int32_t GetNumMipLevels(uint32_t width, uint32_t height, uint32_t depth);

bool IsCompressedFormat(PixelFormatId id);
bool IsDepthFormat(PixelFormatId id);
bool IsNonETCFormat(PixelFormatId id);
// The PVRTC 1 ids, which containers store and decode to RGBA8_UNORM; the second asks for 2 bits per texel.
inline bool IsPVRTCFormat(PixelFormatId id) { return id >= RGB_PVRTC_4BPPV1_IMG && id <= RGBA_PVRTC_2BPPV1_IMG; }
inline bool IsPVRTC2BitFormat(PixelFormatId id) { return id == RGB_PVRTC_2BPPV1_IMG || id == RGBA_PVRTC_2BPPV1_IMG; }
bool IsSRGBFormat(PixelFormatId id);
bool HasSRGBVariant(PixelFormatId id);
bool IsUnorm8ColorFormat(PixelFormatId id);
PixelFormatId GetSRGBFormat(PixelFormatId id);
PixelFormatId GetLinearFormat(PixelFormatId id);
// Bit 0 of flags asks for sRGB sampling.
int32_t GetGLInternalFormat(PixelFormatId id, uint32_t flags);

}  // namespace qel
