// Every output format stores and loads back within its step, and one known texel of each has the
// bytes written out by hand below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "TextureKit/TextureProcessing.h"

namespace texkit {
namespace {

using F = DxgiFormat;

// The value range a format's texels are drawn from, and the known texel of that range:
// unit (0.25, 0.5, 0.75, 0.6), signed (-0.5, 0.25, -1, 0.75), uint (1, 100, 200, 250),
// sint (-1, 100, -120, 50), float (0.25, -2.5, 1000, 0.1).
enum class K { kUnit, kSigned, kUint, kSint, kFloat };

// Relative steps: half floats, the 6- and 5-bit mantissas of the small floats, and the shared
// exponent's step against the largest channel.
constexpr float kRelHalf = 1.0f / 2048;
constexpr float kRel11 = 1.0f / 64;
constexpr float kRelShared = 1.0f / 512;

struct FormatCase {
  DxgiFormat format;
  K kind;
  float colour_tolerance, alpha_tolerance;  // absolute, or relative for the float kinds
  std::vector<uint8_t> known_bytes;
};

const FormatCase kFormatCases[] = {
    {F::R32G32B32A32_FLOAT, K::kFloat, 0, 0, {0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x20, 0xC0, 0x00, 0x00, 0x7A, 0x44, 0xCD, 0xCC, 0xCC, 0x3D}},
    {F::R32G32B32A32_UINT, K::kUint, 0, 0, {0x01, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00, 0xFA, 0x00, 0x00, 0x00}},
    {F::R32G32B32A32_SINT, K::kSint, 0, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0x64, 0x00, 0x00, 0x00, 0x88, 0xFF, 0xFF, 0xFF, 0x32, 0x00, 0x00, 0x00}},
    {F::R32G32B32_FLOAT, K::kFloat, 0, 0, {0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x20, 0xC0, 0x00, 0x00, 0x7A, 0x44}},
    {F::R32G32B32_UINT, K::kUint, 0, 0, {0x01, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00}},
    {F::R32G32B32_SINT, K::kSint, 0, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0x64, 0x00, 0x00, 0x00, 0x88, 0xFF, 0xFF, 0xFF}},
    {F::R32G32_FLOAT, K::kFloat, 0, 0, {0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x20, 0xC0}},
    {F::R32G32_UINT, K::kUint, 0, 0, {0x01, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00}},
    {F::R32G32_SINT, K::kSint, 0, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0x64, 0x00, 0x00, 0x00}},
    {F::R32_FLOAT, K::kFloat, 0, 0, {0x00, 0x00, 0x80, 0x3E}},
    {F::R32_UINT, K::kUint, 0, 0, {0x01, 0x00, 0x00, 0x00}},
    {F::R32_SINT, K::kSint, 0, 0, {0xFF, 0xFF, 0xFF, 0xFF}},
    {F::R16G16B16A16_FLOAT, K::kFloat, kRelHalf, kRelHalf, {0x00, 0x34, 0x00, 0xC1, 0xD0, 0x63, 0x66, 0x2E}},
    {F::R16G16B16A16_UNORM, K::kUnit, 0.5f / 65535, 0.5f / 65535, {0x00, 0x40, 0x00, 0x80, 0xFF, 0xBF, 0x99, 0x99}},
    {F::R16G16B16A16_UINT, K::kUint, 0, 0, {0x01, 0x00, 0x64, 0x00, 0xC8, 0x00, 0xFA, 0x00}},
    {F::R16G16B16A16_SNORM, K::kSigned, 0.5f / 32767, 0.5f / 32767, {0x00, 0xC0, 0x00, 0x20, 0x01, 0x80, 0xFF, 0x5F}},
    {F::R16G16B16A16_SINT, K::kSint, 0, 0, {0xFF, 0xFF, 0x64, 0x00, 0x88, 0xFF, 0x32, 0x00}},
    {F::R16G16_FLOAT, K::kFloat, kRelHalf, kRelHalf, {0x00, 0x34, 0x00, 0xC1}},
    {F::R16G16_UNORM, K::kUnit, 0.5f / 65535, 0.5f / 65535, {0x00, 0x40, 0x00, 0x80}},
    {F::R16G16_UINT, K::kUint, 0, 0, {0x01, 0x00, 0x64, 0x00}},
    {F::R16G16_SNORM, K::kSigned, 0.5f / 32767, 0.5f / 32767, {0x00, 0xC0, 0x00, 0x20}},
    {F::R16G16_SINT, K::kSint, 0, 0, {0xFF, 0xFF, 0x64, 0x00}},
    {F::R16_FLOAT, K::kFloat, kRelHalf, kRelHalf, {0x00, 0x34}},
    {F::R16_UNORM, K::kUnit, 0.5f / 65535, 0.5f / 65535, {0x00, 0x40}},
    {F::R16_UINT, K::kUint, 0, 0, {0x01, 0x00}},
    {F::R16_SNORM, K::kSigned, 0.5f / 32767, 0.5f / 32767, {0x00, 0xC0}},
    {F::R16_SINT, K::kSint, 0, 0, {0xFF, 0xFF}},
    {F::R8G8B8A8_UNORM, K::kUnit, 0.5f / 255, 0.5f / 255, {0x40, 0x80, 0xBF, 0x99}},
    {F::R8G8B8A8_UINT, K::kUint, 0, 0, {0x01, 0x64, 0xC8, 0xFA}},
    {F::R8G8B8A8_SNORM, K::kSigned, 0.5f / 127, 0.5f / 127, {0xC0, 0x20, 0x81, 0x5F}},
    {F::R8G8B8A8_SINT, K::kSint, 0, 0, {0xFF, 0x64, 0x88, 0x32}},
    {F::R8G8_UNORM, K::kUnit, 0.5f / 255, 0.5f / 255, {0x40, 0x80}},
    {F::R8G8_UINT, K::kUint, 0, 0, {0x01, 0x64}},
    {F::R8G8_SNORM, K::kSigned, 0.5f / 127, 0.5f / 127, {0xC0, 0x20}},
    {F::R8G8_SINT, K::kSint, 0, 0, {0xFF, 0x64}},
    {F::R8_UNORM, K::kUnit, 0.5f / 255, 0.5f / 255, {0x40}},
    {F::R8_UINT, K::kUint, 0, 0, {0x01}},
    {F::R8_SNORM, K::kSigned, 0.5f / 127, 0.5f / 127, {0xC0}},
    {F::R8_SINT, K::kSint, 0, 0, {0xFF}},
    {F::R8G8B8A8_UNORM_SRGB, K::kUnit, 0.5f / 255, 0.5f / 255, {0x40, 0x80, 0xBF, 0x99}},
    {F::R10G10B10A2_UNORM, K::kUnit, 0.5f / 1023, 0.5f / 3, {0x00, 0x01, 0xF8, 0xAF}},
    {F::R10G10B10A2_UINT, K::kUint, 0, 0, {0x01, 0x90, 0x81, 0xCC}},
    {F::B5G6R5_UNORM, K::kUnit, 0.5f / 31, 0, {0x17, 0x44}},
    {F::B5G5R5A1_UNORM, K::kUnit, 0.5f / 31, 0.5f / 1, {0x17, 0xA2}},
    {F::B4G4R4A4_UNORM, K::kUnit, 0.5f / 15, 0.5f / 15, {0x8B, 0x94}},
    {F::B8G8R8A8_UNORM, K::kUnit, 0.5f / 255, 0.5f / 255, {0xBF, 0x80, 0x40, 0x99}},
    {F::B8G8R8A8_UNORM_SRGB, K::kUnit, 0.5f / 255, 0.5f / 255, {0xBF, 0x80, 0x40, 0x99}},
    {F::B8G8R8X8_UNORM, K::kUnit, 0.5f / 255, 0.5f / 255, {0xBF, 0x80, 0x40, 0xFF}},
    {F::B8G8R8X8_UNORM_SRGB, K::kUnit, 0.5f / 255, 0.5f / 255, {0xBF, 0x80, 0x40, 0xFF}},
    {F::A8_UNORM, K::kUnit, 0.5f / 255, 0.5f / 255, {0x99}},
    {F::R10G10B10_XR_BIAS_A2_UNORM, K::kUnit, 0.5f / 510, 0.5f / 3, {0x00, 0xFE, 0xF9, 0xAF}},
    {F::R11G11B10_FLOAT, K::kFloat, kRel11, 0, {0x40, 0x03, 0x80, 0xC7}},
    {F::R9G9B9E5_SHAREDEXP, K::kFloat, kRelShared, 0, {0x00, 0x00, 0xD0, 0xCF}},
    {F::R8G8_B8G8_UNORM, K::kUnit, 0.5f / 255, 0, {0x40, 0x80, 0xBF, 0x80}},
    {F::G8R8_G8B8_UNORM, K::kUnit, 0.5f / 255, 0, {0x80, 0x40, 0x80, 0xBF}},
    {F::AYUV, K::kUnit, 0.008f, 0.5f / 255, {0x5F, 0xA5, 0x73, 0x99}},
    {F::YUY2, K::kUnit, 0.008f, 0.5f / 255, {0x73, 0xA5, 0x73, 0x5F}},
    {F::Y410, K::kUnit, 0.002f, 0.5f / 3, {0x8F, 0x26, 0x77, 0x98}},
    {F::Y210, K::kUnit, 0.002f, 0.5f / 3, {0x40, 0x72, 0xC0, 0xA3, 0x40, 0x72, 0xC0, 0x61}},
    {F::Y416, K::kUnit, 0.00005f, 0.5f / 65535, {0xD2, 0xA3, 0x5D, 0x72, 0xBF, 0x61, 0x99, 0x99}},
    {F::Y216, K::kUnit, 0.00005f, 0.5f / 65535, {0x5D, 0x72, 0xD2, 0xA3, 0x5D, 0x72, 0xBF, 0x61}},
};

