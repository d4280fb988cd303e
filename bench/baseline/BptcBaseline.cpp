// Today's BC6H and BC7 decoders, copied unchanged (bar the namespace and the surface loop at the
// end, taken from DecodeSurface) as the baseline the block-decoder benchmark measures against.
// Compiled twice: at the release flags of the benchmarks and at TextureKit's own.
#include "baseline/BptcBaseline.h"

#include <cstring>

namespace BPTC_BASELINE_NS {
using bptc_baseline::Kind;
namespace {

// Turns 16-byte BC6H and BC7 blocks into 4 x 4 texels, RGBA half floats for BC6H and RGBA8 for
// BC7. DecodeSurface picks one block function by kind and walks the source block by block,
// decoding straight into the destination or through a small buffer from which half floats are
// widened to floats. Both decoders read a block strictly in stream order: mode, endpoints,
// partition-dependent indices; they then look each index up in a palette interpolated between two
// endpoints. The only shared data are constant tables, so calls do not affect one another.
inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// __extension__ keeps pedantic builds quiet about a 128-bit integer, which standard C++ does not
// have.
__extension__ typedef unsigned __int128 Uint128;

// A block as a little-endian 128-bit stream, consumed from bit 0 upward.
class BitStream {
 public:
  // The copy accepts a block at any alignment. Byte 0 becomes the lowest bits only on a
  // little-endian machine, which the whole bit order relies on.
  explicit BitStream(const uint8_t* block) { std::memcpy(&bits_, block, 16); }
  // A count of 0 returns 0 and moves nothing, so the decoders can read fields a mode lacks without
  // a branch. The count must stay below 32, or the mask's shift is undefined. Each call moves the
  // stream, so the order of calls is the block layout.
  uint32_t Take(int count) {
    const uint32_t value = static_cast<uint32_t>(bits_) & ((1u << count) - 1);
    bits_ >>= count;
    return value;
  }

