// The BC1-BC7 encoders: every block valid and read back by llvmpipe exactly as TextureKit's
// decoder reads it; the colours a format holds exactly come back exactly; BC1's alpha threshold,
// the sRGB flags, the BC6H input rules, edges, thread counts and argument checks; and quality
// floors at the fast level on a small made-up corpus (fractal plasma, an alpha cutout, an HDR
// range), so that a weaker fit or a wrong palette shows as lost decibels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "TextureKit/BlockDecode.h"
#include "TextureKit/BlockEncode.h"
#include "TextureKit/BlockEncoders.h"
#include "TextureKit/BptcTables.h"
#include "TextureKit/HalfFloat.h"
#include "support/SoftwareGl.h"

namespace {

using texkit::EncodeOptions;
using texkit::EncodeQuality;
using texkit::EncodeStatus;
using texkit::Format;
using texkit::Layout;

struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // RGBA8, tightly packed
};

// One channel of diamond-square plasma, `size` a power of two, values 0-255.
std::vector<float> PlasmaChannel(uint32_t size, std::mt19937& rng, float roughness) {
  const uint32_t n = size + 1;
  std::vector<float> v(size_t{n} * n);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  auto at = [&](uint32_t x, uint32_t y) -> float& { return v[size_t{y} * n + x]; };
  at(0, 0) = at(size, 0) = at(0, size) = at(size, size) = 128;
  float scale = 128 * roughness;
  for (uint32_t step = size; step > 1; step /= 2, scale *= roughness) {
    const uint32_t half = step / 2;
    for (uint32_t y = half; y < n; y += step)
      for (uint32_t x = half; x < n; x += step)
        at(x, y) = (at(x - half, y - half) + at(x + half, y - half) + at(x - half, y + half) + at(x + half, y + half)) / 4 +
                   scale * noise(rng);
    for (uint32_t y = 0; y < n; y += half)
      for (uint32_t x = (y / half % 2) ? 0 : half; x < n; x += step) {
        float sum = 0;
        int count = 0;
        if (x >= half) sum += at(x - half, y), ++count;
        if (x + half < n) sum += at(x + half, y), ++count;
        if (y >= half) sum += at(x, y - half), ++count;
        if (y + half < n) sum += at(x, y + half), ++count;
        at(x, y) = sum / static_cast<float>(count) + scale * noise(rng);
      }
  }
  std::vector<float> out(size_t{size} * size);
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) out[size_t{y} * size + x] = std::clamp(at(x, y), 0.0f, 255.0f);
  return out;
}

// Colour plasma; with `alpha`, a soft-edged cutout from a fourth plasma (most texels 0 or 255).
Image Plasma(uint32_t size, unsigned seed, bool alpha = false) {
  std::mt19937 rng(seed);
  Image image{size, size, std::vector<uint8_t>(size_t{size} * size * 4, 255)};
  for (int c = 0; c < (alpha ? 4 : 3); ++c) {
    const std::vector<float> channel = PlasmaChannel(size, rng, 0.55f);
    for (size_t i = 0; i < channel.size(); ++i) {
      float value = channel[i];
      if (c == 3) value = std::clamp((value - 128) * 6 + 128, 0.0f, 255.0f);
      image.rgba[i * 4 + c] = static_cast<uint8_t>(value + 0.5f);
    }
  }
  return image;
}

std::vector<uint8_t> Encode(const Image& image, const EncodeOptions& options) {
  std::vector<uint8_t> blocks(texkit::CompressedSize(options.format, image.width, image.height));
  EXPECT_EQ(texkit::EncodeSurface(options, Layout::RGBA8, image.rgba.data(), image.rgba.size(), image.width * 4,
                                  image.width, image.height, blocks.data(), blocks.size()),
            EncodeStatus::Ok);
  return blocks;
}

std::vector<uint8_t> EncodeFloats(const std::vector<float>& texels, uint32_t width, uint32_t height,
                                  const EncodeOptions& options) {
  std::vector<uint8_t> blocks(texkit::CompressedSize(options.format, width, height));
  EXPECT_EQ(texkit::EncodeSurface(options, Layout::RGBA32F, texels.data(), texels.size() * 4, width * 16, width,
                                  height, blocks.data(), blocks.size()),
            EncodeStatus::Ok);
  return blocks;
}

std::vector<uint8_t> DecodeNative(Format format, const std::vector<uint8_t>& blocks, uint32_t width, uint32_t height) {
  const uint32_t texel = texkit::TexelBytes(texkit::NativeLayout(format));
  std::vector<uint8_t> out(size_t{width} * height * texel);
  EXPECT_TRUE(texkit::DecodeSurface(format, blocks.data(), blocks.size(), width, height, out.data(), width * texel));
  return out;
}

int InvalidBlocks(Format format, const std::vector<uint8_t>& blocks) {
  int invalid = 0;
  for (size_t at = 0; at < blocks.size(); at += texkit::BlockBytes(format))
    invalid += texkit::IsValidBlock(format, &blocks[at]) ? 0 : 1;
  return invalid;
}

// PSNR of the decoded channels [first, first + count) against the source bytes (signed formats:
// against the source scaled to [-127, 127] as the encoder sees it).
double Psnr(const Image& image, Format format, const std::vector<uint8_t>& blocks, int first, int count) {
  std::vector<float> decoded(size_t{image.width} * image.height * 4);
  texkit::DecodeSurface(format, blocks.data(), blocks.size(), image.width, image.height, decoded.data(),
                        image.width * 16, Layout::RGBA32F);
  const bool is_signed = format == Format::BC4_SNORM || format == Format::BC5_SNORM;
  double error = 0;
  for (size_t i = 0; i < decoded.size() / 4; ++i)
    for (int c = first; c < first + count; ++c) {
      const double source = image.rgba[i * 4 + c];
      const double d = is_signed ? decoded[i * 4 + c] * 127.0 - std::lround(source / 255.0 * 127.0) : decoded[i * 4 + c] * 255.0 - source;
      error += d * d;
    }
  error /= static_cast<double>(decoded.size() / 4 * count);
  const double peak = is_signed ? 127.0 : 255.0;
  return error > 0 ? 10 * std::log10(peak * peak / error) : 99.0;
}

// ----------------------------------------------------------------------------------------------
// Validity and the GPU's reading

struct GpuCase {
  Format format;
  uint32_t gl_format;
  GLenum read_format, read_type;
};

const GpuCase kGpuCases[] = {
    {Format::BC1_RGB, 0x83F0, GL_RGBA, GL_UNSIGNED_BYTE},   {Format::BC1_RGBA, 0x83F1, GL_RGBA, GL_UNSIGNED_BYTE},
    {Format::BC2, 0x83F2, GL_RGBA, GL_UNSIGNED_BYTE},       {Format::BC3, 0x83F3, GL_RGBA, GL_UNSIGNED_BYTE},
    {Format::BC4_UNORM, 0x8DBB, GL_RED, GL_UNSIGNED_BYTE},  {Format::BC4_SNORM, 0x8DBC, GL_RED, GL_BYTE},
    {Format::BC5_UNORM, 0x8DBD, GL_RG, GL_UNSIGNED_BYTE},   {Format::BC5_SNORM, 0x8DBE, GL_RG, GL_BYTE},
    {Format::BC6H_UF16, 0x8E8F, GL_RGBA, GL_HALF_FLOAT},    {Format::BC6H_SF16, 0x8E8E, GL_RGBA, GL_HALF_FLOAT},
    {Format::BC7, 0x8E8C, GL_RGBA, GL_UNSIGNED_BYTE},
};

void PrintTo(const GpuCase& c, std::ostream* os) { *os << texkit::FormatName(c.format); }

bool IsHdr(Format format) { return format == Format::BC6H_UF16 || format == Format::BC6H_SF16; }

// A source for every format: plasma with an alpha cutout (BC6H: raised to a range of 0 to 64,
// with negatives for the signed form), and a few blocks of extremes.
std::vector<float> HdrFromImage(const Image& image, bool with_negatives) {
  std::vector<float> texels(image.rgba.size());
  for (size_t i = 0; i < texels.size(); ++i) {
    float v = std::pow(image.rgba[i] / 255.0f, 3.0f) * 64.0f;
    if (with_negatives && (i / 4) % 3 == 0) v = -v;
    texels[i] = (i % 4 == 3) ? 1.0f : v;
  }
  return texels;
}

class BlockEncodeGpu : public ::testing::TestWithParam<GpuCase> {};

TEST_P(BlockEncodeGpu, BlocksAreValidAndReadBackAsTextureKitDecodes) {
  const GpuCase& c = GetParam();
  SoftwareGl* gl = SoftwareGl::Get();
  const Image image = Plasma(32, 11, true);
  for (EncodeQuality quality : {EncodeQuality::Fast, EncodeQuality::Default}) {
    SCOPED_TRACE(static_cast<int>(quality));
    EncodeOptions options;
    options.format = c.format;
    options.quality = quality;
    const std::vector<uint8_t> blocks =
        IsHdr(c.format) ? EncodeFloats(HdrFromImage(image, c.format == Format::BC6H_SF16), image.width, image.height, options)
                        : Encode(image, options);
    EXPECT_EQ(InvalidBlocks(c.format, blocks), 0);
    if (!gl) continue;
    const std::vector<uint8_t> ours = DecodeNative(c.format, blocks, image.width, image.height);
    std::vector<uint8_t> theirs(ours.size(), 0xCD);
    ASSERT_TRUE(gl->DecodeCompressed(c.gl_format, blocks.data(), blocks.size(), static_cast<int>(image.width),
                                     static_cast<int>(image.height), c.read_format, c.read_type, theirs.data()));
    EXPECT_TRUE(ours == theirs) << "llvmpipe reads the blocks otherwise than TextureKit's decoder";
  }
  if (!gl) GTEST_SKIP() << "validity checked; no llvmpipe context: " << SoftwareGl::Error();
}

