// BC6H and BC7 (BPTC).
//
// A block decodes in two steps. A front end, compiled once per mode, reads each of the mode's
// fields with one shift and mask from the block's two 64-bit words (the positions are constants of
// the mode) and yields the endpoints, the subset of each texel and the indices as one word of
// equal-width fields. A back end then interpolates every texel straight from its endpoints, with
// no palette: the portable one, or AVX2 (with F16C widening BC6H to floats) where the processor
// has them.
#include "TextureKit/BlockDecoders.h"

#include <utility>

#if (defined(__x86_64__) || defined(__i386__)) && !defined(TEXKIT_NO_SIMD)
#define TEXKIT_X86_SIMD 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace texkit::detail {
namespace {

// Calls f(std::integral_constant<int, I>) for I = 0 .. N - 1, unrolled, so that positions computed
// from I are constants.
template <int N, typename F>
inline void Unroll(F&& f) {
  [&]<int... I>(std::integer_sequence<int, I...>) { (f(std::integral_constant<int, I>{}), ...); }(
      std::make_integer_sequence<int, N>{});
}

// `bits` bits (at most 64) at bit `at` of the 128-bit block lo | hi << 64.
inline uint64_t Extract(uint64_t lo, uint64_t hi, int at, int bits) {
  const uint64_t v = at >= 64 ? hi >> (at - 64) : (at == 0 ? lo : (lo >> at) | (hi << (64 - at)));
  return bits >= 64 ? v : v & ((uint64_t{1} << bits) - 1);
}

// Opens a zero bit at `at` (below 63), moving the bits from there up by one: gives an anchor
// texel's index, stored with its top bit left out, the width of the others.
inline uint64_t InsertZero(uint64_t v, int at) {
  const uint64_t low = (uint64_t{1} << at) - 1;
  return (v & low) | ((v & ~low) << 1);
}

// Subset of each texel (x + 4 y) for the two- and three-subset partitions, 2 bits a texel.
constexpr uint32_t PackPartition(const char* texels) {
  uint32_t packed = 0;
  for (int i = 0; i < 16; ++i) packed |= static_cast<uint32_t>(texels[i] - '0') << (2 * i);
  return packed;
}

#define TEXKIT_P(s) PackPartition(s)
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
constexpr uint8_t kAnchor3a[64] = {
    3, 3,  15, 15, 8, 3, 15, 15, 8, 8, 6,  6, 6,  5,  3,  3,  3,  3,  8,  15, 3,  3,
    6, 10, 5,  8,  8, 6, 8,  5,  15, 15, 8, 15, 3,  5,  6,  10, 8,  15, 15, 3,  15, 5,
    15, 15, 15, 15, 3, 15, 5, 5,  5,  8,  5,  10, 5,  10, 8,  13, 15, 12, 3,  3,
};
constexpr uint8_t kAnchor3b[64] = {
    15, 8,  8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  15, 8,  15, 3, 15, 8,
    15, 8,  3,  15, 6,  10, 15, 15, 10, 8,  15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8, 15,
    3,  6,  6,  8,  15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8,
};

constexpr int kWeights2[4] = {0, 21, 43, 64};
constexpr int kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr int kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
constexpr const int* kWeights[5] = {nullptr, nullptr, kWeights2, kWeights3, kWeights4};

inline int Interpolate(int a, int b, int weight) { return ((64 - weight) * a + weight * b + 32) >> 6; }

// Subset of every texel, a byte each: row 0 for one subset, 1 + p for two-subset partition p and
// 65 + p for three-subset partition p.
struct SubsetRows {
  alignas(16) uint8_t row[129][16];
};
constexpr SubsetRows MakeSubsetRows() {
  SubsetRows rows{};
  for (int p = 0; p < 64; ++p) {
    for (int i = 0; i < 16; ++i) {
      rows.row[1 + p][i] = static_cast<uint8_t>((kPartitions2[p] >> (2 * i)) & 3);
      rows.row[65 + p][i] = static_cast<uint8_t>((kPartitions3[p] >> (2 * i)) & 3);
    }
  }
  return rows;
}
constexpr SubsetRows kSubsetRows = MakeSubsetRows();

// ----------------------------------------------------------------------------------------------
// BC7

struct Bc7Mode {
  uint8_t subsets, partition_bits, rotation_bits, selector_bits, colour_bits, alpha_bits;
  uint8_t endpoint_pbits, shared_pbits, index_bits, index2_bits;
};
constexpr Bc7Mode kBc7Modes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

template <int kBits>
constexpr uint8_t Expand(uint32_t v) {
  return static_cast<uint8_t>((v << (8 - kBits)) | (v >> (2 * kBits - 8)));
}

// A BC7 block taken apart. Channel c of endpoint e of subset s is ep[e][4 s + c], widened to 8
// bits (255 for a mode without alpha). Channel `second` takes its weight from the alpha indices,
// the other three from the colour indices; modes with one set of indices have both sets equal.
// A rotation is already applied: the channels trade endpoints and `second` names the rotated one.
struct Bc7Parts {
  alignas(16) uint8_t ep[2][16];
  uint64_t colour_indices, alpha_indices;
  uint8_t colour_bits, alpha_bits, second, subset_row;
};

template <int M>
inline void Bc7Front(uint64_t lo, uint64_t hi, Bc7Parts& p) {
  constexpr Bc7Mode m = kBc7Modes[M];
  constexpr int kSubsets = m.subsets;
  constexpr int kPartitionAt = M + 1;
  constexpr int kRotationAt = kPartitionAt + m.partition_bits;
  constexpr int kSelectorAt = kRotationAt + m.rotation_bits;
  constexpr int kColourAt = kSelectorAt + m.selector_bits;
  constexpr int kAlphaAt = kColourAt + 3 * 2 * kSubsets * m.colour_bits;
  constexpr int kPbitAt = kAlphaAt + 2 * kSubsets * m.alpha_bits;
  constexpr int kPbits = m.endpoint_pbits ? 2 * kSubsets : (m.shared_pbits ? kSubsets : 0);
  constexpr int kIndexAt = kPbitAt + kPbits;
  constexpr int kColourBits = m.colour_bits + (kPbits ? 1 : 0);
  constexpr int kAlphaBits = m.alpha_bits + (kPbits && m.alpha_bits ? 1 : 0);

  Unroll<2 * kSubsets>([&](auto se) {
    constexpr int kSe = decltype(se)::value, kS = kSe / 2, kE = kSe % 2;
    uint32_t pbit = 0;
    if constexpr (m.endpoint_pbits) pbit = static_cast<uint32_t>(Extract(lo, hi, kPbitAt + kSe, 1));
    if constexpr (m.shared_pbits) pbit = static_cast<uint32_t>(Extract(lo, hi, kPbitAt + kS, 1));
    Unroll<3>([&](auto c) {
      constexpr int kC = decltype(c)::value;
      uint32_t v = static_cast<uint32_t>(Extract(lo, hi, kColourAt + ((kC * kSubsets + kS) * 2 + kE) * m.colour_bits, m.colour_bits));
      if constexpr (kPbits != 0) v = (v << 1) | pbit;
      p.ep[kE][4 * kS + kC] = Expand<kColourBits>(v);
    });
    uint8_t alpha = 255;
    if constexpr (m.alpha_bits != 0) {
      uint32_t v = static_cast<uint32_t>(Extract(lo, hi, kAlphaAt + kSe * m.alpha_bits, m.alpha_bits));
      if constexpr (kPbits != 0) v = (v << 1) | pbit;
      alpha = Expand<kAlphaBits>(v);
    }
    p.ep[kE][4 * kS + 3] = alpha;
  });

  constexpr int kIndexBits = m.index_bits;
  uint64_t indices = InsertZero(Extract(lo, hi, kIndexAt, 16 * kIndexBits - kSubsets), kIndexBits - 1);
  p.subset_row = 0;
  if constexpr (kSubsets == 2) {
    const uint32_t partition = static_cast<uint32_t>(Extract(lo, hi, kPartitionAt, m.partition_bits));
    indices = InsertZero(indices, kAnchor2[partition] * kIndexBits + kIndexBits - 1);
    p.subset_row = static_cast<uint8_t>(1 + partition);
  } else if constexpr (kSubsets == 3) {
    const uint32_t partition = static_cast<uint32_t>(Extract(lo, hi, kPartitionAt, m.partition_bits));
    const int a = kAnchor3a[partition], b = kAnchor3b[partition];
    indices = InsertZero(indices, (a < b ? a : b) * kIndexBits + kIndexBits - 1);
    indices = InsertZero(indices, (a < b ? b : a) * kIndexBits + kIndexBits - 1);
    p.subset_row = static_cast<uint8_t>(65 + partition);
  }
  p.colour_indices = p.alpha_indices = indices;
  p.colour_bits = p.alpha_bits = kIndexBits;
  p.second = 3;
  if constexpr (m.index2_bits != 0) {
    constexpr int kIndex2Bits = m.index2_bits;
    const uint64_t indices2 = InsertZero(Extract(lo, hi, kIndexAt + 16 * kIndexBits - 1, 16 * kIndex2Bits - 1), kIndex2Bits - 1);
    const bool swap = m.selector_bits && Extract(lo, hi, kSelectorAt, 1);
    p.colour_indices = swap ? indices2 : indices;
    p.alpha_indices = swap ? indices : indices2;
    p.colour_bits = static_cast<uint8_t>(swap ? kIndex2Bits : kIndexBits);
    p.alpha_bits = static_cast<uint8_t>(swap ? kIndexBits : kIndex2Bits);
    const int rotation = static_cast<int>(Extract(lo, hi, kRotationAt, 2));
    if (rotation) {
      const int c = rotation - 1;
      for (int e = 0; e < 2; ++e) std::swap(p.ep[e][c], p.ep[e][3]);
      p.second = static_cast<uint8_t>(c);
    }
  }
}

// Takes a valid block apart; false for a block with no mode bit.
inline bool Bc7Take(const uint8_t* block, Bc7Parts& p) {
  const uint64_t lo = Load64(block), hi = Load64(block + 8);
  switch (__builtin_ctz(static_cast<uint32_t>(lo & 0xFF) | 0x100)) {
    case 0: Bc7Front<0>(lo, hi, p); return true;
    case 1: Bc7Front<1>(lo, hi, p); return true;
    case 2: Bc7Front<2>(lo, hi, p); return true;
    case 3: Bc7Front<3>(lo, hi, p); return true;
    case 4: Bc7Front<4>(lo, hi, p); return true;
    case 5: Bc7Front<5>(lo, hi, p); return true;
    case 6: Bc7Front<6>(lo, hi, p); return true;
    case 7: Bc7Front<7>(lo, hi, p); return true;
    default: return false;
  }
}

// The four channels of a texel in 16-bit lanes, so that one multiply-add interpolates them all:
// ((64 - w) e0 + w e1 + 32) >> 6 stays below 2^14 in every lane.
inline uint64_t Lanes(const uint8_t* c) {
  return c[0] | (uint64_t{c[1]} << 16) | (uint64_t{c[2]} << 32) | (uint64_t{c[3]} << 48);
}
inline uint64_t InterpolateLanes(uint64_t e0, uint64_t e1, int w) {
  return ((e0 * static_cast<uint64_t>(64 - w) + e1 * static_cast<uint64_t>(w) + 0x0020002000200020u) >> 6) &
         0x00FF00FF00FF00FFu;
}

void Bc7Portable(const uint8_t* block, uint8_t* dst, size_t pitch) {
  Bc7Parts p{};
  if (!Bc7Take(block, p)) {
    for (int y = 0; y < 4; ++y) std::memset(dst + y * pitch, 0, 16);
    return;
  }
  uint64_t e0[3], e1[3];
  for (int s = 0; s < 3; ++s) e0[s] = Lanes(&p.ep[0][4 * s]), e1[s] = Lanes(&p.ep[1][4 * s]);
  const uint8_t* subset = kSubsetRows.row[p.subset_row];
  const int* colour_weights = kWeights[p.colour_bits];
  const int* alpha_weights = kWeights[p.alpha_bits];
  const uint32_t colour_mask = (1u << p.colour_bits) - 1, alpha_mask = (1u << p.alpha_bits) - 1;
  const bool one_weight = p.colour_bits == p.alpha_bits && p.colour_indices == p.alpha_indices;
  const uint64_t second = uint64_t{0xFFFF} << (16 * p.second);
  for (int y = 0; y < 4; ++y) {
    uint32_t row[4];
    for (int x = 0; x < 4; ++x) {
      const int i = 4 * y + x, s = subset[i];
      const int wc = colour_weights[(p.colour_indices >> (i * p.colour_bits)) & colour_mask];
      uint64_t v = InterpolateLanes(e0[s], e1[s], wc);
      if (!one_weight) {
        const int wa = alpha_weights[(p.alpha_indices >> (i * p.alpha_bits)) & alpha_mask];
        v = (v & ~second) | (InterpolateLanes(e0[s], e1[s], wa) & second);
      }
      v |= v >> 8;
      row[x] = static_cast<uint32_t>((v & 0xFFFF) | ((v >> 16) & 0xFFFF0000u));
    }
    std::memcpy(dst + y * pitch, row, 16);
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
    for (int bit = first;; bit += step) {
      layout.ops[layout.count++] = static_cast<uint8_t>((field << 4) | bit);
      if (bit == last) break;
    }
  }
  return layout;
}

struct Bc6Mode {
  uint8_t regions, transformed, endpoint_bits, delta_bits[3];
  Bc6Layout layout;
};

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

// Runs of bits of a mode's layout that go, in order, to consecutive bits of one field: one shift
// and mask each.
struct Bc6Run {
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
    if (last && last->field == field && last->shift + last->bits == bit && last->at + last->bits == at) {
      ++last->bits;
    } else {
      runs.run[runs.count++] = {static_cast<uint8_t>(field), static_cast<uint8_t>(at), 1, static_cast<uint8_t>(bit)};
    }
  }
  return runs;
}