 private:
  Uint128 bits_;
};

// Subset of each texel (x + 4 y) for the two- and three-subset partitions, 2 bits a texel.
constexpr uint32_t PackPartition(const char* texels) {
  // Texel i lands in bits 2i and 2i + 1, and is read back with (packed >> 2i) & 3. A first row of
  // "0011" sets bits 4 and 6, giving 0x50.
  uint32_t packed = 0;
  for (int i = 0; i < 16; ++i) packed |= static_cast<uint32_t>(texels[i] - '0') << (2 * i);
  return packed;
}

#define TEXKIT_P(s) PackPartition(s)
// Each string is the block read row by row: entry 0 splits it into left and right halves, entry 13
// into top and bottom. BC7 and BC6H share the table; BC6H's partition field has five bits, so it
// reaches the first 32 entries only.
constexpr uint32_t kPartitions2[64] = {
    TEXKIT_P("0011001100110011"), TEXKIT_P("0001000100010001"), TEXKIT_P("0111011101110111"),
    TEXKIT_P("0001001100110111"), TEXKIT_P("0000000100010011"), TEXKIT_P("0011011101111111"),
    TEXKIT_P("0001001101111111"), TEXKIT_P("0000000100110111"), TEXKIT_P("0000000000010011"),
    TEXKIT_P("0011011111111111"), TEXKIT_P("0000000101111111"), TEXKIT_P("0000000000010111"),
    TEXKIT_P("0001011111111111"), TEXKIT_P("0000000011111111"), TEXKIT_P("0000111111111111"),
    TEXKIT_P("0000000000001111"), TEXKIT_P("0000100011101111"), TEXKIT_P("0111000100000000"),
    TEXKIT_P("0000000010001110"), TEXKIT_P("0111001100010000"), TEXKIT_P("0011000100000000"),
    TEXKIT_P("0000100011001110"), TEXKIT_P("0000000010001100"), TEXKIT_P("0111001100110001"),
    TEXKIT_P("0011000100010000"), TEXKIT_P("0000100010001100"), TEXKIT_P("0110011001100110"),
    TEXKIT_P("0011011001101100"), TEXKIT_P("0001011111101000"), TEXKIT_P("0000111111110000"),
    TEXKIT_P("0111000110001110"), TEXKIT_P("0011100110011100"), TEXKIT_P("0101010101010101"),
    TEXKIT_P("0000111100001111"), TEXKIT_P("0101101001011010"), TEXKIT_P("0011001111001100"),
    TEXKIT_P("0011110000111100"), TEXKIT_P("0101010110101010"), TEXKIT_P("0110100101101001"),
    TEXKIT_P("0101101010100101"), TEXKIT_P("0111001111001110"), TEXKIT_P("0001001111001000"),
    TEXKIT_P("0011001001001100"), TEXKIT_P("0011101111011100"), TEXKIT_P("0110100110010110"),
    TEXKIT_P("0011110011000011"), TEXKIT_P("0110011010011001"), TEXKIT_P("0000011001100000"),
    TEXKIT_P("0100111001000000"), TEXKIT_P("0010011100100000"), TEXKIT_P("0000001001110010"),
    TEXKIT_P("0000010011100100"), TEXKIT_P("0110110010010011"), TEXKIT_P("0011011011001001"),
    TEXKIT_P("0110001110011100"), TEXKIT_P("0011100111000110"), TEXKIT_P("0110110011001001"),
    TEXKIT_P("0110001100111001"), TEXKIT_P("0111111010000001"), TEXKIT_P("0001100011100111"),
    TEXKIT_P("0000111100110011"), TEXKIT_P("0011001111110000"), TEXKIT_P("0010001011101110"),
    TEXKIT_P("0100010001110111"),
};
// Used by the BC7 modes with three subsets, 0 and 2. Mode 0 has four partition bits and so reaches
// only the first 16 entries.
constexpr uint32_t kPartitions3[64] = {
    TEXKIT_P("0011001102212222"), TEXKIT_P("0001001122112221"), TEXKIT_P("0000200122112211"),
    TEXKIT_P("0222002200110111"), TEXKIT_P("0000000011221122"), TEXKIT_P("0011001100220022"),
    TEXKIT_P("0022002211111111"), TEXKIT_P("0011001122112211"), TEXKIT_P("0000000011112222"),
    TEXKIT_P("0000111111112222"), TEXKIT_P("0000111122222222"), TEXKIT_P("0012001200120012"),
    TEXKIT_P("0112011201120112"), TEXKIT_P("0122012201220122"), TEXKIT_P("0011011211221222"),
    TEXKIT_P("0011200122002220"), TEXKIT_P("0001001101121122"), TEXKIT_P("0111001120012200"),
    TEXKIT_P("0000112211221122"), TEXKIT_P("0022002200221111"), TEXKIT_P("0111011102220222"),
    TEXKIT_P("0001000122212221"), TEXKIT_P("0000001101220122"), TEXKIT_P("0000110022102210"),
    TEXKIT_P("0122012200110000"), TEXKIT_P("0012001211222222"), TEXKIT_P("0110122112210110"),
    TEXKIT_P("0000011012211221"), TEXKIT_P("0022110211020022"), TEXKIT_P("0110011020022222"),
    TEXKIT_P("0011012201220011"), TEXKIT_P("0000200022112221"), TEXKIT_P("0000000211221222"),
    TEXKIT_P("0222002200120011"), TEXKIT_P("0011001200220222"), TEXKIT_P("0120012001200120"),
    TEXKIT_P("0000111122220000"), TEXKIT_P("0120120120120120"), TEXKIT_P("0120201212010120"),
    TEXKIT_P("0011220011220011"), TEXKIT_P("0011112222000011"), TEXKIT_P("0101010122222222"),
    TEXKIT_P("0000000021212121"), TEXKIT_P("0022112200221122"), TEXKIT_P("0022001100220011"),
    TEXKIT_P("0220122102201221"), TEXKIT_P("0101222222220101"), TEXKIT_P("0000212121212121"),
    TEXKIT_P("0101010101012222"), TEXKIT_P("0222011102220111"), TEXKIT_P("0002111200021112"),
    TEXKIT_P("0000211221122112"), TEXKIT_P("0222011101110222"), TEXKIT_P("0002111211120002"),
    TEXKIT_P("0110011001102222"), TEXKIT_P("0000000021122112"), TEXKIT_P("0110011022222222"),
    TEXKIT_P("0022001100110022"), TEXKIT_P("0022112211220022"), TEXKIT_P("0000000000002112"),
    TEXKIT_P("0002000100020001"), TEXKIT_P("0222122202221222"), TEXKIT_P("0101222222222222"),
    TEXKIT_P("0111201122012220"),
};
#undef TEXKIT_P

// Texel whose index is stored with one bit less: subset 1 of the two-subset partitions, and
// subsets 1 and 2 of the three-subset ones (subset 0's is always texel 0).
constexpr uint8_t kAnchor2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8, 2,  2, 8,
    8,  15, 2,  8,  2,  2,  8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2, 8,  2, 2,
    2,  15, 15, 6,  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2, 15,
};
// Anchor of subset 1, entry for entry with kPartitions3: in entry 0, texel 3 is the first one
// marked 1. A wrong anchor would put every later index of the block one bit off.
constexpr uint8_t kAnchor3a[64] = {
    3, 3,  15, 15, 8, 3, 15, 15, 8, 8, 6,  6, 6,  5,  3,  3,  3,  3,  8,  15, 3,  3,
    6, 10, 5,  8,  8, 6, 8,  5,  15, 15, 8, 15, 3,  5,  6,  10, 8,  15, 15, 3,  15, 5,
    15, 15, 15, 15, 3, 15, 5, 5,  5,  8,  5,  10, 5,  10, 8,  13, 15, 12, 3,  3,
};
// Anchor of subset 2, matched to kPartitions3 in the same way: entry 1 names texel 8, which its
// string marks 2.
constexpr uint8_t kAnchor3b[64] = {
    15, 8,  8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  15, 8,  15, 3, 15, 8,
    15, 8,  3,  15, 6,  10, 15, 15, 10, 8,  15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8, 15,
    3,  6,  6,  8,  15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8,
};

// Weights are in 64ths and mirror each other, as 21 + 43 = 64, so swapping the endpoints and
// reversing the index gives the same blend.
constexpr int kWeights2[4] = {0, 21, 43, 64};
constexpr int kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr int kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
// Looked up by index width in bits. Widths 0 and 1 have no weights, so only 2, 3 and 4 may be
// used.
constexpr const int* kWeights[5] = {nullptr, nullptr, kWeights2, kWeights3, kWeights4};

// Adding 32 before the shift rounds to nearest, and weights 0 and 64 return a and b exactly. From
// 0 to 255 at weight 21: (5355 + 32) >> 6 = 84.
inline int Interpolate(int a, int b, int weight) { return ((64 - weight) * a + weight * b + 32) >> 6; }

// ----------------------------------------------------------------------------------------------
// BC7

struct Bc7Mode {
  // Widths in bits as stored in the block, apart from subsets, which is a count; 0 means the mode
  // has no such field.
  uint8_t subsets, partition_bits, rotation_bits, selector_bits, colour_bits, alpha_bits;
  // The first two are flags: one extra low bit for each endpoint, or one for each subset that both
  // its endpoints share. index2_bits is nonzero only where colour and alpha have separate indices.
  uint8_t endpoint_pbits, shared_pbits, index_bits, index2_bits;
};
// The row number is the mode number. A row must account for the whole block: mode 6 takes 7 mode
// bits, 42 of colour, 14 of alpha, 2 p-bits and 63 of indices, which is 128.
constexpr Bc7Mode kBc7Modes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// Widens to 8 bits by repeating the top bits in the low ones, so full scale stays full scale:
// 5-bit 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132. It needs 4 to 8 bits, as the right
// shift would be negative below 4.
inline uint32_t Expand(uint32_t v, int bits) { return (v << (8 - bits)) | (v >> (2 * bits - 8)); }

// Each output texel holds red in its low byte and alpha in its high byte, in row order.
void Bc7Texels(const uint8_t* block, uint32_t out[16]) {
  // A first byte of zero has no mode bit. It decodes to transparent black, and must leave here
  // because __builtin_ctz is undefined for 0.
  if (block[0] == 0) {
    std::memset(out, 0, 64);
    return;
  }
  // The mode is the number of zero bits before the first one bit: a first byte of 0x10 is mode 4.
  // The Take below then drops those zeros and the one.
  const int mode_index = __builtin_ctz(block[0]);
  const Bc7Mode& mode = kBc7Modes[mode_index];
  BitStream bits(block);
  bits.Take(mode_index + 1);
  const uint32_t partition = bits.Take(mode.partition_bits);
  const uint32_t rotation = bits.Take(mode.rotation_bits);
  const uint32_t selector = bits.Take(mode.selector_bits);
  const int subsets = mode.subsets;

  uint32_t ep[3][2][4];  // subset, endpoint, channel
  // The stream holds every red, then every green, then every blue, so the channel loop has to be
  // the outer one.
  for (int c = 0; c < 3; ++c)
    for (int s = 0; s < subsets; ++s)
      for (int e = 0; e < 2; ++e) ep[s][e][c] = bits.Take(mode.colour_bits);
  // Alpha follows all the colours. Without stored alpha it is already the final 255, which the
  // p-bit and Expand steps below leave alone.
  for (int s = 0; s < subsets; ++s)
    for (int e = 0; e < 2; ++e) ep[s][e][3] = mode.alpha_bits ? bits.Take(mode.alpha_bits) : 255;
  int colour_bits = mode.colour_bits, alpha_bits = mode.alpha_bits;
  if (mode.endpoint_pbits || mode.shared_pbits) {
    for (int s = 0; s < subsets; ++s) {
      // A shared bit is read once, before the endpoint loop; otherwise the loop reads one for each
      // endpoint.
      const uint32_t shared = mode.shared_pbits ? bits.Take(1) : 0;
      for (int e = 0; e < 2; ++e) {
        const uint32_t p = mode.shared_pbits ? shared : bits.Take(1);
        // The p-bit becomes the new lowest bit: a 6-bit 42 with p = 1 becomes the 7-bit 85.
        // Stopping at 3 channels keeps an implied alpha of 255 intact.
        for (int c = 0; c < (mode.alpha_bits ? 4 : 3); ++c) ep[s][e][c] = (ep[s][e][c] << 1) | p;
      }
    }
    // The values are one bit wider now, and Expand must be told so.
    ++colour_bits;
    if (alpha_bits) ++alpha_bits;
  }
  for (int s = 0; s < subsets; ++s) {
    for (int e = 0; e < 2; ++e) {
      for (int c = 0; c < 3; ++c) ep[s][e][c] = Expand(ep[s][e][c], colour_bits);
      if (alpha_bits) ep[s][e][3] = Expand(ep[s][e][3], alpha_bits);
    }
  }

  uint32_t layout = 0;
  // 16 matches no texel, so subsets the mode does not have get no anchor.
  int anchor1 = 16, anchor2 = 16;
  if (subsets == 2) {
    layout = kPartitions2[partition];
    anchor1 = kAnchor2[partition];
  } else if (subsets == 3) {
    layout = kPartitions3[partition];
    anchor1 = kAnchor3a[partition];
    anchor2 = kAnchor3b[partition];
  }
  uint8_t index[16], index2[16];
  for (int i = 0; i < 16; ++i) {
    const bool anchor = i == 0 || i == anchor1 || i == anchor2;
    // The anchor flag counts as 1 and shortens the read; the bit left out is the index's top bit
    // and is zero. A 3-bit anchor index is thus 0 to 3.
    index[i] = static_cast<uint8_t>(bits.Take(mode.index_bits - anchor));
  }
  // The modes with a second index set have a single subset, so texel 0 is its only anchor.
  if (mode.index2_bits) {
    for (int i = 0; i < 16; ++i) index2[i] = static_cast<uint8_t>(bits.Take(mode.index2_bits - (i == 0)));
  }

  // Colour (and, without a second index, alpha) palette per subset.
  const bool swap = selector != 0;
  // The selector exchanges the two index sets. In mode 4, colour normally uses the 2-bit set and
  // alpha the 3-bit one; with the selector set, colour has 8 palette steps and alpha 4.
  const int colour_index_bits = swap ? mode.index2_bits : mode.index_bits;
  const int* cw = kWeights[colour_index_bits];
  uint32_t pal[3][16];
  for (int s = 0; s < subsets; ++s) {
    for (int k = 0; k < (1 << colour_index_bits); ++k) {
      uint32_t texel = 0;
      for (int c = 0; c < 4; ++c)
        texel |= static_cast<uint32_t>(Interpolate(static_cast<int>(ep[s][0][c]), static_cast<int>(ep[s][1][c]),
                                                   cw[k]))
                 << (8 * c);
      pal[s][k] = texel;
    }
  }
  if (!mode.index2_bits) {
    // With one subset layout is 0, so every texel picks palette 0.
    for (int i = 0; i < 16; ++i) out[i] = pal[(layout >> (2 * i)) & 3][index[i]];
  } else {
    const int alpha_index_bits = swap ? mode.index_bits : mode.index2_bits;
    const int* aw = kWeights[alpha_index_bits];
    // Eight entries are enough, because the modes that get here have indices of 2 or 3 bits.
    uint32_t alpha[8];
    for (int k = 0; k < (1 << alpha_index_bits); ++k)
      alpha[k] = static_cast<uint32_t>(Interpolate(static_cast<int>(ep[0][0][3]), static_cast<int>(ep[0][1][3]),
                                                   aw[k]))
                 << 24;
    const uint8_t* ci = swap ? index2 : index;
    const uint8_t* ai = swap ? index : index2;
    // The palette's own alpha was blended with the colour index, so it is masked off and replaced.
    for (int i = 0; i < 16; ++i) out[i] = (pal[0][ci[i]] & 0x00FFFFFFu) | alpha[ai[i]];
  }
  // Rotation 1, 2 or 3 exchanges alpha with red, green or blue. It comes after interpolation
  // because each channel must first be blended with its own index set.
  if (rotation) {
    const int shift = 8 * (static_cast<int>(rotation) - 1);
    for (int i = 0; i < 16; ++i) {
      const uint32_t t = out[i], a = t >> 24, c = (t >> shift) & 255;
      // Both bytes are cleared, then each gets the other's value. With rotation 2, 0x80402010
      // becomes 0x20408010.
      out[i] = (t & ~(0xFFu << shift) & 0x00FFFFFFu) | (a << shift) | (c << 24);
    }
  }
}

// ----------------------------------------------------------------------------------------------
// BC6H

// Endpoint fields of a BC6H block: w and x are region 0's endpoints, y and z region 1's; d is the
// partition.
enum Field : uint8_t { RW, GW, BW, RX, GX, BX, RY, GY, BY, RZ, GZ, BZ, D };

// Where each stored bit of a mode goes, in stream order after the mode bits: one byte per bit,
// field in the high nibble, bit number in the low one.
struct Bc6Layout {
  // Room for a full two-region header: 128 bits less 46 index bits. The mode bits are part of
  // those 82 but are not listed, so the lists come out shorter.
  uint8_t ops[82] = {};
  uint8_t count = 0;
};

// Parses tokens such as "rw0-9" (bits 0 to 9 in stream order), "rw15-10" (stored high bit first)
// or "gy4" into a Bc6Layout.
constexpr Bc6Layout ParseLayout(const char* text) {
  Bc6Layout layout;
  const char* p = text;
  while (*p) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    int field = 0;
    if (p[0] == 'd') {
      field = D;
      p += 1;
    } else {
      const int channel = p[0] == 'r' ? 0 : (p[0] == 'g' ? 1 : 2);
      const int endpoint = p[1] == 'w' ? 0 : (p[1] == 'x' ? 1 : (p[1] == 'y' ? 2 : 3));
      // This matches the order of Field: "gy" is 2 * 3 + 1 = 7, which is GY.
      field = endpoint * 3 + channel;
      p += 2;
    }
    int first = 0;
    while (*p >= '0' && *p <= '9') first = first * 10 + (*p++ - '0');
    // A token with a single number is a range of one bit.
    int last = first;
    if (*p == '-') {
      ++p;
      last = 0;
      while (*p >= '0' && *p <= '9') last = last * 10 + (*p++ - '0');
    }
    const int step = last >= first ? 1 : -1;
    // The end test comes after the store, so the last bit is included, and the loop runs either
    // way: "rw15-10" stores bits 15 down to 10.
    for (int bit = first;; bit += step) {
      layout.ops[layout.count++] = static_cast<uint8_t>((field << 4) | bit);
      if (bit == last) break;
    }
  }
  return layout;
}

