/*
 * Holds what the library knows about DXGI formats and answers questions from it: names, block
 * shapes, flags, related formats, pitches and mip counts. Most queries go through FindFormat,
 * which indexes a table built once from kRows, so a format without a row is unknown to them.
 * Conversions between formats use small pair lists or switches instead. ComputePitch combines the
 * row data with ComputeBlockRows to size an image and is where unusable formats and sizes are
 * refused.
 */
#include "TextureKit/Processing/FormatTable.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace texkit {
namespace detail {
namespace {

using F = DxgiFormat;
// One-letter names keep each row below on a single line. A typeless row carries T and R, and a
// format that can be written carries O.
constexpr uint16_t O = kOutput, R = kReadOnly, A = kAlpha, T = kTypeless, S = kSrgb;

// Ties a row to its enum value, so the rows may stand in any order.
struct NumberedRow {
  DxgiFormat format;
  FormatRow row;
};

// name, block width, block height, block bytes, flags
constexpr NumberedRow kRows[] = {
    {F::R32G32B32A32_TYPELESS, {"R32G32B32A32_TYPELESS", 1, 1, 16, T | A | R}},
    {F::R32G32B32A32_FLOAT, {"R32G32B32A32_FLOAT", 1, 1, 16, A | O}},
    {F::R32G32B32A32_UINT, {"R32G32B32A32_UINT", 1, 1, 16, A | O}},
    {F::R32G32B32A32_SINT, {"R32G32B32A32_SINT", 1, 1, 16, A | O}},
    {F::R32G32B32_TYPELESS, {"R32G32B32_TYPELESS", 1, 1, 12, T | R}},
    {F::R32G32B32_FLOAT, {"R32G32B32_FLOAT", 1, 1, 12, O}},
    {F::R32G32B32_UINT, {"R32G32B32_UINT", 1, 1, 12, O}},
    {F::R32G32B32_SINT, {"R32G32B32_SINT", 1, 1, 12, O}},
    {F::R16G16B16A16_TYPELESS, {"R16G16B16A16_TYPELESS", 1, 1, 8, T | A | R}},
    {F::R16G16B16A16_FLOAT, {"R16G16B16A16_FLOAT", 1, 1, 8, A | O}},
    {F::R16G16B16A16_UNORM, {"R16G16B16A16_UNORM", 1, 1, 8, A | O}},
    {F::R16G16B16A16_UINT, {"R16G16B16A16_UINT", 1, 1, 8, A | O}},
    {F::R16G16B16A16_SNORM, {"R16G16B16A16_SNORM", 1, 1, 8, A | O}},
    {F::R16G16B16A16_SINT, {"R16G16B16A16_SINT", 1, 1, 8, A | O}},
    {F::R32G32_TYPELESS, {"R32G32_TYPELESS", 1, 1, 8, T | R}},
    {F::R32G32_FLOAT, {"R32G32_FLOAT", 1, 1, 8, O}},
    {F::R32G32_UINT, {"R32G32_UINT", 1, 1, 8, O}},
    {F::R32G32_SINT, {"R32G32_SINT", 1, 1, 8, O}},
    {F::R32G8X24_TYPELESS, {"R32G8X24_TYPELESS", 1, 1, 8, T | R}},
    {F::D32_FLOAT_S8X24_UINT, {"D32_FLOAT_S8X24_UINT", 1, 1, 8, kDepth | R}},
    {F::R32_FLOAT_X8X24_TYPELESS, {"R32_FLOAT_X8X24_TYPELESS", 1, 1, 8, kDepth | R}},
    {F::X32_TYPELESS_G8X24_UINT, {"X32_TYPELESS_G8X24_UINT", 1, 1, 8, kDepth | R}},
    {F::R10G10B10A2_TYPELESS, {"R10G10B10A2_TYPELESS", 1, 1, 4, T | A | R}},
    {F::R10G10B10A2_UNORM, {"R10G10B10A2_UNORM", 1, 1, 4, A | O}},
    {F::R10G10B10A2_UINT, {"R10G10B10A2_UINT", 1, 1, 4, A | O}},
    {F::R11G11B10_FLOAT, {"R11G11B10_FLOAT", 1, 1, 4, O}},
    {F::R8G8B8A8_TYPELESS, {"R8G8B8A8_TYPELESS", 1, 1, 4, T | A | R}},
    {F::R8G8B8A8_UNORM, {"R8G8B8A8_UNORM", 1, 1, 4, A | O}},
    {F::R8G8B8A8_UNORM_SRGB, {"R8G8B8A8_UNORM_SRGB", 1, 1, 4, A | S | O}},
    {F::R8G8B8A8_UINT, {"R8G8B8A8_UINT", 1, 1, 4, A | O}},
    {F::R8G8B8A8_SNORM, {"R8G8B8A8_SNORM", 1, 1, 4, A | O}},
    {F::R8G8B8A8_SINT, {"R8G8B8A8_SINT", 1, 1, 4, A | O}},
    {F::R16G16_TYPELESS, {"R16G16_TYPELESS", 1, 1, 4, T | R}},
    {F::R16G16_FLOAT, {"R16G16_FLOAT", 1, 1, 4, O}},
    {F::R16G16_UNORM, {"R16G16_UNORM", 1, 1, 4, O}},
    {F::R16G16_UINT, {"R16G16_UINT", 1, 1, 4, O}},
    {F::R16G16_SNORM, {"R16G16_SNORM", 1, 1, 4, O}},
    {F::R16G16_SINT, {"R16G16_SINT", 1, 1, 4, O}},
    {F::R32_TYPELESS, {"R32_TYPELESS", 1, 1, 4, T | R}},
    {F::D32_FLOAT, {"D32_FLOAT", 1, 1, 4, kDepth | R}},
    {F::R32_FLOAT, {"R32_FLOAT", 1, 1, 4, O}},
    {F::R32_UINT, {"R32_UINT", 1, 1, 4, O}},
    {F::R32_SINT, {"R32_SINT", 1, 1, 4, O}},
    {F::R24G8_TYPELESS, {"R24G8_TYPELESS", 1, 1, 4, T | R}},
    {F::D24_UNORM_S8_UINT, {"D24_UNORM_S8_UINT", 1, 1, 4, kDepth | R}},
    {F::R24_UNORM_X8_TYPELESS, {"R24_UNORM_X8_TYPELESS", 1, 1, 4, kDepth | R}},
    {F::X24_TYPELESS_G8_UINT, {"X24_TYPELESS_G8_UINT", 1, 1, 4, kDepth | R}},
    {F::R8G8_TYPELESS, {"R8G8_TYPELESS", 1, 1, 2, T | R}},
    {F::R8G8_UNORM, {"R8G8_UNORM", 1, 1, 2, O}},
    {F::R8G8_UINT, {"R8G8_UINT", 1, 1, 2, O}},
    {F::R8G8_SNORM, {"R8G8_SNORM", 1, 1, 2, O}},
    {F::R8G8_SINT, {"R8G8_SINT", 1, 1, 2, O}},
    {F::R16_TYPELESS, {"R16_TYPELESS", 1, 1, 2, T | R}},
    {F::R16_FLOAT, {"R16_FLOAT", 1, 1, 2, O}},
    {F::D16_UNORM, {"D16_UNORM", 1, 1, 2, kDepth}},
    {F::R16_UNORM, {"R16_UNORM", 1, 1, 2, O}},
    {F::R16_UINT, {"R16_UINT", 1, 1, 2, O}},
    {F::R16_SNORM, {"R16_SNORM", 1, 1, 2, O}},
    {F::R16_SINT, {"R16_SINT", 1, 1, 2, O}},
    {F::R8_TYPELESS, {"R8_TYPELESS", 1, 1, 1, T | R}},
    {F::R8_UNORM, {"R8_UNORM", 1, 1, 1, O}},
    {F::R8_UINT, {"R8_UINT", 1, 1, 1, O}},
    {F::R8_SNORM, {"R8_SNORM", 1, 1, 1, O}},
    {F::R8_SINT, {"R8_SINT", 1, 1, 1, O}},
    {F::A8_UNORM, {"A8_UNORM", 1, 1, 1, A | O}},
    {F::R1_UNORM, {"R1_UNORM", 8, 1, 1, kLegacy}},
    {F::R9G9B9E5_SHAREDEXP, {"R9G9B9E5_SHAREDEXP", 1, 1, 4, O}},
    {F::R8G8_B8G8_UNORM, {"R8G8_B8G8_UNORM", 2, 1, 4, O}},
    {F::G8R8_G8B8_UNORM, {"G8R8_G8B8_UNORM", 2, 1, 4, O}},
    {F::BC1_TYPELESS, {"BC1_TYPELESS", 4, 4, 8, kBc | T | A | R}},
    {F::BC1_UNORM, {"BC1_UNORM", 4, 4, 8, kBc | A | O}},
    {F::BC1_UNORM_SRGB, {"BC1_UNORM_SRGB", 4, 4, 8, kBc | A | S | O}},
    {F::BC2_TYPELESS, {"BC2_TYPELESS", 4, 4, 16, kBc | T | A | R}},
    {F::BC2_UNORM, {"BC2_UNORM", 4, 4, 16, kBc | A | O}},
    {F::BC2_UNORM_SRGB, {"BC2_UNORM_SRGB", 4, 4, 16, kBc | A | S | O}},
    {F::BC3_TYPELESS, {"BC3_TYPELESS", 4, 4, 16, kBc | T | A | R}},
    {F::BC3_UNORM, {"BC3_UNORM", 4, 4, 16, kBc | A | O}},
    {F::BC3_UNORM_SRGB, {"BC3_UNORM_SRGB", 4, 4, 16, kBc | A | S | O}},
    {F::BC4_TYPELESS, {"BC4_TYPELESS", 4, 4, 8, kBc | T | R}},
    {F::BC4_UNORM, {"BC4_UNORM", 4, 4, 8, kBc | O}},
    {F::BC4_SNORM, {"BC4_SNORM", 4, 4, 8, kBc | O}},
    {F::BC5_TYPELESS, {"BC5_TYPELESS", 4, 4, 16, kBc | T | R}},
    {F::BC5_UNORM, {"BC5_UNORM", 4, 4, 16, kBc | O}},
    {F::BC5_SNORM, {"BC5_SNORM", 4, 4, 16, kBc | O}},
    {F::B5G6R5_UNORM, {"B5G6R5_UNORM", 1, 1, 2, O}},
    {F::B5G5R5A1_UNORM, {"B5G5R5A1_UNORM", 1, 1, 2, A | O}},
    {F::B8G8R8A8_UNORM, {"B8G8R8A8_UNORM", 1, 1, 4, A | O}},
    {F::B8G8R8X8_UNORM, {"B8G8R8X8_UNORM", 1, 1, 4, O}},
    {F::R10G10B10_XR_BIAS_A2_UNORM, {"R10G10B10_XR_BIAS_A2_UNORM", 1, 1, 4, A | O}},
    {F::B8G8R8A8_TYPELESS, {"B8G8R8A8_TYPELESS", 1, 1, 4, T | A | R}},
    {F::B8G8R8A8_UNORM_SRGB, {"B8G8R8A8_UNORM_SRGB", 1, 1, 4, A | S | O}},
    {F::B8G8R8X8_TYPELESS, {"B8G8R8X8_TYPELESS", 1, 1, 4, T | R}},
    {F::B8G8R8X8_UNORM_SRGB, {"B8G8R8X8_UNORM_SRGB", 1, 1, 4, S | O}},
    {F::BC6H_TYPELESS, {"BC6H_TYPELESS", 4, 4, 16, kBc | T | R}},
    {F::BC6H_UF16, {"BC6H_UF16", 4, 4, 16, kBc | O}},
    {F::BC6H_SF16, {"BC6H_SF16", 4, 4, 16, kBc | O}},
    {F::BC7_TYPELESS, {"BC7_TYPELESS", 4, 4, 16, kBc | T | A | R}},
    {F::BC7_UNORM, {"BC7_UNORM", 4, 4, 16, kBc | A | O}},
    {F::BC7_UNORM_SRGB, {"BC7_UNORM_SRGB", 4, 4, 16, kBc | A | S | O}},
    {F::AYUV, {"AYUV", 1, 1, 4, kYuv | A | O}},
    {F::Y410, {"Y410", 1, 1, 4, kYuv | A | O}},
    {F::Y416, {"Y416", 1, 1, 8, kYuv | A | O}},
    {F::NV12, {"NV12", 1, 1, 1, kPlanar | R}},
    {F::P010, {"P010", 1, 1, 2, kPlanar | R}},
    {F::P016, {"P016", 1, 1, 2, kPlanar | R}},
    {F::OPAQUE_420, {"420_OPAQUE", 1, 1, 1, kPlanar | R}},
    {F::YUY2, {"YUY2", 2, 1, 4, kYuv | O}},
    {F::Y210, {"Y210", 2, 1, 8, kYuv | O}},
    {F::Y216, {"Y216", 2, 1, 8, kYuv | O}},
    {F::NV11, {"NV11", 1, 1, 1, kPlanar | R}},
    {F::AI44, {"AI44", 1, 1, 1, kLegacy}},
    {F::IA44, {"IA44", 1, 1, 1, kLegacy}},
    {F::P8, {"P8", 1, 1, 1, kLegacy}},
    {F::A8P8, {"A8P8", 1, 1, 2, kLegacy}},
    {F::B4G4R4A4_UNORM, {"B4G4R4A4_UNORM", 1, 1, 2, A | O}},
    {F::P208, {"P208", 1, 1, 1, kPlanar}},
    {F::V208, {"V208", 1, 1, 1, kPlanar}},
    {F::V408, {"V408", 1, 1, 1, kPlanar}},
};

// The empty braces set every slot to null, which is how numbers without a row are recognised
// later.
struct Table {
  std::array<const FormatRow*, kDxgiFormatLimit> by_number{};
};

// The table is built on the first call, and C++ makes that initialisation happen once even with
// several threads. The pointers stay valid because kRows has static storage. A row's number must
// lie below kDxgiFormatLimit, since the index is not checked here, and a second row with the same
// number would replace the first.
const Table& GetTable() {
  static const Table table = [] {
    Table t;
    for (const NumberedRow& r : kRows) t.by_number[static_cast<uint32_t>(r.format)] = &r.row;
    return t;
  }();
  return table;
}

}  // namespace

// The range test must come before the lookup because the number may be any 32-bit value cast to
// the enum. A number inside the range but without a row also gives null.
const FormatRow* FindFormat(DxgiFormat format) {
  const uint32_t n = static_cast<uint32_t>(format);
  return n < kDxgiFormatLimit ? GetTable().by_number[n] : nullptr;
}

}  // namespace detail

