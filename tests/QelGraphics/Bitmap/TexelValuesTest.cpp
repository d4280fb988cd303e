/*
 * Checks which value objects a texel probe returns for a surface, comparing kind, channel names,
 * flags and exact values with hand-written tables. Each table test builds a small surface, copies
 * the bytes of one texel or one compressed block into a known place, probes the coordinates that
 * fall there and hands the resulting list to one shared comparison. Random compressed blocks are
 * compared with the block decoder instead of with constants. The remaining tests cover the empty
 * results and the independence of copied lists.
 */
#include "QelGraphics/Bitmap/TexelValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "QelGraphics/Bitmap/ImageInterface.h"
#include "TextureKit/BlockDecode.h"

namespace qel {
namespace {

struct Channel {
  const char* name;
  int32_t flag;
  // A double holds each 32-bit integer and each float exactly, so 4294967295 and a widened float
  // can both be compared without tolerance.
  double value;
};
// One expected value object. Its channels are compared by position, so their order in the tables
// matters: BGRA8 input still expects R, G, B, A.
struct Value {
  int32_t kind;
  std::vector<Channel> channels;
};

constexpr int32_t R = kChannelRed, G = kChannelGreen, B = kChannelBlue, A = kChannelAlpha;

// Compares by position. The size assertions stop this helper before an index could run past the
// shorter list, but they return only from here, so a caller's loop goes on to its next case.
void ExpectValues(const TexelValueList& list, const std::vector<Value>& expected) {
  ASSERT_EQ(list.size(), expected.size());
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "value " << i);
    EXPECT_EQ(list[i]->GetKind(), expected[i].kind);
    ASSERT_EQ(list[i]->GetChannelCount(), static_cast<int32_t>(expected[i].channels.size()));
    for (size_t c = 0; c < expected[i].channels.size(); ++c) {
      const TexelChannel& channel = list[i]->GetChannel(static_cast<int32_t>(c));
      EXPECT_EQ(channel.name, expected[i].channels[c].name);
      EXPECT_EQ(channel.flag, expected[i].channels[c].flag);
      // The comparison is exact, which is why the tables write fractions as float divisions: 128 /
      // 255.0f is rounded to float before it widens to double, while 128 / 255.0 would be a
      // slightly different number.
      EXPECT_EQ(channel.GetValue(), expected[i].channels[c].value) << channel.name;
    }
  }
}

uint32_t FloatBits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

// Writes each word low byte first whatever the host's byte order, so 0xF800 becomes the bytes 00
// F8.
std::vector<uint8_t> Words16(std::initializer_list<uint16_t> words) {
  std::vector<uint8_t> bytes;
  for (uint16_t w : words) bytes.insert(bytes.end(), {uint8_t(w), uint8_t(w >> 8)});
  return bytes;
}
std::vector<uint8_t> Words32(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes;
  for (uint32_t w : words) bytes.insert(bytes.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)});
  return bytes;
}
std::vector<uint8_t> Floats(std::initializer_list<float> values) {
  std::vector<uint8_t> bytes;
  for (float f : values) {
    // Going through the bit pattern gives floats the same fixed low-byte-first layout as the
    // integer words.
    const auto w = Words32({FloatBits(f)});
    bytes.insert(bytes.end(), w.begin(), w.end());
  }
  return bytes;
}

// One table row. The bytes are a single texel for ProbeLastTexel and a whole block for ProbeBlock,
// and the expected list holds one entry for each value object, in the order returned.
struct FormatCase {
  const char* name;
  PixelFormatId format;
  std::vector<uint8_t> texel;
  std::vector<Value> expected;
};

// The texel is written last in a 3 × 2 surface, so the pitch takes part in finding it.
TexelValueList ProbeLastTexel(PixelFormatId format, const std::vector<uint8_t>& texel) {
  ImageSurface surface;
  // The ASSERT macros return without a value and so cannot be used in a function that returns a
  // list; a failed allocation is therefore only recorded here and does not stop the copy below.
  EXPECT_TRUE(surface.Allocate(format, 3, 2));
  // One pitch leads to row 1 and two texel sizes to column 2. This is the end of the last row, so
  // a table entry must not be longer than one texel of its format.
  std::memcpy(surface.GetData() + surface.GetPitch() + 2 * surface.GetBlockBytes(), texel.data(), texel.size());
  return GetTexelValues(surface, 2, 1);
}