struct Bc6Mode {
  // endpoint_bits is the width of the base endpoint w, delta_bits the width of the others for red,
  // green and blue. If transformed is set, those others are differences from w.
  uint8_t regions, transformed, endpoint_bits, delta_bits[3];
  Bc6Layout layout;
};

// Rows are in mode-number order, not by the mode bits in the block; kBc6FiveBitModes translates
// for rows 2 and up. The first ten rows have two regions, the last four have one.
constexpr Bc6Mode kBc6Modes[14] = {
    {2, 1, 10, {5, 5, 5},
     ParseLayout("gy4 by4 bz4 rw0-9 gw0-9 bw0-9 rx0-4 gz4 gy0-3 gx0-4 bz0 gz0-3 bx0-4 bz1 by0-3 ry0-4 bz2 "
                 "rz0-4 bz3 d0-4")},
    {2, 1, 7, {6, 6, 6},
     ParseLayout("gy5 gz4 gz5 rw0-6 bz0 bz1 by4 gw0-6 by5 bz2 gy4 bw0-6 bz3 bz5 bz4 rx0-5 gy0-3 gx0-5 "
                 "gz0-3 bx0-5 by0-3 ry0-5 rz0-5 d0-4")},
    {2, 1, 11, {5, 4, 4},
     ParseLayout("rw0-9 gw0-9 bw0-9 rx0-4 rw10 gy0-3 gx0-3 gw10 bz0 gz0-3 bx0-3 bw10 bz1 by0-3 ry0-4 bz2 "
                 "rz0-4 bz3 d0-4")},
    {2, 1, 11, {4, 5, 4},
     ParseLayout("rw0-9 gw0-9 bw0-9 rx0-3 rw10 gz4 gy0-3 gx0-4 gw10 gz0-3 bx0-3 bw10 bz1 by0-3 ry0-3 bz0 "
                 "bz2 rz0-3 gy4 bz3 d0-4")},
    {2, 1, 11, {4, 4, 5},
     ParseLayout("rw0-9 gw0-9 bw0-9 rx0-3 rw10 by4 gy0-3 gx0-3 gw10 bz0 gz0-3 bx0-4 bw10 by0-3 ry0-3 bz1 "
                 "bz2 rz0-3 bz4 bz3 d0-4")},
    {2, 1, 9, {5, 5, 5},
     ParseLayout("rw0-8 by4 gw0-8 gy4 bw0-8 bz4 rx0-4 gz4 gy0-3 gx0-4 bz0 gz0-3 bx0-4 bz1 by0-3 ry0-4 bz2 "
                 "rz0-4 bz3 d0-4")},
    {2, 1, 8, {6, 5, 5},
     ParseLayout("rw0-7 gz4 by4 gw0-7 bz2 gy4 bw0-7 bz3 bz4 rx0-5 gy0-3 gx0-4 bz0 gz0-3 bx0-4 bz1 by0-3 "
                 "ry0-5 rz0-5 d0-4")},
    {2, 1, 8, {5, 6, 5},
     ParseLayout("rw0-7 bz0 by4 gw0-7 gy5 gy4 bw0-7 gz5 bz4 rx0-4 gz4 gy0-3 gx0-5 gz0-3 bx0-4 bz1 by0-3 "
                 "ry0-4 bz2 rz0-4 bz3 d0-4")},
    {2, 1, 8, {5, 5, 6},
     ParseLayout("rw0-7 bz1 by4 gw0-7 by5 gy4 bw0-7 bz5 bz4 rx0-4 gz4 gy0-3 gx0-4 bz0 gz0-3 bx0-5 by0-3 "
                 "ry0-4 bz2 rz0-4 bz3 d0-4")},
    {2, 0, 6, {6, 6, 6},
     ParseLayout("rw0-5 gz4 bz0 bz1 by4 gw0-5 gy5 by5 bz2 gy4 bw0-5 gz5 bz3 bz5 bz4 rx0-5 gy0-3 gx0-5 "
                 "gz0-3 bx0-5 by0-3 ry0-5 rz0-5 d0-4")},
    {1, 0, 10, {10, 10, 10}, ParseLayout("rw0-9 gw0-9 bw0-9 rx0-9 gx0-9 bx0-9")},
    {1, 1, 11, {9, 9, 9}, ParseLayout("rw0-9 gw0-9 bw0-9 rx0-8 rw10 gx0-8 gw10 bx0-8 bw10")},
    {1, 1, 12, {8, 8, 8}, ParseLayout("rw0-9 gw0-9 bw0-9 rx0-7 rw11-10 gx0-7 gw11-10 bx0-7 bw11-10")},
    {1, 1, 16, {4, 4, 4}, ParseLayout("rw0-9 gw0-9 bw0-9 rx0-3 rw15-10 gx0-3 gw15-10 bx0-3 bw15-10")},
};