using namespace detail;

namespace {

// Names the same formats as the rows flagged kOutput. The list is written by hand, so a change to
// that flag in kRows needs the matching change here.
constexpr DxgiFormat kOutputFormats[] = {
    F::R32G32B32A32_FLOAT, F::R32G32B32A32_UINT, F::R32G32B32A32_SINT, F::R32G32B32_FLOAT, F::R32G32B32_UINT,
    F::R32G32B32_SINT, F::R16G16B16A16_FLOAT, F::R16G16B16A16_UNORM, F::R16G16B16A16_UINT,
    F::R16G16B16A16_SNORM, F::R16G16B16A16_SINT, F::R32G32_FLOAT, F::R32G32_UINT, F::R32G32_SINT,
    F::R10G10B10A2_UNORM, F::R10G10B10A2_UINT, F::R11G11B10_FLOAT, F::R8G8B8A8_UNORM, F::R8G8B8A8_UNORM_SRGB,
    F::R8G8B8A8_UINT, F::R8G8B8A8_SNORM, F::R8G8B8A8_SINT, F::R16G16_FLOAT, F::R16G16_UNORM, F::R16G16_UINT,
    F::R16G16_SNORM, F::R16G16_SINT, F::R32_FLOAT, F::R32_UINT, F::R32_SINT, F::R8G8_UNORM, F::R8G8_UINT,
    F::R8G8_SNORM, F::R8G8_SINT, F::R16_FLOAT, F::R16_UNORM, F::R16_UINT, F::R16_SNORM, F::R16_SINT,
    F::R8_UNORM, F::R8_UINT, F::R8_SNORM, F::R8_SINT, F::A8_UNORM, F::R9G9B9E5_SHAREDEXP, F::R8G8_B8G8_UNORM,
    F::G8R8_G8B8_UNORM, F::BC1_UNORM, F::BC1_UNORM_SRGB, F::BC2_UNORM, F::BC2_UNORM_SRGB, F::BC3_UNORM,
    F::BC3_UNORM_SRGB, F::BC4_UNORM, F::BC4_SNORM, F::BC5_UNORM, F::BC5_SNORM, F::B5G6R5_UNORM,
    F::B5G5R5A1_UNORM, F::B8G8R8A8_UNORM, F::B8G8R8X8_UNORM, F::R10G10B10_XR_BIAS_A2_UNORM,
    F::B8G8R8A8_UNORM_SRGB, F::B8G8R8X8_UNORM_SRGB, F::BC6H_UF16, F::BC6H_SF16, F::BC7_UNORM, F::BC7_UNORM_SRGB,
    F::AYUV, F::Y410, F::Y416, F::YUY2, F::Y210, F::Y216, F::B4G4R4A4_UNORM,
};
// Catches an entry added or dropped by mistake, but not one format replaced by another.
static_assert(std::size(kOutputFormats) == 75);

// The counterpart for rows flagged kReadOnly, to be kept in step with kRows in the same way.
// Legacy formats are in neither list.
constexpr DxgiFormat kReadOnlyFormats[] = {
    F::R32G32B32A32_TYPELESS, F::R32G32B32_TYPELESS, F::R16G16B16A16_TYPELESS, F::R32G32_TYPELESS,
    F::R32G8X24_TYPELESS, F::D32_FLOAT_S8X24_UINT, F::R32_FLOAT_X8X24_TYPELESS, F::X32_TYPELESS_G8X24_UINT,
    F::R10G10B10A2_TYPELESS, F::R8G8B8A8_TYPELESS, F::R16G16_TYPELESS, F::R32_TYPELESS, F::D32_FLOAT,
    F::R24G8_TYPELESS, F::D24_UNORM_S8_UINT, F::R24_UNORM_X8_TYPELESS, F::X24_TYPELESS_G8_UINT,
    F::R8G8_TYPELESS, F::R16_TYPELESS, F::R8_TYPELESS, F::BC1_TYPELESS, F::BC2_TYPELESS, F::BC3_TYPELESS,
    F::BC4_TYPELESS, F::BC5_TYPELESS, F::B8G8R8A8_TYPELESS, F::B8G8R8X8_TYPELESS, F::BC6H_TYPELESS,
    F::BC7_TYPELESS, F::NV12, F::P010, F::P016, F::OPAQUE_420, F::NV11,
};
static_assert(std::size(kReadOnlyFormats) == 34);

// Samples the enum at several points, since a missing or extra enumerator would shift the implicit
// values after it. The numbers have to equal the public DXGI_FORMAT values, because formats also
// travel as plain integers.
static_assert(static_cast<uint32_t>(F::R8G8B8A8_UNORM) == 28 && static_cast<uint32_t>(F::A8_UNORM) == 65 &&
              static_cast<uint32_t>(F::BC5_SNORM) == 84 && static_cast<uint32_t>(F::BC7_UNORM_SRGB) == 99 &&
              static_cast<uint32_t>(F::NV11) == 110 && static_cast<uint32_t>(F::B4G4R4A4_UNORM) == 115);

// Lookup reads a as the key and b as the answer, while kSrgbPairs is searched from either side.
struct Pair {
  DxgiFormat a, b;
};

// Linear search in which the first match wins. The caller decides through otherwise what a format
// outside the list becomes.
DxgiFormat Lookup(std::initializer_list<Pair> pairs, DxgiFormat format, DxgiFormat otherwise) {
  for (const Pair& p : pairs)
    if (p.a == format) return p.b;
  return otherwise;
}

// The linear form comes first and the sRGB form second. MakeSrgb and MakeLinear share this one
// list, so the two stay exact inverses for the formats in it.
constexpr Pair kSrgbPairs[] = {{F::R8G8B8A8_UNORM, F::R8G8B8A8_UNORM_SRGB}, {F::BC1_UNORM, F::BC1_UNORM_SRGB},
                               {F::BC2_UNORM, F::BC2_UNORM_SRGB},           {F::BC3_UNORM, F::BC3_UNORM_SRGB},
                               {F::B8G8R8A8_UNORM, F::B8G8R8A8_UNORM_SRGB}, {F::B8G8R8X8_UNORM, F::B8G8R8X8_UNORM_SRGB},
                               {F::BC7_UNORM, F::BC7_UNORM_SRGB}};

}  // namespace

