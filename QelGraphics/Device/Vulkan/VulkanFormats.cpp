/*
 * Maps pixel-format ids to Vulkan formats and decides how texels reach an image the device can
 * sample. kRows gives the listed format of an id; ChooseVulkanStorage tries that format first,
 * then decoding on the CPU, then widening three channels to four, and returns the choice as a
 * VulkanStorage. ConvertVulkanTexels later carries out that choice and looks up the same decoder
 * or widening row by id, so both must be given the same id. The tables are constant; the only
 * shared state written is the pixel-format table, by FillNativeFormatsVulkan.
 */
#include "QelGraphics/Device/Vulkan/VulkanFormats.h"

#include <array>
#include <cstring>

#include "TextureKit/BlockDecode.h"

namespace qel {
namespace {

// One run of ids, first and last both included, that share a format value. The runs must not
// overlap, because FindRow returns the first one that matches.
struct FormatRow {
  PixelFormatId first;
  PixelFormatId last;
  int32_t format;  // VkFormat; -1: id + 8 (the ETC2 and EAC run)
};

// Ids that share a value are grouped; ids not listed have no Vulkan format and keep their columns.
constexpr FormatRow kRows[] = {
    {0, 0, 0},
    {1, 2, 109},
    {3, 3, 107},
    {4, 4, 108},
    {5, 6, 106},
    {7, 7, 104},
    {8, 8, 105},
    {9, 10, 97},
    {11, 11, 91},
    {12, 12, 95},
    {13, 13, 92},
    {14, 14, 96},
    {15, 16, 103},
    {17, 17, 101},
    {18, 18, 102},
    {19, 20, 101},
    {21, 21, 103},
    {22, 22, 101},
    {23, 24, 64},
    {25, 25, 68},
    {26, 26, 122},
    {28, 28, 37},
    {29, 29, 43},
    {30, 30, 41},
    {31, 31, 38},
    {32, 32, 42},
    {33, 33, 77},
    {34, 34, 83},
    {35, 35, 77},
    {36, 36, 81},
    {37, 37, 78},
    {38, 38, 82},
    {40, 40, 126},
    {41, 41, 100},
    {42, 42, 98},
    {45, 45, 129},
    {49, 49, 16},
    {51, 51, 17},
    {52, 52, 21},
    {54, 54, 76},
    {56, 56, 70},
    {57, 57, 74},
    {58, 58, 71},
    {59, 59, 75},
    {61, 61, 9},
    {62, 62, 13},
    {63, 63, 10},
    {64, 64, 14},
    {65, 65, 9},
    {67, 67, 123},
    {71, 71, 131},
    {72, 72, 132},
    {74, 74, 135},
    {75, 75, 136},
    {77, 77, 137},
    {78, 78, 138},
    {80, 80, 139},
    {81, 81, 140},
    {83, 83, 141},
    {84, 84, 142},
    {85, 85, 4},
    {86, 86, 6},
    {87, 87, 44},
    {90, 90, 44},
    {91, 91, 50},
    {92, 92, 44},
    {93, 93, 50},
    {95, 95, 143},
    {96, 96, 144},
    {98, 98, 145},
    {99, 99, 146},
    {115, 115, 3},
    {116, 118, 9},
    {119, 119, 70},
    {120, 123, 37},
    {124, 125, 4},
    {126, 127, 16},
    {128, 128, 1},
    {129, 129, 16},
    {130, 130, 9},
    {131, 131, 70},
    {132, 132, 90},
    {133, 134, 58},
    {135, 135, 64},
    {136, 136, 22},
    {137, 137, 84},
    {138, 138, 85},
    {139, 148, -1},
    // The first two BPTC ids are BC7 under another name.
    {149, 149, 145},
    {150, 150, 146},
    {151, 156, 0},
    {161, 161, 147},
    {162, 162, 21},
    {163, 163, 85},
    {164, 164, 38},
    {165, 165, 21},
    {166, 166, 82},
};

// A linear search over the runs. Ids in a gap, such as 27 or 39, and ids outside the table give
// null.
const FormatRow* FindRow(PixelFormatId id) {
  for (const FormatRow& row : kRows) {
    if (id >= row.first && id <= row.last) return &row;
  }
  return nullptr;
}

// The decoder of a block format and whether its texels are sRGB.
bool DecoderOf(PixelFormatId id, texkit::Format* decoder, bool* srgb) {
  using F = texkit::Format;
  *srgb = false;
  // An sRGB id sets the flag and falls through to its linear twin: both hold the same blocks, and
  // only the meaning of the decoded colours differs.
  switch (id) {
    case BC1_UNORM_SRGB:
      *srgb = true;
      [[fallthrough]];
    case BC1_UNORM:
      *decoder = F::BC1_RGBA;
      return true;
    case BC2_UNORM_SRGB:
      *srgb = true;
      [[fallthrough]];
    case BC2_UNORM:
      *decoder = F::BC2;
      return true;
    case BC3_UNORM_SRGB:
      *srgb = true;
      [[fallthrough]];
    case BC3_UNORM:
      *decoder = F::BC3;
      return true;
    case BC4_UNORM:
      *decoder = F::BC4_UNORM;
      return true;
    case BC4_SNORM:
      *decoder = F::BC4_SNORM;
      return true;
    case BC5_UNORM:
      *decoder = F::BC5_UNORM;
      return true;
    case BC5_SNORM:
      *decoder = F::BC5_SNORM;
      return true;
    // The BPTC names of this format and the next share the decoders of the BC6H ids.
    case BC6H_UF16:
    case COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT_ARB:
      *decoder = F::BC6H_UF16;
      return true;
    case BC6H_SF16:
    case COMPRESSED_RGB_BPTC_SIGNED_FLOAT_ARB:
      *decoder = F::BC6H_SF16;
      return true;
    case BC7_UNORM_SRGB:
    case COMPRESSED_SRGB_ALPHA_BPTC_UNORM_ARB:
      *srgb = true;
      [[fallthrough]];
    case BC7_UNORM:
    case COMPRESSED_RGBA_BPTC_UNORM_ARB:
      *decoder = F::BC7;
      return true;
    // This is the one id that takes the DXT1 decoder without alpha; the other BC1 and DXT1 ids
    // take the RGBA one.
    case COMPRESSED_RGB_S3TC_DXT1_ANGLE:
      *decoder = F::BC1_RGB;
      return true;
    case COMPRESSED_RGBA_S3TC_DXT1_ANGLE:
      *decoder = F::BC1_RGBA;
      return true;
    case COMPRESSED_RGBA_S3TC_DXT3_ANGLE:
      *decoder = F::BC2;
      return true;
    case COMPRESSED_RGBA_S3TC_DXT5_ANGLE:
      *decoder = F::BC3;
      return true;
    case SRGB8_ETC2:
      *srgb = true;
      [[fallthrough]];
    case RGB8_ETC2:
      *decoder = F::ETC2_RGB8;
      return true;
    case SRGB8_PUNCHTHROUGH_ALPHA1_ETC2:
      *srgb = true;
      [[fallthrough]];
    case RGB8_PUNCHTHROUGH_ALPHA1_ETC2:
      *decoder = F::ETC2_RGB8A1;
      return true;
    case SRGB8_ALPHA8_ETC2_EAC:
      *srgb = true;
      [[fallthrough]];
    case RGBA8_ETC2_EAC:
      *decoder = F::ETC2_RGBA8;
      return true;
    case R11_EAC:
      *decoder = F::EAC_R11_UNORM;
      return true;
    case SIGNED_R11_EAC:
      *decoder = F::EAC_R11_SNORM;
      return true;
    case RG11_EAC:
      *decoder = F::EAC_RG11_UNORM;
      return true;
    case SIGNED_RG11_EAC:
      *decoder = F::EAC_RG11_SNORM;
      return true;
    case ETC1_RGB8_OES:
      *decoder = F::ETC1_RGB8;
      return true;
    default:
      // The decoder is left unset here, so a caller must test the return value before reading it.
      return false;
  }
}

// What a decoder's own layout is stored as.
bool DecodedStorage(texkit::Layout layout, bool srgb, VulkanStorage* storage) {
  using L = texkit::Layout;
  // Pairs a decoder's output layout with the Vulkan format of the image and the pixel-format id
  // that describes the same texels; the two must agree, since the image is made from one and sizes
  // are computed from the other.
  struct Out {
    L layout;
    VkFormat format;
    PixelFormatId id;
  };
  static constexpr Out kOutputs[] = {
      {L::RGBA8, VK_FORMAT_R8G8B8A8_UNORM, RGBA8_UNORM}, {L::R8, VK_FORMAT_R8_UNORM, R8_UNORM},
      {L::RG8, VK_FORMAT_R8G8_UNORM, RG8_UNORM},         {L::R8S, VK_FORMAT_R8_SNORM, R8_SNORM},
      {L::RG8S, VK_FORMAT_R8G8_SNORM, RG8_SNORM},        {L::R16, VK_FORMAT_R16_UNORM, R16_UNORM},
      {L::RG16, VK_FORMAT_R16G16_UNORM, RG16_UNORM},     {L::R16S, VK_FORMAT_R16_SNORM, R16_SNORM},
      {L::RG16S, VK_FORMAT_R16G16_SNORM, RG16_SNORM},    {L::RGBA16F, VK_FORMAT_R16G16B16A16_SFLOAT, RGBA16_FLOAT},
  };
  for (const Out& out : kOutputs) {
    if (out.layout != layout) continue;
    storage->kind = VulkanUploadKind::kDecode;
    // Only the RGBA8 layout has an sRGB form here. For any other layout the flag is ignored and
    // the linear format is used.
    storage->format = srgb && out.layout == L::RGBA8 ? VK_FORMAT_R8G8B8A8_SRGB : out.format;
    storage->stored_id = srgb && out.layout == L::RGBA8 ? RGBA8_UNORM_SRGB : out.id;
    return true;
  }
  // A layout outside the list leaves the storage untouched.
  return false;
}

// Three-channel formats and their four-channel form.
struct Widening {
  // The three-channel id that is looked up; format and stored_id below describe its four-channel
  // replacement and must name the same texel layout.
  PixelFormatId id;
  VkFormat format;
  PixelFormatId stored_id;
  // Bytes of one channel, the same before and after: a source texel takes 3 times this, a stored
  // texel 4 times.
  uint32_t channel_bytes;
  uint32_t alpha;  // the fourth channel's bits
  bool swap_red_blue;
};

// The alpha value is one in the encoding of each format: 0xFF and 0xFFFF for UNORM, 0x7FFF for
// SNORM, 0x3C00 for a half float, 0x3F800000 for a float and plain 1 for integers. A row added
// here needs the same care, or widened textures turn out transparent.
constexpr Widening kWidenings[] = {
    {RGB8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, RGBA8_UNORM, 1, 0xFF, false},
    {BGR8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, RGBA8_UNORM, 1, 0xFF, true},
    {SRGB8, VK_FORMAT_R8G8B8A8_SRGB, RGBA8_UNORM_SRGB, 1, 0xFF, false},
    {RGB16_FLOAT, VK_FORMAT_R16G16B16A16_SFLOAT, RGBA16_FLOAT, 2, 0x3C00, false},
    {RGB16_UNORM, VK_FORMAT_R16G16B16A16_UNORM, RGBA16_UNORM, 2, 0xFFFF, false},
    {RGB16_SNORM, VK_FORMAT_R16G16B16A16_SNORM, RGBA16_SNORM, 2, 0x7FFF, false},
    {RGB32_TYPELESS, VK_FORMAT_R32G32B32A32_SFLOAT, RGBA32_FLOAT, 4, 0x3F800000, false},
    {RGB32_FLOAT, VK_FORMAT_R32G32B32A32_SFLOAT, RGBA32_FLOAT, 4, 0x3F800000, false},
    {RGB32_UINT, VK_FORMAT_R32G32B32A32_UINT, RGBA32_UINT, 4, 1, false},
    {RGB32_SINT, VK_FORMAT_R32G32B32A32_SINT, RGBA32_SINT, 4, 1, false},
};

// Null means that the id is not a three-channel format that can be widened.
const Widening* FindWidening(PixelFormatId id) {
  for (const Widening& widening : kWidenings) {
    if (widening.id == id) return &widening;
  }
  return nullptr;
}

}  // namespace

VkFormat GetVulkanFormat(PixelFormatId id) {
  const FormatRow* row = FindRow(id);
  if (!row) return VK_FORMAT_UNDEFINED;
  // A negative entry stands for a run in which both numberings advance together: id 139 gives 147,
  // VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, and id 148 gives 156, VK_FORMAT_EAC_R11G11_SNORM_BLOCK.
  return static_cast<VkFormat>(row->format < 0 ? id + 8 : row->format);
}

// Tells a row whose value is 0 from no row at all, which GetVulkanFormat cannot: both come back as
// VK_FORMAT_UNDEFINED. Ids 151 to 156 have such a row.
bool HasVulkanFormatRow(PixelFormatId id) { return FindRow(id) != nullptr; }

void FillNativeFormatsVulkan() {
  for (PixelFormatId id = 0; id < kPixelFormatRowCount; ++id) {
    // An id without a row is skipped rather than given 0, so whatever its native column held
    // before stays.
    if (!HasVulkanFormatRow(id)) continue;
    // The reference points into the shared pixel-format table, so these writes are seen by every
    // later lookup of the id.
    PixelFormatInfo& info = GetPixelFormatInfo(id);
    info.native_format = static_cast<int32_t>(GetVulkanFormat(id));
    if (id != 0 && (id < 149 || id > 156)) {
      info.gl_format = 0;
      info.gl_type = 0;
    }
  }
}

// ChooseVulkanStorage compares this size with the pixel-format row to find out whether the rows
// can be copied unchanged. A format missing from the switch gives 0, which never equals a positive
// texel size, so such a format is not used as it is.
uint32_t GetVulkanFormatBytes(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R4G4_UNORM_PACK8:
    case VK_FORMAT_R8_UNORM:
    case VK_FORMAT_R8_SNORM:
    case VK_FORMAT_R8_UINT:
    case VK_FORMAT_R8_SINT:
      return 1;
    case VK_FORMAT_B4G4R4A4_UNORM_PACK16:
    case VK_FORMAT_R5G6B5_UNORM_PACK16:
    case VK_FORMAT_R5G5B5A1_UNORM_PACK16:
    case VK_FORMAT_R8G8_UNORM:
    case VK_FORMAT_R8G8_SNORM:
    case VK_FORMAT_R8G8_SINT:
    case VK_FORMAT_R8G8_SRGB:
    case VK_FORMAT_R16_UNORM:
    case VK_FORMAT_R16_SNORM:
    case VK_FORMAT_R16_UINT:
    case VK_FORMAT_R16_SINT:
    case VK_FORMAT_R16_SFLOAT:
      return 2;
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_SNORM:
    case VK_FORMAT_R8G8B8A8_UINT:
    case VK_FORMAT_R8G8B8A8_SINT:
    case VK_FORMAT_R8G8B8A8_SRGB:
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_SRGB:
    case VK_FORMAT_A2R10G10B10_UNORM_PACK32:
    case VK_FORMAT_A2B10G10R10_UNORM_PACK32:
    case VK_FORMAT_A2B10G10R10_UINT_PACK32:
    case VK_FORMAT_R16G16_UNORM:
    case VK_FORMAT_R16G16_SNORM:
    case VK_FORMAT_R16G16_UINT:
    case VK_FORMAT_R16G16_SINT:
    case VK_FORMAT_R16G16_SFLOAT:
    case VK_FORMAT_R32_UINT:
    case VK_FORMAT_R32_SFLOAT:
    case VK_FORMAT_D32_SFLOAT:
    case VK_FORMAT_D24_UNORM_S8_UINT:
    case VK_FORMAT_B10G11R11_UFLOAT_PACK32:
    case VK_FORMAT_E5B9G9R9_UFLOAT_PACK32:
      return 4;
    case VK_FORMAT_R16G16B16_UNORM:
    case VK_FORMAT_R16G16B16_SNORM:
    case VK_FORMAT_R16G16B16_SFLOAT:
      return 6;
    case VK_FORMAT_R16G16B16A16_UNORM:
    case VK_FORMAT_R16G16B16A16_SNORM:
    case VK_FORMAT_R16G16B16A16_UINT:
    case VK_FORMAT_R16G16B16A16_SINT:
    case VK_FORMAT_R16G16B16A16_SFLOAT:
    case VK_FORMAT_R32G32_UINT:
    case VK_FORMAT_R32G32_SINT:
    case VK_FORMAT_R32G32_SFLOAT:
    // From here on the compressed entries give bytes per 4 x 4 block, not per texel: 8 bytes for
    // 16 texels is half a byte each.
    case VK_FORMAT_BC1_RGB_UNORM_BLOCK:
    case VK_FORMAT_BC1_RGB_SRGB_BLOCK:
    case VK_FORMAT_BC4_UNORM_BLOCK:
    case VK_FORMAT_BC4_SNORM_BLOCK:
    case VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK:
    case VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK:
    case VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK:
    case VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK:
    case VK_FORMAT_EAC_R11_UNORM_BLOCK:
    case VK_FORMAT_EAC_R11_SNORM_BLOCK:
      return 8;
    case VK_FORMAT_R32G32B32_UINT:
    case VK_FORMAT_R32G32B32_SINT:
    case VK_FORMAT_R32G32B32_SFLOAT:
      return 12;
    case VK_FORMAT_R32G32B32A32_UINT:
    case VK_FORMAT_R32G32B32A32_SINT:
    case VK_FORMAT_R32G32B32A32_SFLOAT:
    // These blocks take 16 bytes for 4 x 4 texels, one byte per texel.
    case VK_FORMAT_BC2_UNORM_BLOCK:
    case VK_FORMAT_BC2_SRGB_BLOCK:
    case VK_FORMAT_BC3_UNORM_BLOCK:
    case VK_FORMAT_BC3_SRGB_BLOCK:
    case VK_FORMAT_BC5_UNORM_BLOCK:
    case VK_FORMAT_BC5_SNORM_BLOCK:
    case VK_FORMAT_BC6H_UFLOAT_BLOCK:
    case VK_FORMAT_BC6H_SFLOAT_BLOCK:
    case VK_FORMAT_BC7_UNORM_BLOCK:
    case VK_FORMAT_BC7_SRGB_BLOCK:
    case VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK:
    case VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK:
    case VK_FORMAT_EAC_R11G11_UNORM_BLOCK:
    case VK_FORMAT_EAC_R11G11_SNORM_BLOCK:
      return 16;
    default:
      return 0;
  }
}