INSTANTIATE_TEST_SUITE_P(Formats, BlockEncodeGpu, ::testing::ValuesIn(kGpuCases),
                         [](const ::testing::TestParamInfo<GpuCase>& info) {
                           return std::string(texkit::FormatName(info.param.format));
                         });

// ----------------------------------------------------------------------------------------------
// Exact constants: one block per constant, a surface of many blocks at once.

// Texel (4 k + x, y) of block k holds constants[k].
Image BlocksOf(const std::vector<std::array<uint8_t, 4>>& constants) {
  Image image{static_cast<uint32_t>(constants.size() * 4), 4, {}};
  image.rgba.resize(size_t{image.width} * 16);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < image.width; ++x) std::memcpy(&image.rgba[(y * image.width + x) * 4], constants[x / 4].data(), 4);
  return image;
}

TEST(BlockEncode, ConstantsTheFormatHoldsComeBackExactly) {
  std::mt19937 rng(5);
  for (EncodeQuality quality : {EncodeQuality::Fast, EncodeQuality::High}) {
    // BC1 and the colour of BC2/BC3: every 565 colour's channels, each level once.
    std::vector<std::array<uint8_t, 4>> grid;
    for (int i = 0; i < 64; ++i) {
      const int r5 = (i * 7 + 3) % 32, g6 = i, b5 = (i * 13) % 32;
      grid.push_back({static_cast<uint8_t>((r5 << 3) | (r5 >> 2)), static_cast<uint8_t>((g6 << 2) | (g6 >> 4)),
                      static_cast<uint8_t>((b5 << 3) | (b5 >> 2)), 255});
    }
    const Image grid_image = BlocksOf(grid);
    for (Format format : {Format::BC1_RGB, Format::BC1_RGBA, Format::BC3}) {
      EncodeOptions options{format, quality};
      EXPECT_EQ(DecodeNative(format, Encode(grid_image, options), grid_image.width, 4), grid_image.rgba)
          << texkit::FormatName(format);
    }

    // BC4 / BC3 alpha: every byte; signed: every value from -127 to 127 (-1 and +1 among them).
    std::vector<std::array<uint8_t, 4>> bytes;
    for (int v = 0; v < 256; ++v) bytes.push_back({static_cast<uint8_t>(v), 0, 0, static_cast<uint8_t>(255 - v)});
    const Image byte_image = BlocksOf(bytes);
    const std::vector<uint8_t> bc4 = DecodeNative(Format::BC4_UNORM, Encode(byte_image, {Format::BC4_UNORM, quality}), byte_image.width, 4);
    const std::vector<uint8_t> bc3 = DecodeNative(Format::BC3, Encode(byte_image, {Format::BC3, quality}), byte_image.width, 4);
    const std::vector<uint8_t> bc2 = DecodeNative(Format::BC2, Encode(byte_image, {Format::BC2, quality}), byte_image.width, 4);
    for (size_t i = 0; i < bc4.size(); ++i) {
      ASSERT_EQ(bc4[i], byte_image.rgba[i * 4]) << "BC4 texel " << i;
      ASSERT_EQ(bc3[i * 4 + 3], byte_image.rgba[i * 4 + 3]) << "BC3 alpha texel " << i;
      // BC2's four-bit alpha: the nearest of its 16 levels.
      ASSERT_LE(std::abs(bc2[i * 4 + 3] - byte_image.rgba[i * 4 + 3]), 8) << "BC2 alpha texel " << i;
    }
    std::vector<float> snorm;
    for (int v = -127; v <= 127; ++v)
      for (int t = 0; t < 16; ++t) snorm.insert(snorm.end(), {v / 127.0f, -v / 127.0f, 0, 1});
    std::vector<float> snorm_image(snorm.size());  // 255 blocks in a row
    const uint32_t snorm_width = 255 * 4;
    for (uint32_t k = 0; k < 255; ++k)
      for (uint32_t t = 0; t < 16; ++t)
        std::memcpy(&snorm_image[((t / 4) * snorm_width + k * 4 + t % 4) * 4], &snorm[(k * 16 + t) * 4], 16);
    const auto bc5s = DecodeNative(Format::BC5_SNORM, EncodeFloats(snorm_image, snorm_width, 4, {Format::BC5_SNORM, quality}), snorm_width, 4);
    for (uint32_t x = 0; x < snorm_width; ++x) {
      const int v = static_cast<int>(x / 4) - 127;
      ASSERT_EQ(static_cast<int8_t>(bc5s[x * 2]), v);
      ASSERT_EQ(static_cast<int8_t>(bc5s[x * 2 + 1]), -v);
    }

    // BC7: any RGBA8 constant, the extremes and random ones.
    std::vector<std::array<uint8_t, 4>> colours = {{0, 0, 0, 0}, {255, 255, 255, 255}, {0, 255, 0, 128}, {1, 254, 127, 3}};
    for (int i = 0; i < 400; ++i)
      colours.push_back({static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())});
    const Image colour_image = BlocksOf(colours);
    EXPECT_EQ(DecodeNative(Format::BC7, Encode(colour_image, {Format::BC7, quality}), colour_image.width, 4), colour_image.rgba);
  }
}

// Three flat colours far apart, on the 5-bit grid, laid out as the first three-subset partition:
// no two-subset block comes close, a three-subset one (mode 2) holds them exactly. The searches that
// skip three subsets on blocks already encoded well must still reach them here.
TEST(BlockEncode, Bc7ThreeFlatColoursInAThreeSubsetPatternComeBackExactly) {
  const char* pattern = "0011001102212222";
  const int sets[][3][3] = {{{31, 0, 0}, {0, 31, 0}, {0, 0, 31}}, {{31, 31, 0}, {0, 31, 31}, {31, 0, 31}}};
  Image image{static_cast<uint32_t>(std::size(sets) * 4), 4, {}};
  image.rgba.resize(size_t{image.width} * 16);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < image.width; ++x) {
      uint8_t* texel = &image.rgba[(y * image.width + x) * 4];
      for (int c = 0; c < 3; ++c) {
        const int v = sets[x / 4][pattern[y * 4 + x % 4] - '0'][c];
        texel[c] = static_cast<uint8_t>((v << 3) | (v >> 2));
      }
      texel[3] = 255;
    }
  for (EncodeQuality quality : {EncodeQuality::Default, EncodeQuality::High}) {
    EXPECT_EQ(DecodeNative(Format::BC7, Encode(image, {Format::BC7, quality}), image.width, 4), image.rgba)
        << static_cast<int>(quality);
  }
}

// Three regions of two colours each, as at a drawing's edges: every colour is a stored 5-bit value,
// so three subsets at 2 bits an index hold the block exactly, although no region is flat.
TEST(BlockEncode, Bc7ThreeTwoColourRegionsComeBackExactly) {
  const char* region = "0011001102212222";
  const char* which = "0101101001011010";
  const int colours[3][2][3] = {{{31, 0, 0}, {31, 31, 31}}, {{0, 31, 0}, {0, 0, 0}}, {{0, 0, 31}, {31, 31, 0}}};
  Image image{4, 4, std::vector<uint8_t>(64)};
  for (int t = 0; t < 16; ++t) {
    for (int c = 0; c < 3; ++c) {
      const int v = colours[region[t] - '0'][which[t] - '0'][c];
      image.rgba[t * 4 + c] = static_cast<uint8_t>((v << 3) | (v >> 2));
    }
    image.rgba[t * 4 + 3] = 255;
  }
  for (EncodeQuality quality : {EncodeQuality::Default, EncodeQuality::High})
    EXPECT_EQ(DecodeNative(Format::BC7, Encode(image, {Format::BC7, quality}), 4, 4), image.rgba) << static_cast<int>(quality);
}

// Squared error, summed over all four channels, of one opaque block encoded at `quality`.
int OpaqueBlockError(const uint8_t (&rgb)[16][3], EncodeQuality quality, Format format = Format::BC7) {
  Image image{4, 4, std::vector<uint8_t>(64, 255)};
  for (int t = 0; t < 16; ++t) std::copy(rgb[t], rgb[t] + 3, &image.rgba[t * 4]);
  const auto decoded = DecodeNative(format, Encode(image, {format, quality}), 4, 4);
  int error = 0;
  for (int i = 0; i < 64; ++i) error += (decoded[i] - image.rgba[i]) * (decoded[i] - image.rgba[i]);
  return error;
}

// Two colours in a checker, exact at 7 bits and a p-bit only when each endpoint's p-bit is its own
// values' low bit (0 for black, 1 for white and for the odd colours). The fast level fits a block
// once, so the p-bits come from each endpoint's own rounding error or not at all.
TEST(BlockEncode, Bc7ChoosesEachEndpointsPbitByItsRounding) {
  struct Case {
    const char* name;
    uint8_t a[3], b[3];
  };
  const Case cases[] = {{"black and white", {0, 0, 0}, {255, 255, 255}}, {"two odd colours", {13, 77, 201}, {251, 9, 99}}};
  for (const Case& c : cases) {
    uint8_t rgb[16][3];
    for (int t = 0; t < 16; ++t) std::copy_n((t + t / 4) % 2 ? c.a : c.b, 3, rgb[t]);
    EXPECT_EQ(OpaqueBlockError(rgb, EncodeQuality::Fast), 0) << c.name;
  }
}

// An opaque block and the most the high level may leave of it (squared, summed).
struct BoundedBlock {
  const char* name;
  uint8_t rgb[16][3];
  int bound;
};

template <size_t N>
void ExpectHighLevelWithinBounds(const BoundedBlock (&cases)[N]) {
  for (const BoundedBlock& c : cases) EXPECT_LE(OpaqueBlockError(c.rgb, EncodeQuality::High), c.bound) << c.name;
}