// The span refers to a static array, so it stays valid for the whole run.
std::span<const DxgiFormat> OutputFormats() { return kOutputFormats; }
std::span<const DxgiFormat> ReadOnlyFormats() { return kReadOnlyFormats; }

// Gives an empty string instead of null for an unknown format, so callers can append the result to
// a message without a test.
const char* FormatName(DxgiFormat format) {
  const FormatRow* row = FindFormat(format);
  return row ? row->name : "";
}

// Compares without regard to case, and accepts a row only when both strings end at the same place.
// "R8G8B8A8_UNORM" stops after 14 characters against the _SRGB row, whose name goes on, so that
// row is passed over. The text searched is the row's name and not the enumerator: OPAQUE_420 is
// found as "420_OPAQUE".
DxgiFormat FormatFromName(const std::string& name) {
  for (const NumberedRow& r : kRows) {
    const char* n = r.row.name;
    size_t i = 0;
    // The casts to unsigned char are required, since toupper is undefined for negative values
    // other than EOF.
    while (n[i] && i < name.size() &&
           std::toupper(static_cast<unsigned char>(n[i])) == std::toupper(static_cast<unsigned char>(name[i])))
      ++i;
    if (!n[i] && i == name.size()) return r.format;
  }
  return F::UNKNOWN;
}

