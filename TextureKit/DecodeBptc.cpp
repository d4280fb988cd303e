// BC6H and BC7 (BPTC).
//
// A block decodes in two steps. A front end, compiled once per mode, reads each of the mode's
// fields with one shift and mask from the block's two 64-bit words (the positions are constants of
// the mode) and yields the endpoints, the subset of each texel and the indices as one word of
// equal-width fields. A back end then interpolates every texel straight from its endpoints, with
// no palette: the portable one, or AVX2 (with F16C widening BC6H to floats) where the processor
// has them.
#include "TextureKit/BlockDecoders.h"
#include "TextureKit/BptcTables.h"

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
// ----------------------------------------------------------------------------------------------
// BC7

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
