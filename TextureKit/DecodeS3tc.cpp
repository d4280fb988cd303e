// BC1 to BC5 (S3TC and RGTC). Interpolation runs at 8-bit precision as a + ((b - a) * w >> 8) with
// w = floor(k * 255 / n) for the k-th of n steps (the half-way colour of a three-colour BC1 block
// rounds up), bit for bit what Mesa's llvmpipe samples. Signed channels are interpolated offset by
// 128.
#include "TextureKit/BlockDecoders.h"

#if (defined(__x86_64__) || defined(__i386__)) && !defined(TEXKIT_NO_SIMD)
// Decodes one BC1 to BC5 block into a 4 x 4 tile of RGBA8, one-byte or two-byte texels. Each
// format has a scalar decoder and, on x86, an SSSE3 one; both build a small palette from the
// block's endpoints and then look up the packed indices, and they are meant to agree to the bit.
// The entry points at the end choose between them through g_use_simd, which is set from a CPU
// check at start-up and can be changed with UseSimd. A change to the rounding or the palette order
// in one path therefore needs the same change in the other.
#define TEXKIT_X86_SIMD 1
#include <immintrin.h>
#endif

namespace texkit::detail {
namespace {

constexpr uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return r | (g << 8) | (b << 16) | (a << 24);
}

// a + (b - a) * weight / 256, rounded down; a and b in [0, 255].
constexpr uint32_t Lerp(uint32_t a, uint32_t b, int weight) {
  // The shift rounds towards minus infinity, so direction matters: from 0 to 255 with weight 85
  // gives 84, while from 255 to 0 with weight 170 gives 255 - 170 = 85. Swapping endpoints and
  // weights is therefore not neutral.
  return static_cast<uint32_t>(static_cast<int>(a) + (((static_cast<int>(b) - static_cast<int>(a)) * weight) >> 8));
}

// The modes differ in the fourth palette entry and in the endpoint test: kOpaque and kPunchAlpha
// allow three-colour blocks, ending in opaque black or transparent black, while kFourColours, used
// for BC2 and BC3, ignores the endpoint order.
enum class Bc1Mode { kOpaque, kPunchAlpha, kFourColours };

// Palette of a colour block as packed RGBA8 words; index (bits) selects one.
template <Bc1Mode kMode>
inline void ColourPalette(const uint8_t* b, uint32_t pal[4]) {
  const uint32_t c0 = Load16(b), c1 = Load16(b + 2);
  uint32_t r0 = c0 >> 11, g0 = (c0 >> 5) & 63, b0 = c0 & 31;
  uint32_t r1 = c1 >> 11, g1 = (c1 >> 5) & 63, b1 = c1 & 31;
  // Bit replication to eight bits, so that 31 in red or blue and 63 in green become 255.
  r0 = (r0 << 3) | (r0 >> 2);
  g0 = (g0 << 2) | (g0 >> 4);
  b0 = (b0 << 3) | (b0 >> 2);
  r1 = (r1 << 3) | (r1 >> 2);
  g1 = (g1 << 2) | (g1 >> 4);
  b1 = (b1 << 3) | (b1 >> 2);
  pal[0] = Pack(r0, g0, b0, 255);
  pal[1] = Pack(r1, g1, b1, 255);
  // The raw 565 words are compared, not the widened channels. Equal endpoints fall into the
  // three-colour form, where index 3 is black.
  if (kMode == Bc1Mode::kFourColours || c0 > c1) {
    pal[2] = Pack(Lerp(r0, r1, 85), Lerp(g0, g1, 85), Lerp(b0, b1, 85), 255);
    pal[3] = Pack(Lerp(r0, r1, 170), Lerp(g0, g1, 170), Lerp(b0, b1, 170), 255);
  } else {
    // Endpoints 0 and 255 give 128 here, because the added 1 rounds up; Lerp would round down.
    pal[2] = Pack((r0 + r1 + 1) / 2, (g0 + g1 + 1) / 2, (b0 + b1 + 1) / 2, 255);
    pal[3] = kMode == Bc1Mode::kPunchAlpha ? 0u : Pack(0, 0, 0, 255);
  }
}

template <Bc1Mode kMode>
inline void DecodeBc1(const uint8_t* block, uint8_t* dst, size_t pitch) {
  uint32_t pal[4];
  ColourPalette<kMode>(block, pal);
  const uint32_t bits = Load32(block + 4);
  for (int y = 0; y < 4; ++y) {
    // Each row has one index byte, with the leftmost texel in its lowest two bits.
    const uint32_t row = bits >> (8 * y);
    const uint32_t px[4] = {pal[row & 3], pal[(row >> 2) & 3], pal[(row >> 4) & 3], pal[(row >> 6) & 3]};
    std::memcpy(dst + y * pitch, px, 16);
  }
}

// Weights floor(k * 255 / 7) for k = 1 to 6; k = 2 gives 510 / 7 = 72.86, cut to 72.
// ChannelPaletteSsse3 holds the same numbers doubled.
constexpr int kWeights7[6] = {36, 72, 109, 145, 182, 218};
constexpr int kWeights5[4] = {51, 102, 153, 204};

// The eight values of a BC3 alpha / BC4 channel block; T is uint8_t or int8_t. Signed values are
// written in [-127, 127]: -128 and -127 both stand for -1.0.
template <typename T>
inline void ChannelPalette(const uint8_t* b, int pal[8]) {
  constexpr bool kSigned = static_cast<T>(-1) < 0;
  const uint32_t bias = kSigned ? 128 : 0;
  // Flipping the top bit maps -128..127 to 0..255 in the same order, so one unsigned Lerp serves
  // both forms: -127 becomes 1 and 0 becomes 128.
  const uint32_t v0 = b[0] ^ bias, v1 = b[1] ^ bias;  // offset binary for the signed form
  uint32_t u[8] = {v0, v1};
  // The comparison must use T: the bytes 0x01 and 0xFF are 1 > -1 when signed, but 1 < 255 when
  // unsigned, and this choice decides between eight interpolated values and six plus the two
  // extremes.
  if (static_cast<T>(b[0]) > static_cast<T>(b[1])) {
    for (int i = 0; i < 6; ++i) u[i + 2] = Lerp(v0, v1, kWeights7[i]);
  } else {
    for (int i = 0; i < 4; ++i) u[i + 2] = Lerp(v0, v1, kWeights5[i]);
    u[6] = 0;
    u[7] = 255;
  }
  for (int i = 0; i < 8; ++i) {
    const int v = static_cast<int>(u[i]) - static_cast<int>(bias);
    // The limit is applied after interpolation, so an endpoint of -128 still takes part as 0 in
    // offset binary and only the result is raised to -127.
    pal[i] = kSigned && v < -127 ? -127 : v;
  }
}

// One channel block into every `stride`-th byte of four rows.
template <typename T, int kStride>
inline void DecodeChannel(const uint8_t* block, uint8_t* dst, size_t pitch) {
  int pal[8];
  ChannelPalette<T>(block, pal);
  // Dropping the two endpoint bytes leaves 48 bits, three per texel in row order. The shift in the
  // inner loop carries on from one row to the next.
  uint64_t bits = Load64(block) >> 16;
  for (int y = 0; y < 4; ++y) {
    uint8_t* row = dst + y * pitch;
    for (int x = 0; x < 4; ++x, bits >>= 3) row[x * kStride] = static_cast<uint8_t>(pal[bits & 7]);
  }
}

void Bc1RgbScalar(const uint8_t* block, uint8_t* dst, size_t pitch) {
  DecodeBc1<Bc1Mode::kOpaque>(block, dst, pitch);
}

void Bc1RgbaScalar(const uint8_t* block, uint8_t* dst, size_t pitch) {
  DecodeBc1<Bc1Mode::kPunchAlpha>(block, dst, pitch);
}

void Bc2Scalar(const uint8_t* block, uint8_t* dst, size_t pitch) {
  uint32_t pal[4];
  ColourPalette<Bc1Mode::kFourColours>(block + 8, pal);
  // The palette is opaque, so its alpha must be cleared before the explicit alpha can be merged
  // with an OR.
  for (uint32_t& c : pal) c &= 0x00FFFFFFu;
  const uint32_t bits = Load32(block + 12);
  uint64_t alpha = Load64(block);
  for (int y = 0; y < 4; ++y) {
    const uint32_t row = bits >> (8 * y);
    uint32_t px[4];
    // Alpha is stored as one nibble per texel in row order, lowest first; times 17 it spans the
    // full byte, so 15 gives 255 and 8 gives 136.
    for (int x = 0; x < 4; ++x, alpha >>= 4)
      px[x] = pal[(row >> (2 * x)) & 3] | (static_cast<uint32_t>(alpha & 15) * 17u) << 24;
    std::memcpy(dst + y * pitch, px, 16);
  }
}

void Bc3Scalar(const uint8_t* block, uint8_t* dst, size_t pitch) {
  uint32_t pal[4];
  ColourPalette<Bc1Mode::kFourColours>(block + 8, pal);
  for (uint32_t& c : pal) c &= 0x00FFFFFFu;
  int alpha_pal[8];
  ChannelPalette<uint8_t>(block, alpha_pal);
  uint32_t alpha_word[8];
  // Moving the eight alpha values into the top byte once leaves a single OR per texel.
  for (int i = 0; i < 8; ++i) alpha_word[i] = static_cast<uint32_t>(alpha_pal[i]) << 24;
  const uint32_t bits = Load32(block + 12);
  uint64_t alpha = Load64(block) >> 16;
  for (int y = 0; y < 4; ++y) {
    const uint32_t row = bits >> (8 * y);
    uint32_t px[4];
    for (int x = 0; x < 4; ++x, alpha >>= 3) px[x] = pal[(row >> (2 * x)) & 3] | alpha_word[alpha & 7];
    std::memcpy(dst + y * pitch, px, 16);
  }
}

void Bc4UScalar(const uint8_t* block, uint8_t* dst, size_t pitch) {
  DecodeChannel<uint8_t, 1>(block, dst, pitch);
}

void Bc4SScalar(const uint8_t* block, uint8_t* dst, size_t pitch) {
  DecodeChannel<int8_t, 1>(block, dst, pitch);
}

void Bc5UScalar(const uint8_t* block, uint8_t* dst, size_t pitch) {
  DecodeChannel<uint8_t, 2>(block, dst, pitch);
  // The second half of the block holds green, written one byte further on; the stride of 2 keeps
  // the two calls on separate bytes.
  DecodeChannel<uint8_t, 2>(block + 8, dst + 1, pitch);
}

void Bc5SScalar(const uint8_t* block, uint8_t* dst, size_t pitch) {
  DecodeChannel<int8_t, 2>(block, dst, pitch);
  DecodeChannel<int8_t, 2>(block + 8, dst + 1, pitch);
}


#ifdef TEXKIT_X86_SIMD
// Lets single functions use SSSE3 while the rest of the file is built for the baseline CPU.
// Functions marked this way may run only after the CPU check has succeeded.
#define TEXKIT_SSSE3 __attribute__((target("ssse3")))

// pshufb masks that pick four 4-byte palette entries by the four 2-bit indices of a row byte.
struct RowMasks {
  // Row reads an entry with an aligned load, which faults on a misaligned address; 16-byte entries
  // in a 16-byte aligned array keep each one aligned.
  alignas(16) uint8_t mask[256][16];
};
// Row byte 0xE4 holds the indices 0, 1, 2, 3 and so yields the identity mask 0 to 15; row byte 0
// repeats bytes 0 to 3 four times.
constexpr RowMasks MakeRowMasks() {
  RowMasks masks{};
  for (int row = 0; row < 256; ++row)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 4; ++c) masks.mask[row][4 * x + c] = static_cast<uint8_t>(4 * ((row >> (2 * x)) & 3) + c);
  return masks;
}
constexpr RowMasks kRowMasks = MakeRowMasks();