// An unknown format answers false here and in the flag tests below, so a false from IsTypeless,
// for example, does not prove that the format exists.
bool IsKnownFormat(DxgiFormat format) { return FindFormat(format) != nullptr; }
bool IsCompressed(DxgiFormat format) { return HasFlag(format, kBc); }
bool IsTypeless(DxgiFormat format) { return HasFlag(format, kTypeless); }
bool IsPlanar(DxgiFormat format) { return HasFlag(format, kPlanar); }
// True for the packed layouts such as YUY2 and AYUV only. NV12 and its relatives carry kPlanar
// instead.
bool IsPackedYuv(DxgiFormat format) { return HasFlag(format, kYuv); }
bool IsSrgb(DxgiFormat format) { return HasFlag(format, kSrgb); }
bool HasAlpha(DxgiFormat format) { return HasFlag(format, kAlpha); }

// Zero means unknown, so check it before dividing by it. Planar formats report 1 because their row
// describes a luma sample.
uint32_t BlockWidth(DxgiFormat format) {
  const FormatRow* row = FindFormat(format);
  return row ? row->block_width : 0;
}
uint32_t BlockHeight(DxgiFormat format) {
  const FormatRow* row = FindFormat(format);
  return row ? row->block_height : 0;
}

// An average over the block or over all planes. BC1 has 8 bytes for 4 x 4 texels, 64 / 16 = 4
// bits; YUY2 has 4 bytes for two texels, 16 bits each.
uint32_t BitsPerPixel(DxgiFormat format) {
  const FormatRow* row = FindFormat(format);
  if (!row) return 0;
  if (row->flags & kPlanar) {
    // Luma and the chroma planes per texel: 4:2:0 adds half, 4:1:1 and 4:2:2 and 4:4:0 a whole,
    // 4:4:4 two.
    const uint32_t luma = row->block_bytes * 8;
    // With 8-bit luma, NV12 comes to 8 * 3 / 2 = 12 bits, P208 to 16 and V408 to 24. With 16-bit
    // samples, P010 comes to 24.
    switch (format) {
      case F::V408: return luma * 3;
      case F::NV11: case F::P208: case F::V208: return luma * 2;
      default: return luma * 3 / 2;
    }
  }
  return row->block_bytes * 8 / (row->block_width * row->block_height);
}

