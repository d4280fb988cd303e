// Every decoder against Mesa's llvmpipe, which decodes S3TC, RGTC, BPTC and ETC2/EAC itself:
// seeded random blocks plus hand-made edge blocks are uploaded with glCompressedTexImage2D, read
// back with glGetTexImage in the decoder's own layout, and compared byte for byte.
//
// Representations compared: RGBA8 formats as RGBA / UNSIGNED_BYTE; BC4/BC5 as RED or RG with
// UNSIGNED_BYTE, and signed with BYTE (Mesa decodes signed RGTC at 8-bit precision and reads -128
// back as -127, as the decoder writes it); EAC as UNSIGNED_SHORT or SHORT; BC6H as RGBA /
// HALF_FLOAT. Desktop OpenGL has no ETC1 format, so ETC1 blocks (individual and differential
// modes only) go through llvmpipe as ETC2 RGB8, their superset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TextureKit/BlockDecode.h"
#include "TextureKit/BlockDecoders.h"
#include "support/SoftwareGl.h"

namespace {

using texkit::Format;
using texkit::Layout;
using Block = std::vector<uint8_t>;

// Builds compressed blocks, decodes them with texkit and checks the texels against llvmpipe,
// hand-computed values or texkit's own other output layouts. Blocks come from hex strings, from
// EdgeBlocks, or from RandomBlock, which forces the mode bits by block index so that coverage does
// not depend on luck. The parameterised tests join such blocks into one surface and compare it on
// each code path the processor offers. The SIMD switch is shared state: a test that changes it
// turns it back on at the end. The remaining tests cover float and RGB8 output and the checks on
// surface arguments.
Block FromHex(const char* hex) {
  Block block;
  // Takes two digits at a time; a single digit left at the end is dropped.
  for (const char* p = hex; p[0] && p[1]; p += 2) block.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
  return block;
}

// ETC colour block kinds: 0 individual, 1 differential, 2 T, 3 H, 4 planar (from the first 4 bytes).
int EtcKind(const uint8_t* b, bool punch) {
  // Bit 1 of byte 3 chooses between individual and differential. The punch-through format uses
  // that bit for something else, so it has no individual kind.
  if (!punch && !(b[3] & 2)) return 0;
  // Adds the signed 3-bit delta in the low bits to the 5-bit base in the high bits. Byte 0xFB
  // gives 31 + 3 = 34, byte 0x04 gives 0 - 4 = -4, both outside 0..31; byte 0xFF gives 31 - 1 =
  // 30, which is a plain differential colour.
  auto sum = [](int base, int delta) { return (base >> 3) + ((delta & 4) ? (delta & 7) - 8 : (delta & 7)); };
  const int r = sum(b[0], b[0]), g = sum(b[1], b[1]), bl = sum(b[2], b[2]);
  // The order matters: the first channel out of range, red before green before blue, decides the
  // kind, and later channels are then ordinary data.
  if (r < 0 || r > 31) return 2;
  if (g < 0 || g > 31) return 3;
  if (bl < 0 || bl > 31) return 4;
  return 1;
}

// Sets `count` bits at bit `at` of a little-endian block to `value`.
void PutBits(uint8_t* block, int at, int count, uint32_t value) {
  for (int i = 0; i < count; ++i, ++at) {
    const auto bit = static_cast<uint8_t>(1 << (at % 8));
    // The lowest bit of the value goes in first and neighbouring bits are kept. Five bits at 77
    // fill bits 5 to 7 of byte 9, then bits 0 and 1 of byte 10.
    block[at / 8] = static_cast<uint8_t>(((value >> i) & 1) ? block[at / 8] | bit : block[at / 8] & ~bit);
  }
}

// Mode numbers used here are positions in this list. The first two entries are 2-bit codes and the
// rest 5-bit codes; the first ten are the two-region modes and the last four have one region.
// RandomBlock and EdgeBlocks rely on this order.
constexpr uint8_t kBc6ModeBits[14] = {0, 1, 2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15};

// Random block number i of a format, shaped so that every mode of the format appears, and with
// enough blocks, every partition of every mode.
void RandomBlock(Format format, int i, std::mt19937& rng, uint8_t* b, uint32_t size) {
  // Everything is random first; the cases below then overwrite only the bits that select a mode or
  // partition.
  for (uint32_t k = 0; k < size; ++k) b[k] = static_cast<uint8_t>(rng());
  switch (format) {
    case Format::BC7: {
      const int mode = i % 8;
      // A BC7 mode is a run of zeros ended by a one. For mode 3 the byte is shifted up by four and
      // 8 is set, leaving the low bits 1000; for mode 7 the byte becomes 0x80.
      b[0] = static_cast<uint8_t>((b[0] << (mode + 1)) | (1 << mode));
      // The partition field follows the mode bits directly. Modes without partitions have width 0,
      // for which PutBits writes nothing, and mode 0 keeps the low four bits. Block 83 is mode 3
      // with partition 10; all 64 partitions of all modes take 512 blocks.
      static constexpr int kPartitionBits[8] = {4, 6, 6, 6, 0, 0, 0, 6};
      PutBits(b, mode + 1, kPartitionBits[mode], static_cast<uint32_t>(i / 8) % 64);
      break;
    }
    case Format::BC6H_UF16:
    case Format::BC6H_SF16: {
      const int mode = i % 14;
      // The first two modes replace two bits, the others five, so the remaining bits of the byte
      // stay random.
      b[0] = mode < 2 ? static_cast<uint8_t>((b[0] & ~3) | mode) : static_cast<uint8_t>((b[0] & ~31) | kBc6ModeBits[mode]);
      // All 32 partitions of the ten two-region modes appear within 14 * 32 = 448 blocks.
      if (mode < 10) PutBits(b, 77, 5, static_cast<uint32_t>(i / 14) % 32);  // two-region partition
      break;
    }
    case Format::ETC1_RGB8:
    case Format::ETC2_RGB8:
    case Format::ETC2_RGBA8:
    case Format::ETC2_RGB8A1: {
      const bool punch = format == Format::ETC2_RGB8A1;
      const int kinds = format == Format::ETC1_RGB8 ? 2 : 5;
      // In the RGBA8 format the colour half comes after eight bytes of alpha.
      uint8_t* colour = format == Format::ETC2_RGBA8 ? b + 8 : b;
      // Punch-through blocks cycle through kinds 1 to 4, ETC1 through 0 and 1, and the others
      // through 0 to 4.
      const int want = punch ? 1 + i % 4 : i % kinds;
      // The kind depends on sums over several bytes, so the colour half is simply redrawn until it
      // fits. The number of draws varies, but a fixed seed keeps the sequence repeatable.
      do {
        for (int k = 0; k < 8; ++k) colour[k] = static_cast<uint8_t>(rng());
      } while (EtcKind(colour, punch) != want);
      break;
    }
    default:
      break;
  }
}

// Blocks chosen by hand for the corners random data rarely reaches.
std::vector<Block> EdgeBlocks(Format format) {
  std::vector<Block> blocks;
  switch (format) {
    case Format::BC1_RGB:
    case Format::BC1_RGBA:
      // Equal endpoints with index 0 and index 3 throughout, then two pairs of different endpoints
      // in both orders. The order selects four colours or three plus black, so each pair exercises
      // both palettes; byte e4 holds indices 0, 1, 2, 3 and 1b the reverse.
      for (const char* hex : {"3412341200000000", "34123412ffffffff", "00f81f00e41be41b", "1f0000f8e41be41b",
                              "ffff0000b1b1b1b1", "0000ffffb1b1b1b1"})
        blocks.push_back(FromHex(hex));
      break;
    case Format::BC2:
      // The alpha half runs through all sixteen 4-bit values. The colour endpoints stand in the
      // order that BC1 would read as three colours.
      blocks.push_back(FromHex("0123456789abcdef1f0000f8e41be41b"));
      blocks.push_back(FromHex("ffffffff000000003412341255555555"));
      break;
    case Format::BC3:
    case Format::BC4_UNORM:
    case Format::BC4_SNORM:
    case Format::BC5_UNORM:
    case Format::BC5_SNORM: {
      // Equal endpoints, both orders, the extremes (-128 among them for the signed forms); every index.
      const char* channel[] = {"8080688db2469cf1", "807f688db2469cf1", "7f80688db2469cf1", "8181688db2469cf1",
                               "00ff688db2469cf1", "ff00688db2469cf1", "0101688db2469cf1", "817f688db2469cf1"};
      for (const char* hex : channel) {
        std::string text = hex;
        if (format == Format::BC3) text += "1f0000f8e41be41b";
        // The second channel gets the same endpoints swapped, so one block tests both orders: 807f
        // in the first becomes 7f80 in the second.
        if (format == Format::BC5_UNORM || format == Format::BC5_SNORM) text += std::string(hex).substr(2, 2) + std::string(hex).substr(0, 2) + "e41be41be41b";
        blocks.push_back(FromHex(text.c_str()));
      }
      break;
    }
    case Format::BC6H_UF16:
    case Format::BC6H_SF16:
      // These 5-bit codes belong to none of the fourteen modes. The nonzero filler would show up
      // in the output if a decoder read endpoints from such a block.
      for (uint8_t reserved : {0x13, 0x17, 0x1b, 0x1f}) {
        Block b(16, 0xA5);
        b[0] = static_cast<uint8_t>((b[0] & ~31) | reserved);
        blocks.push_back(b);
      }
      {
        // 16-bit endpoints of -32768 (top bits stored high first at bits 39, 49, 59): signed, the
        // one value that finishes as infinity.
        Block b(16, 0);
        b[0] = 15;
        for (int at : {39, 49, 59}) PutBits(b.data(), at, 1, 1);
        blocks.push_back(b);
      }
      for (uint8_t mode : kBc6ModeBits) {
        // Largest and smallest stored values of every field.
        Block ones(16, 0xFF), zeros(16, 0x00);
        // Only the mode code is kept and all other bits are set: code 1 gives 0xFD with six
        // payload bits, code 30 gives 0xFE with three.
        ones[0] = static_cast<uint8_t>(mode < 2 ? (0xFC | mode) : (0xE0 | mode));
        zeros[0] = mode;
        blocks.push_back(ones);
        blocks.push_back(zeros);
      }
      break;
    case Format::BC7:
      blocks.push_back(Block(16, 0));  // no mode bit
      for (int mode = 0; mode < 8; ++mode) {
        Block ones(16, 0xFF);
        // Keeps the zeros below the mode bit and sets everything above: mode 3 gives 0xF8 here and
        // 0x08 in the low block.
        ones[0] = static_cast<uint8_t>(0xFF << mode);
        blocks.push_back(ones);
        Block low(16, 0x00);
        low[0] = static_cast<uint8_t>(1 << mode);
        blocks.push_back(low);
      }
      break;
    case Format::EAC_R11_UNORM:
    case Format::EAC_R11_SNORM:
    case Format::EAC_RG11_UNORM:
    case Format::EAC_RG11_SNORM:
    case Format::ETC2_RGBA8:
      // Multiplier 0, base -128 / 255 / 0 with the largest modifiers.
      for (const char* hex : {"8005fac688fac688", "800dfac688fac688", "ff1f24924924924c", "00f0db6db6db6db6",
                              "7fff92492492ffff", "81ffb6db6db60000"}) {
        std::string text = hex;
        // Two-channel blocks repeat the same eight bytes for the second channel, while RGBA8 needs
        // a colour half after the alpha.
        if (format == Format::EAC_RG11_UNORM || format == Format::EAC_RG11_SNORM) text += text;
        if (format == Format::ETC2_RGBA8) text += "8f7e6d5c4b3a2918";
        blocks.push_back(FromHex(text.c_str()));
      }
      break;
    // ETC1, ETC2 RGB8 and ETC2 RGB8A1 have no hand-made blocks and get an empty list; their tests
    // rest on RandomBlock alone.
    default:
      break;
  }
  return blocks;
}

struct Case {
  Format format;
  GLenum gl_format;  // uploaded as
  // Must describe the same bytes as the decoder's native layout, since the comparison converts
  // nothing.
  GLenum read_format, read_type;
};

const Case kCases[] = {
    {Format::BC1_RGB, 0x83F0, GL_RGBA, GL_UNSIGNED_BYTE},
    {Format::BC1_RGBA, 0x83F1, GL_RGBA, GL_UNSIGNED_BYTE},
    {Format::BC2, 0x83F2, GL_RGBA, GL_UNSIGNED_BYTE},
    {Format::BC3, 0x83F3, GL_RGBA, GL_UNSIGNED_BYTE},
    {Format::BC4_UNORM, 0x8DBB, GL_RED, GL_UNSIGNED_BYTE},
    {Format::BC4_SNORM, 0x8DBC, GL_RED, GL_BYTE},
    {Format::BC5_UNORM, 0x8DBD, GL_RG, GL_UNSIGNED_BYTE},
    {Format::BC5_SNORM, 0x8DBE, GL_RG, GL_BYTE},
    {Format::BC6H_UF16, 0x8E8F, GL_RGBA, GL_HALF_FLOAT},
    {Format::BC6H_SF16, 0x8E8E, GL_RGBA, GL_HALF_FLOAT},
    {Format::BC7, 0x8E8C, GL_RGBA, GL_UNSIGNED_BYTE},
    {Format::ETC1_RGB8, 0x9274, GL_RGBA, GL_UNSIGNED_BYTE},
    {Format::ETC2_RGB8, 0x9274, GL_RGBA, GL_UNSIGNED_BYTE},
    {Format::ETC2_RGBA8, 0x9278, GL_RGBA, GL_UNSIGNED_BYTE},
    {Format::ETC2_RGB8A1, 0x9276, GL_RGBA, GL_UNSIGNED_BYTE},
    {Format::EAC_R11_UNORM, 0x9270, GL_RED, GL_UNSIGNED_SHORT},
    {Format::EAC_R11_SNORM, 0x9271, GL_RED, GL_SHORT},
    {Format::EAC_RG11_UNORM, 0x9272, GL_RG, GL_UNSIGNED_SHORT},
    {Format::EAC_RG11_SNORM, 0x9273, GL_RG, GL_SHORT},
};

// GoogleTest finds this by argument-dependent lookup and prints the format's name in place of the
// raw bytes of the case.
void PrintTo(const Case& c, std::ostream* os) { *os << texkit::FormatName(c.format); }

std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", p[i]);
    s += buf;
  }
  return s;
}