// Mode number of the five-bit mode values (two-bit modes 0 and 1 aside); -1 is reserved.
constexpr int8_t kBc6FiveBitModes[32] = {
    -1, -1, 2,  10, -1, -1, 3,  11, -1, -1, 4,  12, -1, -1, 5,  13,
    -1, -1, 6,  -1, -1, -1, 7,  -1, -1, -1, 8,  -1, -1, -1, 9,  -1,
};

// Moves the field's top bit to bit 31 and shifts back with the sign: in 5 bits, 31 becomes -1 and
// 15 stays 15.
constexpr int SignExtend(int v, int bits) { return static_cast<int>(static_cast<uint32_t>(v) << (32 - bits)) >> (32 - bits); }

// Widens an endpoint to the 16-bit range in which the palette is interpolated.
int Unquantize(int v, int bits, bool is_signed) {
  if (!is_signed) {
    if (bits >= 15 || v == 0) return v;
    // Zero and the highest code are set apart so that both ends are reached exactly; the rest go
    // to the middle of their step. With 10 bits, 1023 gives 0xFFFF and 512 gives 32800.
    if (v == (1 << bits) - 1) return 0xFFFF;
    return ((v << 16) + 0x8000) >> bits;
  }
  if (bits >= 16) return v;
  // Working on the magnitude makes negative values mirror positive ones. With 10 bits, -511 and
  // -512 both end at -0x7FFF.
  const bool negative = v < 0;
  const int magnitude = negative ? -v : v;
  int u;
  if (magnitude == 0)
    u = 0;
  else if (magnitude >= (1 << (bits - 1)) - 1)
    u = 0x7FFF;
  else
    u = ((magnitude << 15) + 0x4000) >> (bits - 1);
  return negative ? -u : u;
}

