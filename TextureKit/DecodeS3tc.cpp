// BC1 to BC5 (S3TC and RGTC). Interpolation runs at 8-bit precision as a + ((b - a) * w >> 8) with
// w = floor(k * 255 / n) for the k-th of n steps (the half-way colour of a three-colour BC1 block
// rounds up), bit for bit what Mesa's llvmpipe samples. Signed channels are interpolated offset by
// 128.
#include "TextureKit/BlockDecoders.h"

namespace texkit::detail {
namespace {

constexpr uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return r | (g << 8) | (b << 16) | (a << 24);
}

// a + (b - a) * weight / 256, rounded down; a and b in [0, 255].
constexpr uint32_t Lerp(uint32_t a, uint32_t b, int weight) {
  return static_cast<uint32_t>(static_cast<int>(a) + (((static_cast<int>(b) - static_cast<int>(a)) * weight) >> 8));
}

enum class Bc1Mode { kOpaque, kPunchAlpha, kFourColours };

// Palette of a colour block as packed RGBA8 words; index (bits) selects one.
template <Bc1Mode kMode>
inline void ColourPalette(const uint8_t* b, uint32_t pal[4]) {
  const uint32_t c0 = Load16(b), c1 = Load16(b + 2);
  uint32_t r0 = c0 >> 11, g0 = (c0 >> 5) & 63, b0 = c0 & 31;
  uint32_t r1 = c1 >> 11, g1 = (c1 >> 5) & 63, b1 = c1 & 31;
  r0 = (r0 << 3) | (r0 >> 2);
  g0 = (g0 << 2) | (g0 >> 4);
  b0 = (b0 << 3) | (b0 >> 2);
  r1 = (r1 << 3) | (r1 >> 2);
  g1 = (g1 << 2) | (g1 >> 4);
  b1 = (b1 << 3) | (b1 >> 2);
  pal[0] = Pack(r0, g0, b0, 255);
  pal[1] = Pack(r1, g1, b1, 255);
  if (kMode == Bc1Mode::kFourColours || c0 > c1) {
    pal[2] = Pack(Lerp(r0, r1, 85), Lerp(g0, g1, 85), Lerp(b0, b1, 85), 255);
    pal[3] = Pack(Lerp(r0, r1, 170), Lerp(g0, g1, 170), Lerp(b0, b1, 170), 255);
  } else {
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
    const uint32_t row = bits >> (8 * y);
    const uint32_t px[4] = {pal[row & 3], pal[(row >> 2) & 3], pal[(row >> 4) & 3], pal[(row >> 6) & 3]};
    std::memcpy(dst + y * pitch, px, 16);
  }
}

constexpr int kWeights7[6] = {36, 72, 109, 145, 182, 218};
constexpr int kWeights5[4] = {51, 102, 153, 204};

// The eight values of a BC3 alpha / BC4 channel block; T is uint8_t or int8_t. Signed values are
// written in [-127, 127]: -128 and -127 both stand for -1.0.
template <typename T>
inline void ChannelPalette(const uint8_t* b, int pal[8]) {
  constexpr bool kSigned = static_cast<T>(-1) < 0;
  const uint32_t bias = kSigned ? 128 : 0;
  const uint32_t v0 = b[0] ^ bias, v1 = b[1] ^ bias;  // offset binary for the signed form
  uint32_t u[8] = {v0, v1};
  if (static_cast<T>(b[0]) > static_cast<T>(b[1])) {
    for (int i = 0; i < 6; ++i) u[i + 2] = Lerp(v0, v1, kWeights7[i]);
  } else {
    for (int i = 0; i < 4; ++i) u[i + 2] = Lerp(v0, v1, kWeights5[i]);
    u[6] = 0;
    u[7] = 255;
  }
  for (int i = 0; i < 8; ++i) {
    const int v = static_cast<int>(u[i]) - static_cast<int>(bias);
    pal[i] = kSigned && v < -127 ? -127 : v;
  }
}

// One channel block into every `stride`-th byte of four rows.
template <typename T, int kStride>
inline void DecodeChannel(const uint8_t* block, uint8_t* dst, size_t pitch) {
  int pal[8];
  ChannelPalette<T>(block, pal);
  uint64_t bits = Load64(block) >> 16;
  for (int y = 0; y < 4; ++y) {
    uint8_t* row = dst + y * pitch;
    for (int x = 0; x < 4; ++x, bits >>= 3) row[x * kStride] = static_cast<uint8_t>(pal[bits & 7]);
  }
}

}  // namespace

void DecodeBc1Rgb(const uint8_t* block, uint8_t* dst, size_t pitch) {
  DecodeBc1<Bc1Mode::kOpaque>(block, dst, pitch);
}

void DecodeBc1Rgba(const uint8_t* block, uint8_t* dst, size_t pitch) {
  DecodeBc1<Bc1Mode::kPunchAlpha>(block, dst, pitch);
}

void DecodeBc2(const uint8_t* block, uint8_t* dst, size_t pitch) {
  uint32_t pal[4];
  ColourPalette<Bc1Mode::kFourColours>(block + 8, pal);
  for (uint32_t& c : pal) c &= 0x00FFFFFFu;
  const uint32_t bits = Load32(block + 12);
  uint64_t alpha = Load64(block);
  for (int y = 0; y < 4; ++y) {
    const uint32_t row = bits >> (8 * y);
    uint32_t px[4];
    for (int x = 0; x < 4; ++x, alpha >>= 4)
      px[x] = pal[(row >> (2 * x)) & 3] | (static_cast<uint32_t>(alpha & 15) * 17u) << 24;
    std::memcpy(dst + y * pitch, px, 16);
  }
}

void DecodeBc3(const uint8_t* block, uint8_t* dst, size_t pitch) {
  uint32_t pal[4];
  ColourPalette<Bc1Mode::kFourColours>(block + 8, pal);
  for (uint32_t& c : pal) c &= 0x00FFFFFFu;
  int alpha_pal[8];
  ChannelPalette<uint8_t>(block, alpha_pal);
  uint32_t alpha_word[8];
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

void DecodeBc4U(const uint8_t* block, uint8_t* dst, size_t pitch) {
  DecodeChannel<uint8_t, 1>(block, dst, pitch);
}

void DecodeBc4S(const uint8_t* block, uint8_t* dst, size_t pitch) {
  DecodeChannel<int8_t, 1>(block, dst, pitch);
}

void DecodeBc5U(const uint8_t* block, uint8_t* dst, size_t pitch) {
  DecodeChannel<uint8_t, 2>(block, dst, pitch);
  DecodeChannel<uint8_t, 2>(block + 8, dst + 1, pitch);
}

void DecodeBc5S(const uint8_t* block, uint8_t* dst, size_t pitch) {
  DecodeChannel<int8_t, 2>(block, dst, pitch);
  DecodeChannel<int8_t, 2>(block + 8, dst + 1, pitch);
}

}  // namespace texkit::detail