Float4 KnownTexel(K kind) {
  switch (kind) {
    case K::kUnit: return {0.25f, 0.5f, 0.75f, 0.6f};
    case K::kSigned: return {-0.5f, 0.25f, -1.0f, 0.75f};
    case K::kUint: return {1, 100, 200, 250};
    case K::kSint: return {-1, 100, -120, 50};
    case K::kFloat: return {0.25f, -2.5f, 1000.0f, 0.1f};
  }
  return {};
}

// Channels a format holds, as (r, g, b, a) presence: what a load of a missing one gives is checked
// apart (0 for colour, 1 for alpha).
void Presence(DxgiFormat f, bool present[4]) {
  const std::string name = FormatName(f);
  const bool yuv = IsPackedYuv(f);
  present[0] = name.find('R') != std::string::npos || yuv;
  present[1] = name.find('G') != std::string::npos || yuv;
  present[2] = (name.find('B') != std::string::npos && name.find("B8G8_") == std::string::npos) || yuv ||
               f == F::R8G8_B8G8_UNORM || f == F::G8R8_G8B8_UNORM;
  present[3] = HasAlpha(f);
  if (f == F::A8_UNORM) present[0] = present[1] = present[2] = false;
  if (f == F::R9G9B9E5_SHAREDEXP || f == F::R11G11B10_FLOAT) present[2] = true;
  if (f == F::B8G8R8X8_UNORM || f == F::B8G8R8X8_UNORM_SRGB) present[3] = false;
}