TEST(TexelValues, UncompressedFormatsGiveTheirValueObjects) {
  // Kept as a float so that the bytes stored in the surface and the expected value carry the same
  // rounding.
  const float third = 1.0f / 3.0f;
  // Packed values are worked out by hand. In 565, 0x0821 has 1 in each field: 255 / 31 = 8.2 gives
  // 8 for red and blue, and 255 / 63 = 4.05 gives 4 for green. In RGB9E5, exponent 16 scales by
  // 2^(16 - 15 - 9) = 1/256, so 256 gives 1 and 128 gives 0.5. Signed 16-bit 0x8000 is expected as
  // -32768 / 32767, slightly below -1, without clamping.
  const FormatCase cases[] = {
      {"RGBA8", RGBA8_UNORM, {1, 2, 3, 4}, {{1, {{"R", R, 1}, {"G", G, 2}, {"B", B, 3}, {"A", A, 4}}}}},
      {"PALETTE8", PALETTE8, {1, 2, 3, 4}, {{1, {{"R", R, 1}, {"G", G, 2}, {"B", B, 3}, {"A", A, 4}}}}},
      {"BGRA8", BGRA8_UNORM, {10, 20, 30, 40}, {{1, {{"R", R, 30}, {"G", G, 20}, {"B", B, 10}, {"A", A, 40}}}}},
      {"RGB8", RGB8_UNORM, {255, 128, 0},
       {{2, {{"R", R, 255}, {"G", G, 128}, {"B", B, 0}}}, {20, {{"R", R, 1.0}, {"G", G, 128 / 255.0f}, {"B", B, 0}}}}},
      {"BGR8", BGR8_UNORM, {255, 128, 0},
       {{2, {{"R", R, 0}, {"G", G, 128}, {"B", B, 255}}}, {20, {{"R", R, 0}, {"G", G, 128 / 255.0f}, {"B", B, 1.0}}}}},
      {"565 white", RGB_5_6_5, Words16({0xFFFF}),
       {{2, {{"R", R, 255}, {"G", G, 255}, {"B", B, 255}}}, {20, {{"R", R, 1}, {"G", G, 1}, {"B", B, 1}}}}},
      {"565 high bits are red", RGB_5_6_5, Words16({0xF800}),
       {{2, {{"R", R, 255}, {"G", G, 0}, {"B", B, 0}}}, {20, {{"R", R, 1}, {"G", G, 0}, {"B", B, 0}}}}},
      {"565 low bits are blue", RGB_5_6_5, Words16({0x001F}),
       {{2, {{"R", R, 0}, {"G", G, 0}, {"B", B, 255}}}, {20, {{"R", R, 0}, {"G", G, 0}, {"B", B, 1}}}}},
      {"565 fields truncate", RGB_5_6_5, Words16({0x0821}),
       {{2, {{"R", R, 8}, {"G", G, 4}, {"B", B, 8}}}, {20, {{"R", R, 8 / 255.0f}, {"G", G, 4 / 255.0f}, {"B", B, 8 / 255.0f}}}}},
      {"BGR 565 low bits are blue", BGR_5_6_5, Words16({0x001F}),
       {{2, {{"R", R, 0}, {"G", G, 0}, {"B", B, 255}}}, {20, {{"R", R, 0}, {"G", G, 0}, {"B", B, 1}}}}},
      {"BGR 555 red in bits 10-14", BGR_5_5_5, Words16({0x7C00}),
       {{2, {{"R", R, 255}, {"G", G, 0}, {"B", B, 0}}}, {20, {{"R", R, 1}, {"G", G, 0}, {"B", B, 0}}}}},
      {"BGR 555 green of five bits, top bit unused", BGR_5_5_5, Words16({0x83E0}),
       {{2, {{"R", R, 0}, {"G", G, 255}, {"B", B, 0}}}, {20, {{"R", R, 0}, {"G", G, 1}, {"B", B, 0}}}}},
      {"R8", R8_UNORM, {77}, {{29, {{"R", R, 77}}}}},
      {"GRAY4", GRAY4, {77}, {{29, {{"R", R, 77}}}}},
      {"A8", A8_UNORM, {77}, {{30, {{"A", A, 77}}}}},
      {"L8", L8, {77}, {{31, {{"L", kChannelLuminance, 77}}}}},
      {"L16", L16, Words16({0xFFFF}), {{32, {{"L", kChannelLuminance, 65535}}}}},
      {"R16 UNORM", R16_UNORM, Words16({0xFFFF}), {{5, {{"R", R, 1.0}}}}},
      {"GRAY16", GRAY16, Words16({0x8000}), {{5, {{"R", R, 32768 / 65535.0f}}}}},
      {"R16 SNORM", R16_SNORM, Words16({0x8000}), {{5, {{"R", R, -32768 / 32767.0f}}}}},
      {"R16 SINT", R16_SINT, Words16({0xFFFF}), {{7, {{"R", R, -1}}}}},
      {"R16 UINT", R16_UINT, Words16({0xFFFF}), {{7, {{"R", R, 65535}}}}},
      {"R16 FLOAT", R16_FLOAT, Words16({0xC000}), {{33, {{"R", R, -2.0}}}}},
      {"RG16 UNORM", RG16_UNORM, Words16({0, 0xFFFF}), {{11, {{"R", R, 0}, {"G", G, 1}}}}},
      {"RG16 SNORM", RG16_SNORM, Words16({0x7FFF, 0x8001}), {{11, {{"R", R, 1}, {"G", G, -1}}}}},
      {"RG16 SINT", RG16_SINT, Words16({0xFFFE, 0x7FFF}), {{12, {{"R", R, -2}, {"G", G, 32767}}}}},
      {"RG16 UINT", RG16_UINT, Words16({0xFFFE, 0x7FFF}), {{13, {{"R", R, 65534}, {"G", G, 32767}}}}},
      {"RG16 FLOAT", RG16_FLOAT, Words16({0x3800, 0x4000}), {{11, {{"R", R, 0.5}, {"G", G, 2}}}}},
      {"RGBA16 UNORM raw", RGBA16_UNORM, Words16({1, 2, 0x8000, 0xFFFF}),
       {{25, {{"R", R, 1}, {"G", G, 2}, {"B", B, 32768}, {"A", A, 65535}}}}},
      {"RGBA16 FLOAT", RGBA16_FLOAT, Words16({0x3C00, 0x3800, 0x0000, 0xBC00}),
       {{23, {{"R", R, 1}, {"G", G, 0.5}, {"B", B, 0}, {"A", A, -1}}}}},
      {"RGB16 FLOAT", RGB16_FLOAT, Words16({0x3555, 0x4000, 0x7C00}),
       {{17, {{"R", R, 0.333251953125}, {"G", G, 2}, {"B", B, INFINITY}}}}},
      {"R11G11B10", R11G11B10_FLOAT, Words32({0x3C0u | (0x400u << 11) | (0x1C0u << 22)}),
       {{17, {{"R", R, 1}, {"G", G, 2}, {"B", B, 0.5}}}}},
      {"RGB9E5", RGB9E5, Words32({256u | (128u << 9) | (16u << 27)}), {{17, {{"R", R, 1}, {"G", G, 0.5}, {"B", B, 0}}}}},
      {"RGBA32 FLOAT", RGBA32_FLOAT, Floats({1.5f, -2, third, 0}),
       {{26, {{"R", R, 1.5}, {"G", G, -2}, {"B", B, third}, {"A", A, 0}}}}},
      {"RGB32 FLOAT", RGB32_FLOAT, Floats({1.5f, -2, third}), {{20, {{"R", R, 1.5}, {"G", G, -2}, {"B", B, third}}}}},
      {"R32 FLOAT", R32_FLOAT, Floats({third}), {{33, {{"R", R, third}}}}},
      {"R32 UINT", R32_UINT, Words32({0xFFFFFFFF}), {{34, {{"R", R, 4294967295.0}}}}},
      {"D32", D32_FLOAT, Floats({0.25f}), {{26, {{"R", R, 0.25}, {"G", G, 0.25}, {"B", B, 0.25}, {"A", A, 1}}}}},
      {"D24S8", D24_UNORM_S8_UINT, {0xFF, 0xFF, 0xFF, 7},
       {{4, {{"D", kChannelDepth, 1.0}, {"S", kChannelStencil, 7}}}}},
      {"D24S8 half depth", D24_UNORM_S8_UINT, {0x00, 0x00, 0x80, 0},
       {{4, {{"D", kChannelDepth, 8388608 / 16777215.0f}, {"S", kChannelStencil, 0}}}}},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectValues(ProbeLastTexel(c.format, c.texel), c.expected);
  }
}