// The four 3-bit indices of 12 bits as four bytes.
struct IndexSpread {
  uint32_t bytes[4096];
};
// For example, v = 0x688 holds the indices 0, 1, 2, 3 from the bottom up and gives 0x03020100.
constexpr IndexSpread MakeIndexSpread() {
  IndexSpread spread{};
  for (uint32_t v = 0; v < 4096; ++v)
    spread.bytes[v] = (v & 7) | (((v >> 3) & 7) << 8) | (((v >> 6) & 7) << 16) | (((v >> 9) & 7) << 24);
  return spread;
}
constexpr IndexSpread kIndexSpread = MakeIndexSpread();

// Colour palette c0, c1, c2, c3 as 16 bytes of RGBA8. a + ((b - a) * w >> 8) is computed as
// mulhi((b - a) << 7, 2 w), exact in 16-bit lanes.
template <Bc1Mode kMode>
TEXKIT_SSSE3 inline __m128i ColourPaletteSsse3(const uint8_t* b) {
  const uint32_t c0 = Load16(b), c1 = Load16(b + 2);
  // Lanes c0 c0 c0 c0 c1 c1 c1 c1; each channel masked, moved to the top of its lane and widened
  // by v * 33 / 4 (five bits) or v * 65 / 16 (six bits), which replicates the high bits.
  const __m128i words = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(c0 | (c1 << 16))),
                                         _mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3));
  __m128i channels = _mm_and_si128(words, _mm_setr_epi16(short(0xF800), 0x07E0, 0x001F, 0, short(0xF800), 0x07E0, 0x001F, 0));
  // Only blue is moved, by 11 bits. Red is already at the top of its lane, and green stays at bits
  // 5 to 10, which its larger factor in the next step makes up for.
  channels = _mm_mullo_epi16(channels, _mm_setr_epi16(1, 1, 2048, 0, 1, 1, 2048, 0));
  // The high half of the product does the widening: red 31 is 63488 * 264 >> 16 = 255, and green
  // 63 is 2016 * 8320 >> 16 = 255. The results equal the shift-and-or form in ColourPalette.
  channels = _mm_mulhi_epu16(channels, _mm_setr_epi16(264, 8320, 264, 0, 264, 8320, 264, 0));
  channels = _mm_or_si128(channels, _mm_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255));
  const __m128i first = _mm_unpacklo_epi64(channels, channels), second = _mm_unpackhi_epi64(channels, channels);
  const __m128i ends = channels;
  // The difference is at most 255 in size, and 255 * 128 = 32640 still fits a signed 16-bit lane;
  // one more bit of shift would overflow.
  const __m128i delta = _mm_slli_epi16(_mm_sub_epi16(second, first), 7);
  // The low four lanes become the third colour and the high four the fourth, with the doubled
  // weights 2 * 85 and 2 * 170. Alpha has a zero difference and stays 255.
  __m128i mid = _mm_add_epi16(first, _mm_mulhi_epi16(delta, _mm_setr_epi16(170, 170, 170, 170, 340, 340, 340, 340)));
  if (kMode != Bc1Mode::kFourColours) {
    // This average rounds up, as the scalar (a + b + 1) / 2 does.
    const __m128i half = _mm_avg_epu16(first, second);
    const __m128i black = kMode == Bc1Mode::kPunchAlpha ? _mm_setzero_si128() : _mm_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255);
    const __m128i three = _mm_unpacklo_epi64(half, black);
    // An all-ones or all-zeros mask selects between the two forms without a branch on block data.
    const __m128i four = _mm_set1_epi16(c0 > c1 ? -1 : 0);
    mid = _mm_or_si128(_mm_and_si128(four, mid), _mm_andnot_si128(four, three));
  }
  // Packing puts the endpoints in bytes 0 to 7 and the derived colours in bytes 8 to 15, the order
  // that the row masks expect.
  return _mm_packus_epi16(ends, mid);
}