// Formats that are not typeless come back unchanged. A typeless format with no UNORM sibling, such
// as R32_TYPELESS or BC6H_TYPELESS, gives UNKNOWN, which callers can use as the signal to try
// MakeTypelessFloat. R24_UNORM_X8_TYPELESS lacks the kTypeless flag despite its name and so passes
// through as it is.
DxgiFormat MakeTypelessUnorm(DxgiFormat format) {
  return Lookup({{F::R16G16B16A16_TYPELESS, F::R16G16B16A16_UNORM}, {F::R10G10B10A2_TYPELESS, F::R10G10B10A2_UNORM},
                 {F::R8G8B8A8_TYPELESS, F::R8G8B8A8_UNORM}, {F::R16G16_TYPELESS, F::R16G16_UNORM},
                 {F::R8G8_TYPELESS, F::R8G8_UNORM}, {F::R16_TYPELESS, F::R16_UNORM}, {F::R8_TYPELESS, F::R8_UNORM},
                 {F::R24G8_TYPELESS, F::R24_UNORM_X8_TYPELESS}, {F::BC1_TYPELESS, F::BC1_UNORM},
                 {F::BC2_TYPELESS, F::BC2_UNORM}, {F::BC3_TYPELESS, F::BC3_UNORM}, {F::BC4_TYPELESS, F::BC4_UNORM},
                 {F::BC5_TYPELESS, F::BC5_UNORM}, {F::B8G8R8A8_TYPELESS, F::B8G8R8A8_UNORM},
                 {F::B8G8R8X8_TYPELESS, F::B8G8R8X8_UNORM}, {F::BC7_TYPELESS, F::BC7_UNORM}},
                format, IsTypeless(format) ? F::UNKNOWN : format);
}