TEST(TexelValues, SixteenBitSignedAndUnsignedShareTheirKindButNotTheirValue) {
  const TexelValueList sint = ProbeLastTexel(R16_SINT, Words16({0xFFFF}));
  const TexelValueList uint = ProbeLastTexel(R16_UINT, Words16({0xFFFF}));
  ASSERT_EQ(sint.size(), 1u);
  ASSERT_EQ(uint.size(), 1u);
  EXPECT_EQ(sint[0]->GetKind(), uint[0]->GetKind());
  EXPECT_EQ(sint[0]->GetChannel(0).GetValueText(), "-1");
  EXPECT_EQ(uint[0]->GetChannel(0).GetValueText(), "65535");
  // The constructors narrow their arguments: 65535 read as a signed 16-bit number is -1, and -1
  // kept to 16 unsigned bits is 65535.
  EXPECT_EQ(TexelValueR16I(65535).GetChannel(0).GetValue(), -1);
  EXPECT_EQ(TexelValueR16UI(static_cast<uint32_t>(-1)).GetChannel(0).GetValue(), 65535);
  // Only the low 8 bits stay: 300 - 256 = 44.
  EXPECT_EQ(TexelValueRGBA8(300, 0, 0, 0).GetChannel(0).GetValue(), 44);
}