// Combined depth and stencil formats count as depth; VK_FORMAT_S8_UINT does not, since it has no
// depth to test or sample. CreateTexture also relies on VK_FORMAT_UNDEFINED giving false.
bool IsVulkanDepthFormat(VkFormat format) {
  switch (format) {
    case VK_FORMAT_D16_UNORM:
    case VK_FORMAT_X8_D24_UNORM_PACK32:
    case VK_FORMAT_D32_SFLOAT:
    case VK_FORMAT_D16_UNORM_S8_UINT:
    case VK_FORMAT_D24_UNORM_S8_UINT:
    case VK_FORMAT_D32_SFLOAT_S8_UINT:
      return true;
    default:
      return false;
  }
}

bool IsVulkanIntegerFormat(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R8_UINT:
    case VK_FORMAT_R8_SINT:
    case VK_FORMAT_R8G8_UINT:
    case VK_FORMAT_R8G8_SINT:
    case VK_FORMAT_R8G8B8_UINT:
    case VK_FORMAT_R8G8B8_SINT:
    case VK_FORMAT_B8G8R8_UINT:
    case VK_FORMAT_B8G8R8_SINT:
    case VK_FORMAT_R8G8B8A8_UINT:
    case VK_FORMAT_R8G8B8A8_SINT:
    case VK_FORMAT_B8G8R8A8_UINT:
    case VK_FORMAT_B8G8R8A8_SINT:
    case VK_FORMAT_A8B8G8R8_UINT_PACK32:
    case VK_FORMAT_A8B8G8R8_SINT_PACK32:
    case VK_FORMAT_A2R10G10B10_UINT_PACK32:
    case VK_FORMAT_A2R10G10B10_SINT_PACK32:
    case VK_FORMAT_A2B10G10R10_UINT_PACK32:
    case VK_FORMAT_A2B10G10R10_SINT_PACK32:
    case VK_FORMAT_R16_UINT:
    case VK_FORMAT_R16_SINT:
    case VK_FORMAT_R16G16_UINT:
    case VK_FORMAT_R16G16_SINT:
    case VK_FORMAT_R16G16B16_UINT:
    case VK_FORMAT_R16G16B16_SINT:
    case VK_FORMAT_R16G16B16A16_UINT:
    case VK_FORMAT_R16G16B16A16_SINT:
    case VK_FORMAT_R32_UINT:
    case VK_FORMAT_R32_SINT:
    case VK_FORMAT_R32G32_UINT:
    case VK_FORMAT_R32G32_SINT:
    case VK_FORMAT_R32G32B32_UINT:
    case VK_FORMAT_R32G32B32_SINT:
    case VK_FORMAT_R32G32B32A32_UINT:
    case VK_FORMAT_R32G32B32A32_SINT:
    case VK_FORMAT_R64_UINT:
    case VK_FORMAT_R64_SINT:
    case VK_FORMAT_R64G64_UINT:
    case VK_FORMAT_R64G64_SINT:
    case VK_FORMAT_R64G64B64_UINT:
    case VK_FORMAT_R64G64B64_SINT:
    case VK_FORMAT_R64G64B64A64_UINT:
    case VK_FORMAT_R64G64B64A64_SINT:
    // Stencil alone reads as an integer. The combined depth and stencil formats are left out
    // because their depth reads as a float.
    case VK_FORMAT_S8_UINT:
      return true;
    default:
      return false;
  }
}