TEXKIT_SSSE3 inline __m128i Row(__m128i pal, uint32_t bits, int y) {
  const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(kRowMasks.mask[(bits >> (8 * y)) & 255]));
  return _mm_shuffle_epi8(pal, mask);
}

template <Bc1Mode kMode>
TEXKIT_SSSE3 void Bc1Ssse3(const uint8_t* block, uint8_t* dst, size_t pitch) {
  const __m128i pal = ColourPaletteSsse3<kMode>(block);
  const uint32_t bits = Load32(block + 4);
  for (int y = 0; y < 4; ++y) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * pitch), Row(pal, bits, y));
}

// The 16 3-bit indices of a BC3 alpha / BC4 block, one byte a texel.
TEXKIT_SSSE3 inline __m128i ChannelIndices(const uint8_t* block) {
  const uint64_t bits = Load64(block) >> 16;
  // The 48 index bits are split into four groups of 12, one per row, and each table entry supplies
  // that row's four index bytes.
  const uint64_t lo = kIndexSpread.bytes[bits & 4095] | (uint64_t{kIndexSpread.bytes[(bits >> 12) & 4095]} << 32);
  const uint64_t hi = kIndexSpread.bytes[(bits >> 24) & 4095] | (uint64_t{kIndexSpread.bytes[(bits >> 36) & 4095]} << 32);
  return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
}

