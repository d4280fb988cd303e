/*
 * Holds the layout facts of the pixel formats in a table indexed by format id and answers
 * questions about formats. Compact source rows are expanded at compile time into g_pixel_formats,
 * and InitializePixelFormatTable can put the same values back at run time. Surface code derives
 * pitches and sizes from the block size, bytes per block and row alignment found there. The
 * yes-or-no tests and the sRGB conversions do not read the table; they use id ranges and lists of
 * their own, so adding a format can mean changing several places.
 */
#include "QelGraphics/Bitmap/PixelFormat.h"

#include <bit>
#include <cstring>

namespace qel {
namespace {

// Source form of a table row. It omits what is the same for each described format, the block depth
// of 1 and the valid flag, as well as the native columns. With a 1 x 1 block, block_bytes is the
// size of one texel; with a 4 x 4 block it covers 16 texels, so 8 bytes come to half a byte per
// texel.
struct FormatRow {
  PixelFormatId id;
  const char* name;
  int32_t block_width;
  int32_t block_height;
  int32_t block_bytes;
  int32_t num_components;
  int32_t row_alignment;
  uint32_t channels;
};

constexpr uint32_t kRG = kChannelRed | kChannelGreen;
constexpr uint32_t kRGB = kRG | kChannelBlue;
constexpr uint32_t kRGBA = kRGB | kChannelAlpha;

// Entries are placed by id, so their order here does not matter, and an id without an entry stays
// an invalid row with zero sizes. Row alignment is in bytes and must be a power of two, because
// the pitch calculation turns other values into 0. An alignment of 8 pads a 3-texel RGB32_FLOAT
// row from 36 to 40 bytes, while 1 leaves a 5-texel RGB8_UNORM row at 15. A block-compressed
// format added here must also be covered by IsCompressedFormat.
constexpr FormatRow kRows[] = {
    {RGBA32_TYPELESS, "RGBA32_TYPELESS", 1, 1, 16, 4, 8, kRGBA},
    {RGBA32_FLOAT, "RGBA32_FLOAT", 1, 1, 16, 4, 8, kRGBA},
    {RGBA32_UINT, "RGBA32_UINT", 1, 1, 16, 4, 8, kRGBA},
    {RGBA32_SINT, "RGBA32_SINT", 1, 1, 16, 4, 8, kRGBA},
    {RGB32_TYPELESS, "RGB32_TYPELESS", 1, 1, 12, 3, 8, kRGB},
    {RGB32_FLOAT, "RGB32_FLOAT", 1, 1, 12, 3, 8, kRGB},
    {RGB32_UINT, "RGB32_UINT", 1, 1, 12, 3, 8, kRGB},
    {RGB32_SINT, "RGB32_SINT", 1, 1, 12, 3, 8, kRGB},
    {RGBA16_TYPELESS, "RGBA16_TYPELESS", 1, 1, 8, 4, 8, kRGBA},
    {RGBA16_FLOAT, "RGBA16_FLOAT", 1, 1, 8, 4, 8, kRGBA},
    {RGBA16_UNORM, "RGBA16_UNORM", 1, 1, 8, 4, 8, kRGBA},
    {RGBA16_UINT, "RGBA16_UINT", 1, 1, 8, 4, 8, kRGBA},
    {RGBA16_SNORM, "RGBA16_SNORM", 1, 1, 8, 4, 8, kRGBA},
    {RGBA16_SINT, "RGBA16_SINT", 1, 1, 8, 4, 8, kRGBA},
    {R32G32_TYPELESS, "R32G32_TYPELESS", 1, 1, 8, 2, 8, kRG},
    {R32G32_FLOAT, "R32G32_FLOAT", 1, 1, 8, 2, 8, kRG},
    {R32G32_UINT, "R32G32_UINT", 1, 1, 8, 2, 8, kRG},
    {R32G32_SINT, "R32G32_SINT", 1, 1, 8, 2, 8, kRG},
    {R32G8X24_TYPELESS, "R32G8X24_TYPELESS", 1, 1, 8, 2, 8, kRG},
    {D32_FLOAT_S8X24_UINT, "D32_FLOAT_S8X24_UINT", 1, 1, 8, 2, 8, kRG},
    {R32_FLOAT_X8X24_UINT, "R32_FLOAT_X8X24_UINT", 1, 1, 8, 2, 8, kRG},
    {X32_TYPELESS_G8X24_UINT, "X32_TYPELESS_G8X24_UINT", 1, 1, 8, 2, 8, kRG},
    {R10G10B10A2_TYPELESS, "R10G10B10A2_TYPELESS", 1, 1, 4, 4, 4, kRGBA},
    {R10G10B10A2_UNORM, "R10G10B10A2_UNORM", 1, 1, 4, 4, 4, kRGBA},
    {R10G10B10A2_UINT, "R10G10B10A2_UINT", 1, 1, 4, 4, 4, kRGBA},
    {R11G11B10_FLOAT, "R11G11B10_FLOAT", 1, 1, 4, 3, 4, kRGB},
    {RGBA8_UNORM, "RGBA8_UNORM", 1, 1, 4, 4, 4, kRGBA},
    {RGBA8_UNORM_SRGB, "RGBA8_UNORM_SRGB", 1, 1, 4, 4, 4, kRGBA},
    {RGBA8_UINT, "RGBA8_UINT", 1, 1, 4, 4, 4, kRGBA},
    {RGBA8_SNORM, "RGBA8_SNORM", 1, 1, 4, 4, 4, kRGBA},
    {RGBA8_SINT, "RGBA8_SINT", 1, 1, 4, 4, 4, kRGBA},
    {R16G16_TYPELESS, "R16G16_TYPELESS", 1, 1, 4, 4, 4, kRGBA},
    {RG16_FLOAT, "RG16_FLOAT", 1, 1, 4, 2, 4, kRG},
    {RG16_UNORM, "RG16_UNORM", 1, 1, 4, 2, 1, kRG},
    {RG16_UINT, "RG16_UINT", 1, 1, 4, 2, 4, kRG},
    {RG16_SNORM, "RG16_SNORM", 1, 1, 4, 2, 1, kRG},
    {RG16_SINT, "RG16_SINT", 1, 1, 4, 2, 4, kRG},
    {D32_FLOAT, "D32_FLOAT", 1, 1, 4, 1, 1, kChannelDepth},
    {R32_FLOAT, "R32_FLOAT", 1, 1, 4, 1, 4, kChannelRed},
    {R32_UINT, "R32_UINT", 1, 1, 4, 1, 1, kChannelRed},
    {D24_UNORM_S8_UINT, "D24_UNORM_S8_UINT", 1, 1, 4, 2, 1, kChannelDepth | kChannelStencil},
    {RG8_UNORM, "RG8_UNORM", 1, 1, 2, 2, 1, kRG},
    {RG8_SNORM, "RG8_SNORM", 1, 1, 2, 2, 1, kRG},
    {R8G8_SINT, "R8G8_SINT", 1, 1, 2, 2, 1, kRG},
    {R16_FLOAT, "R16_FLOAT", 1, 1, 2, 1, 1, kChannelRed},
    {R16_UNORM, "R16_UNORM", 1, 1, 2, 1, 1, kChannelRed},
    {R16_UINT, "R16_UINT", 1, 1, 2, 1, 1, kChannelRed},
    {R16_SNORM, "R16_SNORM", 1, 1, 2, 1, 1, kChannelRed},
    {R16_SINT, "R16_SINT", 1, 1, 2, 1, 1, kChannelRed},
    {R8_UNORM, "R8_UNORM", 1, 1, 1, 1, 1, kChannelRed},
    {R8_UINT, "R8_UINT", 1, 1, 1, 1, 1, kChannelRed},
    {R8_SNORM, "R8_SNORM", 1, 1, 1, 1, 1, kChannelRed},
    {R8_SINT, "R8_SINT", 1, 1, 1, 1, 1, kChannelRed},
    {A8_UNORM, "A8_UNORM", 1, 1, 1, 1, 1, kChannelAlpha},
    {RGB9E5, "RGB9E5", 1, 1, 4, 3, 4, kRGB},
    {BC1_UNORM, "BC1_UNORM", 4, 4, 8, 3, 1, kRGB},
    {BC1_UNORM_SRGB, "BC1_UNORM_SRGB", 4, 4, 8, 3, 1, kRGB},
    {BC2_UNORM, "BC2_UNORM", 4, 4, 16, 4, 1, kRGBA},
    {BC2_UNORM_SRGB, "BC2_UNORM_SRGB", 4, 4, 16, 4, 1, kRGBA},
    {BC3_UNORM, "BC3_UNORM", 4, 4, 16, 4, 1, kRGBA},
    {BC3_UNORM_SRGB, "BC3_UNORM_SRGB", 4, 4, 16, 4, 1, kRGBA},
    {BC4_UNORM, "BC4_UNORM", 4, 4, 8, 2, 1, kChannelRed | kChannelBlockExtended},
    {BC4_SNORM, "BC4_SNORM", 4, 4, 8, 2, 1, kChannelRed | kChannelBlockExtended},
    {BC5_UNORM, "BC5_UNORM", 4, 4, 16, 4, 1, kRG | kChannelBlockExtended},
    {BC5_SNORM, "BC5_SNORM", 4, 4, 16, 4, 1, kRG | kChannelBlockExtended},
    {RGB_5_6_5, "RGB_5_6_5", 1, 1, 2, 3, 1, kRGB},
    {R5G5B5A1, "R5G5B5A1", 1, 1, 2, 4, 1, kRGBA},
    {BGRA8_UNORM, "BGRA8_UNORM", 1, 1, 4, 4, 4, kRGBA},
    {BGRA_UNORM, "BGRA_UNORM", 1, 1, 4, 4, 4, kRGBA},
    {BGRA8_UNORM_SRGB, "BGRA8_UNORM_SRGB", 1, 1, 4, 4, 4, kRGBA},
    {BGR8X8_UNORM, "BGR8X8_UNORM", 1, 1, 4, 4, 4, kRGB},
    {BGR8X8_UNORM_SRGB, "BGR8X8_UNORM_SRGB", 1, 1, 4, 4, 4, kRGB},
    {BC6H_UF16, "BC6H_UF16", 4, 4, 16, 3, 1, kRGB | kChannelBlockExtended},
    {BC6H_SF16, "BC6H_SF16", 4, 4, 16, 3, 1, kRGB | kChannelBlockExtended},
    {BC7_UNORM, "BC7_UNORM", 4, 4, 16, 4, 1, kRGBA | kChannelBlockExtended},
    {BC7_UNORM_SRGB, "BC7_UNORM_SRGB", 4, 4, 16, 4, 1, kRGBA | kChannelBlockExtended},
    {BGRA4_UNORM, "BGRA4_UNORM", 1, 1, 2, 4, 1, kRGBA},
    {GRAY2, "GRAY2", 1, 1, 1, 1, 1, kChannelRed},
    {GRAY4, "GRAY4", 1, 1, 1, 1, 1, kChannelRed},
    {GRAY8, "GRAY8", 1, 1, 1, 1, 1, kChannelRed},
    {GRAY16, "GRAY16", 1, 1, 2, 1, 1, kChannelRed},
    {PALETTE1, "PALETTE1", 1, 1, 4, 4, 4, kRGBA},
    {PALETTE2, "PALETTE2", 1, 1, 4, 4, 4, kRGBA},
    {PALETTE4, "PALETTE4", 1, 1, 4, 4, 4, kRGBA},
    {PALETTE8, "PALETTE8", 1, 1, 4, 4, 4, kRGBA},
    {BGR_5_5_5, "BGR_5_5_5", 1, 1, 2, 3, 1, kRGB},
    {BGR_5_6_5, "BGR_5_6_5", 1, 1, 2, 3, 1, kRGB},
    {RGB8_UNORM, "RGB8_UNORM", 1, 1, 3, 3, 1, kRGB},
    {BGR8_UNORM, "BGR8_UNORM", 1, 1, 3, 3, 1, kRGB},
    {A4L4, "A4L4", 1, 1, 1, 2, 1, kChannelAlpha | kChannelLuminance},
    {A8L8, "A8L8", 1, 1, 2, 2, 2, kChannelAlpha | kChannelLuminance},
    {L8, "L8", 1, 1, 1, 1, 1, kChannelLuminance},
    {L16, "L16", 1, 1, 2, 1, 2, kChannelLuminance},
    {RGB16_FLOAT, "RGB16_FLOAT", 1, 1, 6, 3, 1, kRGB},
    {B10G10R10A2, "B10G10R10A2", 1, 1, 4, 4, 4, kRGBA},
    {A2R10G10B10, "A2R10G10B10", 1, 1, 4, 4, 4, kRGBA},
    {A2B10G10R10, "A2B10G10R10", 1, 1, 4, 4, 4, kRGBA},
    {SRGB8, "SRGB8", 1, 1, 3, 3, 1, kRGB},
    {RGB16_UNORM, "RGB16_UNORM", 1, 1, 6, 3, 1, kRGB},
    {RGB16_SNORM, "RGB16_SNORM", 1, 1, 6, 3, 1, kRGB},
    {RGB8_ETC2, "RGB8_ETC2", 4, 4, 8, 3, 1, kChannelETC2},
    {SRGB8_ETC2, "SRGB8_ETC2", 4, 4, 8, 3, 1, kChannelETC2},
    {RGB8_PUNCHTHROUGH_ALPHA1_ETC2, "RGB8_PUNCHTHROUGH_ALPHA1_ETC2", 4, 4, 8, 4, 1, kChannelETC2},
    {SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, "SRGB8_PUNCHTHROUGH_ALPHA1_ETC2", 4, 4, 8, 4, 1, kChannelETC2},
    {RGBA8_ETC2_EAC, "RGBA8_ETC2_EAC", 4, 4, 16, 4, 1, kChannelETC2},
    {SRGB8_ALPHA8_ETC2_EAC, "SRGB8_ALPHA8_ETC2_EAC", 4, 4, 16, 4, 1, kChannelETC2},
    {R11_EAC, "R11_EAC", 4, 4, 8, 1, 1, kChannelEAC},
    {SIGNED_R11_EAC, "SIGNED_R11_EAC", 4, 4, 8, 1, 1, kChannelEAC},
    {RG11_EAC, "RG11_EAC", 4, 4, 16, 2, 1, kChannelEAC},
    {SIGNED_RG11_EAC, "SIGNED_RG11_EAC", 4, 4, 16, 2, 1, kChannelEAC},
    {COMPRESSED_RGBA_BPTC_UNORM_ARB, "COMPRESSED_RGBA_BPTC_UNORM_ARB", 4, 4, 16, 4, 1, kRGBA},
    {COMPRESSED_SRGB_ALPHA_BPTC_UNORM_ARB, "COMPRESSED_SRGB_ALPHA_BPTC_UNORM_ARB", 4, 4, 16, 4, 1, kRGBA},
    {COMPRESSED_RGB_BPTC_SIGNED_FLOAT_ARB, "COMPRESSED_RGB_BPTC_SIGNED_FLOAT_ARB", 4, 4, 16, 3, 1, kRGB},
    {COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT_ARB, "COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT_ARB", 4, 4, 16, 3, 1, kRGB},
    {COMPRESSED_RGB_S3TC_DXT1_ANGLE, "COMPRESSED_RGB_S3TC_DXT1_ANGLE", 4, 4, 8, 3, 1, kRGB},
    {COMPRESSED_RGBA_S3TC_DXT1_ANGLE, "COMPRESSED_RGBA_S3TC_DXT1_ANGLE", 4, 4, 8, 4, 1, kRGBA},
    {COMPRESSED_RGBA_S3TC_DXT3_ANGLE, "COMPRESSED_RGBA_S3TC_DXT3_ANGLE", 4, 4, 16, 4, 1, kRGBA},
    {COMPRESSED_RGBA_S3TC_DXT5_ANGLE, "COMPRESSED_RGBA_S3TC_DXT5_ANGLE", 4, 4, 16, 4, 1, kRGBA},
    {RGB_PVRTC_4BPPV1_IMG, "RGB_PVRTC_4BPPV1_IMG", 4, 4, 4, 4, 1, kRGBA},
    {RGB_PVRTC_2BPPV1_IMG, "RGB_PVRTC_2BPPV1_IMG", 4, 4, 4, 4, 1, kRGBA},
    {RGBA_PVRTC_4BPPV1_IMG, "RGBA_PVRTC_4BPPV1_IMG", 4, 4, 4, 4, 1, kRGBA},
    {RGBA_PVRTC_2BPPV1_IMG, "RGBA_PVRTC_2BPPV1_IMG", 4, 4, 4, 4, 1, kRGBA},
    {ETC1_RGB8_OES, "ETC1_RGB8_OES", 1, 1, 3, 3, 1, kRGB},
    {CxV8U8, "CxV8U8", 1, 1, 2, 2, 1, kRG},
    {Q16W16V16U16, "Q16W16V16U16", 1, 1, 8, 4, 8, kRGBA},
    {Q8W8V8U8, "Q8W8V8U8", 1, 1, 4, 4, 4, kRGBA},
    {V8U8, "V8U8", 1, 1, 2, 2, 1, kRG},
    {V16U16, "V16U16", 1, 1, 4, 2, 4, kRG},
};

// Writes the descriptive columns of every described row and of rows 0 and 167; the native
// columns and the gap rows keep what they hold.
constexpr void FillDescriptiveColumns(std::array<PixelFormatInfo, kPixelFormatRowCount>& table) {
  // For ids that have a name but no layout. Zero block sizes and alignment make the pitch and size
  // calculations come out as 0 instead of describing pixels that cannot exist.
  auto set_name_only = [&](PixelFormatId id, const char* name) {
    PixelFormatInfo& row = table[id];
    row.name = name;
    row.block_width = row.block_height = row.block_depth = 0;
    row.block_bytes = row.num_components = row.row_alignment = 0;
    row.valid = false;
    row.channels = 0;
  };
  set_name_only(UNKNOWN, "UNKNOWN");
  set_name_only(BITFMT_END_GFX_FORMATS, "BITFMT_END_GFX_FORMATS");
  for (const FormatRow& r : kRows) {
    // The table is first filled during constant evaluation, where an index outside the array is an
    // error, so an entry whose id does not fit stops the build.
    PixelFormatInfo& row = table[r.id];
    row.name = r.name;
    row.block_width = r.block_width;
    row.block_height = r.block_height;
    row.block_depth = 1;
    row.block_bytes = r.block_bytes;
    row.num_components = r.num_components;
    row.row_alignment = r.row_alignment;
    row.valid = true;
    row.channels = r.channels;
  }
}

// Runs at compile time. Each id, gaps included, first gets an invalid row with zero sizes, and the
// described rows are then written over that. The native columns are still 0 when this returns.
constexpr std::array<PixelFormatInfo, kPixelFormatRowCount> BuildTable() {
  std::array<PixelFormatInfo, kPixelFormatRowCount> table{};
  for (PixelFormatInfo& row : table) row = PixelFormatInfo{"", 0, 0, 0, 0, 0, 0, false, 0, 0, 0, 0};
  FillDescriptiveColumns(table);
  return table;
}

// A linear search is enough, as the lists passed in hold a dozen ids each.
bool InList(PixelFormatId id, std::initializer_list<PixelFormatId> ids) {
  for (PixelFormatId v : ids)
    if (v == id) return true;
  return false;
}

struct SRGBPair {
  PixelFormatId linear;
  PixelFormatId srgb;
};

// Read in both directions, so a format may appear only once in each column; with a repeated entry
// the first match would win. A new pair takes effect in HasSRGBVariant, GetSRGBFormat and
// GetLinearFormat together, but IsSRGBFormat and IsUnorm8ColorFormat have separate lists that need
// the same change.
constexpr SRGBPair kSRGBPairs[] = {
    {RGBA8_UNORM, RGBA8_UNORM_SRGB},
    {BC1_UNORM, BC1_UNORM_SRGB},
    {BC2_UNORM, BC2_UNORM_SRGB},
    {BC3_UNORM, BC3_UNORM_SRGB},
    {BGRA8_UNORM, BGRA8_UNORM_SRGB},
    {BC7_UNORM, BC7_UNORM_SRGB},
    {RGB8_UNORM, SRGB8},
    {RGB8_ETC2, SRGB8_ETC2},
    {RGB8_PUNCHTHROUGH_ALPHA1_ETC2, SRGB8_PUNCHTHROUGH_ALPHA1_ETC2},
    {RGBA8_ETC2_EAC, SRGB8_ALPHA8_ETC2_EAC},
    {COMPRESSED_RGBA_BPTC_UNORM_ARB, COMPRESSED_SRGB_ALPHA_BPTC_UNORM_ARB},
};

}  // namespace

// Constant-initialized, so code that runs in static initializers can already look up formats. It
// is not const because InitializePixelFormatTable writes rows back.
constinit std::array<PixelFormatInfo, kPixelFormatRowCount> g_pixel_formats = BuildTable();

void InitializePixelFormatTable() {
  // Rows are written only where they differ: files opened at start-up decode on workers, which read the
  // table while the toolkit is being set up.
  auto restored = g_pixel_formats;
  // Working on a copy carries the current native columns along, so writing a row back restores its
  // descriptive columns without losing the native ones. On a table that nobody has changed, the
  // refill yields the values already there.
  FillDescriptiveColumns(restored);
  for (std::size_t id = 0; id < restored.size(); ++id) {
    // The name takes part in this comparison as a pointer, not as text, so a row whose name points
    // to another string is written back even if both strings read the same.
    if (std::memcmp(&restored[id], &g_pixel_formats[id], sizeof(PixelFormatInfo)) != 0) {
      g_pixel_formats[id] = restored[id];
    }
  }
}

// The chain runs until the largest side reaches 1, which takes as many levels as that side has
// binary digits: 256 x 64 x 1 gives 9, and 1 x 1 x 1 gives 1. A depth of 0 gives 0 here, unlike in
// GetMipChainLength, so flat images must pass 1.
int32_t GetNumMipLevels(uint32_t width, uint32_t height, uint32_t depth) {
  if (width == 0 || height == 0 || depth == 0) return 0;
  uint32_t largest = width > height ? width : height;
  if (depth > largest) largest = depth;
  return std::bit_width(largest);
}

// Surfaces use this test to count data rows in fours, to choose the flip method and to refuse
// access to single pixels, so a wrong answer here changes how memory is addressed. The ids are
// fixed numbers and do not follow the enum if it is renumbered. The block size in the table is no
// substitute for the test, since ETC1_RGB8_OES has a 1 x 1 block there and still counts as
// compressed.
bool IsCompressedFormat(PixelFormatId id) {
  return id == 71 || id == 72 || id == 74 || id == 75 || (id >= 77 && id <= 84) ||
         (id >= 94 && id <= 99) || (id >= 139 && id <= 156) || id == ETC1_RGB8_OES;
}

// Goes by the exact id: typeless and partial-view relatives such as R32G8X24_TYPELESS and
// R32_FLOAT_X8X24_UINT are not counted as depth formats.
bool IsDepthFormat(PixelFormatId id) {
  return id == D32_FLOAT_S8X24_UINT || id == D32_FLOAT || id == D24_UNORM_S8_UINT;
}

// Depends on the ETC2 and EAC ids forming one unbroken run, so an id inserted between the two ends
// would count as ETC. True does not mean that the id is a known format, because any number outside
// the run passes.
bool IsNonETCFormat(PixelFormatId id) {
  return !((id >= RGB8_ETC2 && id <= SIGNED_RG11_EAC) || id == ETC1_RGB8_OES);
}

// Tells whether the format itself is sRGB. HasSRGBVariant answers a different question and is also
// true for linear formats.
bool IsSRGBFormat(PixelFormatId id) {
  return InList(id, {RGBA8_UNORM_SRGB, BC1_UNORM_SRGB, BC2_UNORM_SRGB, BC3_UNORM_SRGB,
                     BGRA8_UNORM_SRGB, BGR8X8_UNORM_SRGB, BC7_UNORM_SRGB, SRGB8, SRGB8_ETC2,
                     SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, SRGB8_ALPHA8_ETC2_EAC,
                     COMPRESSED_SRGB_ALPHA_BPTC_UNORM_ARB});
}

// True for either half of a pair, so a format that is already sRGB passes as well. To learn
// whether a conversion would change the id, compare the result of GetSRGBFormat with its input.
bool HasSRGBVariant(PixelFormatId id) {
  for (const SRGBPair& p : kSRGBPairs)
    if (p.linear == id || p.srgb == id) return true;
  return false;
}

// Covers the linear half of each entry in kSRGBPairs and also BGR8_UNORM, which has no pair. True
// therefore does not promise that GetSRGBFormat will return a different id.
bool IsUnorm8ColorFormat(PixelFormatId id) {
  return InList(id, {RGBA8_UNORM, BC1_UNORM, BC2_UNORM, BC3_UNORM, BGRA8_UNORM, BC7_UNORM,
                     RGB8_UNORM, BGR8_UNORM, RGB8_ETC2, RGB8_PUNCHTHROUGH_ALPHA1_ETC2,
                     RGBA8_ETC2_EAC, COMPRESSED_RGBA_BPTC_UNORM_ARB});
}

// An id without a pair, or one that is already sRGB, comes back unchanged, so calling this twice
// does no harm. BC1_UNORM gives BC1_UNORM_SRGB, while R8_UNORM stays R8_UNORM.
PixelFormatId GetSRGBFormat(PixelFormatId id) {
  for (const SRGBPair& p : kSRGBPairs)
    if (p.linear == id) return p.srgb;
  return id;
}

// Undoes GetSRGBFormat for paired formats; other ids, linear ones included, pass through
// unchanged.
PixelFormatId GetLinearFormat(PixelFormatId id) {
  for (const SRGBPair& p : kSRGBPairs)
    if (p.srgb == id) return p.linear;
  return id;
}

// Bit 0 of flags asks for the sRGB form of a linear format, and the other bits are ignored. A
// format without a case in the switch falls through to the table even when the bit is set, so the
// caller gets its ordinary value and no sign that the request had no effect.
int32_t GetGLInternalFormat(PixelFormatId id, uint32_t flags) {
  if (flags & 1) {
    switch (id) {
      case RGBA8_UNORM:
      // Both channel orders share one value because an OpenGL internal format does not record BGRA
      // order; that is given by the separate format argument when pixels are uploaded.
      case BGRA8_UNORM: return 0x8C43;  // GL_SRGB8_ALPHA8
      // The variant without alpha, in keeping with the table, which lists only red, green and blue
      // for BC1_UNORM.
      case BC1_UNORM: return 0x8C4C;    // GL_COMPRESSED_SRGB_S3TC_DXT1_EXT
      case BC2_UNORM: return 0x8C4E;    // GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT
      case BC3_UNORM: return 0x8C4F;    // GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT
      case BC7_UNORM:
      // Two ids for the same BPTC compression, so they map to the same OpenGL value.
      case COMPRESSED_RGBA_BPTC_UNORM_ARB: return 0x8E8D;  // GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM
      case RGB8_UNORM: return 0x8C41;                      // GL_SRGB8
      case RGB8_ETC2: return 0x9275;                       // GL_COMPRESSED_SRGB8_ETC2
      case RGB8_PUNCHTHROUGH_ALPHA1_ETC2: return 0x9277;
      case RGBA8_ETC2_EAC: return 0x9279;
      default: break;
    }
  }
  // BuildTable starts native_format at 0 and FillDescriptiveColumns never sets it, so the result
  // is 0 for a row whose native columns have not been filled in. Ids that are already sRGB also
  // end here, with or without the flag.
  return GetPixelFormatInfo(id).native_format;
}

}  // namespace qel