// A deterministic spread of texels over the kind's range; pairs are equal for the 2 x 1 formats,
// whose pairs share colour data.
std::vector<Float4> MakeTexels(const FormatCase& c, int count) {
  std::vector<Float4> texels(count);
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) / float(1 << 24);
  };
  for (int i = 0; i < count; ++i) {
    float v[4];
    for (int ch = 0; ch < 4; ++ch) {
      const float u = i < 2 ? float(i) : next();  // the range's ends first
      switch (c.kind) {
        case K::kUnit: v[ch] = u; break;
        case K::kSigned: v[ch] = 2 * u - 1; break;
        case K::kUint: v[ch] = std::floor(u * (ch == 3 ? 3.99f : 255.99f)); break;
        case K::kSint: v[ch] = std::floor(u * 255.99f) - 128; break;
        case K::kFloat: {
          const bool unsigned_float = c.format == F::R11G11B10_FLOAT || c.format == F::R9G9B9E5_SHAREDEXP;
          v[ch] = unsigned_float ? u * 1000 : (u - 0.5f) * 2000;
          break;
        }
      }
    }
    texels[i] = {v[0], v[1], v[2], v[3]};
    if (BlockWidth(c.format) == 2 && (i & 1)) texels[i] = texels[i - 1];
  }
  return texels;
}

float At(const Float4& t, int ch) { return ch == 0 ? t.r : ch == 1 ? t.g : ch == 2 ? t.b : t.a; }