// The eight values of a channel block in bytes 0-7, as offset binary for the signed form.
template <bool kSigned>
TEXKIT_SSSE3 inline __m128i ChannelPaletteSsse3(const uint8_t* block) {
  const int bias = kSigned ? 128 : 0;
  const int v0 = block[0] ^ bias, v1 = block[1] ^ bias;
  const bool eight = kSigned ? static_cast<int8_t>(block[0]) > static_cast<int8_t>(block[1]) : v0 > v1;
  const __m128i a = _mm_set1_epi16(static_cast<short>(v0));
  const __m128i delta = _mm_slli_epi16(_mm_sub_epi16(_mm_set1_epi16(static_cast<short>(v1)), a), 7);
  __m128i values;
  if (eight) {
    // A factor of 512 undoes the shift by 7 exactly, so lane 1 is v1 itself, just as factor 0
    // leaves v0 in lane 0. The others are twice kWeights7.
    values = _mm_add_epi16(a, _mm_mulhi_epi16(delta, _mm_setr_epi16(0, 512, 72, 144, 218, 290, 364, 436)));
  } else {
    values = _mm_add_epi16(a, _mm_mulhi_epi16(delta, _mm_setr_epi16(0, 512, 102, 204, 306, 408, 0, 0)));
    // Lanes 6 and 7 are cleared and then set to the fixed extremes 0 and 255, which in offset
    // binary are the signed minimum and maximum.
    values = _mm_or_si128(_mm_and_si128(values, _mm_setr_epi16(-1, -1, -1, -1, -1, -1, 0, 0)),
                          _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, 255));
  }
  return _mm_packus_epi16(values, values);
}