class BlockDecodeLlvmpipe : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // Without a context the comparison is skipped, not failed.
    gl_ = SoftwareGl::Get();
    if (!gl_) {
      GTEST_SKIP() << "no llvmpipe context: " << SoftwareGl::Error();
    }
  }

  // Decodes `data` (blocks of a width x height surface) with texkit and with llvmpipe and reports
  // the texels that differ, with the block they come from.
  void ExpectSameAsLlvmpipe(const Case& c, const std::vector<uint8_t>& data, uint32_t width, uint32_t height,
                            size_t dst_pitch) {
    // Both the SIMD and the portable paths, where the processor has the former.
    for (bool simd : {true, false}) {
      // UseSimd returns the setting that took effect. Asking for SIMD on a processor without it
      // yields false, and that pass is skipped so the portable path is not tested twice under the
      // wrong label.
      const bool on = texkit::detail::UseSimd(simd);
      if (simd != on) continue;
      SCOPED_TRACE(simd ? "SIMD" : "portable");
      CompareWithLlvmpipe(c, data, width, height, dst_pitch);
    }
    // Put back for the tests that run later in the same process.
    texkit::detail::UseSimd(true);
  }

  void CompareWithLlvmpipe(const Case& c, const std::vector<uint8_t>& data, uint32_t width, uint32_t height,
                           size_t dst_pitch) {
    const uint32_t texel = texkit::TexelBytes(texkit::NativeLayout(c.format));
    const size_t row = size_t{width} * texel;
    // Both buffers start with the same filler. Only ours has row padding, and the padding is not
    // compared.
    std::vector<uint8_t> ours(dst_pitch * height, 0xCD), theirs(row * height, 0xCD);
    ASSERT_TRUE(texkit::DecodeSurface(c.format, data.data(), data.size(), width, height, ours.data(), dst_pitch));
    ASSERT_TRUE(gl_->DecodeCompressed(c.gl_format, data.data(), data.size(), static_cast<int>(width),
                                      static_cast<int>(height), c.read_format, c.read_type, theirs.data()));
    // Rounded up, so a width of 13 has 4 blocks per row.
    const uint32_t block_bytes = texkit::BlockBytes(c.format), blocks_x = (width + 3) / 4;
    int reported = 0, mismatches = 0;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* a = &ours[y * dst_pitch + x * texel];
        // The llvmpipe image has tight rows, so the two pointers advance by different pitches.
        const uint8_t* b = &theirs[y * row + x * texel];
        if (std::memcmp(a, b, texel) == 0) continue;
        ++mismatches;
        // Only the first eight differences are printed, but all are counted for the final check.
        if (reported++ < 8) {
          // Maps a texel back to its source block: at width 13, texel (12, 5) lies in block 1 * 4
          // + 3 = 7, at position 0,1.
          const size_t block = (y / 4) * blocks_x + x / 4;
          ADD_FAILURE() << texkit::FormatName(c.format) << " block " << block << " ("
                        << Hex(&data[block * block_bytes], block_bytes) << ") texel " << x % 4 << "," << y % 4
                        << ": texkit " << Hex(a, texel) << ", llvmpipe " << Hex(b, texel);
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << texkit::FormatName(c.format);
  }

  SoftwareGl* gl_ = nullptr;
};

