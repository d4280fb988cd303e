#include "QelGraphics/Bitmap/PixelFormat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "QelGraphics/Device/OpenGL/OpenGLFormatColumns.h"
#include "TextureKit/BlockDecode.h"

namespace qel {
namespace {

// The ids that DXGI numbers but the table does not describe.
const std::set<int>& Gaps() {
  static const std::set<int> gaps = [] {
    std::set<int> ids = {27, 39, 43, 44, 46, 47, 48, 50, 53, 55, 60, 66, 68, 69, 70, 73, 76, 79, 82, 88, 89, 94, 97};
    for (int id = 100; id <= 114; ++id) ids.insert(id);
    return ids;
  }();
  return gaps;
}

bool Describes(int id) { return id > 0 && id < BITFMT_END_GFX_FORMATS && !Gaps().count(id); }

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

TEST(PixelFormat, ExampleRows) {
  InitializePixelFormatTable();
  ASSERT_EQ(g_pixel_formats.size(), 168u);
  struct Row {
    int id;
    const char* name;
    int block, bytes, components, alignment;
    uint32_t channels;
  };
  const Row rows[] = {
      {RGBA32_FLOAT, "RGBA32_FLOAT", 1, 16, 4, 8, 30},
      {RGB32_FLOAT, "RGB32_FLOAT", 1, 12, 3, 8, 28},
      {RGBA8_UNORM, "RGBA8_UNORM", 1, 4, 4, 4, 30},
      {R16G16_TYPELESS, "R16G16_TYPELESS", 1, 4, 4, 4, 30},  // shares the columns of the RGBA8 run before it
      {RG16_FLOAT, "RG16_FLOAT", 1, 4, 2, 4, 12},
      {RG16_UNORM, "RG16_UNORM", 1, 4, 2, 1, 12},  // rows are not padded, unlike RG16_FLOAT's
      {D32_FLOAT_S8X24_UINT, "D32_FLOAT_S8X24_UINT", 1, 8, 2, 8, 12},
      {D24_UNORM_S8_UINT, "D24_UNORM_S8_UINT", 1, 4, 2, 1, 96},
      {A8_UNORM, "A8_UNORM", 1, 1, 1, 1, 2},
      {BC1_UNORM, "BC1_UNORM", 4, 8, 3, 1, 28},
      {BC4_UNORM, "BC4_UNORM", 4, 8, 2, 1, 5},
      {BC5_SNORM, "BC5_SNORM", 4, 16, 4, 1, 13},
      {BC7_UNORM_SRGB, "BC7_UNORM_SRGB", 4, 16, 4, 1, 31},
      {BGR8X8_UNORM, "BGR8X8_UNORM", 1, 4, 4, 4, 28},
      {GRAY4, "GRAY4", 1, 1, 1, 1, 4},
      {PALETTE8, "PALETTE8", 1, 4, 4, 4, 30},
      {RGB8_UNORM, "RGB8_UNORM", 1, 3, 3, 1, 28},
      {A8L8, "A8L8", 1, 2, 2, 2, 130},
      {L16, "L16", 1, 2, 1, 2, 128},
      {RGB8_ETC2, "RGB8_ETC2", 4, 8, 3, 1, 256},
      {RG11_EAC, "RG11_EAC", 4, 16, 2, 1, 512},
      {RGB_PVRTC_4BPPV1_IMG, "RGB_PVRTC_4BPPV1_IMG", 4, 4, 4, 1, 30},  // 4 x 4 blocks, yet not compressed
      {ETC1_RGB8_OES, "ETC1_RGB8_OES", 1, 3, 3, 1, 28},                // compressed, yet 1 x 1 texels
      {V16U16, "V16U16", 1, 4, 2, 4, 12},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const PixelFormatInfo& row = g_pixel_formats[r.id];
    EXPECT_STREQ(row.name, r.name);
    EXPECT_EQ(row.block_width, r.block);
    EXPECT_EQ(row.block_height, r.block);
    EXPECT_EQ(row.block_depth, 1);
    EXPECT_EQ(row.block_bytes, r.bytes);
    EXPECT_EQ(row.num_components, r.components);
    EXPECT_EQ(row.row_alignment, r.alignment);
    EXPECT_TRUE(row.valid);
    EXPECT_EQ(row.channels, r.channels);
    EXPECT_EQ(row.native_format, 0);
  }
  EXPECT_STREQ(g_pixel_formats[0].name, "UNKNOWN");
  EXPECT_STREQ(g_pixel_formats[167].name, "BITFMT_END_GFX_FORMATS");
  ExpectEmptyColumns(g_pixel_formats[0], 0);
  ExpectEmptyColumns(g_pixel_formats[167], 167);
  EXPECT_STREQ(g_pixel_formats[27].name, "");
  ExpectEmptyColumns(g_pixel_formats[27], 27);
}

TEST(PixelFormat, EveryRowHoldsAFormatOrNothing) {
  InitializePixelFormatTable();
  const uint32_t kColourChannels =
      kChannelRed | kChannelGreen | kChannelBlue | kChannelAlpha | kChannelLuminance | kChannelDepth | kChannelStencil;
  std::set<std::string> names;
  for (int id = 1; id < BITFMT_END_GFX_FORMATS; ++id) {
    SCOPED_TRACE(id);
    const PixelFormatInfo& row = g_pixel_formats[id];
    if (!Describes(id)) {
      EXPECT_STREQ(row.name, "");
      ExpectEmptyColumns(row, id);
      continue;
    }
    EXPECT_TRUE(row.valid);
    EXPECT_NE(std::string(row.name), "");
    EXPECT_TRUE(names.insert(row.name).second) << "named twice: " << row.name;
    EXPECT_EQ(row.block_depth, 1);
    EXPECT_EQ(row.block_width, row.block_height);
    EXPECT_TRUE(row.block_width == 1 || row.block_width == 4);
    EXPECT_TRUE(row.row_alignment == 1 || row.row_alignment == 2 || row.row_alignment == 4 || row.row_alignment == 8);
    EXPECT_LE(row.row_alignment, row.block_bytes);
    EXPECT_TRUE(row.num_components >= 1 && row.num_components <= 4);

    // Each component is a channel the row names, except where the design counts otherwise: BC4
    // and BC5 count one channel more than they carry, the X of BGR8X8 is a component, and ETC2
    // and EAC rows name their family instead of channels.
    const bool counted_otherwise = (id >= BC4_UNORM && id <= BC5_SNORM) || id == BGR8X8_UNORM ||
                                   id == BGR8X8_UNORM_SRGB || (id >= RGB8_ETC2 && id <= SIGNED_RG11_EAC);
    if (!counted_otherwise) {
      EXPECT_EQ(std::popcount(row.channels & kColourChannels), row.num_components) << row.name;
    }
    EXPECT_EQ((row.channels & kChannelBlockExtended) != 0,
              id == BC4_UNORM || id == BC4_SNORM || id == BC5_UNORM || id == BC5_SNORM || id == BC6H_UF16 ||
                  id == BC6H_SF16 || id == BC7_UNORM || id == BC7_UNORM_SRGB);
    EXPECT_EQ((row.channels & kChannelETC2) != 0, id >= RGB8_ETC2 && id <= SRGB8_ALPHA8_ETC2_EAC);
    EXPECT_EQ((row.channels & kChannelEAC) != 0, id >= R11_EAC && id <= SIGNED_RG11_EAC);
    // Only the sRGB formats carry "SRGB" in their names.
    EXPECT_EQ(std::string(row.name).find("SRGB") != std::string::npos, IsSRGBFormat(id)) << row.name;
  }
  EXPECT_EQ(names.size(), 168u - 2 - Gaps().size());
}

// Bits of one texel as its name spells them: each channel letter takes the width written after
// its letters ("RGBA16" is four 16-bit channels, "R10G10B10A2" adds its widths up), a word of
// digits alone is a width ("RGB_5_6_5"), and words without widths ("FLOAT", "UNORM") add nothing.
int NamedTexelBits(const std::string& name) {
  int bits = 0;
  size_t i = 0;
  while (i < name.size()) {
    if (name[i] == '_') {
      ++i;
      continue;
    }
    std::string letters;
    while (i < name.size() && std::isalpha(static_cast<unsigned char>(name[i]))) letters += name[i++];
    int width = 0;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) width = width * 10 + (name[i++] - '0');
    int channels = letters.empty() ? 1 : 0;
    if (letters == "GRAY") {
      channels = 1;
    } else {
      for (char c : letters) channels += std::strchr("RGBAXDSLEQWVU", c) ? 1 : 0;
    }
    bits += channels * width;
  }
  return bits;
}

TEST(PixelFormat, TexelBytesAreWhatTheNameSpells) {
  InitializePixelFormatTable();
  // Names that do not spell their texels.
  const std::map<std::string, int> unspelt = {
      {"BGRA_UNORM", 32},                                // four 8-bit channels, widths left out
      {"SRGB8", 24},                                     // the S is for sRGB, not a channel
      {"ETC1_RGB8_OES", 24},                             // described as the texels it unpacks to
      {"PALETTE1", 32}, {"PALETTE2", 32}, {"PALETTE4", 32}, {"PALETTE8", 32},  // the palette's colours
  };
  for (int id = 1; id < BITFMT_END_GFX_FORMATS; ++id) {
    const PixelFormatInfo& row = g_pixel_formats[id];
    if (!Describes(id) || row.block_width != 1) continue;
    const auto exception = unspelt.find(row.name);
    const int bits = exception != unspelt.end() ? exception->second : NamedTexelBits(row.name);
    // Texels narrower than a byte (GRAY2, GRAY4) and the 15 bits of BGR_5_5_5 take whole bytes.
    EXPECT_EQ(row.block_bytes, (bits + 7) / 8) << row.name;
  }
}

TEST(PixelFormat, BlockRowsHoldTheBlocksTheirDecoderReads) {
  InitializePixelFormatTable();
  for (int id = 1; id < BITFMT_END_GFX_FORMATS; ++id) {
    const PixelFormatInfo& row = g_pixel_formats[id];
    if (!Describes(id)) continue;
    SCOPED_TRACE(row.name);
    // 4 x 4 blocks are the compressed formats, but for the PVRTC rows (described only by name)
    // and ETC1_RGB8_OES (described by the texels it unpacks to).
    EXPECT_EQ(row.block_width == 4, IsCompressedFormat(id) != (IsPVRTCFormat(id) || id == ETC1_RGB8_OES));
    if (row.block_width != 4 || IsPVRTCFormat(id)) continue;
    texkit::Format decoder;
    bool srgb = false;
    const bool found = id <= BC7_UNORM_SRGB
                           ? texkit::FormatFromDxgi(static_cast<uint32_t>(id), &decoder, &srgb)
                           : texkit::FormatFromGL(static_cast<uint32_t>(GetOpenGLFormatColumns(id).internal_format),
                                                  &decoder, &srgb);
    ASSERT_TRUE(found);
    EXPECT_EQ(row.block_bytes, static_cast<int32_t>(texkit::BlockBytes(decoder))) << texkit::FormatName(decoder);
    EXPECT_EQ(IsSRGBFormat(id), srgb);
  }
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

// Files opened at start-up decode on workers that read the table while the toolkit is set up and restores it:
// an intact table is left unwritten (ThreadSanitizer reports the writes otherwise).
TEST(PixelFormat, RestoringAnIntactTableWritesNothingAReaderMeets) {
  std::atomic<bool> done{false};
  std::atomic<int64_t> sum{0};
  std::thread reader([&] {
    int64_t bytes = 0;
    while (!done) {
      for (int id = 0; id < BITFMT_END_GFX_FORMATS; ++id) bytes += g_pixel_formats[id].block_bytes;
    }
    sum = bytes;
  });
  for (int round = 0; round < 20; ++round) InitializePixelFormatTable();
  done = true;
  reader.join();
  EXPECT_GE(sum.load(), 0);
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
  // A pair differs in its name and its sampling only.
  InitializePixelFormatTable();
  for (const auto& [linear, srgb] : pairs) {
    const PixelFormatInfo &a = g_pixel_formats[linear], &b = g_pixel_formats[srgb];
    EXPECT_TRUE(a.block_width == b.block_width && a.block_height == b.block_height && a.block_bytes == b.block_bytes &&
                a.num_components == b.num_components && a.row_alignment == b.row_alignment && a.channels == b.channels)
        << a.name << " and " << b.name;
    EXPECT_FALSE(IsSRGBFormat(linear)) << a.name;
    EXPECT_TRUE(IsSRGBFormat(srgb)) << b.name;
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
