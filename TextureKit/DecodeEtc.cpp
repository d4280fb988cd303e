// ETC1, ETC2 (individual, differential, T, H and planar modes; punch-through alpha) and EAC.
// Blocks are big-endian 64-bit words; texel indices run down the columns (k = 4 x + y).
#include "TextureKit/BlockDecoders.h"

namespace texkit::detail {
namespace {

// Turns one 8- or 16-byte compressed block into a 4 x 4 texel tile at `dst`, whose rows lie
// `pitch` bytes apart. The entry points at the end load the block as big-endian words. Colour then
// goes through Etc2Colours, which picks a mode, builds palettes and fills 16 packed texels for
// WriteRows. EAC data instead becomes an eight-entry palette plus an index array, used either as
// the alpha of an RGBA block or as 16-bit channels. The code keeps no mutable state, so each block
// decodes independently of the others.
constexpr uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  return r | (g << 8) | (b << 16) | (a << 24);
}
constexpr int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
constexpr uint32_t Clamp255(int v) { return static_cast<uint32_t>(Clamp(v, 0, 255)); }
// Repeats the nibble in both halves of the byte, so 15 gives 255 and 10 (0xA) gives 170 (0xAA).
constexpr uint32_t Expand4(uint32_t v) { return v * 17; }
// The top bits refill the vacated low bits so that the full range is reached: 31 gives 248 | 7 =
// 255, where a plain shift would stop at 248.
constexpr uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
// Flipping the sign bit and subtracting 4 maps 0..3 to themselves and 4..7 to -4..-1; for example
// 7 becomes 3 - 4 = -1.
constexpr int SignExtend3(uint32_t v) { return static_cast<int>(v ^ 4u) - 4; }

// Intensity modifiers of the individual and differential modes, in index order (msb, lsb):
// 00 +small, 01 +large, 10 -small, 11 -large.
constexpr int kModifiers[8][4] = {
    {2, 8, -2, -8},       {5, 17, -5, -17},     {9, 29, -9, -29},     {13, 42, -13, -42},
    {18, 60, -18, -60},   {24, 80, -24, -80},   {33, 106, -33, -106}, {47, 183, -47, -183},
};
// Colour offsets of the T and H modes, indexed by three bits that each mode assembles in its own
// way.
constexpr int kDistances[8] = {3, 6, 11, 16, 23, 32, 41, 64};

constexpr int kEacModifiers[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14},  {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12},  {-3, -6, -8, -12, 2, 5, 7, 11},  {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10},  {-3, -5, -8, -11, 2, 4, 7, 10},  {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},   {-2, -4, -8, -10, 1, 3, 7, 9},   {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},   {-1, -2, -3, -10, 0, 1, 2, 9},   {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8},
};

// Base colour plus each of four offsets, clamped per channel.
inline void Offsets(uint32_t r, uint32_t g, uint32_t b, const int off[4], uint32_t out[4]) {
  // The sums can leave the byte range, and Pack does not mask its arguments, so an unclamped
  // channel would spill into its neighbours.
  for (int i = 0; i < 4; ++i)
    out[i] = Pack(Clamp255(static_cast<int>(r) + off[i]), Clamp255(static_cast<int>(g) + off[i]),
                  Clamp255(static_cast<int>(b) + off[i]));
}

// Writes texels from two four-entry palettes: texel (x, y) uses palette `sub` chosen by `second`
// (bit x + 4 y set: second palette) and the 2-bit index from the low word of the block.
inline void WritePalette(uint32_t lo, const uint32_t pal[2][4], uint32_t second, uint32_t out[16]) {
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 4; ++y) {
      const int k = 4 * x + y, i = x + 4 * y;
      // The index is split over two 16-bit planes: its high bit is at 16 + k and its low bit at k.
      // Shifting by 15 + k leaves the high bit at position 1. Texel (1, 0) has k = 4, so it reads
      // bits 20 and 4 but is stored at i = 1.
      const uint32_t index = ((lo >> (15 + k)) & 2) | ((lo >> k) & 1);
      out[i] = pal[(second >> i) & 1][index];
    }
  }
}