// The 4 x 4 level of a fractal plasma's mip chain: noise, best served by mode 0's first split, whose
// subsets hold more variance than half the other splits (leaves 3729 squared, summed, at default;
// the next-best splits leave 5000 and more).
TEST(BlockEncode, Bc7NoisyBlockFindsItsThreeSubsetSplit) {
  const uint8_t rgb[16][3] = {{115, 178, 95}, {83, 109, 102}, {116, 99, 119}, {182, 128, 189}, {91, 93, 82}, {86, 94, 75},
                              {65, 55, 47},   {102, 69, 104}, {71, 42, 65},   {61, 35, 66},    {99, 52, 95}, {112, 67, 109},
                              {67, 59, 24},   {25, 21, 29},   {82, 24, 71},   {131, 40, 170}};
  for (EncodeQuality quality : {EncodeQuality::Default, EncodeQuality::High})
    EXPECT_LE(OpaqueBlockError(rgb, quality), 3800) << static_cast<int>(quality);
}

// A drawing: flat discs of five colours over a flat ground, edges anti-aliased by 4 x 4 samples a
// texel. Where three regions meet, only a three-subset block holds them; such blocks' errors are
// often near their best two-subset lines, so the cut that skips three subsets on near-line blocks
// must stop at low errors. Measured 49.7 dB; 45.1 without that stop, 44.8 without three subsets.
TEST(BlockEncode, Bc7DefaultLevelReachesThreeSubsetsInDrawings) {
  const uint32_t size = 64;
  std::mt19937 rng(3);
  struct Disc {
    float x, y, r;
    const uint8_t* colour;
  };
  const uint8_t colours[5][3] = {{230, 40, 40}, {250, 250, 250}, {30, 30, 160}, {240, 200, 40}, {20, 20, 20}};
  std::vector<Disc> discs;
  for (int i = 0; i < 14; ++i) {
    const float x = static_cast<float>(rng() % size), y = static_cast<float>(rng() % size);
    discs.push_back({x, y, static_cast<float>(4 + rng() % 14), colours[i % 5]});
  }
  Image drawing{size, size, std::vector<uint8_t>(size_t{size} * size * 4, 255)};
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) {
      float sum[3] = {};
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          const float px = static_cast<float>(x) + (sx + 0.5f) / 4, py = static_cast<float>(y) + (sy + 0.5f) / 4;
          static const uint8_t kGround[3] = {120, 160, 200};
          const uint8_t* colour = kGround;
          for (const Disc& d : discs)
            if ((px - d.x) * (px - d.x) + (py - d.y) * (py - d.y) < d.r * d.r) colour = d.colour;
          for (int c = 0; c < 3; ++c) sum[c] += colour[c];
        }
      for (int c = 0; c < 3; ++c) drawing.rgba[(size_t{y} * size + x) * 4 + c] = static_cast<uint8_t>(sum[c] / 16 + 0.5f);
    }
  const double db = Psnr(drawing, Format::BC7, Encode(drawing, {Format::BC7, EncodeQuality::Default}), 0, 4);
  std::printf("BC7 default, drawing: %.2f dB\n", db);
  EXPECT_GE(db, 49.0);
}

TEST(BlockEncode, Bc6hHoldsEveryHalfOfItsForm) {
  for (Format format : {Format::BC6H_UF16, Format::BC6H_SF16}) {
    // Every finite half of the form (the unsigned one has no negatives), one a block, as R; G and
    // B take other halves so that the channels differ.
    std::vector<uint16_t> halves;
    for (uint32_t h = 0; h < 0x10000; ++h) {
      if ((h & 0x7C00) == 0x7C00 || (format == Format::BC6H_UF16 && (h & 0x8000))) continue;
      halves.push_back(static_cast<uint16_t>(h));
    }
    const uint32_t blocks = static_cast<uint32_t>(halves.size()), width = 256 * 4;
    const uint32_t height = (blocks + 255) / 256 * 4;
    std::vector<float> texels(size_t{width} * height * 4, 0.0f);
    for (uint32_t k = 0; k < blocks; ++k) {
      const uint16_t rgb[3] = {halves[k], halves[(k * 7 + 1) % blocks], halves[(k * 31 + 5) % blocks]};
      for (uint32_t t = 0; t < 16; ++t) {
        float* texel = &texels[((k / 256 * 4 + t / 4) * size_t{width} + k % 256 * 4 + t % 4) * 4];
        for (int c = 0; c < 3; ++c) texel[c] = texkit::HalfToFloat(rgb[c]);
      }
    }
    const auto decoded = DecodeNative(format, EncodeFloats(texels, width, height, {format, EncodeQuality::Fast}), width, height);
    int wrong = 0;
    for (size_t i = 0; i < decoded.size() / 8; ++i) {
      for (int c = 0; c < 3; ++c) {
        uint16_t got;
        std::memcpy(&got, &decoded[i * 8 + c * 2], 2);
        const uint16_t want = texkit::FloatToHalf(texels[i * 4 + c]);
        // Blocks past the last half are all zeros, and come back so.
        if (got != want && wrong++ < 5)
          ADD_FAILURE() << texkit::FormatName(format) << " half " << std::hex << want << " came back as " << got;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Blocks of a drawing whose colours spread over several shades along one line: the best four
// entries split the texels unevenly, a fit refined from the extremes stops short of. Errors
// (squared, summed) of the refined fit in the names; the bounds lie between those and what the
// split search reaches (in the comments).
TEST(BlockEncode, Bc3ColourSplitsSpreadOutShadesOverItsFourEntries) {
  const BoundedBlock cases[] = {
      {"wizard grey ramp to white (9519)",
       {{89, 86, 88}, {167, 163, 155}, {247, 244, 230}, {255, 255, 255}, {89, 86, 88}, {169, 167, 168}, {244, 243, 237},
        {253, 253, 243}, {73, 70, 71}, {161, 159, 165}, {230, 228, 218}, {255, 255, 255}, {81, 78, 82},
        {148, 148, 156}, {230, 228, 218}, {255, 255, 255}},
       7000},  // 4792
      {"wizard white to dark grey (8268)",
       {{253, 253, 243}, {255, 255, 255}, {167, 163, 155}, {73, 70, 71}, {255, 255, 255}, {255, 255, 255},
        {167, 163, 155}, {73, 70, 71}, {255, 255, 255}, {255, 255, 255}, {163, 157, 150}, {58, 54, 55},
        {255, 255, 255}, {255, 255, 255}, {183, 179, 171}, {73, 70, 71}},
       6700},  // 5244
      {"wizard white with a dark edge (6099)",
       {{158, 161, 170}, {246, 247, 249}, {246, 247, 249}, {246, 247, 249}, {104, 102, 104}, {246, 247, 249},
        {246, 247, 249}, {246, 247, 249}, {81, 78, 82}, {223, 224, 228}, {246, 247, 249}, {246, 247, 249},
        {59, 66, 88}, {169, 167, 168}, {246, 247, 249}, {246, 247, 249}},
       4800},  // 3552
  };
  for (const BoundedBlock& c : cases)
    for (EncodeQuality quality : {EncodeQuality::Default, EncodeQuality::High})
      EXPECT_LE(OpaqueBlockError(c.rgb, quality, Format::BC3), c.bound) << c.name << " " << static_cast<int>(quality);
}

// ----------------------------------------------------------------------------------------------
// BC1 alpha, sRGB, BC6H inputs

TEST(BlockEncode, Bc1AlphaBelowTheThresholdIsTransparent) {
  // Bytes 127 and 128 straddle 0.5; floats test the threshold itself and another one.
  Image image = Plasma(8, 3);
  const uint8_t alphas[16] = {0, 127, 128, 255, 127, 128, 1, 254, 0, 0, 0, 0, 255, 255, 255, 255};
  for (size_t i = 0; i < 64; ++i) image.rgba[i * 4 + 3] = alphas[i % 16];
  for (EncodeQuality quality : {EncodeQuality::Fast, EncodeQuality::Default}) {
    const auto rgba = DecodeNative(Format::BC1_RGBA, Encode(image, {Format::BC1_RGBA, quality}), 8, 8);
    const auto rgb = DecodeNative(Format::BC1_RGB, Encode(image, {Format::BC1_RGB, quality}), 8, 8);
    for (size_t i = 0; i < 64; ++i) {
      EXPECT_EQ(rgba[i * 4 + 3], alphas[i % 16] < 128 ? 0 : 255) << "texel " << i;
      EXPECT_EQ(rgb[i * 4 + 3], 255) << "the RGB form is never transparent, texel " << i;
    }
  }
  // All transparent, all opaque.
  for (uint8_t alpha : {uint8_t{0}, uint8_t{255}}) {
    Image flat = Plasma(4, 9);
    for (size_t i = 0; i < 16; ++i) flat.rgba[i * 4 + 3] = alpha;
    const auto out = DecodeNative(Format::BC1_RGBA, Encode(flat, {Format::BC1_RGBA}), 4, 4);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(out[i * 4 + 3], alpha);
  }
  // Blocks with transparent texels (alpha 0 below): the three-colour palette has no fourth entry
  // for the opaque ones, however dark they are; and the transparent texels' colours do not sway the
  // fit (two colours on the 565 grid, with magenta between them, come back exactly).
  const struct {
    const char* name;
    uint8_t rgba[16][4];
    int bound;  // squared error of the opaque texels, summed
  } blocks[] = {
      {"dark greys by brights",
       {{159, 163, 159, 0}, {231, 232, 231, 255}, {205, 212, 205, 255}, {8, 9, 8, 255}, {123, 128, 123, 255}, {6, 7, 6, 255},
        {236, 242, 236, 255}, {2, 6, 2, 255}, {12, 14, 12, 255}, {245, 251, 245, 255}, {212, 219, 212, 255}, {1, 2, 1, 255},
        {222, 222, 222, 255}, {245, 246, 245, 255}, {239, 246, 239, 255}, {6, 7, 6, 255}},
       INT_MAX},
      {"two colours and magenta",
       {{0x84, 0x82, 0x10, 255}, {255, 0, 255, 0}, {0x10, 0x41, 0xC6, 255}, {255, 0, 255, 0}, {0x84, 0x82, 0x10, 255},
        {255, 0, 255, 0}, {0x10, 0x41, 0xC6, 255}, {255, 0, 255, 0}, {0x84, 0x82, 0x10, 255}, {255, 0, 255, 0},
        {0x10, 0x41, 0xC6, 255}, {255, 0, 255, 0}, {0x84, 0x82, 0x10, 255}, {255, 0, 255, 0}, {0x10, 0x41, 0xC6, 255},
        {255, 0, 255, 0}},
       0},
  };
  for (const auto& block : blocks)
    for (EncodeQuality quality : {EncodeQuality::Fast, EncodeQuality::Default, EncodeQuality::High}) {
      const Image image{4, 4, std::vector<uint8_t>(&block.rgba[0][0], &block.rgba[0][0] + 64)};
      const auto out = DecodeNative(Format::BC1_RGBA, Encode(image, {Format::BC1_RGBA, quality}), 4, 4);
      int error = 0;
      for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(out[i * 4 + 3], block.rgba[i][3]) << block.name << " texel " << i;
        if (block.rgba[i][3])
          for (int c = 0; c < 3; ++c) error += (out[i * 4 + c] - block.rgba[i][c]) * (out[i * 4 + c] - block.rgba[i][c]);
      }
      EXPECT_LE(error, block.bound) << block.name << " " << static_cast<int>(quality);
    }
  std::vector<float> texels(16 * 4, 0.5f);
  const float alpha_values[4] = {0.5f, std::nextafter(0.5f, 0.0f), 0.25f, std::nextafter(0.25f, 0.0f)};
  for (int i = 0; i < 16; ++i) texels[i * 4 + 3] = alpha_values[i % 4];
  for (float threshold : {0.5f, 0.25f}) {
    EncodeOptions options{Format::BC1_RGBA};
    options.alpha_threshold = threshold;
    const auto out = DecodeNative(Format::BC1_RGBA, EncodeFloats(texels, 4, 4, options), 4, 4);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i * 4 + 3], alpha_values[i % 4] < threshold ? 0 : 255) << threshold << " " << i;
  }
}

float LinearToSrgb(float v) { return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f; }

float SrgbToLinear(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

// Mean absolute difference of the colour channels of two RGBA8 images.
double MeanColourDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (i % 4 != 3) sum += std::abs(a[i] - b[i]);
  return sum / static_cast<double>(a.size() / 4 * 3);
}

TEST(BlockEncode, SrgbFlagsChooseTheStoredSpace) {
  // Gradients, smooth in the source's own space; alpha a gradient too, never converted.
  Image image{64, 8, std::vector<uint8_t>(64 * 8 * 4)};
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      uint8_t* t = &image.rgba[(y * 64 + x) * 4];
      t[0] = static_cast<uint8_t>(x * 4), t[1] = static_cast<uint8_t>(255 - x * 4), t[2] = static_cast<uint8_t>(x * 2 + y * 8);
      t[3] = static_cast<uint8_t>(x * 4);
    }
  Image to_srgb = image, to_linear = image;
  for (size_t i = 0; i < image.rgba.size(); ++i) {
    if (i % 4 == 3) continue;
    to_srgb.rgba[i] = static_cast<uint8_t>(LinearToSrgb(image.rgba[i] / 255.0f) * 255.0f + 0.5f);
    to_linear.rgba[i] = static_cast<uint8_t>(SrgbToLinear(image.rgba[i] / 255.0f) * 255.0f + 0.5f);
  }
  for (Format format : {Format::BC7, Format::BC3, Format::BC1_RGB}) {
    SCOPED_TRACE(texkit::FormatName(format));
    const double bound = format == Format::BC7 ? 3.0 : 4.0;
    // An sRGB gradient for an sRGB target round-trips as it stands: the same blocks as no flags.
    EncodeOptions options{format};
    options.srgb_in = options.srgb_out = true;
    const auto same = Encode(image, options);
    EXPECT_EQ(same, Encode(image, {format}));
    EXPECT_LE(MeanColourDifference(DecodeNative(format, same, 64, 8), image.rgba), bound);
    // Linear in, sRGB out: the blocks hold the sRGB-encoded gradient, far from the linear one.
    options.srgb_in = false;
    const auto srgb = DecodeNative(format, Encode(image, options), 64, 8);
    EXPECT_LE(MeanColourDifference(srgb, to_srgb.rgba), bound);
    EXPECT_GT(MeanColourDifference(srgb, image.rgba), 20.0);
    // sRGB in, linear out.
    options.srgb_in = true, options.srgb_out = false;
    const auto linear = DecodeNative(format, Encode(image, options), 64, 8);
    EXPECT_LE(MeanColourDifference(linear, to_linear.rgba), bound);
    if (format != Format::BC1_RGB) {
      double alpha = 0;
      for (size_t i = 3; i < linear.size(); i += 4) alpha += std::abs(linear[i] - image.rgba[i]);
      EXPECT_LE(alpha / (64 * 8), 2.0) << "alpha was converted";
    }
  }
}