TEST_P(BlockDecodeLlvmpipe, RandomAndEdgeBlocksMatchLlvmpipe) {
  const Case& c = GetParam();
  Format mapped;
  ASSERT_TRUE(texkit::FormatFromGL(c.gl_format, &mapped));
  // ETC1 is uploaded under the enum of ETC2 RGB8, and one enum can map back to only one format.
  if (c.format != Format::ETC1_RGB8) {
    EXPECT_EQ(mapped, c.format);
  }

  const uint32_t block_bytes = texkit::BlockBytes(c.format);
  // The seed is fixed but differs by format, so a failure repeats exactly.
  std::mt19937 rng(0x7E4C0DE + static_cast<unsigned>(c.format));
  std::vector<Block> blocks = EdgeBlocks(c.format);
  // A hex string of the wrong length would shift all blocks after it, so sizes are checked before
  // joining.
  for (const Block& b : blocks) ASSERT_EQ(b.size(), block_bytes) << Hex(b.data(), b.size());
  // Enough for the 512 blocks that cover BC7 partitions and the 448 that cover BC6H.
  const int random_blocks = 1120;
  for (int i = 0; i < random_blocks; ++i) {
    Block b(block_bytes);
    RandomBlock(c.format, i, rng, b.data(), block_bytes);
    blocks.push_back(b);
  }
  while (blocks.size() % 16) blocks.push_back(blocks.back());
  std::vector<uint8_t> data;
  for (const Block& b : blocks) data.insert(data.end(), b.begin(), b.end());
  // Sixteen blocks make a row of 64 texels, which is why the list was padded to a multiple of 16.
  // BC7 has 17 edge blocks, so 1137 blocks grow to 1152, or 72 block rows and a height of 288.
  const uint32_t width = 64, height = static_cast<uint32_t>(blocks.size() / 16 * 4);
  ExpectSameAsLlvmpipe(c, data, width, height, width * texkit::TexelBytes(texkit::NativeLayout(c.format)));
}