void Planar(uint32_t hi, uint32_t lo, uint32_t out[16]) {
  // The fields step over bits 31, 23, 15 to 13, 10 and 1 of the high word. Apart from bit 1, the
  // differential bit, these are left free so that an encoder can set them to make blue overflow
  // while red and green stay in range, which is how this mode is selected.
  const int ro = static_cast<int>((hi >> 25) & 63);
  const int go = static_cast<int>(((hi >> 18) & 64) | ((hi >> 17) & 63));
  const int bo = static_cast<int>(((hi >> 11) & 32) | ((hi >> 8) & 24) | ((hi >> 7) & 7));
  const int rh = static_cast<int>(((hi >> 1) & 62) | (hi & 1));
  const int gh = static_cast<int>((lo >> 25) & 127), bh = static_cast<int>((lo >> 19) & 63);
  const int rv = static_cast<int>((lo >> 13) & 63), gv = static_cast<int>((lo >> 6) & 127);
  const int bv = static_cast<int>(lo & 63);
  // Six- and seven-bit channels are widened by bit replication, so both 63 in e6 and 127 in e7
  // become 255.
  auto e6 = [](int v) { return (v << 2) | (v >> 4); };
  auto e7 = [](int v) { return (v << 1) | (v >> 6); };
  const int r0 = e6(ro), g0 = e7(go), b0 = e6(bo);
  const int drh = e6(rh) - r0, dgh = e7(gh) - g0, dbh = e6(bh) - b0;
  const int drv = e6(rv) - r0, dgv = e7(gv) - g0, dbv = e6(bv) - b0;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // The second and third colours sit at x = 4 and y = 4, one step outside the tile, hence the
      // division by 4; the + 2 rounds to nearest. With r0 = 0, drh = 255 and drv = 0, x = 1 gives
      // 257 >> 2 = 64 and x = 3 gives 767 >> 2 = 191. Extrapolation towards the far corner can
      // leave the byte range, so the result is clamped.
      out[x + 4 * y] = Pack(Clamp255((x * drh + y * drv + 4 * r0 + 2) >> 2),
                            Clamp255((x * dgh + y * dgv + 4 * g0 + 2) >> 2),
                            Clamp255((x * dbh + y * dbv + 4 * b0 + 2) >> 2));
    }
  }
}