TEST(BlockEncode, Bc6hTakesAwkwardFloats) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    float in;
    uint16_t unsigned_half, signed_half;
  };
  const Row rows[] = {
      {nan, 0, 0},          {inf, 0x7BFF, 0x7BFF},       {-inf, 0, 0xFBFF},   {1e9f, 0x7BFF, 0x7BFF},
      {65504, 0x7BFF, 0x7BFF}, {70000, 0x7BFF, 0x7BFF},  {-2.5f, 0, 0xC100},  {5.9604645e-8f, 1, 1},
      {-5.9604645e-8f, 0, 0x8001}, {1.0f, 0x3C00, 0x3C00}, {-0.0f, 0, 0x8000},
      // To the nearest half, ties toward zero: half way between two normal halves, just past it, past
      // it into the next binade; the same among the subnormals; just below the largest half.
      {1.0f + 0x1p-11f, 0x3C00, 0x3C00}, {1.0f + 0x1p-11f + 0x1p-23f, 0x3C01, 0x3C01}, {-1.0f - 0x1p-11f, 0, 0xBC00},
      {2.0f - 0x1p-12f, 0x4000, 0x4000}, {0x1.8p-24f, 1, 1}, {0x1.800002p-24f, 2, 2}, {0x1p-25f, 0, 0},
      {0x1.000002p-25f, 1, 1}, {65503.99f, 0x7BFF, 0x7BFF}, {65487.99f, 0x7BFE, 0x7BFE},
  };
  for (const Row& row : rows) {
    for (Format format : {Format::BC6H_UF16, Format::BC6H_SF16}) {
      std::vector<float> texels(16 * 4, row.in);
      const auto out = DecodeNative(format, EncodeFloats(texels, 4, 4, {format}), 4, 4);
      uint16_t got;
      std::memcpy(&got, out.data(), 2);
      EXPECT_EQ(got, format == Format::BC6H_UF16 ? row.unsigned_half : row.signed_half)
          << texkit::FormatName(format) << " " << row.in;
    }
  }
}

// Squared error, summed over the texels and channels, of one BC6H_UF16 block in the integers of the
// halves (the space the encoder fits in). The block's colours are 8-bit picture values raised to a
// range of 0 to 16 with a gamma of 2.2, as HDR pictures are made from photographs.
int64_t Bc6hBlockError(const uint8_t (&rgb)[16][3], EncodeQuality quality) {
  std::vector<float> texels(64, 1.0f);
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) texels[i * 4 + c] = std::pow(rgb[i][c] / 255.0f, 2.2f) * 16.0f;
  const auto decoded = DecodeNative(Format::BC6H_UF16, EncodeFloats(texels, 4, 4, {Format::BC6H_UF16, quality}), 4, 4);
  int64_t error = 0;
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) {
      uint16_t got;
      std::memcpy(&got, &decoded[(i * 4 + c) * 2], 2);
      const int64_t d = int64_t{got} - texkit::detail::Bc6hInputHalf(texels[i * 4 + c], false);
      error += d * d;
    }
  return error;
}

struct BoundedHdrBlock {
  const char* name;
  uint8_t rgb[16][3];
  int64_t bound;
};

template <size_t N>
void ExpectBc6hWithinBounds(const BoundedHdrBlock (&cases)[N]) {
  for (const BoundedHdrBlock& c : cases)
    for (EncodeQuality quality : {EncodeQuality::Default, EncodeQuality::High})
      EXPECT_LE(Bc6hBlockError(c.rgb, quality), c.bound) << c.name << " level " << static_cast<int>(quality);
}

