#include "QelGraphics/Bitmap/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qel {
namespace {

struct FormatRun {
  std::vector<std::pair<int, const char*>> ids;
  int block;  // 1 or 4 (square blocks)
  int bytes, components, alignment;
  uint32_t channels;
};

// The described rows, written as runs of ids that share their columns.
const std::vector<FormatRun>& ExpectedRuns() {
  static const std::vector<FormatRun> runs = {
      {{{1, "RGBA32_TYPELESS"}, {2, "RGBA32_FLOAT"}, {3, "RGBA32_UINT"}, {4, "RGBA32_SINT"}}, 1, 16, 4, 8, 30},
      {{{5, "RGB32_TYPELESS"}, {6, "RGB32_FLOAT"}, {7, "RGB32_UINT"}, {8, "RGB32_SINT"}}, 1, 12, 3, 8, 28},
      {{{9, "RGBA16_TYPELESS"}, {10, "RGBA16_FLOAT"}, {11, "RGBA16_UNORM"}, {12, "RGBA16_UINT"},
        {13, "RGBA16_SNORM"}, {14, "RGBA16_SINT"}}, 1, 8, 4, 8, 30},
      {{{15, "R32G32_TYPELESS"}, {16, "R32G32_FLOAT"}, {17, "R32G32_UINT"}, {18, "R32G32_SINT"},
        {19, "R32G8X24_TYPELESS"}, {20, "D32_FLOAT_S8X24_UINT"}, {21, "R32_FLOAT_X8X24_UINT"},
        {22, "X32_TYPELESS_G8X24_UINT"}}, 1, 8, 2, 8, 12},
      {{{23, "R10G10B10A2_TYPELESS"}, {24, "R10G10B10A2_UNORM"}, {25, "R10G10B10A2_UINT"}}, 1, 4, 4, 4, 30},
      {{{26, "R11G11B10_FLOAT"}}, 1, 4, 3, 4, 28},
      {{{28, "RGBA8_UNORM"}, {29, "RGBA8_UNORM_SRGB"}, {30, "RGBA8_UINT"}, {31, "RGBA8_SNORM"},
        {32, "RGBA8_SINT"}, {33, "R16G16_TYPELESS"}}, 1, 4, 4, 4, 30},
      {{{34, "RG16_FLOAT"}}, 1, 4, 2, 4, 12},
      {{{35, "RG16_UNORM"}}, 1, 4, 2, 1, 12},
      {{{36, "RG16_UINT"}}, 1, 4, 2, 4, 12},
      {{{37, "RG16_SNORM"}}, 1, 4, 2, 1, 12},
      {{{38, "RG16_SINT"}}, 1, 4, 2, 4, 12},
      {{{40, "D32_FLOAT"}}, 1, 4, 1, 1, 32},
      {{{41, "R32_FLOAT"}}, 1, 4, 1, 4, 4},
      {{{42, "R32_UINT"}}, 1, 4, 1, 1, 4},
      {{{45, "D24_UNORM_S8_UINT"}}, 1, 4, 2, 1, 96},
      {{{49, "RG8_UNORM"}, {51, "RG8_SNORM"}, {52, "R8G8_SINT"}}, 1, 2, 2, 1, 12},
      {{{54, "R16_FLOAT"}, {56, "R16_UNORM"}, {57, "R16_UINT"}, {58, "R16_SNORM"}, {59, "R16_SINT"}}, 1, 2, 1, 1, 4},
      {{{61, "R8_UNORM"}, {62, "R8_UINT"}, {63, "R8_SNORM"}, {64, "R8_SINT"}}, 1, 1, 1, 1, 4},
      {{{65, "A8_UNORM"}}, 1, 1, 1, 1, 2},
      {{{67, "RGB9E5"}}, 1, 4, 3, 4, 28},
      {{{71, "BC1_UNORM"}, {72, "BC1_UNORM_SRGB"}}, 4, 8, 3, 1, 28},
      {{{74, "BC2_UNORM"}, {75, "BC2_UNORM_SRGB"}, {77, "BC3_UNORM"}, {78, "BC3_UNORM_SRGB"}}, 4, 16, 4, 1, 30},
      {{{80, "BC4_UNORM"}, {81, "BC4_SNORM"}}, 4, 8, 2, 1, 5},
      {{{83, "BC5_UNORM"}, {84, "BC5_SNORM"}}, 4, 16, 4, 1, 13},
      {{{85, "RGB_5_6_5"}}, 1, 2, 3, 1, 28},
      {{{86, "R5G5B5A1"}}, 1, 2, 4, 1, 30},
      {{{87, "BGRA8_UNORM"}, {90, "BGRA_UNORM"}, {91, "BGRA8_UNORM_SRGB"}}, 1, 4, 4, 4, 30},
      {{{92, "BGR8X8_UNORM"}, {93, "BGR8X8_UNORM_SRGB"}}, 1, 4, 4, 4, 28},
      {{{95, "BC6H_UF16"}, {96, "BC6H_SF16"}}, 4, 16, 3, 1, 29},
      {{{98, "BC7_UNORM"}, {99, "BC7_UNORM_SRGB"}}, 4, 16, 4, 1, 31},
      {{{115, "BGRA4_UNORM"}}, 1, 2, 4, 1, 30},
      {{{116, "GRAY2"}, {117, "GRAY4"}, {118, "GRAY8"}}, 1, 1, 1, 1, 4},
      {{{119, "GRAY16"}}, 1, 2, 1, 1, 4},
      {{{120, "PALETTE1"}, {121, "PALETTE2"}, {122, "PALETTE4"}, {123, "PALETTE8"}}, 1, 4, 4, 4, 30},
      {{{124, "BGR_5_5_5"}, {125, "BGR_5_6_5"}}, 1, 2, 3, 1, 28},
      {{{126, "RGB8_UNORM"}, {127, "BGR8_UNORM"}}, 1, 3, 3, 1, 28},
      {{{128, "A4L4"}}, 1, 1, 2, 1, 130},
      {{{129, "A8L8"}}, 1, 2, 2, 2, 130},
      {{{130, "L8"}}, 1, 1, 1, 1, 128},
      {{{131, "L16"}}, 1, 2, 1, 2, 128},
      {{{132, "RGB16_FLOAT"}}, 1, 6, 3, 1, 28},
      {{{133, "B10G10R10A2"}, {134, "A2R10G10B10"}, {135, "A2B10G10R10"}}, 1, 4, 4, 4, 30},
      {{{136, "SRGB8"}}, 1, 3, 3, 1, 28},
      {{{137, "RGB16_UNORM"}, {138, "RGB16_SNORM"}}, 1, 6, 3, 1, 28},
      {{{139, "RGB8_ETC2"}, {140, "SRGB8_ETC2"}}, 4, 8, 3, 1, 256},
      {{{141, "RGB8_PUNCHTHROUGH_ALPHA1_ETC2"}, {142, "SRGB8_PUNCHTHROUGH_ALPHA1_ETC2"}}, 4, 8, 4, 1, 256},
      {{{143, "RGBA8_ETC2_EAC"}, {144, "SRGB8_ALPHA8_ETC2_EAC"}}, 4, 16, 4, 1, 256},
      {{{145, "R11_EAC"}, {146, "SIGNED_R11_EAC"}}, 4, 8, 1, 1, 512},
      {{{147, "RG11_EAC"}, {148, "SIGNED_RG11_EAC"}}, 4, 16, 2, 1, 512},
      {{{149, "COMPRESSED_RGBA_BPTC_UNORM_ARB"}, {150, "COMPRESSED_SRGB_ALPHA_BPTC_UNORM_ARB"}}, 4, 16, 4, 1, 30},
      {{{151, "COMPRESSED_RGB_BPTC_SIGNED_FLOAT_ARB"}, {152, "COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT_ARB"}},
       4, 16, 3, 1, 28},
      {{{153, "COMPRESSED_RGB_S3TC_DXT1_ANGLE"}}, 4, 8, 3, 1, 28},
      {{{154, "COMPRESSED_RGBA_S3TC_DXT1_ANGLE"}}, 4, 8, 4, 1, 30},
      {{{155, "COMPRESSED_RGBA_S3TC_DXT3_ANGLE"}, {156, "COMPRESSED_RGBA_S3TC_DXT5_ANGLE"}}, 4, 16, 4, 1, 30},
      {{{157, "RGB_PVRTC_4BPPV1_IMG"}, {158, "RGB_PVRTC_2BPPV1_IMG"}, {159, "RGBA_PVRTC_4BPPV1_IMG"},
        {160, "RGBA_PVRTC_2BPPV1_IMG"}}, 4, 4, 4, 1, 30},
      {{{161, "ETC1_RGB8_OES"}}, 1, 3, 3, 1, 28},
      {{{162, "CxV8U8"}}, 1, 2, 2, 1, 12},
      {{{163, "Q16W16V16U16"}}, 1, 8, 4, 8, 30},
      {{{164, "Q8W8V8U8"}}, 1, 4, 4, 4, 30},
      {{{165, "V8U8"}}, 1, 2, 2, 1, 12},
      {{{166, "V16U16"}}, 1, 4, 2, 4, 12},
  };
  return runs;
}

void ExpectEmptyColumns(const PixelFormatInfo& row, int id) {
  SCOPED_TRACE(id);
  EXPECT_EQ(row.block_width, 0);
  EXPECT_EQ(row.block_height, 0);
  EXPECT_EQ(row.block_depth, 0);
  EXPECT_EQ(row.block_bytes, 0);
  EXPECT_EQ(row.num_components, 0);
  EXPECT_EQ(row.row_alignment, 0);
  EXPECT_FALSE(row.valid);
  EXPECT_EQ(row.channels, 0u);
}

TEST(PixelFormat, EveryRowHoldsItsColumns) {
  InitializePixelFormatTable();
  ASSERT_EQ(g_pixel_formats.size(), 168u);
  std::set<int> described;
  for (const FormatRun& run : ExpectedRuns()) {
    for (const auto& [id, name] : run.ids) {
      SCOPED_TRACE(name);
      const PixelFormatInfo& row = g_pixel_formats[id];
      EXPECT_STREQ(row.name, name);
      EXPECT_EQ(row.block_width, run.block);
      EXPECT_EQ(row.block_height, run.block);
      EXPECT_EQ(row.block_depth, 1);
      EXPECT_EQ(row.block_bytes, run.bytes);
      EXPECT_EQ(row.num_components, run.components);
      EXPECT_EQ(row.row_alignment, run.alignment);
      EXPECT_TRUE(row.valid);
      EXPECT_EQ(row.channels, run.channels);
      EXPECT_EQ(row.native_format, 0);
      described.insert(id);
    }
  }
  EXPECT_STREQ(g_pixel_formats[0].name, "UNKNOWN");
  EXPECT_STREQ(g_pixel_formats[167].name, "BITFMT_END_GFX_FORMATS");
  ExpectEmptyColumns(g_pixel_formats[0], 0);
  ExpectEmptyColumns(g_pixel_formats[167], 167);
  // Everything else is a gap: the DXGI ids the toolkit does not describe.
  const std::set<int> gaps = {27, 39, 43, 44, 46, 47, 48, 50, 53, 55, 60, 66, 68, 69, 70,
                              73, 76, 79, 82, 88, 89, 94, 97};
  for (int id = 1; id < 167; ++id) {
    if (described.count(id)) continue;
    EXPECT_TRUE(gaps.count(id) || (id >= 100 && id <= 114)) << id;
    EXPECT_STREQ(g_pixel_formats[id].name, "") << id;
    ExpectEmptyColumns(g_pixel_formats[id], id);
  }
  EXPECT_EQ(described.size(), 168u - 2 - gaps.size() - 15);
}

TEST(PixelFormat, InitializeKeepsNativeColumnsAndOutOfRangeIdsReadRowZero) {
  g_pixel_formats[RGBA32_FLOAT].native_format = 0x8814;
  InitializePixelFormatTable();
  EXPECT_EQ(g_pixel_formats[RGBA32_FLOAT].native_format, 0x8814);
  EXPECT_EQ(GetGLInternalFormat(RGBA32_FLOAT, 0), 0x8814);
  g_pixel_formats[RGBA32_FLOAT].native_format = 0;
  EXPECT_EQ(&GetPixelFormatInfo(-1), &g_pixel_formats[0]);
  EXPECT_EQ(&GetPixelFormatInfo(168), &g_pixel_formats[0]);
  EXPECT_EQ(&GetPixelFormatInfo(167), &g_pixel_formats[167]);
}

TEST(PixelFormat, NumMipLevels) {
  struct Case { uint32_t w, h, d; int32_t levels; };
  for (const Case& c : {Case{256, 256, 1, 9}, Case{5, 3, 1, 3}, Case{1, 1, 1, 1}, Case{0, 64, 64, 0},
                        Case{64, 64, 0, 0}, Case{4, 4, 64, 7}, Case{0xFFFFFFFFu, 1, 1, 32}, Case{4096, 1, 1, 13}})
    EXPECT_EQ(GetNumMipLevels(c.w, c.h, c.d), c.levels) << c.w << "x" << c.h << "x" << c.d;
}

std::set<int> Where(bool (*predicate)(PixelFormatId), int from = -5, int to = 200) {
  std::set<int> ids;
  for (int id = from; id < to; ++id)
    if (predicate(id)) ids.insert(id);
  return ids;
}

std::set<int> Range(int a, int b) {
  std::set<int> s;
  for (int i = a; i <= b; ++i) s.insert(i);
  return s;
}

std::set<int> Join(std::initializer_list<std::set<int>> parts) {
  std::set<int> s;
  for (const auto& p : parts) s.insert(p.begin(), p.end());
  return s;
}

TEST(PixelFormat, PredicatesHoldExactlyTheirIds) {
  EXPECT_EQ(Where(IsCompressedFormat),
            Join({{71, 72, 74, 75}, Range(77, 84), Range(94, 99), Range(139, 156), {161}}));
  EXPECT_EQ(Where(IsDepthFormat), (std::set<int>{20, 40, 45}));
  std::set<int> etc = Join({Range(139, 148), {161}});
  for (int id = -5; id < 200; ++id) EXPECT_EQ(IsNonETCFormat(id), etc.count(id) == 0) << id;
  EXPECT_EQ(Where(IsSRGBFormat), (std::set<int>{29, 72, 75, 78, 91, 93, 99, 136, 140, 142, 144, 150}));
  EXPECT_EQ(Where(HasSRGBVariant),
            Join({{28, 29, 71, 72, 74, 75, 77, 78, 87, 91, 98, 99, 126, 136}, Range(139, 144), {149, 150}}));
  EXPECT_EQ(Where(IsUnorm8ColorFormat),
            (std::set<int>{28, 71, 74, 77, 87, 98, 126, 127, 139, 141, 143, 149}));
}

TEST(PixelFormat, SRGBAndLinearMapsArePairedInverses) {
  const std::map<int, int> pairs = {{28, 29}, {71, 72}, {74, 75}, {77, 78}, {87, 91}, {98, 99},
                                    {126, 136}, {139, 140}, {141, 142}, {143, 144}, {149, 150}};
  for (int id = -5; id < 200; ++id) {
    auto linear = pairs.find(id);
    int srgb_of = linear != pairs.end() ? linear->second : id;
    EXPECT_EQ(GetSRGBFormat(id), srgb_of) << id;
    int linear_of = id;
    for (const auto& [l, s] : pairs)
      if (s == id) linear_of = l;
    EXPECT_EQ(GetLinearFormat(id), linear_of) << id;
  }
  // 93 is sRGB without a linear partner in the maps.
  EXPECT_TRUE(IsSRGBFormat(93));
  EXPECT_EQ(GetSRGBFormat(93), 93);
  EXPECT_EQ(GetLinearFormat(93), 93);
}

TEST(PixelFormat, GLInternalFormatSubstitutesSRGBOnlyWhenAsked) {
  struct Case { int id; int srgb; };
  const Case cases[] = {{28, 0x8C43}, {87, 0x8C43}, {71, 0x8C4C}, {74, 0x8C4E}, {77, 0x8C4F}, {98, 0x8E8D},
                        {149, 0x8E8D}, {126, 0x8C41}, {139, 0x9275}, {141, 0x9277}, {143, 0x9279}};
  for (const Case& c : cases) {
    g_pixel_formats[c.id].native_format = 0x1000 + c.id;
    EXPECT_EQ(GetGLInternalFormat(c.id, 1), c.srgb) << c.id;
    EXPECT_EQ(GetGLInternalFormat(c.id, 0), 0x1000 + c.id) << c.id;
    EXPECT_EQ(GetGLInternalFormat(c.id, 2), 0x1000 + c.id) << c.id;
    g_pixel_formats[c.id].native_format = 0;
  }
  g_pixel_formats[29].native_format = 0x8C43;
  EXPECT_EQ(GetGLInternalFormat(29, 1), 0x8C43);  // already sRGB: the row's own value
  g_pixel_formats[29].native_format = 0;
  EXPECT_EQ(GetGLInternalFormat(2, 1), 0);
}

}  // namespace
}  // namespace qel