// Partial blocks at the right and bottom edges, into a padded destination.
TEST_P(BlockDecodeLlvmpipe, PartialEdgeBlocksMatchLlvmpipe) {
  const Case& c = GetParam();
  // Needs 4 x 2 blocks, of which the last column shows one texel and the last row three.
  const uint32_t width = 13, height = 7;
  std::mt19937 rng(99);
  std::vector<uint8_t> data(texkit::CompressedSize(c.format, width, height));
  const uint32_t block_bytes = texkit::BlockBytes(c.format);
  for (size_t i = 0; i < data.size() / block_bytes; ++i)
    RandomBlock(c.format, static_cast<int>(i), rng, &data[i * block_bytes], block_bytes);
  // The five extra bytes make the pitch differ from the row size, so a decoder that ignored the
  // pitch would put later rows in the wrong place.
  ExpectSameAsLlvmpipe(c, data, width, height, width * texkit::TexelBytes(texkit::NativeLayout(c.format)) + 5);
}

INSTANTIATE_TEST_SUITE_P(Formats, BlockDecodeLlvmpipe, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Used as the test name suffix, so format names must be unique and
                           // contain only letters, digits and underscores.
                           return std::string(texkit::FormatName(info.param.format));
                         });

// Values worked out by hand from the format definitions, in the float form the texel inspector reads.
TEST(BlockDecode, HandCheckedTexelsAsFloats) {
  uint8_t bc6_one[16] = {};
  PutBits(bc6_one, 0, 5, 3);  // one region, 10-bit endpoints stored as is
  // Writes the first endpoint's three channels at bits 5, 15 and 25; the indices stay zero and
  // select it. 495 * 64 + 32 = 31712, and 31712 * 31 / 64 rounds down to 15360, which is 0x3C00.
  for (int c = 0; c < 3; ++c) PutBits(bc6_one, 5 + 10 * c, 10, 495);  // unquantises to half 1.0
  // Texels are numbered row by row, so 5 is column 1 of row 1. Channels a format lacks are
  // expected as 0, and alpha as 1. The comparison is exact, so expected values are written as the
  // division that produces them.
  struct Vector {
    Format format;
    Block block;
    int texel;
    float rgba[4];
  } const vectors[] = {
      {Format::BC1_RGBA, FromHex("00f81f00e41be41b"), 0, {1.0f, 0.0f, 0.0f, 1.0f}},
      {Format::BC1_RGBA, FromHex("00f81f00e41be41b"), 2, {170 / 255.0f, 0.0f, 84 / 255.0f, 1.0f}},
      {Format::BC1_RGBA, FromHex("1f0000f8ffffffff"), 5, {0.0f, 0.0f, 0.0f, 0.0f}},
      {Format::BC1_RGB, FromHex("1f0000f8ffffffff"), 5, {0.0f, 0.0f, 0.0f, 1.0f}},
      {Format::BC4_SNORM, FromHex("807f000000000000"), 0, {-1.0f, 0.0f, 0.0f, 1.0f}},
      // ETC1 individual mode: left half (255, 0, 0) with table 0, right half (0, 255, 0) with table 7;
      // texel (0, 0) takes +2, texel (2, 0) takes -183.
      {Format::ETC1_RGB8, FromHex("f00f001c01000100"), 0, {1.0f, 2 / 255.0f, 2 / 255.0f, 1.0f}},
      {Format::ETC1_RGB8, FromHex("f00f001c01000100"), 2, {0.0f, 72 / 255.0f, 0.0f, 1.0f}},
      {Format::BC5_UNORM, FromHex("ff0000000000000000ff000000000000"), 3, {1.0f, 0.0f, 0.0f, 1.0f}},
      {Format::BC6H_UF16, Block(bc6_one, bc6_one + 16), 7, {1.0f, 1.0f, 1.0f, 1.0f}},
      // Base 255, multiplier 0, modifier -3: 255 * 8 + 4 - 3 = 2041, widened to 65343.
      {Format::EAC_R11_UNORM, FromHex("ff00000000000000"), 9, {65343 / 65535.0f, 0.0f, 0.0f, 1.0f}},
      // Base -127, multiplier 1, modifier -15: -127 * 8 - 120 clamps to -1023, i.e. -1.0.
      {Format::EAC_R11_SNORM, FromHex("8110000000000000"), 0, {-1.0f, 0.0f, 0.0f, 1.0f}},
  };
  for (const Vector& v : vectors) {
    float texels[16][4];
    texkit::DecodeBlockFloat(v.format, v.block.data(), texels);
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(texels[v.texel][c], v.rgba[c]) << texkit::FormatName(v.format) << " texel " << v.texel << " channel " << c;
  }
}