// The block formats hold a smooth picture within a tolerance of their own (the blocks' endpoint
// precision and index steps): the largest error seen on the ramps below, with some room.
// Channels: how many of R, G, B, A the format holds; the others load as 0 (colour) and 1 (alpha).
struct BlockCase {
  DxgiFormat format;
  K kind;  // kUnit, kSigned, or kFloat for BC6H (unsigned for UF16)
  int channels;
  float tolerance;  // absolute; for BC6H relative to the largest value
};

const BlockCase kBlockCases[] = {
    {F::BC1_UNORM, K::kUnit, 3, 0.03f},   {F::BC1_UNORM_SRGB, K::kUnit, 3, 0.03f},
    {F::BC2_UNORM, K::kUnit, 4, 0.035f},  {F::BC2_UNORM_SRGB, K::kUnit, 4, 0.035f},  // 4-bit alpha
    {F::BC3_UNORM, K::kUnit, 4, 0.03f},   {F::BC3_UNORM_SRGB, K::kUnit, 4, 0.03f},
    {F::BC4_UNORM, K::kUnit, 1, 0.02f},   {F::BC4_SNORM, K::kSigned, 1, 0.02f},
    {F::BC5_UNORM, K::kUnit, 2, 0.02f},   {F::BC5_SNORM, K::kSigned, 2, 0.02f},
    {F::BC6H_UF16, K::kFloat, 3, 0.01f},  {F::BC6H_SF16, K::kFloat, 3, 0.01f},
    {F::BC7_UNORM, K::kUnit, 4, 0.01f},   {F::BC7_UNORM_SRGB, K::kUnit, 4, 0.01f},
};

// A smooth picture of `width` x 4 texels: one slow ramp across x and y that each channel follows
// with its own phase, over the kind's range (BC6H: 1.7 to 7.3, the signed form's green negative; a block whose values
// cross zero is the format's weak case, its endpoints being spread over the halves' bits). Within a
// block the colours lie close to a line, as the block formats assume. BC1's alpha stays opaque: its
// 1-bit alpha is the threshold's, checked apart.
std::vector<Float4> MakeSmoothTexels(const BlockCase& c, int width) {
  std::vector<Float4> texels(static_cast<size_t>(width) * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < width; ++x) {
      float v[4];
      for (int ch = 0; ch < 4; ++ch) {
        const float u = 0.5f + 0.4f * std::sin(0.045f * x + 0.03f * y + 1.3f * ch);
        switch (c.kind) {
          case K::kSigned: v[ch] = 2 * u - 1; break;
          case K::kFloat: v[ch] = (c.format == F::BC6H_SF16 && ch == 1 ? -1 : 1) * (1 + 7 * u); break;
          default: v[ch] = u; break;
        }
      }
      if (c.format == F::BC1_UNORM || c.format == F::BC1_UNORM_SRGB || c.kind == K::kFloat) v[3] = 1;
      texels[static_cast<size_t>(y) * width + x] = {v[0], v[1], v[2], v[3]};
    }
  return texels;
}

TEST(FormatRoundTrip, TheTablesCoverEveryOutputFormat) {
  std::vector<DxgiFormat> storable;
  for (DxgiFormat f : OutputFormats()) storable.push_back(f);
  ASSERT_EQ(storable.size(), std::size(kFormatCases) + std::size(kBlockCases));
  for (size_t i = 0; i < storable.size(); ++i) {
    bool found = false;
    for (const FormatCase& c : kFormatCases) found |= c.format == storable[i];
    for (const BlockCase& c : kBlockCases) found |= c.format == storable[i];
    EXPECT_TRUE(found) << FormatName(storable[i]);
    EXPECT_TRUE(CanStore(storable[i]) && CanLoad(storable[i])) << FormatName(storable[i]);
  }
  EXPECT_EQ(OutputFormats().size(), 75u);
  EXPECT_EQ(ReadOnlyFormats().size(), 34u);
  EXPECT_FALSE(CanStore(F::BC7_TYPELESS));
}

