// Tables and arithmetic of the BC6H and BC7 (BPTC) formats shared by their decoder and encoder:
// partitions and anchor texels, interpolation weights, the BC7 mode table and the BC6H modes with
// the stream order of their endpoint bits.
#pragma once

#include <cstdint>

namespace texkit::detail {

// Subset of each texel (x + 4 y) for the two- and three-subset partitions, 2 bits a texel.
constexpr uint32_t PackPartition(const char* texels) {
  // Texel i takes bits 2i and 2i + 1, so sixteen texels fill the word exactly. "0011001100110011"
  // sets bits 4 and 6 of each byte and packs to 0x50505050. The string needs at least 16
  // characters, each '0' to '3'; a larger digit would spill into the next texel's bits.
  uint32_t packed = 0;
  for (int i = 0; i < 16; ++i) packed |= static_cast<uint32_t>(texels[i] - '0') << (2 * i);
  return packed;
}

#define TEXKIT_P(s) PackPartition(s)
// Indexed by the partition number stored in the block, so the order is part of the format and must
// stay in step with kAnchor2. BC6H stores five partition bits and reaches the first 32 entries;
// the two-subset BC7 modes store six.
inline constexpr uint32_t kPartitions2[64] = {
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
// Parallel to kAnchor3a and kAnchor3b. BC7 mode 0 has four partition bits and can name just the
// first 16 entries, while mode 2 reaches all 64.
inline constexpr uint32_t kPartitions3[64] = {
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
inline constexpr uint8_t kAnchor2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8, 2,  2, 8,
    8,  15, 2,  8,  2,  2,  8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2, 8,  2, 2,
    2,  15, 15, 6,  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2, 15,
};
// Subset 1's anchor, with subset 2's in kAnchor3b. The two are not in ascending order: partition 2
// has 15 here and 8 there. The decoder therefore sorts them before reopening the missing bits,
// because the position of the higher one holds only once the lower bit is back in place.
inline constexpr uint8_t kAnchor3a[64] = {
    3, 3,  15, 15, 8, 3, 15, 15, 8, 8, 6,  6, 6,  5,  3,  3,  3,  3,  8,  15, 3,  3,
    6, 10, 5,  8,  8, 6, 8,  5,  15, 15, 8, 15, 3,  5,  6,  10, 8,  15, 15, 3,  15, 5,
    15, 15, 15, 15, 3, 15, 5, 5,  5,  8,  5,  10, 5,  10, 8,  13, 15, 12, 3,  3,
};
inline constexpr uint8_t kAnchor3b[64] = {
    15, 8,  8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  15, 8,  15, 3, 15, 8,
    15, 8,  3,  15, 6,  10, 15, 15, 10, 8,  15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8, 15,
    3,  6,  6,  8,  15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8,
};

// Each weight table is symmetric: entries k and last - k add up to 64. Swapping the endpoints and
// replacing each index k by last - k thus leaves the texels unchanged, which turns an anchor index
// with its top bit set into one that can be stored. With 3 bits, index 5 (46) becomes index 2
// (18).
inline constexpr int kWeights2[4] = {0, 21, 43, 64};
inline constexpr int kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
inline constexpr int kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
// Indexed by the number of index bits. Entries 0 and 1 are null, so a caller must pass 2, 3 or 4.
inline constexpr const int* kWeights[5] = {nullptr, nullptr, kWeights2, kWeights3, kWeights4};

// Weight 0 returns a and weight 64 returns b exactly; the 32 rounds to nearest. Endpoints 0 and
// 255 at weight 21 give (5355 + 32) >> 6 = 84. Signed BC6H endpoints can make the sum negative, so
// this relies on an arithmetic right shift.
inline int Interpolate(int a, int b, int weight) { return ((64 - weight) * a + weight * b + 32) >> 6; }

// Subset of every texel, a byte each: row 0 for one subset, 1 + p for two-subset partition p and
// 65 + p for three-subset partition p.
struct SubsetRows {
  // 129 is 1 + 64 + 64. Rows are 16 bytes long, so aligning the array aligns each row, and the
  // AVX2 decoder can load a whole row as one vector.
  alignas(16) uint8_t row[129][16];
};
constexpr SubsetRows MakeSubsetRows() {
  // The zero initialisation is what fills row 0: the loops below never write it, and blocks with
  // one subset rely on it being zero.
  SubsetRows rows{};
  for (int p = 0; p < 64; ++p) {
    for (int i = 0; i < 16; ++i) {
      rows.row[1 + p][i] = static_cast<uint8_t>((kPartitions2[p] >> (2 * i)) & 3);
      rows.row[65 + p][i] = static_cast<uint8_t>((kPartitions3[p] >> (2 * i)) & 3);
    }
  }
  return rows;
}
inline constexpr SubsetRows kSubsetRows = MakeSubsetRows();

// BC7

struct Bc7Mode {
  // Widths are in bits, and colour_bits is per channel without the p-bit. An alpha_bits of 0 means
  // the mode stores no alpha and decodes as opaque.
  uint8_t subsets, partition_bits, rotation_bits, selector_bits, colour_bits, alpha_bits;
  // endpoint_pbits means one extra low bit for each endpoint, shared_pbits one for each subset,
  // used by both its endpoints; no mode sets both. An index2_bits of 0 means a single index set
  // drives colour and alpha.
  uint8_t endpoint_pbits, shared_pbits, index_bits, index2_bits;
};
// The row number is the count of zero bits below the first set bit of the block. Field positions
// are derived by summing these widths, so each row must come to 128 bits. Mode 6: 7 mode bits, 42
// colour, 14 alpha, 2 p-bits and 63 index bits, the anchor being one bit short.
inline constexpr Bc7Mode kBc7Modes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

template <int kBits>
constexpr uint8_t Expand(uint32_t v) {
  // Repeats the top bits in the freed low bits, so 0 stays 0 and the largest value becomes 255.
  // Five-bit 19 gives 152 | 4 = 156. kBits must be 4 to 8, or a shift count turns negative, and v
  // must fit in kBits.
  return static_cast<uint8_t>((v << (8 - kBits)) | (v >> (2 * kBits - 8)));
}

// BC6H


// Endpoint fields of a BC6H block: w and x are region 0's endpoints, y and z region 1's; d is the
// partition.
enum Field : uint8_t { RW, GW, BW, RX, GX, BX, RY, GY, BY, RZ, GZ, BZ, D };

// Where each stored bit of a mode goes, in stream order after the mode bits: one byte per bit,
// field in the high nibble, bit number in the low one.
struct Bc6Layout {
  // The longest layouts hold 80 bits: 75 of endpoints and 5 of partition. Both nibbles suffice,
  // since the highest field is D (12) and the highest bit number 15.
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
      // Unknown letters are not rejected: a first letter other than r or g counts as blue, and a
      // second other than w, x or y as z.
      const int channel = p[0] == 'r' ? 0 : (p[0] == 'g' ? 1 : 2);
      const int endpoint = p[1] == 'w' ? 0 : (p[1] == 'x' ? 1 : (p[1] == 'y' ? 2 : 3));
      // Must match the order of the Field enum: "gy" gives 2 * 3 + 1 = 7, which is GY.
      field = endpoint * 3 + channel;
      p += 2;
    }
    int first = 0;
    while (*p >= '0' && *p <= '9') first = first * 10 + (*p++ - '0');
    int last = first;
    if (*p == '-') {
      ++p;
      last = 0;
      while (*p >= '0' && *p <= '9') last = last * 10 + (*p++ - '0');
    }
    const int step = last >= first ? 1 : -1;
    // The test comes after the store, so both ends of a range are included and a single bit such
    // as "gy4" runs once. "rw15-10" emits 15, 14, 13, 12, 11, 10.
    for (int bit = first;; bit += step) {
      layout.ops[layout.count++] = static_cast<uint8_t>((field << 4) | bit);
      if (bit == last) break;
    }
  }
  return layout;
}