// The RGB8 and RGBA32F surfaces carry the same texels as the native one and as DecodeBlockFloat.
TEST(BlockDecode, OtherLayoutsCarryTheNativeTexels) {
  // Gives 3 x 2 blocks, with one texel of the last column and two rows of the last block row in
  // use.
  const uint32_t width = 9, height = 6;
  // Relies on the Format values running from 0 without gaps.
  for (int f = 0; f < texkit::kFormatCount; ++f) {
    const auto format = static_cast<Format>(f);
    std::mt19937 rng(static_cast<unsigned>(f));
    const uint32_t block_bytes = texkit::BlockBytes(format);
    std::vector<uint8_t> data(texkit::CompressedSize(format, width, height));
    for (size_t i = 0; i < data.size() / block_bytes; ++i)
      RandomBlock(format, static_cast<int>(i), rng, &data[i * block_bytes], block_bytes);
    const uint32_t native_bytes = texkit::TexelBytes(texkit::NativeLayout(format));
    std::vector<uint8_t> native(width * height * native_bytes);
    std::vector<float> floats(width * height * 4);
    ASSERT_TRUE(texkit::DecodeSurface(format, data.data(), data.size(), width, height, native.data(), width * native_bytes));
    ASSERT_TRUE(texkit::DecodeSurface(format, data.data(), data.size(), width, height, floats.data(), width * 16,
                                      Layout::RGBA32F));
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        float block[16][4];
        // For texel (8, 5) this is block 1 * 3 + 2 = 5, and within it texel 0 + 4 * 1 = 4.
        texkit::DecodeBlockFloat(format, &data[((y / 4) * ((width + 3) / 4) + x / 4) * block_bytes], block);
        for (int c = 0; c < 4; ++c)
          ASSERT_EQ(floats[(y * width + x) * 4 + c], block[(x % 4) + 4 * (y % 4)][c])
              << texkit::FormatName(format) << " at " << x << "," << y;
      }
    }
    // RGB8 output must be available for exactly those formats whose native layout is RGBA8.
    const bool rgba8 = texkit::NativeLayout(format) == Layout::RGBA8;
    ASSERT_EQ(texkit::CanDecodeTo(format, Layout::RGB8), rgba8) << texkit::FormatName(format);
    if (!rgba8) continue;
    std::vector<uint8_t> rgb(width * height * 3);
    ASSERT_TRUE(texkit::DecodeSurface(format, data.data(), data.size(), width, height, rgb.data(), width * 3, Layout::RGB8));
    // RGB8 is the native texel with alpha dropped, not blended in.
    for (uint32_t i = 0; i < width * height; ++i)
      ASSERT_EQ(0, std::memcmp(&rgb[3 * i], &native[4 * i], 3)) << texkit::FormatName(format) << " texel " << i;
  }
}