// The 16 decoded bytes of a channel block in texel order (signed: int8 in [-127, 127]).
template <bool kSigned>
TEXKIT_SSSE3 inline __m128i ChannelTexels(const uint8_t* block) {
  __m128i texels = _mm_shuffle_epi8(ChannelPaletteSsse3<kSigned>(block), ChannelIndices(block));
  // The unsigned maximum must come before the sign flip: it lifts 0, which stands for -128, to 1,
  // so that the XOR yields -127 as in the scalar path.
  if (kSigned) texels = _mm_xor_si128(_mm_max_epu8(texels, _mm_set1_epi8(1)), _mm_set1_epi8(char(0x80)));
  return texels;
}

// pshufb masks that move bytes 4 y .. 4 y + 3 into the alpha bytes of row y.
struct AlphaMasks {
  alignas(16) uint8_t mask[4][16];
};
constexpr AlphaMasks MakeAlphaMasks() {
  AlphaMasks masks{};
  // A mask byte with its top bit set makes pshufb write zero, so the colour bytes stay empty and
  // the result can be merged with an OR. For y = 1, bytes 3, 7, 11 and 15 take alpha bytes 4, 5, 6
  // and 7.
  for (int y = 0; y < 4; ++y)
    for (int i = 0; i < 16; ++i) masks.mask[y][i] = (i & 3) == 3 ? static_cast<uint8_t>(4 * y + i / 4) : 0x80;
  return masks;
}
constexpr AlphaMasks kAlphaMasks = MakeAlphaMasks();

TEXKIT_SSSE3 inline __m128i AlphaRow(__m128i alpha, int y) {
  return _mm_shuffle_epi8(alpha, _mm_load_si128(reinterpret_cast<const __m128i*>(kAlphaMasks.mask[y])));
}

TEXKIT_SSSE3 void Bc2Ssse3(const uint8_t* block, uint8_t* dst, size_t pitch) {
  const __m128i pal = _mm_and_si128(ColourPaletteSsse3<Bc1Mode::kFourColours>(block + 8), _mm_set1_epi32(0x00FFFFFF));
  const uint32_t bits = Load32(block + 12);
  const __m128i packed = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block));
  const __m128i nibble = _mm_set1_epi8(15);
  // The shift works on 16-bit lanes and drags bits across byte borders, so the mask has to follow
  // it. Interleaving low and high nibbles restores texel order.
  __m128i alpha = _mm_unpacklo_epi8(_mm_and_si128(packed, nibble), _mm_and_si128(_mm_srli_epi16(packed, 4), nibble));
  // Each byte is at most 15 here, so the shifted nibble stays within its own byte: 0x0A becomes
  // 0xAA.
  alpha = _mm_or_si128(alpha, _mm_slli_epi16(alpha, 4));  // x 17
  for (int y = 0; y < 4; ++y)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * pitch), _mm_or_si128(Row(pal, bits, y), AlphaRow(alpha, y)));
}

TEXKIT_SSSE3 void Bc3Ssse3(const uint8_t* block, uint8_t* dst, size_t pitch) {
  const __m128i pal = _mm_and_si128(ColourPaletteSsse3<Bc1Mode::kFourColours>(block + 8), _mm_set1_epi32(0x00FFFFFF));
  const uint32_t bits = Load32(block + 12);
  const __m128i alpha = ChannelTexels<false>(block);
  for (int y = 0; y < 4; ++y)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * pitch), _mm_or_si128(Row(pal, bits, y), AlphaRow(alpha, y)));
}