// The three combined formats answer true here and in IsVulkanDepthFormat; only VK_FORMAT_S8_UINT
// is stencil without depth.
bool IsVulkanStencilFormat(VkFormat format) {
  return format == VK_FORMAT_S8_UINT || format == VK_FORMAT_D16_UNORM_S8_UINT ||
         format == VK_FORMAT_D24_UNORM_S8_UINT || format == VK_FORMAT_D32_SFLOAT_S8_UINT;
}

// A format that is already sRGB, or one not listed such as VK_FORMAT_R8_UNORM, gives
// VK_FORMAT_UNDEFINED. CreateTexture takes that as no separate sRGB view. Each pair has the same
// texel or block size, which lets one image carry views of both.
VkFormat GetVulkanSRGBFormat(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R8G8B8A8_UNORM:
      return VK_FORMAT_R8G8B8A8_SRGB;
    case VK_FORMAT_B8G8R8A8_UNORM:
      return VK_FORMAT_B8G8R8A8_SRGB;
    case VK_FORMAT_BC1_RGB_UNORM_BLOCK:
      return VK_FORMAT_BC1_RGB_SRGB_BLOCK;
    case VK_FORMAT_BC2_UNORM_BLOCK:
      return VK_FORMAT_BC2_SRGB_BLOCK;
    case VK_FORMAT_BC3_UNORM_BLOCK:
      return VK_FORMAT_BC3_SRGB_BLOCK;
    case VK_FORMAT_BC7_UNORM_BLOCK:
      return VK_FORMAT_BC7_SRGB_BLOCK;
    case VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK:
      return VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK;
    case VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK:
      return VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK;
    case VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK:
      return VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK;
    default:
      return VK_FORMAT_UNDEFINED;
  }
}