// Blocks cut from the HDR forms of ImageMagick's logo, rose and height-field pictures: lines and
// edges between colours of very different brightness, and dark smooth slopes. Which two-region
// partition serves them is decided by how each region's range falls on the eight palette steps as
// much as by how near its texels lie to a line: the default and high levels rank all partitions by
// their error against even steps between each region's ends. In the comments, the error when a
// few partitions of least variance are ranked by their distance from lines, and (where that is
// not worse) when all are; the bounds sit between those and what the ranking by steps reaches.
TEST(BlockEncode, Bc6hRanksPartitionsByTheirPaletteSteps) {
  const BoundedHdrBlock cases[] = {
      {"logo yellow line over black (26248598)",
       {{6, 10, 16}, {4, 7, 7}, {20, 23, 23}, {222, 223, 224}, {4, 7, 7}, {109, 108, 28}, {6, 10, 16}, {83, 85, 85},
        {94, 94, 25}, {245, 238, 54}, {49, 50, 17}, {4, 7, 7}, {179, 174, 41}, {245, 238, 54}, {179, 174, 41},
        {4, 7, 7}},
       14000000},  // 10369305
      {"logo black, yellow and white (19911801)",
       {{189, 190, 193}, {4, 7, 7}, {49, 50, 17}, {230, 224, 51}, {35, 38, 38}, {4, 7, 7}, {4, 7, 7}, {4, 7, 7},
        {4, 7, 7}, {4, 7, 7}, {51, 54, 54}, {69, 70, 70}, {239, 239, 240}, {255, 255, 255}, {255, 255, 255},
        {255, 255, 255}},
       11000000},  // 7469058
      {"logo orange edge on white (17580952)",
       {{106, 81, 27}, {161, 163, 164}, {255, 255, 255}, {255, 255, 255}, {209, 173, 58}, {69, 70, 70},
        {255, 255, 255}, {255, 255, 255}, {251, 227, 49}, {78, 50, 23}, {222, 223, 224}, {255, 255, 255},
        {245, 228, 55}, {150, 144, 35}, {114, 116, 116}, {255, 255, 255}},
       11000000},  // 7863901
      {"rose petal edge on white (5454893)",
       {{94, 66, 53}, {165, 72, 69}, {213, 65, 69}, {217, 62, 60}, {42, 48, 43}, {90, 63, 62}, {205, 127, 127},
        {206, 88, 85}, {79, 72, 70}, {158, 153, 151}, {242, 240, 231}, {250, 224, 214}, {150, 151, 142},
        {243, 230, 229}, {255, 252, 251}, {255, 255, 255}},
       4000000},  // 3111642
      {"logo white over grey and black (3871191, 5552173)",
       {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {146, 147, 148}, {255, 255, 255},
        {255, 255, 255}, {255, 255, 255}, {13, 20, 42}, {139, 133, 98}, {191, 192, 195}, {191, 192, 195}, {4, 7, 7},
        {4, 7, 7}, {4, 7, 7}, {4, 7, 7}},
       3700000},  // 3583427
      {"height dark slope (10140, 17940)",
       {{18, 18, 18}, {19, 19, 19}, {21, 21, 21}, {22, 22, 22}, {17, 17, 17}, {18, 18, 18}, {19, 19, 19}, {21, 21, 21},
        {16, 16, 16}, {17, 17, 17}, {18, 18, 18}, {20, 20, 20}, {15, 15, 15}, {16, 16, 16}, {17, 17, 17}, {18, 18, 18}},
       8000},  // 5226
      {"height dark slope across (14382, 16818)",
       {{19, 19, 19}, {21, 21, 21}, {23, 23, 23}, {25, 25, 25}, {18, 18, 18}, {20, 20, 20}, {22, 22, 22}, {24, 24, 24},
        {19, 19, 19}, {20, 20, 20}, {22, 22, 22}, {24, 24, 24}, {19, 19, 19}, {20, 20, 20}, {22, 22, 22}, {23, 23, 23}},
       10000},  // 5175
      // Its best start is not its best once refined: refining only the first also leaves 13225813.
      {"logo black, olive and greys (13225813)",
       {{4, 7, 7}, {20, 23, 23}, {140, 150, 100}, {239, 239, 240}, {125, 123, 31}, {19, 18, 12}, {6, 10, 16},
        {35, 38, 38}, {94, 94, 25}, {20, 23, 23}, {4, 7, 7}, {4, 7, 7}, {4, 7, 7}, {20, 23, 23}, {127, 128, 129},
        {222, 223, 224}},
       12500000},  // 11605371
  };
  ExpectBc6hWithinBounds(cases);
}

// Blocks from the same pictures whose best start on the right partition is a transformed mode
// whose anchor needs the top bit and whose deltas cannot follow a swap of its endpoints: ranked by
// their errors before that is mended, such starts take the places refined and the block falls back
// to one region. Errors so in the comments; ranked as stored they reach the exhaustive level's.
TEST(BlockEncode, Bc6hRanksItsStartsAsStored) {
  const BoundedHdrBlock cases[] = {
      {"logo white with a dark right edge (9115478)",
       {{255, 255, 255}, {255, 255, 255}, {207, 208, 210}, {109, 108, 28}, {255, 255, 255}, {255, 255, 255},
        {251, 250, 244}, {78, 50, 23}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {63, 65, 66},
        {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {98, 100, 100}},
       6000000},  // 3013052
      {"rose reds (5926263)",
       {{144, 108, 83}, {232, 83, 90}, {255, 40, 72}, {255, 41, 75}, {222, 99, 94}, {247, 59, 69}, {224, 66, 67},
        {245, 70, 79}, {254, 65, 75}, {223, 63, 65}, {174, 59, 46}, {196, 69, 59}, {222, 65, 62}, {199, 62, 51},
        {174, 57, 40}, {175, 61, 45}},
       4000000},  // 2148968
  };
  ExpectBc6hWithinBounds(cases);
}

// Two rows of a smooth gradient a step apart: the fit's stored endpoints sit a step off in a
// channel, which only the last endpoint steps mend (778; 3250 when a step in one region is scored
// with that region's indices kept instead of the other's).
TEST(BlockEncode, Bc6hStepsEachRegionsEndpointsLast) {
  const BoundedHdrBlock cases[] = {
      {"gradient rows",
       {{6, 70, 125}, {6, 69, 125}, {6, 69, 125}, {6, 69, 125}, {6, 70, 125}, {6, 70, 125}, {6, 69, 125}, {6, 69, 125},
        {7, 70, 124}, {7, 70, 124}, {7, 70, 124}, {7, 69, 124}, {7, 70, 124}, {7, 70, 124}, {7, 70, 124}, {7, 70, 124}},
       1500},
  };
  ExpectBc6hWithinBounds(cases);
}

// Smooth blocks one region serves best, with more endpoint bits than its first mode has: the
// default level starts every one-region mode and refines the best (errors when only the first
// mode is tried in the comments).
TEST(BlockEncode, Bc6hStartsEveryOneRegionMode) {
  const BoundedHdrBlock cases[] = {
      {"height dark slope (11409)",
       {{22, 22, 22}, {23, 23, 23}, {24, 24, 24}, {26, 26, 26}, {21, 21, 21}, {23, 23, 23}, {24, 24, 24}, {26, 26, 26},
        {22, 22, 22}, {23, 23, 23}, {24, 24, 24}, {26, 26, 26}, {22, 22, 22}, {23, 23, 23}, {24, 24, 24}, {25, 25, 25}},
       5000},  // 1803
      {"gradient rows (5690)",
       {{4, 122, 126}, {4, 122, 126}, {4, 122, 126}, {4, 122, 126}, {4, 123, 126}, {4, 122, 126}, {4, 122, 126},
        {4, 122, 126}, {5, 123, 125}, {5, 122, 125}, {5, 122, 125}, {5, 122, 125}, {5, 123, 125}, {5, 123, 125},
        {5, 122, 125}, {5, 122, 125}},
       4000},  // 2538
  };
  ExpectBc6hWithinBounds(cases);
}

// ----------------------------------------------------------------------------------------------
// Edges, threads, arguments

// Blocks whose texels that count share one colour, off the 565 grid: random colours and every grey,
// with every fifth texel transparent. Each takes the pair whose entry comes nearest, within two
// levels per channel (the 565 colour itself can be four off); every counted texel takes that one
// entry, the transparent ones index 3.
TEST(BlockEncode, OneColourBlocksTakeTheNearestEntryOfAnyPair) {
  std::mt19937 rng(3);
  std::vector<std::array<uint8_t, 4>> colours;
  for (int v = 0; v < 256; ++v) colours.push_back({static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v), 255});
  for (int i = 0; i < 256; ++i)
    colours.push_back({static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), 255});
  Image image = BlocksOf(colours);
  for (size_t i = 0; i < image.rgba.size() / 4; ++i)
    if (i % 5 == 0) image.rgba[i * 4 + 3] = 0;
  for (Format format : {Format::BC1_RGB, Format::BC1_RGBA, Format::BC3})
    for (EncodeQuality quality : {EncodeQuality::Fast, EncodeQuality::Default}) {
      const auto decoded = DecodeNative(format, Encode(image, {format, quality}), image.width, 4);
      for (uint32_t k = 0; k < colours.size(); ++k) {
        const uint8_t* entry = nullptr;
        for (uint32_t t = 0; t < 16; ++t) {
          const size_t at = (size_t{t / 4} * image.width + k * 4 + t % 4) * 4;
          const uint8_t alpha = image.rgba[at + 3];
          const bool transparent = format == Format::BC1_RGBA && alpha == 0;
          ASSERT_EQ(decoded[at + 3], format == Format::BC1_RGB ? 255 : alpha) << texkit::FormatName(format) << " block " << k << " texel " << t;
          if (transparent) continue;
          if (!entry) entry = &decoded[at];
          for (int c = 0; c < 3; ++c) {
            ASSERT_LE(std::abs(decoded[at + c] - colours[k][c]), 2) << texkit::FormatName(format) << " block " << k << " texel " << t;
            ASSERT_EQ(decoded[at + c], entry[c]) << texkit::FormatName(format) << " one entry, block " << k << " texel " << t;
          }
        }
      }
    }
}

// A block of one colour but for one channel of one texel, or for alpha alone: the colour channels
// are told apart, alpha is not (BC3's alpha is a block of its own).
TEST(BlockEncode, OneColourBlocksAreToldApartByEachColourChannelOnly) {
  const std::array<uint8_t, 4> base = {0x84, 0x82, 0x10, 0xFF};  // on the 565 grid
  for (int channel = 0; channel < 4; ++channel) {
    Image image = BlocksOf({base});
    image.rgba[5 * 4 + channel] = static_cast<uint8_t>(base[channel] ^ 0xC0);
    for (Format format : {Format::BC1_RGB, Format::BC3}) {
      const auto decoded = DecodeNative(format, Encode(image, {format}), 4, 4);
      for (int i = 0; i < 16; ++i)
        for (int c = 0; c < (format == Format::BC3 ? 4 : 3); ++c) {
          // Two colours (or two alphas): the ends of a palette hold both all but exactly.
          const int slack = channel < 3 ? 8 : 0;
          EXPECT_LE(std::abs(decoded[i * 4 + c] - image.rgba[i * 4 + c]), slack)
              << texkit::FormatName(format) << " channel " << channel << " texel " << i << "." << c;
        }
    }
  }
}