// Scales the 16-bit range to the bit pattern of a half: unsigned 0xFFFF and signed 0x7FFF both
// give 0x7BFF, the largest finite half.
inline uint64_t FinishHalf(int v, bool is_signed) {
  if (!is_signed) return static_cast<uint64_t>((v * 31) >> 6);
  // A half stores sign and magnitude, so a negative value is scaled as positive and given the sign
  // bit.
  return v < 0 ? 0x8000u | static_cast<uint64_t>(((-v) * 31) >> 5) : static_cast<uint64_t>((v * 31) >> 5);
}

// The bit pattern of 1.0; shifted up by 48 it is the alpha of a texel.
constexpr uint64_t kHalfOne = 0x3C00;

template <bool kSigned>
void Bc6Texels(const uint8_t* block, uint64_t out[16]) {
  BitStream bits(block);
  int mode_index = static_cast<int>(bits.Take(2));
  // Low bits 0 and 1 are complete modes. Otherwise three more bits go above the first two: 3
  // followed by 1 makes 7, which the table maps to mode 11.
  if (mode_index > 1) mode_index = kBc6FiveBitModes[(bits.Take(3) << 2) | static_cast<uint32_t>(mode_index)];
  // Reserved modes decode to opaque black. The return also keeps -1 from indexing the mode table.
  if (mode_index < 0) {
    for (int i = 0; i < 16; ++i) out[i] = kHalfOne << 48;
    return;
  }
  const Bc6Mode& mode = kBc6Modes[mode_index];
  // Bits are ORed in one at a time below, so the fields have to start at zero; D stays 0 in
  // one-region modes.
  uint32_t fields[13] = {};
  for (int i = 0; i < mode.layout.count; ++i) {
    const uint8_t op = mode.layout.ops[i];
    fields[op >> 4] |= bits.Take(1) << (op & 15);
  }
  const int eb = mode.endpoint_bits, endpoints = 2 * mode.regions;
  int ep[4][3];
  for (int e = 0; e < endpoints; ++e)
    for (int c = 0; c < 3; ++c) ep[e][c] = static_cast<int>(fields[3 * e + c]);
  // The base gets its sign first, because the differences below are added to it.
  if (kSigned)
    for (int c = 0; c < 3; ++c) ep[0][c] = SignExtend(ep[0][c], eb);
  for (int e = 1; e < endpoints; ++e) {
    for (int c = 0; c < 3; ++c) {
      // The sum wraps within the endpoint's width: with 10 bits, a base of 1020 plus 10 becomes 6.
      // Only then can the signed case extend the sign from the wrapped top bit.
      if (mode.transformed)
        ep[e][c] = (ep[0][c] + SignExtend(ep[e][c], mode.delta_bits[c])) & ((1 << eb) - 1);
      if (kSigned) ep[e][c] = SignExtend(ep[e][c], eb);
    }
  }
  // This must wait until every difference is added, since differences are in the stored precision.
  for (int e = 0; e < endpoints; ++e)
    for (int c = 0; c < 3; ++c) ep[e][c] = Unquantize(ep[e][c], eb, kSigned);

  // Two regions leave 46 bits for indices, 16 * 3 less two anchors; one region leaves 63, 16 * 4
  // less one.
  const int index_bits = mode.regions == 2 ? 3 : 4;
  const int* weights = kWeights[index_bits];
  uint64_t pal[2][16];
  // Region r blends endpoints 2r and 2r + 1, that is w with x, then y with z.
  for (int r = 0; r < mode.regions; ++r) {
    for (int k = 0; k < (1 << index_bits); ++k) {
      uint64_t texel = kHalfOne << 48;
      for (int c = 0; c < 3; ++c)
        texel |= FinishHalf(Interpolate(ep[2 * r][c], ep[2 * r + 1][c], weights[k]), kSigned) << (16 * c);
      pal[r][k] = texel;
    }
  }
  const uint32_t layout = mode.regions == 2 ? kPartitions2[fields[D]] : 0;
  // For one region the anchor is 0 again; the || below still takes off just one bit.
  const int anchor = mode.regions == 2 ? kAnchor2[fields[D]] : 0;
  for (int i = 0; i < 16; ++i) {
    const uint32_t index = bits.Take(index_bits - (i == 0 || i == anchor));
    out[i] = pal[(layout >> (2 * i)) & 3][index];
  }
}