template <bool kSigned>
TEXKIT_SSSE3 void Bc4Ssse3(const uint8_t* block, uint8_t* dst, size_t pitch) {
  alignas(16) uint8_t texels[16];
  // The texels go through a local buffer because a row of the destination is only four bytes wide;
  // a 16-byte store there would overwrite what lies beside the tile.
  _mm_store_si128(reinterpret_cast<__m128i*>(texels), ChannelTexels<kSigned>(block));
  for (int y = 0; y < 4; ++y) std::memcpy(dst + y * pitch, texels + 4 * y, 4);
}

template <bool kSigned>
TEXKIT_SSSE3 void Bc5Ssse3(const uint8_t* block, uint8_t* dst, size_t pitch) {
  const __m128i red = ChannelTexels<kSigned>(block), green = ChannelTexels<kSigned>(block + 8);
  alignas(16) uint8_t texels[32];
  // Interleaving yields red-green pairs in texel order, rows 0 and 1 from the low halves and rows
  // 2 and 3 from the high halves.
  _mm_store_si128(reinterpret_cast<__m128i*>(texels), _mm_unpacklo_epi8(red, green));
  _mm_store_si128(reinterpret_cast<__m128i*>(texels + 16), _mm_unpackhi_epi8(red, green));
  for (int y = 0; y < 4; ++y) std::memcpy(dst + y * pitch, texels + 8 * y, 8);
}

bool DetectSsse3() {
  // The check runs during static initialisation, where the CPU data may not have been set up yet,
  // so it is initialised explicitly first.
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}
const bool kHaveSsse3 = DetectSsse3();

// Relies on the caller's parameters being named block, dst and pitch. Arguments must not contain a
// bare comma, so an instantiation with two template arguments would need a wrapper function such
// as the scalar ones.
#define TEXKIT_DISPATCH(simd, scalar) \
  if (g_use_simd) {                   \
    simd(block, dst, pitch);          \
  } else {                            \
    scalar(block, dst, pitch);        \
  }
#else
#define TEXKIT_DISPATCH(simd, scalar) scalar(block, dst, pitch);
#endif

}  // namespace

#ifdef TEXKIT_X86_SIMD
// Must stay below kHaveSsse3, as variables in one file are initialised in order of definition.
// Before that it is zero, so a decode from an earlier static initialiser takes the scalar path.
bool g_use_simd = kHaveSsse3;
#else
bool g_use_simd = false;
#endif

bool UseSimd(bool enable) {
#ifdef TEXKIT_X86_SIMD
  // A request to enable has no effect on a CPU without SSSE3, so callers should look at the
  // returned state rather than at what they asked for.
  g_use_simd = enable && kHaveSsse3;
#else
  (void)enable;
#endif
  return g_use_simd;
}

void DecodeBc1Rgb(const uint8_t* block, uint8_t* dst, size_t pitch) {
  TEXKIT_DISPATCH(Bc1Ssse3<Bc1Mode::kOpaque>, Bc1RgbScalar)
}
void DecodeBc1Rgba(const uint8_t* block, uint8_t* dst, size_t pitch) {
  TEXKIT_DISPATCH(Bc1Ssse3<Bc1Mode::kPunchAlpha>, Bc1RgbaScalar)
}
void DecodeBc2(const uint8_t* block, uint8_t* dst, size_t pitch) { TEXKIT_DISPATCH(Bc2Ssse3, Bc2Scalar) }
void DecodeBc3(const uint8_t* block, uint8_t* dst, size_t pitch) { TEXKIT_DISPATCH(Bc3Ssse3, Bc3Scalar) }
void DecodeBc4U(const uint8_t* block, uint8_t* dst, size_t pitch) { TEXKIT_DISPATCH(Bc4Ssse3<false>, Bc4UScalar) }
void DecodeBc4S(const uint8_t* block, uint8_t* dst, size_t pitch) { TEXKIT_DISPATCH(Bc4Ssse3<true>, Bc4SScalar) }
void DecodeBc5U(const uint8_t* block, uint8_t* dst, size_t pitch) { TEXKIT_DISPATCH(Bc5Ssse3<false>, Bc5UScalar) }
void DecodeBc5S(const uint8_t* block, uint8_t* dst, size_t pitch) { TEXKIT_DISPATCH(Bc5Ssse3<true>, Bc5SScalar) }

}  // namespace texkit::detail