// Rows further apart than the texels they hold: the blocks of a padded surface are those of the
// same texels packed, inside and along the partial right and bottom edges, converted or not.
TEST(BlockEncode, APaddedPitchGivesThePackedBytes) {
  const Image image = Plasma(16, 8);
  const uint32_t width = 10, height = 7;
  const size_t pitch = width * 4 + 12;
  std::vector<uint8_t> packed, padded(pitch * height, 0xEE);
  for (uint32_t y = 0; y < height; ++y) {
    const auto row = image.rgba.begin() + y * 16 * 4;
    packed.insert(packed.end(), row, row + width * 4);
    std::copy(row, row + width * 4, padded.begin() + y * pitch);
  }
  for (Format format : {Format::BC1_RGB, Format::BC3, Format::BC7})
    for (bool srgb_in : {false, true}) {
      EncodeOptions options{format, EncodeQuality::Fast};
      options.srgb_in = srgb_in;
      std::vector<uint8_t> a(texkit::CompressedSize(format, width, height)), b(a.size());
      ASSERT_EQ(texkit::EncodeSurface(options, Layout::RGBA8, packed.data(), packed.size(), width * 4, width, height, a.data(), a.size()),
                EncodeStatus::Ok);
      ASSERT_EQ(texkit::EncodeSurface(options, Layout::RGBA8, padded.data(), padded.size(), pitch, width, height, b.data(), b.size()),
                EncodeStatus::Ok);
      EXPECT_TRUE(a == b) << texkit::FormatName(format) << (srgb_in ? " sRGB source" : "");
    }
}

TEST(BlockEncode, EdgeBlocksRepeatTheLastColumnAndRow) {
  // The texels of the last column and row are one colour, so the padded edge blocks are of that
  // colour wholly and come back exactly; the other texels must too stay where they were written.
  for (auto [width, height] : {std::pair{1u, 1u}, std::pair{3u, 5u}, std::pair{4097u, 3u}, std::pair{6u, 9u}, std::pair{5u, 5u}}) {
    Image image{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
    const uint8_t edge[4] = {0x84, 0x82, 0x10, 0xFF};  // on the 565 grid
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        const bool last = x + 1 == width || y + 1 == height;
        const uint8_t inner[4] = {static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 16), 200, 255};
        std::memcpy(&image.rgba[(size_t{y} * width + x) * 4], last ? edge : inner, 4);
      }
    for (Format format : {Format::BC1_RGB, Format::BC7}) {
      const auto blocks = Encode(image, {format});
      ASSERT_EQ(blocks.size(), texkit::CompressedSize(format, width, height));
      // Where the last block column (row) holds only the last column (row), its blocks are of the
      // edge colour wholly, padding included: decoded without clipping, every texel comes back.
      const uint32_t block_bytes = texkit::BlockBytes(format), blocks_x = (width + 3) / 4, blocks_y = (height + 3) / 4;
      for (uint32_t by = 0; by < blocks_y; ++by)
        for (uint32_t bx = 0; bx < blocks_x; ++bx) {
          if (!(width % 4 == 1 && bx + 1 == blocks_x) && !(height % 4 == 1 && by + 1 == blocks_y)) continue;
          uint8_t texels[16][4];
          texkit::DecodeBlock(format, &blocks[(by * blocks_x + bx) * block_bytes], texels);
          for (int i = 0; i < 16; ++i)
            ASSERT_EQ(std::memcmp(texels[i], edge, 4), 0) << width << "x" << height << " block " << bx << "," << by << " texel " << i;
        }
      EXPECT_GT(Psnr(image, format, blocks, 0, 3), 30.0) << width << "x" << height << " " << texkit::FormatName(format);
    }
  }
}

TEST(BlockEncode, ThreadCountDoesNotChangeTheBytes) {
  const Image image = Plasma(64, 21, true);
  Image cut{61, 59, {}};
  for (uint32_t y = 0; y < cut.height; ++y)
    cut.rgba.insert(cut.rgba.end(), image.rgba.begin() + y * 64 * 4, image.rgba.begin() + (y * 64 + cut.width) * 4);
  for (Format format : {Format::BC1_RGBA, Format::BC7, Format::BC6H_SF16}) {
    std::vector<uint8_t> first;
    for (uint32_t threads : {1u, 2u, 5u, 0u}) {
      EncodeOptions options{format, EncodeQuality::Fast};
      options.threads = threads;
      const auto blocks = IsHdr(format) ? EncodeFloats(HdrFromImage(cut, true), cut.width, cut.height, options) : Encode(cut, options);
      if (first.empty()) first = blocks;
      EXPECT_TRUE(blocks == first) << texkit::FormatName(format) << " on " << threads << " threads";
    }
  }
}

TEST(BlockEncode, ArgumentsAreCheckedBeforeAnyWork) {
  uint8_t src[256] = {}, dst[64];
  std::memset(dst, 0xAB, sizeof dst);
  const EncodeOptions bc1{Format::BC1_RGB};
  auto run = [&](const EncodeOptions& options, Layout layout, const void* s, size_t s_size, size_t s_pitch, uint32_t w,
                 uint32_t h, void* d, size_t d_size, size_t d_pitch = 0) {
    return texkit::EncodeSurface(options, layout, s, s_size, s_pitch, w, h, d, d_size, d_pitch);
  };
  // More than 2^31 texels, refused before the pointers and sizes are looked at (they are lies).
  EXPECT_EQ(run(bc1, Layout::RGBA8, src, 1, 65536 * 4, 65536, 32769, dst, 1), EncodeStatus::TooLarge);
  EXPECT_EQ(run(bc1, Layout::RGBA8, src, 1, 0xFFFFFFFFu * 4ull, 0xFFFFFFFFu, 0xFFFFFFFFu, dst, 1), EncodeStatus::TooLarge);
  EXPECT_EQ(run(bc1, Layout::RGBA8, src, 1, 65536 * 4, 65536, 32768, dst, 1), EncodeStatus::BadArguments);
  EXPECT_EQ(run({Format::ETC2_RGB8}, Layout::RGBA8, src, 64, 16, 4, 4, dst, 64), EncodeStatus::UnsupportedFormat);
  EXPECT_EQ(run(bc1, Layout::R8, src, 64, 16, 4, 4, dst, 64), EncodeStatus::UnsupportedSource);
  EXPECT_EQ(run(bc1, Layout::RGBA8, nullptr, 64, 16, 4, 4, dst, 64), EncodeStatus::BadArguments);
  EXPECT_EQ(run(bc1, Layout::RGBA8, src, 64, 16, 4, 4, nullptr, 64), EncodeStatus::BadArguments);
  EXPECT_EQ(run(bc1, Layout::RGBA8, src, 63, 16, 4, 4, dst, 64), EncodeStatus::BadArguments);  // source short
  EXPECT_EQ(run(bc1, Layout::RGBA8, src, 64, 15, 4, 4, dst, 64), EncodeStatus::BadArguments);  // pitch short
  EXPECT_EQ(run(bc1, Layout::RGBA8, src, 64, 16, 4, 8, dst, 64), EncodeStatus::BadArguments);  // 8 rows in 64 bytes
  EXPECT_EQ(run(bc1, Layout::RGBA8, src, 64, 16, 8, 2, dst, 15), EncodeStatus::BadArguments);  // two blocks in 15
  EXPECT_EQ(run(bc1, Layout::RGBA8, src, 160, 32, 8, 5, dst, 31, 16), EncodeStatus::BadArguments);  // second row short
  EXPECT_EQ(run(bc1, Layout::RGBA8, src, 64, 16, 4, 4, dst, 64, 7), EncodeStatus::BadArguments);
  for (uint8_t b : dst) ASSERT_EQ(b, 0xAB) << "a refused call wrote";
  EXPECT_EQ(run(bc1, Layout::RGBA8, nullptr, 0, 0, 0, 7, nullptr, 0), EncodeStatus::Ok);
  // Exactly enough: two block rows 24 bytes apart, the second ending at byte 40.
  EXPECT_EQ(run(bc1, Layout::RGBA8, src, 160, 32, 8, 5, dst, 40, 24), EncodeStatus::Ok);
  EXPECT_EQ(dst[40], 0xAB);
  EXPECT_EQ(dst[16], 0xAB) << "the gap between block rows was written";
}

// Each texel takes the palette entry nearest to it: the encoder's palette is the decoder's, bit
// for bit. The palette of a block is read back by decoding it with every index set to one entry.
TEST(BlockEncode, TexelsTakeTheNearestEntryOfTheDecodedPalette) {
  Image image = Plasma(32, 5, true);  // alpha mostly 0 and 255: the six-value channel form too
  for (size_t i = 0; i < image.rgba.size(); i += 4 * 7) image.rgba[i] = (i / 28) % 2 ? 0 : 255;
  struct Part {
    Format format;
    int offset;      // of the part within the block
    int index_bits;  // 2: colour, 3: channel
    int channels[4];
    int count;
  };
  const Part parts[] = {{Format::BC1_RGB, 0, 2, {0, 1, 2}, 3}, {Format::BC3, 8, 2, {0, 1, 2}, 3},
                        {Format::BC3, 0, 3, {3}, 1}, {Format::BC4_UNORM, 0, 3, {0}, 1}};
  for (const Part& part : parts) {
    SCOPED_TRACE(texkit::FormatName(part.format));
    for (EncodeQuality quality : {EncodeQuality::Fast, EncodeQuality::Default}) {
      const auto blocks = Encode(image, {part.format, quality});
      const uint32_t block_bytes = texkit::BlockBytes(part.format), texel_bytes = texkit::TexelBytes(texkit::NativeLayout(part.format));
      for (size_t at = 0; at < blocks.size(); at += block_bytes) {
        const size_t block = at / block_bytes, bx = block % 8, by = block / 8;
        uint8_t palette[8][16 * 4], decoded[16 * 4];
        texkit::DecodeBlock(part.format, &blocks[at], decoded);
        for (int k = 0; k < (1 << part.index_bits); ++k) {
          std::vector<uint8_t> copy(blocks.begin() + at, blocks.begin() + at + block_bytes);
          uint64_t indices = 0;
          for (int i = 0; i < 16; ++i) indices |= static_cast<uint64_t>(k) << (part.index_bits * i);
          if (part.index_bits == 2) std::memcpy(&copy[part.offset + 4], &indices, 4);
          else std::memcpy(&copy[part.offset + 2], &indices, 6);
          texkit::DecodeBlock(part.format, copy.data(), palette[k]);
        }
        for (int i = 0; i < 16; ++i) {
          const uint8_t* source = &image.rgba[((by * 4 + i / 4) * 32 + bx * 4 + i % 4) * 4];
          auto error = [&](const uint8_t* texel) {
            int e = 0;
            for (int c = 0; c < part.count; ++c) {
              const int channel = part.channels[c];
              const int d = texel[texel_bytes == 1 ? 0 : channel] - source[channel];
              e += d * d;
            }
            return e;
          };
          int nearest = INT32_MAX;
          for (int k = 0; k < (1 << part.index_bits); ++k) nearest = std::min(nearest, error(palette[k] + i * texel_bytes));
          ASSERT_EQ(error(decoded + i * texel_bytes), nearest) << "block " << block << " texel " << i;
        }
      }
    }
  }
}