TEST(FormatRoundTrip, BlockFormatsStoreAndLoadWithinTheirTolerance) {
  constexpr int kWidth = 18;  // four blocks and a partial one
  for (const BlockCase& c : kBlockCases) {
    SCOPED_TRACE(FormatName(c.format));
    const std::vector<Float4> in = MakeSmoothTexels(c, kWidth);
    uint64_t pitch = 0, slice = 0;
    ASSERT_TRUE(ComputePitch(c.format, kWidth, 4, &pitch, &slice).IsOk());
    std::vector<uint8_t> row(pitch, 0xCD);
    ASSERT_TRUE(StoreRow(c.format, in.data(), kWidth, row.data()));
    std::vector<Float4> out(in.size());
    ASSERT_TRUE(LoadRow(c.format, row.data(), kWidth, out.data()));
    const float scale = c.kind == K::kFloat ? 8.0f : 1.0f;
    for (size_t i = 0; i < in.size(); ++i)
      for (int ch = 0; ch < 4; ++ch) {
        const float got = At(out[i], ch);
        if (ch >= c.channels && !(ch == 3 && c.channels == 4)) {
          EXPECT_EQ(got, ch == 3 ? 1.0f : 0.0f) << "texel " << i << " channel " << ch;
          continue;
        }
        EXPECT_NEAR(got, At(in[i], ch), c.tolerance * scale) << "texel " << i << " channel " << ch;
      }
  }
}

TEST(FormatRoundTrip, StoreThenLoadStaysWithinTheFormatsStep) {
  constexpr int kCount = 64;
  for (const FormatCase& c : kFormatCases) {
    SCOPED_TRACE(FormatName(c.format));
    const std::vector<Float4> in = MakeTexels(c, kCount);
    uint64_t pitch = 0, slice = 0;
    ASSERT_TRUE(ComputePitch(c.format, kCount, 1, &pitch, &slice).IsOk());
    std::vector<uint8_t> row(pitch, 0xCD);
    ASSERT_TRUE(StoreRow(c.format, in.data(), kCount, row.data()));
    std::vector<Float4> out(kCount);
    ASSERT_TRUE(LoadRow(c.format, row.data(), kCount, out.data()));
    bool present[4];
    Presence(c.format, present);
    for (int i = 0; i < kCount; ++i) {
      const float largest = std::max({std::fabs(in[i].r), std::fabs(in[i].g), std::fabs(in[i].b)});
      for (int ch = 0; ch < 4; ++ch) {
        const float got = At(out[i], ch);
        if (!present[ch]) {
          EXPECT_EQ(got, ch == 3 ? 1.0f : 0.0f) << "texel " << i << " channel " << ch;
          continue;
        }
        float want = At(in[i], ch);
        if (c.format == F::R11G11B10_FLOAT || c.format == F::R9G9B9E5_SHAREDEXP) want = std::max(want, 0.0f);
        float tolerance = ch == 3 ? c.alpha_tolerance : c.colour_tolerance;
        if (c.kind == K::kFloat) {
          const float tiny = c.format == F::R9G9B9E5_SHAREDEXP ? largest : std::fabs(want);
          tolerance = tolerance * tiny * (c.format == F::R11G11B10_FLOAT && ch == 2 ? 2 : 1);
        }
        EXPECT_NEAR(got, want, tolerance + 1e-6f) << "texel " << i << " channel " << ch;
      }
    }
  }
}

TEST(FormatRoundTrip, AKnownTexelHasTheHandWrittenBytes) {
  for (const FormatCase& c : kFormatCases) {
    SCOPED_TRACE(FormatName(c.format));
    const Float4 known[2] = {KnownTexel(c.kind), KnownTexel(c.kind)};
    const uint64_t texels = BlockWidth(c.format);
    std::vector<uint8_t> bytes(c.known_bytes.size(), 0xCD);
    ASSERT_TRUE(StoreRow(c.format, known, texels, bytes.data()));
    EXPECT_EQ(bytes, c.known_bytes);
  }
}