// The 16 texels of an ETC2 colour block as packed RGBA8. kPunch: the differential bit is the
// opaque bit, and index 2 of a non-opaque block is transparent black.
template <bool kPunch>
void Etc2Colours(uint64_t bits, uint32_t out[16]) {
  const uint32_t hi = static_cast<uint32_t>(bits >> 32), lo = static_cast<uint32_t>(bits);
  const bool diff = (hi >> 1) & 1;
  const bool transparent_index = kPunch && !diff;
  // Bit i of the mask stands for texel x + 4 y: 0xFF00 gives the second palette to the lower two
  // rows, 0xCCCC to the right two columns.
  const uint32_t flip_mask = (hi & 1) ? 0xFF00u : 0xCCCCu;
  uint32_t pal[2][4];
  // Punch-through blocks have no individual mode, because their bit 1 carries opacity; they go on
  // to the differential decoding whatever its value.
  if (!kPunch && !diff) {
    const uint32_t t1 = (hi >> 5) & 7, t2 = (hi >> 2) & 7;
    Offsets(Expand4((hi >> 28) & 15), Expand4((hi >> 20) & 15), Expand4((hi >> 12) & 15), kModifiers[t1],
            pal[0]);
    Offsets(Expand4((hi >> 24) & 15), Expand4((hi >> 16) & 15), Expand4((hi >> 8) & 15), kModifiers[t2],
            pal[1]);
    WritePalette(lo, pal, flip_mask, out);
    return;
  }
  const int r = static_cast<int>((hi >> 27) & 31), g = static_cast<int>((hi >> 19) & 31);
  const int b = static_cast<int>((hi >> 11) & 31);
  // The second base colour is a five-bit colour plus a signed delta. A sum outside 0..31 is no
  // valid colour and signals another mode instead: r = 31 with delta 1 gives 32 and selects T. The
  // tests must run in the order red, green, blue, since a block may overflow in several channels
  // and the first one decides.
  const int r2 = r + SignExtend3((hi >> 24) & 7), g2 = g + SignExtend3((hi >> 16) & 7);
  const int b2 = b + SignExtend3((hi >> 8) & 7);
  if (r2 < 0 || r2 > 31) {
    // T mode.
    const uint32_t r1 = Expand4(((hi >> 25) & 12) | ((hi >> 24) & 3)), g1 = Expand4((hi >> 20) & 15);
    const uint32_t b1 = Expand4((hi >> 16) & 15);
    const int rr = static_cast<int>(Expand4((hi >> 12) & 15)), gg = static_cast<int>(Expand4((hi >> 8) & 15));
    const int bb = static_cast<int>(Expand4((hi >> 4) & 15));
    // Bit 1 is skipped because it is the differential or opaque bit, so the distance index comes
    // from bits 3, 2 and 0.
    const int d = kDistances[((hi >> 1) & 6) | (hi & 1)];
    pal[0][0] = Pack(r1, g1, b1);
    pal[0][1] = Pack(Clamp255(rr + d), Clamp255(gg + d), Clamp255(bb + d));
    pal[0][2] = Pack(static_cast<uint32_t>(rr), static_cast<uint32_t>(gg), static_cast<uint32_t>(bb));
    pal[0][3] = Pack(Clamp255(rr - d), Clamp255(gg - d), Clamp255(bb - d));
  } else if (g2 < 0 || g2 > 31) {
    // H mode.
    const uint32_t r1 = (hi >> 27) & 15, g1 = ((hi >> 23) & 14) | ((hi >> 20) & 1);
    const uint32_t b1 = ((hi >> 16) & 8) | ((hi >> 15) & 7);
    const uint32_t r2h = (hi >> 11) & 15, g2h = (hi >> 7) & 15, b2h = (hi >> 3) & 15;
    // The lowest distance bit is not stored but follows from the order of the two 12-bit colours.
    // Compare the four-bit values before expansion; equal colours count as 1.
    const uint32_t order = ((r1 << 8) | (g1 << 4) | b1) >= ((r2h << 8) | (g2h << 4) | b2h) ? 1u : 0u;
    const int d = kDistances[((hi >> 0) & 4) | ((hi << 1) & 2) | order];
    const int off[4] = {d, -d, d, -d};
    uint32_t first[4], second[4];
    // Each colour yields a pair, plus and minus d: indices 0 and 1 come from the first, 2 and 3
    // from the second.
    Offsets(Expand4(r1), Expand4(g1), Expand4(b1), off, first);
    Offsets(Expand4(r2h), Expand4(g2h), Expand4(b2h), off, second);
    pal[0][0] = first[0];
    pal[0][1] = first[1];
    pal[0][2] = second[2];
    pal[0][3] = second[3];
  } else if (b2 < 0 || b2 > 31) {
    // Planar texels carry no indices and stay opaque, even in a punch-through block whose opaque
    // bit is clear.
    Planar(hi, lo, out);
    return;
  } else {
    int mods[2][4];
    for (int s = 0; s < 2; ++s) {
      const int* m = kModifiers[s == 0 ? (hi >> 5) & 7 : (hi >> 2) & 7];
      for (int i = 0; i < 4; ++i) mods[s][i] = m[i];
      // In a non-opaque block index 0 means the unmodified base colour, and only the large
      // modifiers remain, at indices 1 and 3.
      if (transparent_index) mods[s][0] = mods[s][2] = 0;
    }
    Offsets(Expand5(static_cast<uint32_t>(r)), Expand5(static_cast<uint32_t>(g)),
            Expand5(static_cast<uint32_t>(b)), mods[0], pal[0]);
    Offsets(Expand5(static_cast<uint32_t>(r2)), Expand5(static_cast<uint32_t>(g2)),
            Expand5(static_cast<uint32_t>(b2)), mods[1], pal[1]);
    // This has to follow Offsets, which packs every entry with alpha 255.
    if (transparent_index) pal[0][2] = pal[1][2] = 0;
    WritePalette(lo, pal, flip_mask, out);
    return;
  }
  if (transparent_index) pal[0][2] = 0;
  for (int i = 0; i < 4; ++i) pal[1][i] = pal[0][i];
  // T and H blocks have no subblocks, and bit 0 of the high word belongs to the distance here, so
  // a zero mask keeps each texel on the first palette.
  WritePalette(lo, pal, 0, out);
}

inline void WriteRows(const uint32_t texels[16], uint8_t* dst, size_t pitch) {
  for (int y = 0; y < 4; ++y) std::memcpy(dst + y * pitch, texels + 4 * y, 16);
}

// The 3-bit indices of an EAC block, texel x + 4 y at [x + 4 y].
inline void EacIndices(uint64_t bits, uint8_t index[16]) {
  // Texel k = 0 occupies bits 47 to 45 and k = 15 bits 2 to 0. The indices run down the columns in
  // the block but are stored by rows.
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) index[x + 4 * y] = static_cast<uint8_t>((bits >> (45 - 3 * (4 * x + y))) & 7);
}

void EacAlphaPalette(uint64_t bits, uint32_t pal[8]) {
  const int base = static_cast<int>(bits >> 56), mul = static_cast<int>((bits >> 52) & 15);
  const int* mods = kEacModifiers[(bits >> 48) & 15];
  // With base 200, multiplier 10 and table 0, index 7 gives 200 + 140, clamped to 255, and index 3
  // gives 200 - 150 = 50. A zero multiplier yields a flat block of the base value.
  for (int i = 0; i < 8; ++i) pal[i] = Clamp255(base + mods[i] * mul);
}