// The same for BC7's modes with one set of indices (all but 4 and 5), over all four channels: a
// subset's palette is read back by decoding the block with every index set to one entry, at a texel
// of the subset that is not its anchor (an anchor stores one bit less).
TEST(BlockEncode, Bc7TexelsTakeTheNearestEntryOfTheirSubset) {
  using namespace texkit::detail;
  const Image images[] = {Plasma(32, 5), Plasma(32, 9, true)};
  int checked[8] = {};
  for (const Image& image : images)
    for (EncodeQuality quality : {EncodeQuality::Fast, EncodeQuality::Default, EncodeQuality::High}) {
      const auto blocks = Encode(image, {Format::BC7, quality});
      for (size_t at = 0; at < blocks.size(); at += 16) {
        const uint8_t* block = &blocks[at];
        const int mode = std::countr_zero(block[0]);
        ASSERT_LT(mode, 8);
        const Bc7Mode& m = kBc7Modes[mode];
        if (m.index2_bits) continue;
        int partition = 0;
        for (int b = 0; b < m.partition_bits; ++b) partition |= (block[(mode + 1 + b) / 8] >> ((mode + 1 + b) % 8) & 1) << b;
        const uint8_t* subset_of = kSubsetRows.row[m.subsets == 1 ? 0 : (m.subsets == 2 ? 1 : 65) + partition];
        auto anchor = [&](int i) {
          return i == 0 || (m.subsets == 2 && i == kAnchor2[partition]) ||
                 (m.subsets == 3 && (i == kAnchor3a[partition] || i == kAnchor3b[partition]));
        };
        int reader[3] = {-1, -1, -1};
        for (int i = 15; i >= 0; --i)
          if (!anchor(i)) reader[subset_of[i]] = i;
        uint8_t palette[16][16 * 4], decoded[16 * 4];
        const int levels = 1 << m.index_bits;
        for (int k = 0; k < levels; ++k) {
          uint8_t copy[16];
          std::memcpy(copy, block, 16);
          for (int i = 0, bit = 128 - (16 * m.index_bits - m.subsets); i < 16; ++i)
            for (int b = 0; b < m.index_bits - (anchor(i) ? 1 : 0); ++b, ++bit) {
              copy[bit / 8] = static_cast<uint8_t>(copy[bit / 8] & ~(1 << bit % 8));
              copy[bit / 8] = static_cast<uint8_t>(copy[bit / 8] | ((k >> b & 1) << bit % 8));
            }
          texkit::DecodeBlock(Format::BC7, copy, palette[k]);
        }
        texkit::DecodeBlock(Format::BC7, block, decoded);
        const size_t bx = at / 16 % 8, by = at / 16 / 8;
        for (int i = 0; i < 16; ++i) {
          const uint8_t* source = &image.rgba[((by * 4 + i / 4) * 32 + bx * 4 + i % 4) * 4];
          auto error = [&](const uint8_t* texel) {
            int e = 0;
            for (int c = 0; c < 4; ++c) e += (texel[c] - source[c]) * (texel[c] - source[c]);
            return e;
          };
          ASSERT_GE(reader[subset_of[i]], 0) << "mode " << mode << " partition " << partition;
          int nearest = INT32_MAX;
          for (int k = 0; k < levels; ++k) nearest = std::min(nearest, error(palette[k] + reader[subset_of[i]] * 4));
          ASSERT_EQ(error(decoded + i * 4), nearest) << "level " << static_cast<int>(quality) << " block " << at / 16
                                                     << " mode " << mode << " texel " << i;
        }
        ++checked[mode];
      }
    }
  std::printf("BC7 blocks checked by mode: %d %d %d %d - - %d %d\n", checked[0], checked[1], checked[2], checked[3],
              checked[6], checked[7]);
  // Both two-subset modes, and the one-subset and alpha modes.
  for (int mode : {1, 3, 6, 7}) EXPECT_GT(checked[mode], 0) << mode;
}

// ----------------------------------------------------------------------------------------------
// Quality floors at the fast level

// Mean multi-exposure PSNR: 8-bit sRGB pictures at -4 to +4 stops, averaged in decibels.
double MultiExposurePsnr(const std::vector<float>& source, const std::vector<float>& decoded) {
  double sum = 0;
  for (int stop = -4; stop <= 4; ++stop) {
    const float scale = std::ldexp(1.0f, stop);
    double error = 0;
    for (size_t i = 0; i < source.size(); ++i) {
      if (i % 4 == 3) continue;
      auto picture = [&](float v) { return std::round(LinearToSrgb(std::clamp(v * scale, 0.0f, 1.0f)) * 255.0f); };
      const double d = picture(source[i]) - picture(decoded[i]);
      error += d * d;
    }
    error /= static_cast<double>(source.size() / 4 * 3);
    sum += error > 0 ? 10 * std::log10(255.0 * 255.0 / error) : 99.0;
  }
  return sum / 9;
}

TEST(BlockEncode, FastLevelKeepsItsQuality) {
  const Image plasma = Plasma(64, 2024), cutout = Plasma(64, 77, true);
  struct Floor {
    Format format;
    const Image* image;
    int first, count;
    double db;
  };
  // Measured here less about 0.3 dB: a fit that goes wrong loses far more.
  const Floor floors[] = {
      {Format::BC1_RGB, &plasma, 0, 3, 38.2},   {Format::BC1_RGBA, &plasma, 0, 3, 38.1}, {Format::BC3, &cutout, 0, 4, 38.5},
      {Format::BC4_UNORM, &plasma, 0, 1, 51.7}, {Format::BC5_SNORM, &plasma, 0, 2, 53.5}, {Format::BC7, &plasma, 0, 3, 42.5},
      {Format::BC7, &cutout, 0, 4, 38.9},
  };
  for (const Floor& f : floors) {
    const auto blocks = Encode(*f.image, {f.format, EncodeQuality::Fast});
    const double db = Psnr(*f.image, f.format, blocks, f.first, f.count);
    std::printf("%s %.2f dB\n", texkit::FormatName(f.format), db);
    EXPECT_GE(db, f.db) << texkit::FormatName(f.format);
  }
  const std::pair<Format, double> hdr_floors[] = {{Format::BC6H_UF16, 48.9}, {Format::BC6H_SF16, 48.8}};
  for (auto [format, floor] : hdr_floors) {
    const std::vector<float> source = HdrFromImage(plasma, false);
    const auto blocks = EncodeFloats(source, 64, 64, {format, EncodeQuality::Fast});
    std::vector<float> decoded(source.size());
    texkit::DecodeSurface(format, blocks.data(), blocks.size(), 64, 64, decoded.data(), 64 * 16, Layout::RGBA32F);
    const double db = MultiExposurePsnr(source, decoded);
    std::printf("%s %.2f dB\n", texkit::FormatName(format), db);
    EXPECT_GE(db, floor) << texkit::FormatName(format);
  }
}

// Rounding some channels of the least-squares endpoints the other way from their nearest stored
// values. A noisy gradient that mode 1 serves: the nearest values leave 761 (squared, summed), the
// search 551. Blues of a drawing that mode 0 serves, whose 5-bit rounding moves indices enough that
// searching again from them pays: 291 with one search, 228 with more. Grey steps under black that
// mode 0 serves, whose endpoints' p-bits each want the other way from the one their rounding picks:
// 78 with every pair of p-bits tried, 172 with the pairs that match.
TEST(BlockEncode, Bc7HighLevelRoundsEachEndpointBothWays) {
  const BoundedBlock cases[] = {
      {"noisy gradient",
       {{72, 78, 156}, {72, 88, 149}, {71, 97, 144}, {70, 104, 137}, {60, 68, 148}, {62, 80, 140}, {64, 85, 136},
        {60, 96, 129}, {50, 61, 142}, {53, 69, 134}, {54, 78, 130}, {51, 88, 120}, {44, 52, 133}, {41, 61, 125},
        {42, 70, 120}, {44, 79, 116}},
       600},
      {"drawing blues",
       {{81, 89, 218}, {81, 89, 218}, {90, 102, 231}, {90, 102, 231}, {84, 91, 229}, {72, 78, 197}, {90, 102, 231},
        {90, 102, 231}, {79, 86, 217}, {73, 79, 201}, {87, 94, 242}, {79, 86, 217}, {79, 86, 217}, {104, 89, 206},
        {79, 86, 217}, {79, 86, 217}},
       260},
      {"grey steps under black",
       {{4, 7, 7}, {4, 7, 7}, {4, 7, 7}, {4, 7, 7}, {4, 7, 7}, {4, 7, 7}, {4, 7, 7}, {4, 7, 7}, {237, 237, 238},
        {191, 192, 195}, {146, 147, 148}, {130, 131, 132}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255},
        {255, 255, 255}},
       120},
  };
  ExpectHighLevelWithinBounds(cases);
}