constexpr int SignExtend(int v, int bits) { return static_cast<int>(static_cast<uint32_t>(v) << (32 - bits)) >> (32 - bits); }

int Unquantize(int v, int bits, bool is_signed) {
  if (!is_signed) {
    if (bits >= 15 || v == 0) return v;
    if (v == (1 << bits) - 1) return 0xFFFF;
    return ((v << 16) + 0x8000) >> bits;
  }
  if (bits >= 16) return v;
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

inline uint64_t FinishHalf(int v, bool is_signed) {
  if (!is_signed) return static_cast<uint64_t>((v * 31) >> 6);
  return v < 0 ? 0x8000u | static_cast<uint64_t>(((-v) * 31) >> 5) : static_cast<uint64_t>((v * 31) >> 5);
}

constexpr uint64_t kHalfOne = 0x3C00;

// A BC6H block taken apart: unquantised endpoints ep[region][endpoint][channel], the indices and
// the subset row of the partition (row 0 for one region).
struct Bc6Parts {
  int ep[2][2][3];
  uint64_t indices;
  uint8_t index_bits, subset_row;
};

template <int M, bool kSigned>
inline void Bc6Front(uint64_t lo, uint64_t hi, Bc6Parts& p) {
  static constexpr Bc6Mode kMode = kBc6Modes[M];
  static constexpr Bc6Runs kRuns = MakeRuns(kMode.layout, M < 2 ? 2 : 5);
  constexpr int kRegions = kMode.regions, kEb = kMode.endpoint_bits, kIndexBits = kRegions == 2 ? 3 : 4;
  constexpr int kIndexAt = (M < 2 ? 2 : 5) + kMode.layout.count;
  uint32_t fields[13] = {};
  Unroll<kRuns.count>([&](auto i) {
    constexpr Bc6Run kRun = kRuns.run[decltype(i)::value];
    fields[kRun.field] |= static_cast<uint32_t>(Extract(lo, hi, kRun.at, kRun.bits)) << kRun.shift;
  });
  int ep[4][3];
  for (int c = 0; c < 3; ++c) {
    ep[0][c] = kSigned ? SignExtend(static_cast<int>(fields[c]), kEb) : static_cast<int>(fields[c]);
    for (int e = 1; e < 2 * kRegions; ++e) {
      int v = static_cast<int>(fields[3 * e + c]);
      if (kMode.transformed) v = (ep[0][c] + SignExtend(v, kMode.delta_bits[c])) & ((1 << kEb) - 1);
      ep[e][c] = kSigned ? SignExtend(v, kEb) : v;
    }
    for (int e = 0; e < 2 * kRegions; ++e) p.ep[e / 2][e % 2][c] = Unquantize(ep[e][c], kEb, kSigned);
  }
  uint64_t indices = InsertZero(Extract(lo, hi, kIndexAt, 16 * kIndexBits - kRegions), kIndexBits - 1);
  p.subset_row = 0;
  if constexpr (kRegions == 2) {
    indices = InsertZero(indices, kAnchor2[fields[D]] * kIndexBits + kIndexBits - 1);
    p.subset_row = static_cast<uint8_t>(1 + fields[D]);
  }
  p.indices = indices;
  p.index_bits = kIndexBits;
}

// Takes a block apart; false for a reserved mode.
template <bool kSigned>
inline bool Bc6Take(const uint8_t* block, Bc6Parts& p) {
  const uint64_t lo = Load64(block), hi = Load64(block + 8);
  const int mode = (lo & 2) ? kBc6FiveBitModes[lo & 31] : static_cast<int>(lo & 1);
  switch (mode) {
    case 0: Bc6Front<0, kSigned>(lo, hi, p); return true;
    case 1: Bc6Front<1, kSigned>(lo, hi, p); return true;
    case 2: Bc6Front<2, kSigned>(lo, hi, p); return true;
    case 3: Bc6Front<3, kSigned>(lo, hi, p); return true;
    case 4: Bc6Front<4, kSigned>(lo, hi, p); return true;
    case 5: Bc6Front<5, kSigned>(lo, hi, p); return true;
    case 6: Bc6Front<6, kSigned>(lo, hi, p); return true;
    case 7: Bc6Front<7, kSigned>(lo, hi, p); return true;
    case 8: Bc6Front<8, kSigned>(lo, hi, p); return true;
    case 9: Bc6Front<9, kSigned>(lo, hi, p); return true;
    case 10: Bc6Front<10, kSigned>(lo, hi, p); return true;
    case 11: Bc6Front<11, kSigned>(lo, hi, p); return true;
    case 12: Bc6Front<12, kSigned>(lo, hi, p); return true;
    case 13: Bc6Front<13, kSigned>(lo, hi, p); return true;
    default: return false;
  }
}

template <bool kSigned>
void Bc6Portable(const uint8_t* block, uint8_t* dst, size_t pitch) {
  Bc6Parts p{};
  if (!Bc6Take<kSigned>(block, p)) {
    const uint64_t black[4] = {kHalfOne << 48, kHalfOne << 48, kHalfOne << 48, kHalfOne << 48};
    for (int y = 0; y < 4; ++y) std::memcpy(dst + y * pitch, black, 32);
    return;
  }
  const uint8_t* region = kSubsetRows.row[p.subset_row];
  const int* weights = kWeights[p.index_bits];
  const uint32_t mask = (1u << p.index_bits) - 1;
  for (int y = 0; y < 4; ++y) {
    uint64_t row[4];
    for (int x = 0; x < 4; ++x) {
      const int i = 4 * y + x, r = region[i];
      const int w = weights[(p.indices >> (i * p.index_bits)) & mask];
      uint64_t texel = kHalfOne << 48;
      for (int c = 0; c < 3; ++c) texel |= FinishHalf(Interpolate(p.ep[r][0][c], p.ep[r][1][c], w), kSigned) << (16 * c);
      row[x] = texel;
    }
    std::memcpy(dst + y * pitch, row, 32);
  }
}

// A half float as float bits, exactly, for the values BC6H decodes to (never NaN; infinity only
// from a signed endpoint of -32768): the bits moved over and rebiased, or for a subnormal its
// exact product.
inline uint32_t WidenBc6Half(uint32_t h) {
  const uint32_t magnitude = h & 0x7FFFu;
  const float subnormal = static_cast<float>(magnitude) * (1.0f / 16777216.0f);
  uint32_t bits;
  std::memcpy(&bits, &subnormal, 4);
  if (magnitude >= 0x400) bits = (magnitude << 13) + (112u << 23);
  if (magnitude >= 0x7C00) bits = 0x7F800000u;
  return bits | ((h & 0x8000u) << 16);
}

template <bool kSigned>
void Bc6FloatPortable(const uint8_t* block, uint8_t* dst, size_t pitch) {
  uint64_t halves[16];
  Bc6Portable<kSigned>(block, reinterpret_cast<uint8_t*>(halves), 32);
  for (int y = 0; y < 4; ++y) {
    uint32_t row[16];
    for (int i = 0; i < 16; ++i) row[i] = WidenBc6Half(static_cast<uint32_t>(halves[4 * y + i / 4] >> (16 * (i % 4))) & 0xFFFF);
    std::memcpy(dst + y * pitch, row, 64);
  }
}

// ----------------------------------------------------------------------------------------------
// AVX2 back ends

#ifdef TEXKIT_X86_SIMD
#define TEXKIT_AVX2 __attribute__((target("avx2,f16c")))

// pshufb masks and multipliers that spread 16 indices of 2, 3 or 4 bits from one 64-bit word into
// 16-bit lanes: each lane gathers the two bytes holding its index, a multiply moves the index to
// the lane's top bits and a shift brings it down.
struct IndexSpread {
  alignas(32) uint8_t gather[32];
  alignas(32) uint16_t scale[16];
};
constexpr IndexSpread MakeIndexSpread(int bits) {
  IndexSpread s{};
  for (int i = 0; i < 16; ++i) {
    const int at = i * bits;
    s.gather[2 * i] = static_cast<uint8_t>(at / 8);
    s.gather[2 * i + 1] = static_cast<uint8_t>(at / 8 + 1);
    s.scale[i] = static_cast<uint16_t>(1u << (16 - bits - at % 8));
  }
  return s;
}
constexpr IndexSpread kIndexSpread[5] = {{}, {}, MakeIndexSpread(2), MakeIndexSpread(3), MakeIndexSpread(4)};

// The weights of 2-, 3- and 4-bit indices as bytes, for pshufb.
struct WeightBytes {
  alignas(16) uint8_t bytes[5][16];
};
constexpr WeightBytes MakeWeightBytes() {
  WeightBytes w{};
  for (int bits = 2; bits <= 4; ++bits)
    for (int k = 0; k < (1 << bits); ++k) w.bytes[bits][k] = static_cast<uint8_t>(kWeights[bits][k]);
  return w;
}
constexpr WeightBytes kWeightBytes = MakeWeightBytes();

TEXKIT_AVX2 inline __m128i Load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
TEXKIT_AVX2 inline __m256i Load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

// The weight of each texel's index as 16 bytes.
TEXKIT_AVX2 inline __m128i TexelWeights(uint64_t indices, int bits) {
  const IndexSpread& s = kIndexSpread[bits];
  const __m256i source = _mm256_broadcastsi128_si256(_mm_cvtsi64_si128(static_cast<long long>(indices)));
  __m256i lanes = _mm256_mullo_epi16(_mm256_shuffle_epi8(source, Load256(s.gather)), Load256(s.scale));
  lanes = _mm256_srl_epi16(lanes, _mm_cvtsi32_si128(16 - bits));
  const __m128i index = _mm_packus_epi16(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
  return _mm_shuffle_epi8(Load128(kWeightBytes.bytes[bits]), index);
}

// BC7: two rows at a time, one byte lane per channel of a texel. The endpoints of each byte are
// picked by pshufb from 4 x subset + channel, and ((64 - w) e0 + w e1 + 32) >> 6 is one pmaddubsw
// over interleaved (e0, e1) and (64 - w, w) bytes and a rounding pmulhrsw.
struct Bc7Masks {
  alignas(32) uint8_t texel[2][32];    // texel of each byte, rows 0-1 and 2-3
  alignas(32) uint8_t channel[32];     // channel of each byte
  alignas(32) uint8_t second[4][32];   // 0xFF on the bytes of channel c
};
constexpr Bc7Masks MakeBc7Masks() {
  Bc7Masks m{};
  for (int half = 0; half < 2; ++half)
    for (int b = 0; b < 32; ++b) m.texel[half][b] = static_cast<uint8_t>(8 * half + (b / 16) * 4 + (b % 16) / 4);
  for (int b = 0; b < 32; ++b) m.channel[b] = static_cast<uint8_t>(b % 4);
  for (int c = 0; c < 4; ++c)
    for (int b = 0; b < 32; ++b) m.second[c][b] = b % 4 == c ? 0xFF : 0;
  return m;
}
constexpr Bc7Masks kBc7Masks = MakeBc7Masks();

TEXKIT_AVX2 void Bc7Avx2(const uint8_t* block, uint8_t* dst, size_t pitch) {
  Bc7Parts p{};
  if (!Bc7Take(block, p)) {
    for (int y = 0; y < 4; ++y) std::memset(dst + y * pitch, 0, 16);
    return;
  }
  const __m256i ep0 = _mm256_broadcastsi128_si256(Load128(p.ep[0]));
  const __m256i ep1 = _mm256_broadcastsi128_si256(Load128(p.ep[1]));
  const __m256i subset4 = _mm256_broadcastsi128_si256(_mm_slli_epi16(Load128(kSubsetRows.row[p.subset_row]), 2));
  const __m256i colour_weights = _mm256_broadcastsi128_si256(TexelWeights(p.colour_indices, p.colour_bits));
  const __m256i alpha_weights = _mm256_broadcastsi128_si256(TexelWeights(p.alpha_indices, p.alpha_bits));
  const __m256i second = Load256(kBc7Masks.second[p.second]);
  const __m256i channel = Load256(kBc7Masks.channel);
  const __m256i sixty_four = _mm256_set1_epi8(64), round = _mm256_set1_epi16(512);
  for (int half = 0; half < 2; ++half) {
    const __m256i texel = Load256(kBc7Masks.texel[half]);
    const __m256i pick = _mm256_add_epi8(_mm256_shuffle_epi8(subset4, texel), channel);
    const __m256i e0 = _mm256_shuffle_epi8(ep0, pick), e1 = _mm256_shuffle_epi8(ep1, pick);
    const __m256i w = _mm256_blendv_epi8(_mm256_shuffle_epi8(colour_weights, texel),
                                         _mm256_shuffle_epi8(alpha_weights, texel), second);
    const __m256i cw = _mm256_sub_epi8(sixty_four, w);
    const __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(e0, e1), _mm256_unpacklo_epi8(cw, w));
    const __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(e0, e1), _mm256_unpackhi_epi8(cw, w));
    const __m256i rows = _mm256_packus_epi16(_mm256_mulhrs_epi16(lo, round), _mm256_mulhrs_epi16(hi, round));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * half * pitch), _mm256_castsi256_si128(rows));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (2 * half + 1) * pitch), _mm256_extracti128_si256(rows, 1));
  }
}