// The order of the attempts sets the cost: bytes used as they are need no conversion, so decoding
// and widening are tried only when that fails. The user pointer is handed to sampleable untouched.
VulkanStorage ChooseVulkanStorage(PixelFormatId id, VulkanFormatTest sampleable, void* user) {
  VulkanStorage storage;
  const PixelFormatInfo& info = GetPixelFormatInfo(id);
  const VkFormat listed = GetVulkanFormat(id);
  // A listed format whose texel is not the row's (the RGB8 rows name a two-channel format) would read
  // the rows wrongly: it is used only when the sizes agree.
  if (listed != VK_FORMAT_UNDEFINED && info.block_bytes > 0 &&
      GetVulkanFormatBytes(listed) == static_cast<uint32_t>(info.block_bytes) && sampleable(listed, user)) {
    storage.kind = VulkanUploadKind::kAsIs;
    storage.format = listed;
    storage.stored_id = id;
    return storage;
  }
  texkit::Format decoder;
  bool srgb = false;
  // Reached when the listed format is missing, has another size or cannot be sampled. For a block
  // format, decoding is the last resort.
  if (DecoderOf(id, &decoder, &srgb)) {
    if (DecodedStorage(texkit::NativeLayout(decoder), srgb, &storage) && sampleable(storage.format, user)) {
      return storage;
    }
    // DecodedStorage may already have filled storage with a format the device then refused, so a
    // fresh value, kUnsupported by default, is returned instead.
    return VulkanStorage{};
  }
  // A 3-byte texel listed as VK_FORMAT_R8G8_UNORM fails the size test above, 2 against 3, and
  // arrives here to be stored as four channels. If the device cannot sample the wide form either,
  // storage still holds its default, kUnsupported.
  if (const Widening* widening = FindWidening(id)) {
    if (sampleable(widening->format, user)) {
      storage.kind = VulkanUploadKind::kWiden;
      storage.format = widening->format;
      storage.stored_id = widening->stored_id;
    }
  }
  return storage;
}