// An IEEE half float widened to a float, worked out from its fields.
float WidenHalf(uint16_t h) {
  const int exponent = (h >> 10) & 31, mantissa = h & 1023;
  // Exponent 31 is infinity or NaN, and exponent 0 has no implied leading one. For 0x3C00 the
  // exponent is 15 and the mantissa 0, so 1024 * 2^-10 = 1.
  const float magnitude = exponent == 31  ? (mantissa ? NAN : INFINITY)
                          : exponent == 0 ? std::ldexp(static_cast<float>(mantissa), -24)
                                          : std::ldexp(static_cast<float>(1024 + mantissa), exponent - 25);
  // Negation also turns zero into negative zero, which the bytewise comparison below tells apart.
  return (h & 0x8000) ? -magnitude : magnitude;
}

// BC6H decodes straight into floats where the processor widens half floats itself: on both paths,
// through whole and clipped blocks and DecodeBlockFloat, every float is its native half widened
// (negative zero included).
TEST(BlockDecode, Bc6hFloatsAreTheNativeHalvesWidened) {
  // Makes 17 x 8 blocks; the last column is clipped to three texels and the last row to two.
  const uint32_t width = 67, height = 30;
  for (Format format : {Format::BC6H_UF16, Format::BC6H_SF16}) {
    std::vector<Block> blocks = EdgeBlocks(format);
    std::mt19937 rng(31 + static_cast<unsigned>(format));
    const size_t count = ((width + 3) / 4) * ((height + 3) / 4);
    // The 33 edge blocks come first and 103 random ones fill the remaining places.
    for (int i = 0; blocks.size() < count; ++i) {
      blocks.emplace_back(16);
      RandomBlock(format, i, rng, blocks.back().data(), 16);
    }
    std::vector<uint8_t> data;
    for (const Block& b : blocks) data.insert(data.end(), b.begin(), b.end());
    for (bool simd : {true, false}) {
      if (texkit::detail::UseSimd(simd) != simd) continue;
      SCOPED_TRACE(std::string(texkit::FormatName(format)) + (simd ? " SIMD" : " portable"));
      std::vector<uint16_t> halves(width * height * 4);
      std::vector<float> floats(width * height * 4);
      ASSERT_TRUE(texkit::DecodeSurface(format, data.data(), data.size(), width, height, halves.data(), width * 8));
      ASSERT_TRUE(texkit::DecodeSurface(format, data.data(), data.size(), width, height, floats.data(), width * 16,
                                        Layout::RGBA32F));
      int mismatches = 0;
      for (size_t i = 0; i < halves.size(); ++i) {
        const float wide = WidenHalf(halves[i]);
        // Compares bits because == would treat the two zeros as equal. The counter moves only on a
        // mismatch, so it also limits the printed failures to eight.
        if (std::memcmp(&wide, &floats[i], 4) != 0 && mismatches++ < 8)
          ADD_FAILURE() << "texel " << i / 4 << " channel " << i % 4 << ": half " << halves[i] << ", float " << floats[i];
      }
      for (uint32_t y = 0; y < height; y += 4) {
        for (uint32_t x = 0; x < width; x += 4) {
          float block[16][4];
          texkit::DecodeBlockFloat(format, &data[((y / 4) * ((width + 3) / 4) + x / 4) * 16], block);
          for (uint32_t t = 0; t < 16; ++t) {
            // Texels of a clipped block that fall outside the surface have no counterpart to
            // compare.
            if (x + t % 4 >= width || y + t / 4 >= height) continue;
            const float* surface = &floats[((y + t / 4) * width + x + t % 4) * 4];
            if (std::memcmp(block[t], surface, 16) != 0 && mismatches++ < 8)
              ADD_FAILURE() << "DecodeBlockFloat differs at " << x + t % 4 << "," << y + t / 4;
          }
        }
      }
      EXPECT_EQ(mismatches, 0);
    }
    texkit::detail::UseSimd(true);
  }
}