// BC6H: a row of four texels at a time as two vectors of eight 32-bit lanes, one per channel of
// two texels (texels 0 and 2, then 1 and 3, so that packing to 16 bits lands in texel order).
// Each lane picks the pair (e0, e1) of its region and channel, packed as two 16-bit halves, and
// multiplies it with (64 - w, w) in one pmaddwd; unsigned endpoints are offset by -32768 to fit.
// The finishing scale to half-float bits, (v * 31) >> 6 or sign and (|v| * 31) >> 5, is a 16-bit
// pmulhuw.
struct Bc6Masks {
  alignas(32) int32_t texel[4][2][8];  // texel (within its half of the block) of each lane
  alignas(32) int32_t channel[8];
  alignas(32) uint16_t alpha[16];      // half 1.0 in the alpha lanes
};
constexpr Bc6Masks MakeBc6Masks() {
  Bc6Masks m{};
  for (int row = 0; row < 4; ++row)
    for (int k = 0; k < 2; ++k)
      for (int lane = 0; lane < 8; ++lane) m.texel[row][k][lane] = (4 * row + k + 2 * (lane / 4)) % 8;
  for (int lane = 0; lane < 8; ++lane) m.channel[lane] = lane % 4;
  for (int i = 0; i < 16; ++i) m.alpha[i] = i % 4 == 3 ? kHalfOne : 0;
  return m;
}
constexpr Bc6Masks kBc6Masks = MakeBc6Masks();