// A 8 × 8 surface of 4 blocks; the probe reads texel (5, 6), that is texel (1, 2) of block (1, 1).
TexelValueList ProbeBlock(PixelFormatId format, const std::vector<uint8_t>& block) {
  ImageSurface surface;
  EXPECT_TRUE(surface.Allocate(format, 8, 8));
  // For block formats the pitch spans a row of blocks, not of texels, so one pitch plus one block
  // size reaches block (1, 1). The vector must be exactly one block long, as its size also serves
  // as the step to the second column.
  std::memcpy(surface.GetData() + surface.GetPitch() + block.size(), block.data(), block.size());
  return GetTexelValues(surface, 5, 6);
}

// In BC1 the index bytes follow the two end points, one byte for each row and two bits for each
// texel. Row 2 holds 0x04, whose bits 2-3 are 01, so column 1 alone takes the second end point. A
// probe that mixed up x and y would read red.
TEST(TexelValues, BlockCompressedTexelsComeFromTheirBlock) {
  // BC1: red and blue end points; only texel (1, 2) of the block picks colour 1 (blue).
  const std::vector<uint8_t> bc1 = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0x04, 0};
  // BC4 and BC5: index 0 everywhere, so every texel takes end point 0.
  const std::vector<uint8_t> bc4u = {200, 0, 0, 0, 0, 0, 0, 0};
  // 0x81 is -127 as a signed byte, the lowest normalised end point.
  const std::vector<uint8_t> bc4s = {0x81, 0, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> bc5s = {0x7F, 0, 0, 0, 0, 0, 0, 0};
  // BC5 stores the red block before the green one, so red takes 127 / 127 × 255 = 255 and green
  // the wrapped 1.
  bc5s.insert(bc5s.end(), bc4s.begin(), bc4s.end());
  // BC2 puts 8 bytes of explicit alpha, four bits for each texel, ahead of the colour block; all
  // ones make alpha 255.
  std::vector<uint8_t> bc2(8, 0xFF);
  bc2.insert(bc2.end(), bc1.begin(), bc1.end());
  const FormatCase cases[] = {
      {"BC1", BC1_UNORM, bc1, {{1, {{"R", R, 0}, {"G", G, 0}, {"B", B, 255}, {"A", A, 255}}}}},
      {"BC1 sRGB", BC1_UNORM_SRGB, bc1, {{1, {{"R", R, 0}, {"G", G, 0}, {"B", B, 255}, {"A", A, 255}}}}},
      {"BC2", BC2_UNORM, bc2, {{1, {{"R", R, 0}, {"G", G, 0}, {"B", B, 255}, {"A", A, 255}}}}},
      {"BC4", BC4_UNORM, bc4u, {{2, {{"R", R, 200}, {"G", G, 0}, {"B", B, 0}}}}},
      // -127 / 127 × 255 = -255 keeps its low 8 bits: 1.
      {"BC4 signed wraps", BC4_SNORM, bc4s, {{2, {{"R", R, 1}, {"G", G, 0}, {"B", B, 0}}}}},
      {"BC5 signed", BC5_SNORM, bc5s, {{2, {{"R", R, 255}, {"G", G, 1}, {"B", B, 0}}}}},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectValues(ProbeBlock(c.format, c.texel), c.expected);
  }
}