TEST(BlockDecode, SurfaceArgumentsAreChecked) {
  const uint32_t width = 10, height = 5;  // 3 x 2 blocks
  // The six blocks take 96 bytes. The 16 spare ones let the padded row case below pass a larger
  // size that still lies inside the buffer.
  std::vector<uint8_t> data(texkit::CompressedSize(Format::BC7, width, height) + 16);
  std::mt19937 rng(5);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> out(64 * 1024);
  const size_t tight = data.size() - 16, pitch = width * 4;
  // A source pitch of 0 stands for tight rows, here 48 bytes. With a pitch of 56 the last row
  // needs no padding, so 56 + 48 = 104 bytes suffice and 96 do not. The huge surface has 2^30
  // blocks each way; times 16 bytes that is 2^64, which would wrap to 0 in 64 bits and seem to
  // fit.
  struct Row {
    const char* what;
    Format format;
    size_t src_size;
    uint32_t width, height;
    size_t dst_pitch;
    Layout layout;
    size_t src_pitch;
    bool ok;
  } const rows[] = {
      {"tight", Format::BC7, tight, width, height, pitch, Layout::Native, 0, true},
      {"one byte short", Format::BC7, tight - 1, width, height, pitch, Layout::Native, 0, false},
      {"source pitch below a row", Format::BC7, tight, width, height, pitch, Layout::Native, 47, false},
      {"padded rows need the padding", Format::BC7, tight, width, height, pitch, Layout::Native, 56, false},
      {"padded rows", Format::BC7, tight + 8, width, height, pitch, Layout::Native, 56, true},
      {"destination pitch below a row", Format::BC7, tight, width, height, pitch - 1, Layout::Native, 0, false},
      {"RGB8 of a one-channel format", Format::BC4_UNORM, tight, width, height, pitch, Layout::RGB8, 0, false},
      {"RGBA8 of BC6H", Format::BC6H_UF16, tight, width, height, pitch, Layout::RGBA8, 0, false},
      {"no texels", Format::BC7, 0, 0, height, 0, Layout::Native, 0, true},
      {"huge surface, little data", Format::BC7, tight, 0xFFFFFFFFu, 0xFFFFFFFFu, ~size_t{0}, Layout::Native, 0, false},
      {"huge pitch", Format::BC7, tight, width, height, pitch, Layout::Native, ~size_t{0} / 2, false},
  };
  for (const Row& r : rows) {
    // Refilled for each row, since an accepted one overwrites the marker that a refused one must
    // leave in place.
    std::fill(out.begin(), out.end(), 0xAB);
    EXPECT_EQ(texkit::DecodeSurface(r.format, data.data(), r.src_size, r.width, r.height, out.data(), r.dst_pitch, r.layout,
                                    r.src_pitch),
              r.ok)
        << r.what;
    if (!r.ok) {
      EXPECT_EQ(out[0], 0xAB) << r.what << " wrote texels";
    }
  }
  EXPECT_FALSE(texkit::DecodeSurface(Format::BC7, nullptr, tight, width, height, out.data(), pitch));

  // A padded source gives the same texels as the tight one.
  std::vector<uint8_t> padded(2 * 56), tight_out(pitch * height), padded_out(pitch * height);
  // Each block row is three blocks of 16 bytes; the second starts at byte 56, after eight unused
  // ones.
  std::memcpy(&padded[0], &data[0], 48);
  std::memcpy(&padded[56], &data[48], 48);
  ASSERT_TRUE(texkit::DecodeSurface(Format::BC7, data.data(), tight, width, height, tight_out.data(), pitch));
  ASSERT_TRUE(texkit::DecodeSurface(Format::BC7, padded.data(), padded.size(), width, height, padded_out.data(), pitch,
                                    Layout::Native, 56));
  EXPECT_EQ(tight_out, padded_out);
}

}  // namespace