template <bool kSigned>
void DecodeBc6h(const uint8_t* block, uint8_t* dst, size_t pitch) {
  uint64_t texels[16];
  Bc6Texels<kSigned>(block, texels);
  // Four texels of 8 bytes make a 32-byte row. The pitch moves only the destination, which need
  // not be aligned.
  for (int y = 0; y < 4; ++y) std::memcpy(dst + y * pitch, texels + 4 * y, 32);
}

void DecodeBc7(const uint8_t* block, uint8_t* dst, size_t pitch) {
  uint32_t texels[16];
  Bc7Texels(block, texels);
  for (int y = 0; y < 4; ++y) std::memcpy(dst + y * pitch, texels + 4 * y, 16);
}

void DecodeBc6hU(const uint8_t* block, uint8_t* dst, size_t pitch) { DecodeBc6h<false>(block, dst, pitch); }

void DecodeBc6hS(const uint8_t* block, uint8_t* dst, size_t pitch) { DecodeBc6h<true>(block, dst, pitch); }

float HalfToFloat(uint16_t h) {
  const uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
  const uint32_t exponent = (h >> 10) & 31, mantissa = h & 0x3FFu;
  uint32_t bits;
  // Infinity and NaN keep an all-ones exponent, and a NaN keeps its mantissa bits.
  if (exponent == 31) {
    bits = sign | 0x7F800000u | (mantissa << 13);
  } else if (exponent != 0) {
    // 112 is the difference between the exponent biases, 127 - 15: half 0x3C00 has exponent 15,
    // which becomes 127, or 1.0.
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // Subnormal half: exact in float.
    const float magnitude = static_cast<float>(mantissa) * (1.0f / 16777216.0f);
    // The divisor above is 2 to the 24th, so a mantissa of 1 is the smallest half, 2 to the -24th.
    return sign ? -magnitude : magnitude;
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// The RGBA16F case of TexelToFloat.
void TexelToFloat(const uint8_t* t, float out[4]) {
  out[0] = out[1] = out[2] = 0.0f;
  out[3] = 1.0f;
  for (int c = 0; c < 4; ++c) out[c] = HalfToFloat(Load16(t + 2 * c));
}

using BlockFn = void (*)(const uint8_t* block, uint8_t* dst, size_t pitch);

}  // namespace

// DecodeSurface's loop for whole blocks of a tightly packed source.
void DecodeSurface(Kind kind, const uint8_t* in, uint32_t width, uint32_t height, uint8_t* out, size_t dst_pitch,
                   bool floats) {
  // Indexed by the numeric value of kind, so the order here must follow the enumeration.
  static constexpr BlockFn kDecoders[3] = {DecodeBc6hU, DecodeBc6hS, DecodeBc7};
  const BlockFn decode = kDecoders[static_cast<int>(kind)];
  const uint32_t native_bytes = kind == Kind::BC7 ? 4 : 8, out_bytes = floats ? 16 : native_bytes;
  // One block at the widest native texel, 8 bytes.
  alignas(16) uint8_t temp[16 * 8];
  // Only whole blocks are decoded: a width of 10 gives two blocks a row, and the last two columns
  // are not written.
  for (uint32_t by = 0; by < height / 4; ++by) {
    // Widening by first keeps the offset from overflowing 32 bits on large surfaces.
    uint8_t* out_row = out + size_t{by} * 4 * dst_pitch;
    for (uint32_t bx = 0; bx < width / 4; ++bx, in += 16) {
      uint8_t* target = out_row + bx * 4 * out_bytes;
      if (!floats) {
        // The decoder steps by the surface's pitch, so the block's four rows land directly in
        // place.
        decode(in, target, dst_pitch);
        continue;
      }
      decode(in, temp, 4 * native_bytes);
      for (uint32_t y = 0; y < 4; ++y) {
        const uint8_t* t = temp + y * 4 * native_bytes;
        uint8_t* o = target + y * dst_pitch;
        for (uint32_t x = 0; x < 4; ++x) {
          float f[4];
          TexelToFloat(t + x * native_bytes, f);
          // Copied as bytes because the destination may not be aligned for float.
          std::memcpy(o + 16 * x, f, 16);
        }
      }
    }
  }
}

}  // namespace BPTC_BASELINE_NS