TEST(PixelValueRules, NanAndInfinitiesFollowEachFormatsRule) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    DxgiFormat format;
    Float4 in;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {F::R8G8B8A8_UNORM, {nan, inf, -inf, nan}, {0x00, 0xFF, 0x00, 0x00}},
      {F::R8G8B8A8_SNORM, {nan, inf, -inf, -2.0f}, {0x00, 0x7F, 0x81, 0x81}},
      {F::R16_UINT, {nan, 0, 0, 0}, {0x00, 0x00}},
      {F::R16G16B16A16_FLOAT, {inf, -inf, 65520.0f, 65519.0f}, {0x00, 0x7C, 0x00, 0xFC, 0x00, 0x7C, 0xFF, 0x7B}},
      // Ties go to the even mantissa: 1 + 2^-11 rounds down, 1 + 3 * 2^-11 up.
      {F::R16G16_FLOAT, {1.00048828125f, 1.00146484375f, 0, 0}, {0x00, 0x3C, 0x02, 0x3C}},
      // The small floats: negatives 0, overflow the largest finite value, infinity kept.
      {F::R11G11B10_FLOAT, {-1.0f, 1e9f, inf, 1}, {0x00, 0xF8, 0x3D, 0xF8}},
      {F::R10G10B10_XR_BIAS_A2_UNORM, {-1.0f, 2.0f, nan, 1.0f}, {0x00, 0xFC, 0x0F, 0xD8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatName(c.format));
    std::vector<uint8_t> bytes(c.bytes.size());
    ASSERT_TRUE(StoreRow(c.format, &c.in, 1, bytes.data()));
    EXPECT_EQ(bytes, c.bytes);
  }
  // NaN stays NaN through half; SNORM's -128 reads as -1.
  uint16_t half[4];
  const Float4 in{nan, -0.0f, 0, 0};
  ASSERT_TRUE(StoreRow(F::R16G16B16A16_FLOAT, &in, 1, reinterpret_cast<uint8_t*>(half)));
  Float4 out;
  ASSERT_TRUE(LoadRow(F::R16G16B16A16_FLOAT, reinterpret_cast<uint8_t*>(half), 1, &out));
  EXPECT_TRUE(std::isnan(out.r));
  EXPECT_TRUE(std::signbit(out.g));
  const uint8_t snorm[1] = {0x80};
  ASSERT_TRUE(LoadRow(F::R8_SNORM, snorm, 1, &out));
  EXPECT_EQ(out.r, -1.0f);
}

TEST(PixelValueRules, EveryHalfAndSmallFloatRoundTripsExactly) {
  // Every finite half, 11-bit and 10-bit value loads and stores back to the same bits.
  for (uint32_t h = 0; h < 0x10000; ++h) {
    if ((h & 0x7C00) == 0x7C00 && (h & 0x3FF)) continue;  // NaN payloads are checked above
    uint8_t bytes[2] = {uint8_t(h), uint8_t(h >> 8)}, back[2];
    Float4 t;
    ASSERT_TRUE(LoadRow(F::R16_FLOAT, bytes, 1, &t));
    ASSERT_TRUE(StoreRow(F::R16_FLOAT, &t, 1, back));
    ASSERT_EQ(back[0] | back[1] << 8, int(h));
  }
  for (uint32_t v = 0; v < 0x7C0; ++v) {  // 11-bit red and green, 10-bit blue, below infinity
    const uint32_t packed = v | v << 11 | (v >> 1) << 22;
    uint8_t bytes[4], back[4];
    std::memcpy(bytes, &packed, 4);
    Float4 t;
    ASSERT_TRUE(LoadRow(F::R11G11B10_FLOAT, bytes, 1, &t));
    ASSERT_TRUE(StoreRow(F::R11G11B10_FLOAT, &t, 1, back));
    ASSERT_EQ(std::memcmp(bytes, back, 4), 0) << v;
  }
}

TEST(PixelValueRules, SharedExponentKeepsTheLargestChannelsPrecision) {
  const struct {
    Float4 in;
    uint32_t bits;
  } cases[] = {
      {{0, 0, 0, 1}, 0},
      {{1, 0.5f, 0.25f, 1}, 16u << 27 | 64u << 18 | 128u << 9 | 256u},
      // 511.9 needs mantissa 512 at exponent 24: the exponent grows by one.
      {{511.9f, 0, 0, 1}, 25u << 27 | 256u},
      {{-5, std::numeric_limits<float>::quiet_NaN(), 1e9f, 1}, 31u << 27 | 511u << 18},
  };
  for (const auto& c : cases) {
    uint32_t bits = 0;
    ASSERT_TRUE(StoreRow(F::R9G9B9E5_SHAREDEXP, &c.in, 1, reinterpret_cast<uint8_t*>(&bits)));
    EXPECT_EQ(bits, c.bits) << c.in.r;
  }
}

}  // namespace
}  // namespace texkit