// The 16 texels as RGBA16F, one row of four per vector; false for a reserved mode.
template <bool kSigned>
TEXKIT_AVX2 inline bool Bc6Rows(const uint8_t* block, __m256i rows[4]) {
  Bc6Parts p{};
  if (!Bc6Take<kSigned>(block, p)) {
    rows[0] = rows[1] = rows[2] = rows[3] = Load256(kBc6Masks.alpha);
    return false;
  }
  const int offset = kSigned ? 0 : 32768;
  alignas(32) int32_t pairs[8];
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c)
      pairs[4 * r + c] = static_cast<int32_t>(static_cast<uint32_t>(p.ep[r][0][c] - offset) & 0xFFFF) |
                         static_cast<int32_t>(static_cast<uint32_t>(p.ep[r][1][c] - offset) << 16);
    pairs[4 * r + 3] = static_cast<int32_t>(static_cast<uint32_t>(-offset & 0xFFFF) * 0x10001u);  // interpolates to 0
  }
  const __m256i table = Load256(pairs);
  const __m128i w = TexelWeights(p.indices, p.index_bits);
  const __m128i cw = _mm_sub_epi8(_mm_set1_epi8(64), w);
  const __m256i weight_pairs[2] = {_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(cw, w)),
                                   _mm256_cvtepu8_epi16(_mm_unpackhi_epi8(cw, w))};
  const __m128i region = _mm_slli_epi16(Load128(kSubsetRows.row[p.subset_row]), 2);
  const __m256i region4[2] = {_mm256_cvtepu8_epi32(region), _mm256_cvtepu8_epi32(_mm_srli_si128(region, 8))};
  const __m256i channel = Load256(kBc6Masks.channel);
  const __m256i bias = _mm256_set1_epi32(32 + 64 * offset);
  const __m256i alpha = Load256(kBc6Masks.alpha);
  for (int row = 0; row < 4; ++row) {
    __m256i v[2];
    for (int k = 0; k < 2; ++k) {
      const __m256i texel = Load256(kBc6Masks.texel[row][k]);
      const __m256i lane = _mm256_add_epi32(_mm256_permutevar8x32_epi32(region4[row / 2], texel), channel);
      const __m256i ends = _mm256_permutevar8x32_epi32(table, lane);
      const __m256i weights = _mm256_permutevar8x32_epi32(weight_pairs[row / 2], texel);
      v[k] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(ends, weights), bias), 6);
    }
    __m256i half;
    if (kSigned) {
      const __m256i value = _mm256_packs_epi32(v[0], v[1]);
      half = _mm256_mulhi_epu16(_mm256_abs_epi16(value), _mm256_set1_epi16(static_cast<short>(31 * 2048)));
      half = _mm256_or_si256(half, _mm256_and_si256(value, _mm256_set1_epi16(static_cast<short>(0x8000))));
    } else {
      half = _mm256_mulhi_epu16(_mm256_packus_epi32(v[0], v[1]), _mm256_set1_epi16(31 * 1024));
    }
    rows[row] = _mm256_or_si256(half, alpha);
  }
  return true;
}