struct Bc6Mode {
  // endpoint_bits is the width of w; delta_bits gives the width of the other endpoints for red,
  // green and blue. With transformed set, those are signed offsets from w, added modulo
  // 2^endpoint_bits; otherwise they are plain values of the same width as w.
  uint8_t regions, transformed, endpoint_bits, delta_bits[3];
  Bc6Layout layout;
};

// Indexed by mode number, not by the mode bits. Mode bits, layout and indices must fill 128 bits:
// mode 0 has 2 + 80 + 46, and the one-region modes have 5 + 60 + 63.
inline constexpr Bc6Mode kBc6Modes[14] = {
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
inline constexpr int8_t kBc6FiveBitModes[32] = {
    -1, -1, 2,  10, -1, -1, 3,  11, -1, -1, 4,  12, -1, -1, 5,  13,
    -1, -1, 6,  -1, -1, -1, 7,  -1, -1, -1, 8,  -1, -1, -1, 9,  -1,
};

// Runs of bits of a mode's layout that go, in order, to consecutive bits of one field: one shift
// and mask each.
struct Bc6Run {
  // `at` is the run's first bit within the whole block, mode bits included; `shift` is the field
  // bit it lands on.
  uint8_t field, at, bits, shift;
};
struct Bc6Runs {
  Bc6Run run[40] = {};
  int count = 0;
};
constexpr Bc6Runs MakeRuns(const Bc6Layout& layout, int first_bit) {
  Bc6Runs runs;
  for (int i = 0; i < layout.count; ++i) {
    const int field = layout.ops[i] >> 4, bit = layout.ops[i] & 15, at = first_bit + i;
    Bc6Run* last = runs.count ? &runs.run[runs.count - 1] : nullptr;
    // Only ascending bits join, and they may come from neighbouring tokens: "bz0 bz1" becomes one
    // run. A range stored high bit first, such as "rw15-10", stays six runs of one bit, which is
    // how its order gets reversed on reading.
    if (last && last->field == field && last->shift + last->bits == bit && last->at + last->bits == at) {
      ++last->bits;
    } else {
      runs.run[runs.count++] = {static_cast<uint8_t>(field), static_cast<uint8_t>(at), 1, static_cast<uint8_t>(bit)};
    }
  }
  return runs;
}

// Bits of v above the field are discarded, so callers need not mask. Five-bit 0x0F stays 15 and
// 0x10 becomes -16. The left shift is done unsigned to keep a set sign bit from overflowing.
constexpr int SignExtend(int v, int bits) { return static_cast<int>(static_cast<uint32_t>(v) << (32 - bits)) >> (32 - bits); }

inline int Unquantize(int v, int bits, bool is_signed) {
  if (!is_signed) {
    if (bits >= 15 || v == 0) return v;
    // The ends of the range are handled apart because the formula misses them: with 10 bits, 1023
    // would give 65504 instead of 65535, and 0 would give 32 instead of 0.
    if (v == (1 << bits) - 1) return 0xFFFF;
    return ((v << 16) + 0x8000) >> bits;
  }
  if (bits >= 16) return v;
  const bool negative = v < 0;
  // Works on the magnitude so that negative values mirror positive ones. With 10 bits, both -511
  // and -512 become -0x7FFF; v must already be sign-extended.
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

inline uint64_t FinishHalf(int v, bool is_signed) {
  // Scales the 16-bit range so that 0xFFFF lands on 0x7BFF, the largest finite half: (65535 * 31)
  // >> 6 = 31743.
  if (!is_signed) return static_cast<uint64_t>((v * 31) >> 6);
  // Halves are sign and magnitude, so the sign bit is set separately. 0x7FFF also ends at 0x7BFF,
  // whereas -32768, possible only with 16-bit endpoints, gives 0xFC00, negative infinity.
  return v < 0 ? 0x8000u | static_cast<uint64_t>(((-v) * 31) >> 5) : static_cast<uint64_t>((v * 31) >> 5);
}

}  // namespace texkit::detail