// Part of a drawing's dark-to-white edge: the best block before the endpoint steps is not the best
// after them, so the high level polishes the blocks it displaced too. Leaves 835 (squared, summed),
// as the default level does; polishing only the best left 1096.
TEST(BlockEncode, Bc7HighLevelPolishesTheBlocksItDisplaced) {
  const uint8_t rgb[16][3] = {{141, 80, 83},    {141, 80, 83},    {102, 56, 56},    {75, 39, 28},
                              {47, 25, 20},     {47, 25, 20},     {52, 43, 41},     {98, 93, 90},
                              {129, 126, 133},  {192, 191, 196},  {232, 231, 228},  {255, 255, 255},
                              {246, 247, 249},  {246, 247, 249},  {255, 255, 255},  {255, 255, 255}};
  EXPECT_LE(OpaqueBlockError(rgb, EncodeQuality::High), 850);
}

// Blocks cut from ImageMagick's wizard and logo pictures: outlines and anti-aliased edges between
// flat colours. Their best partition is often far from first by how near its subsets lie to
// lines, since what decides is how the texels fall on the palette's steps; the high level ranks
// such blocks' partitions by their quantised fits. Errors (squared, summed) without
// that ranking in the comments; the bounds sit between.
TEST(BlockEncode, Bc7HighLevelRanksDrawingPartitionsByTheirFits) {
  const BoundedBlock cases[] = {
      {"wizard hat edge (2756)",
       {{66, 60, 59}, {78, 74, 53}, {58, 54, 55}, {111, 104, 84}, {167, 163, 155}, {120, 118, 120}, {177, 174, 174},
        {170, 151, 111}, {170, 151, 111}, {113, 78, 71}, {104, 102, 104}, {142, 135, 116}, {142, 135, 116},
        {181, 169, 112}, {136, 118, 85}, {170, 151, 111}},
       2100},  // 1775
      {"wizard robe folds (1681)",
       {{176, 169, 91}, {170, 151, 111}, {148, 140, 84}, {176, 169, 91}, {148, 140, 84}, {170, 151, 111},
        {176, 169, 91}, {190, 194, 179}, {170, 151, 111}, {173, 149, 83}, {181, 169, 112}, {247, 244, 230},
        {170, 151, 111}, {173, 149, 83}, {217, 214, 201}, {255, 255, 255}},
       1300},  // 1051
      {"logo line on white (2933)",
       {{239, 239, 240}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {130, 131, 132}, {255, 255, 255},
        {255, 255, 255}, {255, 255, 255}, {53, 36, 24}, {237, 237, 238}, {255, 255, 255}, {255, 255, 255},
        {151, 106, 40}, {114, 116, 116}, {255, 255, 255}, {255, 255, 255}},
       1500},  // 1144
      {"logo black and orange (856)",
       {{255, 255, 255}, {35, 38, 38}, {4, 7, 7}, {19, 18, 12}, {130, 131, 132}, {4, 7, 7}, {4, 7, 7}, {173, 110, 72},
        {35, 38, 38}, {4, 7, 7}, {81, 52, 37}, {247, 152, 103}, {4, 7, 7}, {4, 7, 7}, {213, 137, 86},
        {247, 152, 104}},
       650},  // 532
      // Its best after polishing is a scored fit that displaced nothing when it came: 265 if such
      // fits are not kept for polishing.
      {"wizard dark and grey steps (232)",
       {{25, 22, 22}, {48, 45, 49}, {42, 38, 38}, {42, 38, 38}, {42, 38, 38}, {42, 38, 38}, {25, 22, 22}, {42, 38, 38},
        {129, 126, 133}, {129, 126, 133}, {92, 97, 104}, {92, 97, 104}, {159, 163, 176}, {152, 151, 152},
        {92, 97, 104}, {92, 97, 104}},
       220},  // 193
      // Three subsets win these once their partitions are scored too.
      {"wizard yellow with three darker texels (847)",
       {{253, 249, 134}, {253, 249, 134}, {148, 140, 84}, {159, 163, 176}, {253, 249, 134}, {253, 249, 134},
        {226, 219, 115}, {114, 109, 105}, {253, 249, 134}, {253, 249, 134}, {253, 249, 134}, {176, 169, 91},
        {253, 249, 134}, {253, 249, 134}, {253, 249, 134}, {253, 249, 134}},
       500},  // 279
      {"wizard blues, greys and white (4279)",
       {{40, 42, 89}, {75, 82, 204}, {79, 86, 217}, {46, 49, 123}, {104, 102, 104}, {41, 43, 108}, {75, 82, 204},
        {53, 57, 141}, {169, 167, 168}, {53, 55, 76}, {54, 58, 146}, {58, 62, 155}, {240, 239, 239}, {107, 105, 116},
        {33, 34, 84}, {142, 135, 116}},
       3000},  // 2081
      {"logo blue over orange (1483)",
       {{39, 50, 124}, {38, 45, 115}, {37, 42, 109}, {37, 42, 109}, {249, 185, 55}, {197, 176, 72}, {173, 110, 72},
        {104, 86, 99}, {249, 185, 55}, {249, 185, 55}, {249, 185, 55}, {249, 164, 55}, {213, 137, 86}, {249, 185, 55},
        {249, 185, 55}, {249, 164, 55}},
       1100},  // 797
  };
  ExpectHighLevelWithinBounds(cases);
}

// Blocks cut from wizard and logo whose best fit puts a subset's outer texels on inner palette
// entries, its endpoints past them: a fit refined from the subset's extremes keeps them on the
// end entries. One of each three-subset, two-subset and coarse three-subset form; errors
// (squared, summed) when each subset keeps its indices' own range in the comments, the bounds
// between.
TEST(BlockEncode, Bc7HighLevelSpreadsSubsetIndicesOverOtherPaletteRanges) {
  const BoundedBlock cases[] = {
      {"wizard dark folds (371)",
       {{140, 140, 147}, {140, 140, 147}, {152, 153, 166}, {148, 148, 156}, {58, 54, 55}, {66, 62, 69}, {81, 78, 82},
        {89, 86, 88}, {58, 54, 55}, {25, 22, 22}, {25, 22, 22}, {25, 22, 22}, {59, 66, 88}, {42, 38, 38}, {25, 22, 22},
        {25, 22, 22}},
       290},  // 218
      {"logo black, grey and white (346)",
       {{255, 255, 255}, {130, 131, 132}, {4, 7, 7}, {4, 7, 7}, {255, 255, 255}, {130, 131, 132}, {4, 7, 7},
        {20, 23, 23}, {255, 255, 255}, {130, 131, 132}, {69, 70, 70}, {219, 220, 221}, {255, 255, 255}, {226, 226, 227},
        {255, 255, 255}, {255, 255, 255}},
       200},  // 70
      {"wizard red shades (348)",
       {{202, 115, 117}, {167, 96, 93}, {180, 103, 109}, {141, 80, 83}, {180, 103, 109}, {167, 96, 93},
        {180, 103, 109}, {77, 46, 43}, {202, 115, 117}, {202, 115, 117}, {102, 56, 56}, {52, 43, 41}, {202, 115, 117},
        {141, 80, 83}, {52, 43, 41}, {135, 134, 137}},
       250},  // 165
      {"logo red edge on white (334)",
       {{255, 16, 16}, {255, 112, 112}, {255, 223, 223}, {255, 255, 255}, {255, 0, 0}, {255, 0, 0}, {255, 96, 96},
        {255, 255, 255}, {255, 0, 0}, {255, 0, 0}, {255, 223, 223}, {255, 255, 255}, {255, 0, 0}, {255, 80, 80},
        {255, 255, 255}, {255, 255, 255}},
       180},  // 38
      {"wizard olive with dark specks (468)",
       {{61, 68, 39}, {61, 68, 39}, {61, 68, 39}, {61, 68, 39}, {89, 86, 88}, {61, 68, 39}, {61, 68, 39}, {42, 38, 38},
        {78, 74, 53}, {105, 88, 40}, {61, 68, 39}, {42, 38, 38}, {61, 68, 39}, {61, 68, 39}, {61, 68, 39},
        {25, 22, 22}},
       390},  // 316
      {"logo red ramp on white (338)",
       {{255, 255, 255}, {255, 239, 239}, {255, 80, 80}, {255, 143, 143}, {255, 255, 255}, {255, 175, 175}, {255, 0, 0},
        {255, 0, 0}, {255, 255, 255}, {255, 112, 112}, {255, 0, 0}, {255, 0, 0}, {255, 255, 255}, {255, 48, 48},
        {255, 0, 0}, {255, 0, 0}},
       260},  // 182
  };
  ExpectHighLevelWithinBounds(cases);
}

// A normal map of an 8-bit plasma height field: its texels gather at a few values inside each
// block, where a palette of four fitted from the axis ends leaves the most behind.
TEST(BlockEncode, Bc7HighLevelFitsSmoothNormalMaps) {
  std::mt19937 rng(31);
  const uint32_t size = 64;
  const std::vector<float> height = PlasmaChannel(size, rng, 0.3f);
  Image normals{size, size, std::vector<uint8_t>(size_t{size} * size * 4, 255)};
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) {
      auto h = [&](uint32_t u, uint32_t v) { return std::round(height[size_t{std::min(v, size - 1)} * size + std::min(u, size - 1)]); };
      const float dx = (h(x + 1, y) - h(x > 0 ? x - 1 : 0, y)) * 8 / 255.0f, dy = (h(x, y + 1) - h(x, y > 0 ? y - 1 : 0)) * 8 / 255.0f;
      const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
      const float n[3] = {-dx / length, -dy / length, 1.0f / length};
      for (int c = 0; c < 3; ++c) normals.rgba[(size_t{y} * size + x) * 4 + c] = static_cast<uint8_t>((n[c] * 0.5f + 0.5f) * 255.0f + 0.5f);
    }
  const double db = Psnr(normals, Format::BC7, Encode(normals, {Format::BC7, EncodeQuality::High}), 0, 4);
  std::printf("BC7 high, normal map: %.2f dB\n", db);
  EXPECT_GE(db, 58.8);  // measured 59.1; the fit from the axis ends alone gives 58.1
}

}  // namespace