// Eleven-bit channel values widened to 16 bits by bit replication.
template <bool kSigned>
void Eac11Palette(uint64_t bits, uint16_t pal[8]) {
  const int mul = static_cast<int>((bits >> 52) & 15);
  const int* mods = kEacModifiers[(bits >> 48) & 15];
  if constexpr (kSigned) {
    int base = static_cast<int8_t>(bits >> 56);
    // -128 and -127 both stand for -1.0, so they must share one base.
    if (base == -128) base = -127;
    for (int i = 0; i < 8; ++i) {
      // A zero multiplier does not flatten the block here: the modifiers are then added unscaled,
      // as steps of one eleven-bit unit rather than eight.
      const int v = Clamp(base * 8 + (mul ? mods[i] * mul * 8 : mods[i]), -1023, 1023);
      const int magnitude = v < 0 ? -v : v;
      // Widening the magnitude keeps the range symmetric: 1023 becomes 32736 | 31 = 32767, and
      // -1023 becomes -32767.
      const int wide = (magnitude << 5) | (magnitude >> 5);
      pal[i] = static_cast<uint16_t>(v < 0 ? -wide : wide);
    }
  } else {
    const int base = static_cast<int>(bits >> 56);
    for (int i = 0; i < 8; ++i) {
      // The + 4 centres the eight-bit base within its step of eight. Base 128, multiplier 0 and
      // modifier 2 give 1024 + 4 + 2 = 1030, which widens to 32960 | 16 = 32976.
      const int v = Clamp(base * 8 + 4 + (mul ? mods[i] * mul * 8 : mods[i]), 0, 2047);
      pal[i] = static_cast<uint16_t>((v << 5) | (v >> 6));
    }
  }
}

// One EAC 11-bit block into every `stride`-th 16-bit value of four rows.
template <bool kSigned, int kStride>
void DecodeEac11(const uint8_t* block, uint8_t* dst, size_t pitch) {
  const uint64_t bits = Load64BigEndian(block);
  uint16_t pal[8];
  Eac11Palette<kSigned>(bits, pal);
  uint8_t index[16];
  EacIndices(bits, index);
  for (int y = 0; y < 4; ++y) {
    uint8_t* row = dst + y * pitch;
    // Only two bytes per texel are written, so with a stride of 2 a second call can fill the other
    // channel without disturbing this one.
    for (int x = 0; x < 4; ++x) std::memcpy(row + 2 * kStride * x, &pal[index[x + 4 * y]], 2);
  }
}

}  // namespace

void DecodeEtc2Rgb(const uint8_t* block, uint8_t* dst, size_t pitch) {
  uint32_t texels[16];
  Etc2Colours<false>(Load64BigEndian(block), texels);
  WriteRows(texels, dst, pitch);
}

void DecodeEtc2Rgb8A1(const uint8_t* block, uint8_t* dst, size_t pitch) {
  uint32_t texels[16];
  Etc2Colours<true>(Load64BigEndian(block), texels);
  WriteRows(texels, dst, pitch);
}

void DecodeEtc2Rgba(const uint8_t* block, uint8_t* dst, size_t pitch) {
  uint32_t texels[16];
  // The colour half is the second eight bytes; the alpha half comes first.
  Etc2Colours<false>(Load64BigEndian(block + 8), texels);
  const uint64_t alpha = Load64BigEndian(block);
  uint32_t pal[8];
  EacAlphaPalette(alpha, pal);
  uint8_t index[16];
  EacIndices(alpha, index);
  // Etc2Colours<false> leaves alpha at 255, which must be cleared before the EAC value is merged
  // in.
  for (int i = 0; i < 16; ++i) texels[i] = (texels[i] & 0x00FFFFFFu) | (pal[index[i]] << 24);
  WriteRows(texels, dst, pitch);
}

void DecodeEacR11U(const uint8_t* block, uint8_t* dst, size_t pitch) {
  DecodeEac11<false, 1>(block, dst, pitch);
}

void DecodeEacR11S(const uint8_t* block, uint8_t* dst, size_t pitch) {
  DecodeEac11<true, 1>(block, dst, pitch);
}

void DecodeEacRg11U(const uint8_t* block, uint8_t* dst, size_t pitch) {
  DecodeEac11<false, 2>(block, dst, pitch);
  DecodeEac11<false, 2>(block + 8, dst + 2, pitch);
}

void DecodeEacRg11S(const uint8_t* block, uint8_t* dst, size_t pitch) {
  DecodeEac11<true, 2>(block, dst, pitch);
  DecodeEac11<true, 2>(block + 8, dst + 2, pitch);
}

}  // namespace texkit::detail