// The storage must be the one chosen for this id. The destination's size is not passed in, so the
// caller must provide width x height x the stored texel's bytes, and it must not overlap the
// source.
bool ConvertVulkanTexels(PixelFormatId id, const VulkanStorage& storage, const uint8_t* source, uint64_t source_size,
                         uint32_t width, uint32_t height, uint8_t* destination) {
  const uint64_t out_bytes = static_cast<uint64_t>(GetPixelFormatInfo(storage.stored_id).block_bytes);
  if (storage.kind == VulkanUploadKind::kDecode) {
    texkit::Format decoder;
    bool srgb = false;
    if (!DecoderOf(id, &decoder, &srgb)) return false;
    // The last argument is the length of one packed output row: 10 texels of 4 bytes make 40.
    // Widening to 64 bits before multiplying keeps large surfaces from overflowing.
    return texkit::DecodeSurface(decoder, source, static_cast<size_t>(source_size), width, height, destination,
                                 static_cast<size_t>(out_bytes * width));
  }
  // Texels stored as they are have no conversion, and the caller copies them itself.
  if (storage.kind != VulkanUploadKind::kWiden) return false;
  const Widening* widening = FindWidening(id);
  if (!widening) return false;
  const uint32_t c = widening->channel_bytes;
  const uint64_t count = uint64_t{width} * height;
  // Each source texel has three channels: 4 x 2 texels with 2-byte channels need 8 x 3 x 2 = 48
  // bytes. They become 8 x 4 x 2 = 64 bytes in the destination.
  if (source_size < count * 3 * c) return false;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* in = source + i * 3 * c;
    uint8_t* out = destination + i * 4 * c;
    // With swapping, the third source channel goes first and the first goes third: BGR bytes 10 20
    // 30 are written as 30 20 10, followed by alpha FF. Green keeps its place either way.
    std::memcpy(out, in + (widening->swap_red_blue ? 2 * c : 0), c);
    std::memcpy(out + c, in + c, c);
    std::memcpy(out + 2 * c, in + (widening->swap_red_blue ? 0 : 2 * c), c);
    std::memcpy(out + 3 * c, &widening->alpha, c);  // little-endian: the low bytes
  }
  return true;
}

}  // namespace qel