template <bool kSigned>
TEXKIT_AVX2 void Bc6Avx2(const uint8_t* block, uint8_t* dst, size_t pitch) {
  __m256i rows[4];
  Bc6Rows<kSigned>(block, rows);
  for (int y = 0; y < 4; ++y) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + y * pitch), rows[y]);
}

template <bool kSigned>
TEXKIT_AVX2 void Bc6FloatAvx2(const uint8_t* block, uint8_t* dst, size_t pitch) {
  __m256i rows[4];
  Bc6Rows<kSigned>(block, rows);
  for (int y = 0; y < 4; ++y) {
    float* out = reinterpret_cast<float*>(dst + y * pitch);
    _mm256_storeu_ps(out, _mm256_cvtph_ps(_mm256_castsi256_si128(rows[y])));
    _mm256_storeu_ps(out + 8, _mm256_cvtph_ps(_mm256_extracti128_si256(rows[y], 1)));
  }
}

bool DetectAvx2F16c() {
  __builtin_cpu_init();
  unsigned a, b, c, d;
  return __builtin_cpu_supports("avx2") && __get_cpuid(1, &a, &b, &c, &d) && (c & bit_F16C);
}
const bool kHaveAvx2F16c = DetectAvx2F16c();

inline bool UseAvx2() { return g_use_simd && kHaveAvx2F16c; }
#endif

}  // namespace

void DecodeBc7(const uint8_t* block, uint8_t* dst, size_t pitch) {
#ifdef TEXKIT_X86_SIMD
  if (UseAvx2()) return Bc7Avx2(block, dst, pitch);
#endif
  Bc7Portable(block, dst, pitch);
}

void DecodeBc6hU(const uint8_t* block, uint8_t* dst, size_t pitch) {
#ifdef TEXKIT_X86_SIMD
  if (UseAvx2()) return Bc6Avx2<false>(block, dst, pitch);
#endif
  Bc6Portable<false>(block, dst, pitch);
}

void DecodeBc6hS(const uint8_t* block, uint8_t* dst, size_t pitch) {
#ifdef TEXKIT_X86_SIMD
  if (UseAvx2()) return Bc6Avx2<true>(block, dst, pitch);
#endif
  Bc6Portable<true>(block, dst, pitch);
}

BlockFn Bc6hFloatDecoder(bool is_signed) {
#ifdef TEXKIT_X86_SIMD
  if (UseAvx2()) return is_signed ? Bc6FloatAvx2<true> : Bc6FloatAvx2<false>;
#endif
  return is_signed ? Bc6FloatPortable<true> : Bc6FloatPortable<false>;
}

}  // namespace texkit::detail