// The 16-bit families appear in this list and in the UNORM one, so for them the function called
// first decides the reading. The 8-bit families have no float form and give UNKNOWN.
DxgiFormat MakeTypelessFloat(DxgiFormat format) {
  return Lookup({{F::R32G32B32A32_TYPELESS, F::R32G32B32A32_FLOAT}, {F::R32G32B32_TYPELESS, F::R32G32B32_FLOAT},
                 {F::R16G16B16A16_TYPELESS, F::R16G16B16A16_FLOAT}, {F::R32G32_TYPELESS, F::R32G32_FLOAT},
                 {F::R32G8X24_TYPELESS, F::R32_FLOAT_X8X24_TYPELESS}, {F::R16G16_TYPELESS, F::R16G16_FLOAT},
                 {F::R32_TYPELESS, F::R32_FLOAT}, {F::R16_TYPELESS, F::R16_FLOAT}, {F::BC6H_TYPELESS, F::BC6H_UF16}},
                format, IsTypeless(format) ? F::UNKNOWN : format);
}

// A format with no sRGB sibling, a typeless one included, is returned unchanged, so the result is
// not necessarily sRGB. IsSrgb tells the two outcomes apart.
DxgiFormat MakeSrgb(DxgiFormat format) {
  for (const Pair& p : kSrgbPairs)
    if (p.a == format) return p.b;
  return format;
}

DxgiFormat MakeLinear(DxgiFormat format) {
  for (const Pair& p : kSrgbPairs)
    if (p.b == format) return p.a;
  return format;
}