TEST(TexelValues, BptcTexelsMatchTheBlockDecoder) {
  // The fixed seed makes each run try the same 32 blocks, so a failure can be reproduced.
  std::mt19937 random(7);
  for (int trial = 0; trial < 32; ++trial) {
    std::vector<uint8_t> block(16);
    for (auto& b : block) b = static_cast<uint8_t>(random());
    // Row-major index of texel (1, 2), which is 9. It must stay in step with the coordinates that
    // ProbeBlock reads.
    const int index = 1 + 4 * 2;
    float reference[16][4];

    texkit::DecodeBlockFloat(texkit::Format::BC6H_UF16, block.data(), reference);
    // Has to run before the BC7 decode below, which overwrites the same reference array.
    ExpectValues(ProbeBlock(BC6H_UF16, block),
                 {{17, {{"R", R, reference[index][0]}, {"G", G, reference[index][1]}, {"B", B, reference[index][2]}}}});

    texkit::DecodeBlockFloat(texkit::Format::BC7, block.data(), reference);
    // Rounds to the nearest byte by adding a half before truncation, so 0.5 gives 127.5 + 0.5 =
    // 128. The array is captured by reference and holds the BC7 result by now.
    auto byte = [&](int c) { return static_cast<double>(static_cast<int>(reference[index][c] * 255.0f + 0.5f)); };
    ExpectValues(ProbeBlock(BC7_UNORM_SRGB, block),
                 {{1, {{"R", R, byte(0)}, {"G", G, byte(1)}, {"B", B, byte(2)}, {"A", A, byte(3)}}}});
  }
}

TEST(TexelValues, OutsideTheSurfaceOrWithoutAReaderTheListIsEmpty) {
  ImageSurface rgba;
  ASSERT_TRUE(rgba.Allocate(RGBA8_UNORM, 4, 3));
  // The last texel of the 4 × 3 surface still answers, which fixes the limits tested next as the
  // first coordinates outside.
  EXPECT_EQ(GetTexelValues(rgba, 3, 2).size(), 1u);
  for (auto [x, y] : {std::pair{4, 0}, {0, 3}, {-1, 0}, {0, -1}}) EXPECT_TRUE(GetTexelValues(rgba, x, y).empty()) << x << "," << y;
  EXPECT_TRUE(GetTexelValues(NullImageSurface, 0, 0).empty());

  for (PixelFormatId format : {RGBA16_UINT, R8_UINT, RGBA8_UNORM_SRGB, RGBA8_SINT, RGB8_ETC2, R11_EAC, V8U8}) {
    ImageSurface surface;
    // Asserting the allocation makes sure that the empty list comes from the format and not from a
    // surface without data.
    ASSERT_TRUE(surface.Allocate(format, 4, 4));
    EXPECT_TRUE(GetTexelValues(surface, 1, 1).empty()) << format;
  }

  // RGBA8 has a reader and (1, 1) lies inside 4 × 4, so neither the format nor the position
  // accounts for the empty list here.
  ImageNonResident described(RGBA8_UNORM, 4, 4, 1);
  EXPECT_TRUE(GetTexelValues(described.GetSurface(0), 1, 1).empty());
}

TEST(TexelValues, CopiesAreIndependentClones) {
  // RGB8 gives two objects of different kinds, so the copy has to keep both the order and the type
  // of each.
  const TexelValueList source = ProbeLastTexel(RGB8_UNORM, {255, 128, 0});
  TexelValueList copy;
  // An entry already in the target shows that copying replaces the old content: the size
  // afterwards is 2, not 3.
  copy.push_back(std::make_unique<TexelValueA8>(1));
  CopyTexelValues(source, &copy);
  ASSERT_EQ(copy.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NE(copy[i].get(), source[i].get());
    // Applied to the objects rather than the pointers, typeid compares their dynamic types, so a
    // copy cut down to the base class would fail.
    EXPECT_EQ(typeid(*copy[i]), typeid(*source[i]));
  }
  ExpectValues(copy, {{2, {{"R", R, 255}, {"G", G, 128}, {"B", B, 0}}},
                      {20, {{"R", R, 1.0}, {"G", G, 128 / 255.0f}, {"B", B, 0}}}});
  // Emptying the copy must leave the source with both of its objects still readable, which shared
  // ownership of the elements would not allow.
  ClearTexelValues(&copy);
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(source.size(), 2u);
  EXPECT_EQ(source[0]->GetChannel(0).GetValue(), 255);
}

}  // namespace
}  // namespace qel