// UNKNOWN doubles as the answer "not block-compressed", and Decompress relies on that to refuse
// its input. Typeless blocks are grouped with their UNORM form, or BC6H with its float form, in
// agreement with the decoder format chosen there.
DxgiFormat DecompressedFormat(DxgiFormat format) {
  switch (format) {
    case F::BC1_TYPELESS: case F::BC1_UNORM: case F::BC2_TYPELESS: case F::BC2_UNORM: case F::BC3_TYPELESS:
    case F::BC3_UNORM: case F::BC7_TYPELESS: case F::BC7_UNORM:
      return F::R8G8B8A8_UNORM;
    case F::BC1_UNORM_SRGB: case F::BC2_UNORM_SRGB: case F::BC3_UNORM_SRGB: case F::BC7_UNORM_SRGB:
      return F::R8G8B8A8_UNORM_SRGB;
    case F::BC4_TYPELESS: case F::BC4_UNORM: return F::R8_UNORM;
    case F::BC4_SNORM: return F::R8_SNORM;
    case F::BC5_TYPELESS: case F::BC5_UNORM: return F::R8G8_UNORM;
    case F::BC5_SNORM: return F::R8G8_SNORM;
    // BC6H has no alpha, but the table has no three-channel 16-bit format, so four half floats are
    // used.
    case F::BC6H_TYPELESS: case F::BC6H_UF16: case F::BC6H_SF16: return F::R16G16B16A16_FLOAT;
    default: return F::UNKNOWN;
  }
}

// Picks a packed format with at least the planar one's sample depth. V208 halves chroma down the
// image but not across, so it goes to AYUV with V408; YUY2 would share chroma between horizontal
// neighbours. A format that is not planar gives UNKNOWN.
DxgiFormat SinglePlaneFormat(DxgiFormat format) {
  switch (format) {
    case F::NV12: case F::OPAQUE_420: case F::NV11: case F::P208: return F::YUY2;
    case F::P010: return F::Y210;
    case F::P016: return F::Y216;
    case F::V208: case F::V408: return F::AYUV;
    default: return F::UNKNOWN;
  }
}

// Produces Windows HRESULT values. Those starting with 0x8007 wrap a Win32 error in the low 16
// bits. kTypeless and kUnsupported share one code, so a caller who must tell them apart has to
// look at status.
uint32_t Result::GetCode() const {
  switch (status) {
    case Status::kOk: return 0;
    case Status::kInvalidArgument: return 0x80070057;  // E_INVALIDARG
    case Status::kUnsupported: return 0x80070032;      // ERROR_NOT_SUPPORTED
    case Status::kTypeless: return 0x80070032;
    case Status::kTooLarge: return 0x80070216;         // ERROR_ARITHMETIC_OVERFLOW
    case Status::kOutOfMemory: return 0x8007000E;      // E_OUTOFMEMORY
    case Status::kInvalidData: return 0x8007000D;      // ERROR_INVALID_DATA
    case Status::kIoError: return 0x8007001F;          // ERROR_GEN_FAILURE
  }
  // Reached only when status holds a value outside the cases above. With no default label, a
  // compiler can warn when a new status is left out of the switch.
  return 0x80004005;
}

// Counts the rows of row_pitch bytes in a slice: block rows for BC formats, luma plus chroma rows
// for planar ones. A BC height of 5 gives 1 + 1 = 2 rows, and NV12 at height 1080 gives 1080 + 540
// = 1620. An unknown format or zero height gives 0.
uint64_t ComputeBlockRows(DxgiFormat format, uint64_t height) {
  const FormatRow* row = FindFormat(format);
  if (!row || height == 0) return 0;
  if (row->flags & kPlanar) {
    switch (format) {
      case F::NV11: case F::P208: case F::V208: return SatMul(height, 2);
      case F::V408: return SatMul(height, 3);
      default: return SatAdd(height, (height + 1) / 2);
    }
  }
  // Adding the remainder test after dividing rounds up without the overflow that adding
  // block_height - 1 first could cause.
  return height / row->block_height + (height % row->block_height != 0);
}

// Both output pointers may be null, and they are written only on success, so a failed call leaves
// the caller's values alone. The format is judged before the size, which decides the message when
// both are bad.
Result ComputePitch(DxgiFormat format, uint64_t width, uint64_t height, uint64_t* row_pitch, uint64_t* slice_pitch,
                    uint32_t flags) {
  const FormatRow* row = FindFormat(format);
  if (!row) return Result::Fail(Status::kUnsupported, "Unknown format " + std::to_string(static_cast<uint32_t>(format)));
  if (row->flags & kLegacy)
    return Result::Fail(Status::kUnsupported, std::string("Format ") + row->name + " is not supported");
  if (width == 0 || height == 0) return Result::Fail(Status::kInvalidArgument, "Zero image size");
  // Bounding the sides here keeps the rounding and multiplication below away from arbitrary 64-bit
  // input.
  if (width > kMaxDimension || height > kMaxDimension)
    return Result::Fail(Status::kTooLarge, "Image size " + std::to_string(width) + "x" + std::to_string(height) +
                                               " is beyond the limit");
  uint64_t pitch;
  if (row->flags & kPlanar) {
    // NV11 shares one chroma sample among four texels across and needs a multiple of 4. V208 and
    // V408 keep full chroma across and take any width; the other planar formats need an even one.
    const bool odd_width = format == F::NV11 ? width % 4 != 0 : format != F::V208 && format != F::V408 && width % 2;
    // Only the formats that halve chroma vertically need an even height. NV11, P208 and V408 have
    // a chroma row for every luma row.
    const bool odd_height = (format == F::NV12 || format == F::P010 || format == F::P016 ||
                             format == F::OPAQUE_420 || format == F::V208) && height % 2;
    if (odd_width || odd_height)
      return Result::Fail(Status::kInvalidArgument, std::string("Size ") + std::to_string(width) + "x" +
                                                        std::to_string(height) + " does not fit the chroma planes of " +
                                                        row->name);
    // Every plane shares the luma row's pitch; chroma subsampled across needs whole pairs.
    const uint64_t across = format == F::NV11 ? (width + 3) / 4 * 4 : (width + 1) / 2 * 2;
    // Only V208 and V408 can arrive here with an odd width: 5 texels are laid out as 6.
    pitch = across * row->block_bytes;
  } else {
    // Rounds up to whole blocks. BC1 at width 10 takes (10 + 3) / 4 = 3 blocks of 8 bytes, so 24;
    // YUY2 at width 5 takes 3 pairs, so 12.
    pitch = (width + row->block_width - 1) / row->block_width * row->block_bytes;
  }
  // Pads rows to 4 bytes: three B5G6R5 texels take 6 bytes and become 8. BC rows are made of 8- or
  // 16-byte blocks and are already aligned.
  if ((flags & kPitchLegacyDword) && !(row->flags & kBc)) pitch = (pitch + 3) / 4 * 4;
  // Saturation keeps an overflowing product at the top of the range instead of wrapping to a small
  // size that would pass the limit.
  const uint64_t slice = SatMul(pitch, ComputeBlockRows(format, height));
  if (slice > kMaxImageBytes) return Result::Fail(Status::kTooLarge, "Image bytes beyond the limit");
  if (row_pitch) *row_pitch = pitch;
  if (slice_pitch) *slice_pitch = slice;
  return Result::Ok();
}

// One level for the full size plus one for each halving, rounded down, until the largest side is
// 1. A side of 300 goes 150, 75, 37, 18, 9, 4, 2, 1, which makes 9 levels. Any zero side gives 0.
uint32_t CountMipLevels(uint64_t width, uint64_t height, uint64_t depth) {
  if (width == 0 || height == 0 || depth == 0) return 0;
  uint64_t largest = std::max({width, height, depth});
  uint32_t levels = 1;
  while (largest > 1) {
    largest >>= 1;
    ++levels;
  }
  return levels;
}

// Accepts a filter word in any case, alone or followed by _DITHER or _DITHER_DIFFUSION:
// "fant_dither" sets kFilterFant and kFilterDither. On failure flags stays untouched, and it may
// be null when only validity matters.
bool FilterFromName(const std::string& name, uint32_t* flags) {
  static constexpr struct {
    const char* word;
    uint32_t filter;
  } kWords[] = {{"POINT", kFilterPoint}, {"LINEAR", kFilterLinear}, {"CUBIC", kFilterCubic},
                {"FANT", kFilterFant},   {"BOX", kFilterBox},       {"TRIANGLE", kFilterTriangle}};
  std::string upper;
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto& w : kWords) {
    const std::string word = w.word;
    if (upper.compare(0, word.size(), word) != 0) continue;
    // The remainder must match a suffix exactly, so "BOXY" leaves "Y" and is refused. No filter
    // word is the start of another, so the order of kWords does not affect the result.
    const std::string rest = upper.substr(word.size());
    uint32_t f = w.filter;
    if (rest == "_DITHER") f |= kFilterDither;
    else if (rest == "_DITHER_DIFFUSION") f |= kFilterDitherDiffusion;
    else if (!rest.empty()) continue;
    if (flags) *flags = f;
    return true;
  }
  return false;
}

}  // namespace texkit
