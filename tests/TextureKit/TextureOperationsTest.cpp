// The operations on scratch images: sRGB handling, the dithers, resizing against a reference in
// double precision, mip chains, alpha, conversion, flips, decompression and planar input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "TextureKit/BlockDecode.h"
#include "TextureKit/TextureProcessing.h"

namespace texkit {
namespace {

using F = DxgiFormat;

// A 2D image of `format` whose texel (x, y) of item `item` is fill(x, y, item).
ScratchImage MakeImage(F format, uint64_t w, uint64_t h, const std::function<Float4(uint64_t, uint64_t, uint64_t)>& fill,
                       uint64_t items = 1) {
  // A failure here is reported with EXPECT, because the ASSERT macros return without a value and
  // cannot stand in a function that returns an image.
  ScratchImage image;
  EXPECT_TRUE(image.Initialize2D(format, w, h, items, 1).IsOk());
  std::vector<Float4> row(w);
  for (uint64_t i = 0; i < items; ++i) {
    const Surface* s = image.GetImage(0, i, 0);
    for (uint64_t y = 0; y < h; ++y) {
      for (uint64_t x = 0; x < w; ++x) row[x] = fill(x, y, i);
      // Storing rounds the fill to what the format can hold, so tests that need an exact source
      // choose values which are whole codes of that format.
      EXPECT_TRUE(StoreRow(format, row.data(), w, s->Row(y)));
    }
  }
  return image;
}

// Returns the texels without gaps, (x, y) at y * width + x, whatever the row pitch of the surface
// is. sRGB formats come back as their stored, still encoded values; decoding is left to the
// operations under test.
std::vector<Float4> ReadImage(const Surface& s) {
  std::vector<Float4> texels(s.width * s.height);
  for (uint64_t y = 0; y < s.height; ++y) EXPECT_TRUE(LoadRow(s.format, s.Row(y), s.width, &texels[y * s.width]));
  return texels;
}

// The two sRGB transfer curves in double precision, each the inverse of the other. They take and
// give values from 0 to 1 and serve as the reference for the library's own float results.
double Srgb(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }
double Linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

TEST(TextureConvert, LinearGradientThroughSrgbStaysWithinOneStep) {
  const ScratchImage ramp = MakeImage(F::R32G32B32A32_FLOAT, 1024, 1, [](uint64_t x, uint64_t, uint64_t) {
    const float v = x / 1023.0f;
    return Float4{v, v, v, 1};
  });
  ScratchImage srgb, back;
  ASSERT_TRUE(Convert(ramp, F::R8G8B8A8_UNORM_SRGB, kFilterDefault, 0.5f, &srgb).IsOk());
  ASSERT_TRUE(Convert(srgb, F::R32G32B32A32_FLOAT, kFilterDefault, 0.5f, &back).IsOk());
  const std::vector<Float4> codes = ReadImage(*srgb.GetImage(0, 0, 0));
  const std::vector<Float4> out = ReadImage(*back.GetImage(0, 0, 0));
  // Both checks are made on the sRGB scale, where 8-bit codes are evenly spaced. Measured in
  // linear light, one code would be a far smaller step near black than near white, and no single
  // tolerance would fit.
  for (uint64_t x = 0; x < 1024; ++x) {
    const double exact = Srgb(x / 1023.0) * 255;
    ASSERT_NEAR(codes[x].r * 255, exact, 0.5 + 1e-3) << x;  // rounded to the nearest code
    ASSERT_NEAR(Srgb(out[x].r) * 255, exact, 1.0) << x;       // and back within one step
    ASSERT_EQ(out[x].a, 1.0f);
  }
}

// Code 128 decoded to linear gives about 55, and encoded to sRGB about 188, so a flag applied on
// the wrong side is plain to see. With both flags, decoding and encoding cancel and 128 comes
// back.
TEST(TextureConvert, SrgbFlagsDecodeOnInputAndEncodeOnOutput) {
  const float code = 128 / 255.0f;
  const ScratchImage grey = MakeImage(F::R8G8B8A8_UNORM, 1, 1, [&](uint64_t, uint64_t, uint64_t) {
    return Float4{code, code, code, code};
  });
  const struct {
    uint32_t flags;
    double want;
  } cases[] = {
      {kFilterDefault, 128},
      {kFilterSrgbIn, Linear(code) * 255},   // read as sRGB, written as linear
      {kFilterSrgbOut, Srgb(code) * 255},    // read as linear, written as sRGB
      {kFilterSrgb, 128},
  };
  for (const auto& c : cases) {
    ScratchImage out;
    // The target has 16 bits, so its rounding is at most 0.002 of an 8-bit step and stays well
    // inside the 0.01 tolerance.
    ASSERT_TRUE(Convert(grey, F::R16G16B16A16_UNORM, c.flags, 0.5f, &out).IsOk());
    const Float4 t = ReadImage(*out.GetImage(0, 0, 0))[0];
    EXPECT_NEAR(t.r * 255, c.want, 0.01) << c.flags;
    EXPECT_NEAR(t.a * 255, 128, 0.01) << "alpha is never sRGB";
  }
}

// Mean signed error in steps, and the spread of the differences between neighbouring bands of four
// columns (the ordered dither's period): a banded ramp steps by 0 or 1, a dithered one by the slope.
struct DitherMeasure {
  double mean_error;
  double spread;
};

// Converts a horizontal ramp and measures one channel of the result. `steps` is the channel's
// highest code, such as 31 for five bits, so both figures are in codes. Channel 0 is red, 1 is
// green and any other value is alpha.
DitherMeasure MeasureRamp(F format, uint32_t flags, int channel, double steps) {
  constexpr uint64_t kWidth = 256, kHeight = 64;
  const ScratchImage ramp = MakeImage(F::R32G32B32A32_FLOAT, kWidth, kHeight, [](uint64_t x, uint64_t, uint64_t) {
    // From 0.1 to 0.4 a 5-bit channel passes through 9.3 codes in 256 columns, so without a dither
    // each code makes a band about 27 columns wide.
    const float v = 0.1f + 0.3f * x / (kWidth - 1);
    return Float4{v, v, v, v};
  });
  ScratchImage out;
  EXPECT_TRUE(Convert(ramp, format, flags | kFilterPoint, 0.5f, &out).IsOk());
  const std::vector<Float4> texels = ReadImage(*out.GetImage(0, 0, 0));
  double error = 0;
  // Averaging each column over all 64 rows turns the dither's pattern of neighbouring codes back
  // into a fractional level.
  std::vector<double> column(kWidth, 0.0);
  for (uint64_t y = 0; y < kHeight; ++y) {
    for (uint64_t x = 0; x < kWidth; ++x) {
      const Float4& t = texels[y * kWidth + x];
      const double got = (channel == 0 ? t.r : channel == 1 ? t.g : t.a) * steps;
      const double want = (0.1 + 0.3 * x / (kWidth - 1)) * steps;
      error += got - want;
      column[x] += got / kHeight;
    }
  }
  std::vector<double> band(kWidth / 4, 0.0);
  for (uint64_t x = 0; x < kWidth; ++x) band[x / 4] += column[x] / 4;
  double sum = 0, sum2 = 0;
  // 64 bands have 63 differences. On a perfectly dithered ramp each is about the same, 0.15 codes
  // for five bits, and the spread is near zero; on a banded one most are 0 and a few near 1.
  for (size_t b = 0; b + 1 < band.size(); ++b) {
    const double d = band[b + 1] - band[b];
    sum += d, sum2 += d * d;
  }
  const double n = double(band.size() - 1);
  // Rounding can leave the variance slightly below zero when the differences are nearly equal, and
  // the square root would then be NaN.
  return {error / (kWidth * kHeight), std::sqrt(std::max(0.0, sum2 / n - (sum / n) * (sum / n)))};
}

TEST(TextureConvert, DithersKeepTheMeanAndRemoveTheBands) {
  const struct {
    F format;
    int channel;
    double steps;
  } targets[] = {{F::B5G6R5_UNORM, 0, 31}, {F::B5G6R5_UNORM, 1, 63}, {F::B4G4R4A4_UNORM, 2, 15}};
  for (const auto& t : targets) {
    SCOPED_TRACE(testing::Message() << FormatName(t.format) << " channel " << t.channel);
    // The same ramp without a dither sets the scale, since how strongly it bands depends on the
    // channel's depth.
    const DitherMeasure plain = MeasureRamp(t.format, 0, t.channel, t.steps);
    for (uint32_t dither : {uint32_t(kFilterDither), uint32_t(kFilterDitherDiffusion)}) {
      const DitherMeasure m = MeasureRamp(t.format, dither, t.channel, t.steps);
      EXPECT_LE(std::fabs(m.mean_error), 0.5) << dither;
      EXPECT_LT(m.spread, plain.spread * 0.5) << dither << " plain " << plain.spread;
    }
  }
}

// The filters written out again in double precision, one texel at a time in two dimensions.
double Address(double i, double n, uint32_t flags) {
  // `i` is a whole texel index that may lie outside the image; the result is in 0 to n - 1. With
  // neither mode flag set, indices beyond an edge take the edge texel.
  if (i >= 0 && i < n) return i;
  // fmod keeps the sign of its first argument, so a negative index needs n added and a second
  // fmod. For n = 7, index -1 becomes 6.
  if (flags & kFilterWrap) return std::fmod(std::fmod(i, n) + n, n);
  if (flags & kFilterMirror) {
    // The mirrored image repeats every 2n texels and shows the edge texel twice. For n = 7, index
    // -1 becomes 13 and then 0, and index 7 becomes 6.
    const double k = std::fmod(std::fmod(i, 2 * n) + 2 * n, 2 * n);
    return k < n ? k : 2 * n - 1 - k;
  }
  return std::clamp(i, 0.0, n - 1);
}

// Gives the source indices and weights that make up target texel `i` when `n` source texels become
// `m`. It handles one axis; callers multiply the weights of the x and y taps.
std::vector<std::pair<double, double>> ReferenceTaps(double i, double n, double m, uint32_t flags) {
  // Source texel j covers j to j + 1, with its centre at j + 0.5. For 7 texels to 3, target 0 has
  // s = 2.333 and its centre at c = 1.167, so the point filter takes texel 1.
  const double s = n / m, c = (i + 0.5) * s;
  std::vector<std::pair<double, double>> taps;
  switch (flags & kFilterMask) {
    case kFilterPoint: taps = {{std::floor(c), 1}}; break;
    case kFilterLinear: {
      // Subtracting 0.5 measures from texel centres. With c = 1.167, u is 0.667, so texel 0 gets a
      // third and texel 1 two thirds. Only two texels are read, even when the image shrinks by
      // more than half.
      const double u = c - 0.5, b = std::floor(u);
      taps = {{b, 1 - (u - b)}, {b + 1, u - b}};
      break;
    }
    case kFilterCubic: {
      const double u = c - 0.5, b = std::floor(u);
      // Four taps at distances below 2, weighted by the Catmull-Rom curve. Its outer part is
      // negative, so results can go outside the range of the source.
      for (int j = -1; j <= 2; ++j) {
        const double x = std::fabs(u - (b + j));
        taps.push_back({b + j, x < 1 ? 1.5 * x * x * x - 2.5 * x * x + 1 : x < 2 ? -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2 : 0});
      }
      break;
    }
    case kFilterBox:
      // Each weight is the length of overlap between the target's footprint and a source texel.
      // For 7 to 3, target 1 covers 2.333 to 4.667: texels 2 and 4 get 0.667 each and texel 3 gets
      // 1.
      for (double j = std::floor(i * s); j < (i + 1) * s; ++j)
        taps.push_back({j, std::min((i + 1) * s, j + 1) - std::max(i * s, j)});
      break;
    case kFilterTriangle: {
      // When shrinking, the triangle widens with the scale so that no source texel is skipped.
      // When enlarging, its radius stays at one texel, which gives the same weights as the linear
      // filter.
      const double r = std::max(s, 1.0);
      // The range is one texel wider than the triangle on both sides; the test on the weight drops
      // what lies outside it.
      for (double j = std::floor(c - r - 1); j <= c + r + 1; ++j)
        if (1 - std::fabs(j + 0.5 - c) / r > 0) taps.push_back({j, 1 - std::fabs(j + 0.5 - c) / r});
      break;
    }
  }
  double sum = 0;
  for (auto& t : taps) sum += t.second;
  // Weights are scaled to sum to 1, and only now are indices brought into the image. Several taps
  // may then name the same edge texel; they stay separate entries, and the callers' sums add them
  // up.
  for (auto& t : taps) t = {Address(t.first, n, flags), t.second / sum};
  return taps;
}

TEST(TextureResize, EachFilterMatchesTheDoubleReferenceWithinOneStep) {
  constexpr uint64_t kW = 7, kH = 5;
  // Each value is a whole 8-bit code divided by 255, so storing the source loses nothing, and
  // neighbours differ strongly: texel (0, 0) has red code 0 and texel (1, 1) has 138.
  auto value = [](uint64_t x, uint64_t y, int ch) { return ((x * 37 + y * 101 + ch * 53) % 256) / 255.0; };
  const ScratchImage source = MakeImage(F::R8G8B8A8_UNORM, kW, kH, [&](uint64_t x, uint64_t y, uint64_t) {
    return Float4{float(value(x, y, 0)), float(value(x, y, 1)), float(value(x, y, 2)), 1};
  });
  const uint32_t filters[] = {kFilterPoint, kFilterLinear, kFilterCubic, kFilterBox, kFilterTriangle};
  const uint32_t modes[] = {kFilterDefault, kFilterWrap, kFilterMirror};
  // From 7 x 5 these shrink both sides, enlarge both, and shrink one while enlarging the other, so
  // each axis must choose its own taps.
  const uint64_t sizes[][2] = {{3, 2}, {11, 9}, {4, 10}};
  for (uint32_t filter : filters) {
    for (uint32_t mode : modes) {
      for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << "filter " << (filter >> 8) << " mode " << mode << " to " << size[0] << "x" << size[1]);
        ScratchImage out;
        ASSERT_TRUE(Resize(source, size[0], size[1], filter | mode, &out).IsOk());
        ASSERT_EQ(out.GetDescription().mip_levels, 1u);
        const std::vector<Float4> got = ReadImage(*out.GetImage(0, 0, 0));
        for (uint64_t y = 0; y < size[1]; ++y) {
          for (uint64_t x = 0; x < size[0]; ++x) {
            // The reference sums over both axes at once, green only. The source alpha is 1
            // everywhere, so alpha weighting has no effect on the expected colour.
            double want = 0;
            for (auto& ty : ReferenceTaps(y, kH, size[1], filter | mode))
              for (auto& tx : ReferenceTaps(x, kW, size[0], filter | mode))
                want += tx.second * ty.second * value(uint64_t(tx.first), uint64_t(ty.first), 1);
            // The clamp matches what an 8-bit target can store, since the cubic filter's negative
            // weights can take the sum below 0 or above 1.
            ASSERT_NEAR(got[y * size[0] + x].g * 255, std::clamp(want, 0.0, 1.0) * 255, 1.0) << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(TextureResize, AlphaWeightsColourUnlessSeparate) {
  // A transparent red texel beside an opaque blue one.
  const ScratchImage pair = MakeImage(F::R8G8B8A8_UNORM, 2, 1, [](uint64_t x, uint64_t, uint64_t) {
    return x == 0 ? Float4{1, 0, 0, 0} : Float4{0, 0, 1, 1};
  });
  ScratchImage weighted, separate;
  // Weighted by alpha, the red texel counts for nothing: blue averages to 0.5, and dividing by the
  // average alpha of 0.5 gives 1 again. With separate alpha, red and blue are each averaged
  // plainly to 0.5.
  ASSERT_TRUE(Resize(pair, 1, 1, kFilterBox, &weighted).IsOk());
  ASSERT_TRUE(Resize(pair, 1, 1, kFilterBox | kFilterSeparateAlpha, &separate).IsOk());
  const Float4 w = ReadImage(*weighted.GetImage(0, 0, 0))[0];
  const Float4 s = ReadImage(*separate.GetImage(0, 0, 0))[0];
  EXPECT_EQ(w.r, 0.0f);
  EXPECT_EQ(w.b, 1.0f);
  // 0.5 lies between codes 127 and 128, so the tolerance of half a step accepts rounding either
  // way.
  EXPECT_NEAR(s.r, 0.5f, 0.5f / 255 + 1e-6);
  EXPECT_NEAR(s.b, 0.5f, 0.5f / 255 + 1e-6);
  EXPECT_NEAR(w.a, 0.5f, 0.5f / 255 + 1e-6);
  EXPECT_NEAR(s.a, 0.5f, 0.5f / 255 + 1e-6);

  // Filtering an sRGB image runs in linear light: black and white average to sRGB 188, not 128.
  const ScratchImage bw = MakeImage(F::R8G8B8A8_UNORM_SRGB, 2, 1, [](uint64_t x, uint64_t, uint64_t) {
    return Float4{float(x), float(x), float(x), 1};
  });
  ScratchImage half;
  // Halving two texels puts the target's centre midway between them, so each gets weight 0.5.
  ASSERT_TRUE(Resize(bw, 1, 1, kFilterLinear, &half).IsOk());
  EXPECT_NEAR(ReadImage(*half.GetImage(0, 0, 0))[0].r * 255, Srgb(0.5) * 255, 0.5);

  ScratchImage out;
  EXPECT_EQ(Resize(pair, 0, 1, kFilterBox, &out).status, Status::kInvalidArgument);
  // Wrap and mirror both say what lies beyond an edge, so setting them together is refused.
  EXPECT_EQ(Resize(pair, 2, 2, kFilterBox | kFilterWrap | kFilterMirror, &out).status, Status::kInvalidArgument);
}

TEST(TextureMipmaps, ChainsOddSizesCubeFacesAndVolumes) {
  // Odd sizes: every level's size, and level 1 against the box reference.
  auto value = [](uint64_t x, uint64_t y) { return ((x * 7 + y * 13) % 256) / 255.0; };
  const ScratchImage odd = MakeImage(F::R8G8B8A8_UNORM, 255, 17, [&](uint64_t x, uint64_t y, uint64_t) {
    const float v = float(value(x, y));
    return Float4{v, v, v, 1};
  });
  ScratchImage chain;
  ASSERT_TRUE(GenerateMipMaps(odd, kFilterBox, 0, &chain).IsOk());
  ASSERT_EQ(chain.GetDescription().mip_levels, 8u);
  const uint64_t sizes[][2] = {{255, 17}, {127, 8}, {63, 4}, {31, 2}, {15, 1}, {7, 1}, {3, 1}, {1, 1}};
  // Each side is halved and rounded down but never falls below 1, so the height stays at 1 from
  // level 4 on while the width goes on shrinking.
  for (uint64_t l = 0; l < 8; ++l) {
    EXPECT_EQ(chain.GetImage(l, 0, 0)->width, sizes[l][0]);
    EXPECT_EQ(chain.GetImage(l, 0, 0)->height, sizes[l][1]);
  }
  // Level 0 must be the source byte for byte, not a filtered or converted copy.
  EXPECT_EQ(std::memcmp(chain.GetImage(0, 0, 0)->pixels, odd.GetPixels(), odd.GetPixelsSize()), 0);
  const std::vector<Float4> level1 = ReadImage(*chain.GetImage(1, 0, 0));
  for (uint64_t y = 0; y < 8; ++y) {
    for (uint64_t x = 0; x < 127; ++x) {
      // 255 to 127 is a scale of 2.008, so even an ordinary halving of an odd side takes in a
      // sliver of a further texel. The tolerance leaves room for little more than the rounding to
      // 8 bits.
      double want = 0;
      for (auto& ty : ReferenceTaps(y, 17, 8, kFilterBox))
        for (auto& tx : ReferenceTaps(x, 255, 127, kFilterBox))
          want += tx.second * ty.second * value(uint64_t(tx.first), uint64_t(ty.first));
      ASSERT_NEAR(level1[y * 127 + x].r * 255, want * 255, 0.5 + 1e-3) << x << "," << y;
    }
  }

  // Cube faces are filtered apart: each face keeps its own colour on every level.
  ScratchImage cube;
  ASSERT_TRUE(cube.InitializeCube(F::R8G8B8A8_UNORM, 8, 8, 1, 1).IsOk());
  for (uint64_t f = 0; f < 6; ++f) {
    // Face f is stored as the exact code 51 * f, so taking in texels of another face would shift
    // the result by more than the tolerance.
    std::vector<Float4> row(8, Float4{f / 5.0f, 0, 0, 1});
    for (uint64_t y = 0; y < 8; ++y) ASSERT_TRUE(StoreRow(F::R8G8B8A8_UNORM, row.data(), 8, cube.GetImage(0, f, 0)->Row(y)));
  }
  ScratchImage cube_chain;
  // The triangle reaches past the edges of a face, and wrap must then lead back into the same face
  // and not on to the next one in memory.
  ASSERT_TRUE(GenerateMipMaps(cube, kFilterTriangle | kFilterWrap, 0, &cube_chain).IsOk());
  for (uint64_t f = 0; f < 6; ++f)
    for (uint64_t l = 1; l < 4; ++l)
      for (const Float4& t : ReadImage(*cube_chain.GetImage(l, f, 0))) ASSERT_NEAR(t.r, f / 5.0f, 0.5 / 255) << f;

  // Volume levels average slices as well as texels.
  ScratchImage volume;
  // The 32-bit float format stores slice numbers up to 3 unclamped and unrounded. Slices 0 and 1
  // average to 0.5, 2 and 3 to 2.5, and those two to 1.5 on the last level.
  ASSERT_TRUE(volume.Initialize3D(F::R32_FLOAT, 2, 2, 4, 1).IsOk());
  for (uint64_t s = 0; s < 4; ++s) {
    const Float4 row[2] = {{float(s), 0, 0, 1}, {float(s), 0, 0, 1}};
    for (uint64_t y = 0; y < 2; ++y) ASSERT_TRUE(StoreRow(F::R32_FLOAT, row, 2, volume.GetImage(0, 0, s)->Row(y)));
  }
  ScratchImage volume_chain;
  ASSERT_TRUE(GenerateMipMaps3D(volume, kFilterBox, 0, &volume_chain).IsOk());
  ASSERT_EQ(volume_chain.GetDescription().mip_levels, 3u);
  EXPECT_FLOAT_EQ(ReadImage(*volume_chain.GetImage(1, 0, 0))[0].r, 0.5f);
  EXPECT_FLOAT_EQ(ReadImage(*volume_chain.GetImage(1, 0, 1))[0].r, 2.5f);
  EXPECT_FLOAT_EQ(ReadImage(*volume_chain.GetImage(2, 0, 0))[0].r, 1.5f);

  ScratchImage refused;
  EXPECT_EQ(GenerateMipMaps(odd, kFilterBox, 9, &refused).status, Status::kInvalidArgument);  // beyond the chain
  // Each of the two generators refuses the other's kind of image, and a refused call leaves its
  // output empty.
  EXPECT_EQ(GenerateMipMaps(volume, kFilterBox, 0, &refused).status, Status::kInvalidArgument);
  EXPECT_EQ(GenerateMipMaps3D(odd, kFilterBox, 0, &refused).status, Status::kInvalidArgument);
  EXPECT_TRUE(refused.IsEmpty());
}

// A chain made in bands of rows gives what resizing each level's predecessor by half gives: level 1
// from the stored source in every case (sRGB, alpha weighting, a dither), and every later level where
// the format keeps the filtered floats exactly. The sizes give several bands and odd levels.
TEST(TextureMipmaps, BandedChainsEqualHalvingResizes) {
  constexpr uint64_t kW = 200, kH = 150;
  struct Case {
    F format;
    uint32_t flags;
    bool translucent;
  };
  const Case cases[] = {
      {F::R32G32B32A32_FLOAT, kFilterBox, false},
      {F::R32G32B32A32_FLOAT, kFilterCubic | kFilterMirror | kFilterSeparateAlpha, true},
      {F::R32G32B32A32_FLOAT, kFilterTriangle | kFilterWrap, false},
      {F::R32G32B32A32_FLOAT, kFilterLinear | kFilterSeparateAlpha, true},
      {F::R8G8B8A8_UNORM_SRGB, kFilterCubic, true},
      {F::B5G6R5_UNORM, kFilterBox | kFilterDither, false},
      {F::R8G8B8A8_UNORM, kFilterTriangle | kFilterDitherDiffusion, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << int(c.format) << " flags " << c.flags);
    const ScratchImage source = MakeImage(c.format, kW, kH, [&](uint64_t x, uint64_t y, uint64_t) {
      // The alpha runs through many values, including 0 at texel (0, 0), so weighting by alpha
      // also meets texels with no weight.
      const float a = c.translucent ? float((x * 3 + y * 5) % 256) / 255.0f : 1.0f;
      return Float4{float((x * 37 + y * 11) % 256) / 255.0f, float(x) / kW, float(y) / kH, a};
    });
    ScratchImage chain;
    ASSERT_TRUE(GenerateMipMaps(source, c.flags, 0, &chain).IsOk());
    const bool exact_floats = c.format == F::R32G32B32A32_FLOAT;
    // For the formats that round, the loop stops after level 1. A later level there is not
    // compared, because resizing the stored level above would start from values already rounded.
    for (uint64_t l = 1; l < (exact_floats ? chain.GetDescription().mip_levels : 2); ++l) {
      const Surface& above = *chain.GetImage(l - 1, 0, 0);
      const Surface& level = *chain.GetImage(l, 0, 0);
      ScratchImage previous, halved;
      ASSERT_TRUE(previous.Initialize2D(c.format, above.width, above.height, 1, 1).IsOk());
      // The level above is copied into an image of its own with a single level, so that Resize
      // starts from exactly the bytes the chain holds.
      std::memcpy(previous.GetPixels(), above.pixels, above.slice_pitch);
      ASSERT_TRUE(Resize(previous, level.width, level.height, c.flags, &halved).IsOk());
      // Comparing bytes asks for the same arithmetic in the same order on both paths; a change to
      // only one of them that shifts a single float bit fails here.
      ASSERT_EQ(std::memcmp(halved.GetPixels(), level.pixels, level.slice_pitch), 0) << "level " << l;
    }
  }
}

TEST(TextureAlpha, PremultiplyAndTheAlphaModeTable) {
  const struct {
    Float4 in;
    uint32_t flags;
    F format;
    Float4 want;
  } premultiply[] = {
      {{1, 0.5f, 0.2f, 0.5f}, kFilterDefault, F::R32G32B32A32_FLOAT, {0.5f, 0.25f, 0.1f, 0.5f}},
      {{1, 1, 1, 0}, kFilterDefault, F::R32G32B32A32_FLOAT, {0, 0, 0, 0}},
      // sRGB: multiplied in linear light, written back as sRGB.
      {{1, 128 / 255.0f, 0, 51 / 255.0f}, kFilterDefault, F::R8G8B8A8_UNORM_SRGB,
       {float(Srgb(0.2)), float(Srgb(Linear(128 / 255.0) * 0.2)), 0, 0.2f}},
      {{1, 128 / 255.0f, 0, 51 / 255.0f}, kFilterSrgb, F::R8G8B8A8_UNORM,
       {float(Srgb(0.2)), float(Srgb(Linear(128 / 255.0) * 0.2)), 0, 0.2f}},
  };
  // In the sRGB cases red 1 times alpha 0.2 is 0.2 in linear light, which is stored as about code
  // 124. Multiplying the codes directly would have given 51. Alpha itself is stored unchanged.
  for (const auto& c : premultiply) {
    const ScratchImage in = MakeImage(c.format, 1, 1, [&](uint64_t, uint64_t, uint64_t) { return c.in; });
    ScratchImage out;
    ASSERT_TRUE(PremultiplyAlpha(in, c.flags, &out).IsOk());
    EXPECT_EQ(out.GetDescription().alpha_mode, AlphaMode::kPremultiplied);
    const Float4 t = ReadImage(*out.GetImage(0, 0, 0))[0];
    // The 8-bit formats round by up to half a step, and 0.6 leaves a little room above that.
    const float step = c.format == F::R32G32B32A32_FLOAT ? 1e-6f : 0.6f / 255;
    EXPECT_NEAR(t.r, c.want.r, step);
    EXPECT_NEAR(t.g, c.want.g, step);
    EXPECT_NEAR(t.a, c.want.a, step);
  }

  // The returned function holds its own copy of `a`, because it runs after this outer call has
  // returned.
  auto alpha = [](float a) { return [a](uint64_t, uint64_t, uint64_t) { return Float4{0.5f, 0.5f, 0.5f, a}; }; };
  const ScratchImage opaque = MakeImage(F::R8G8B8A8_UNORM, 2, 2, alpha(1));
  const ScratchImage straight = MakeImage(F::R8G8B8A8_UNORM, 2, 2, alpha(0.5f));
  ScratchImage premultiplied;
  ASSERT_TRUE(PremultiplyAlpha(straight, 0, &premultiplied).IsOk());
  // This format has no alpha channel, so the 0.5 given here is not stored. The image therefore
  // counts as all opaque, while its alpha mode is unknown.
  const ScratchImage no_alpha = MakeImage(F::B5G6R5_UNORM, 2, 2, alpha(0.5f));
  const ScratchImage only_alpha = MakeImage(F::A8_UNORM, 2, 2, alpha(0.5f));
  const struct {
    const ScratchImage* image;
    bool separate;
    AlphaMode want;
  } modes[] = {
      {&opaque, false, AlphaMode::kOpaque},          {&opaque, true, AlphaMode::kOpaque},
      {&straight, false, AlphaMode::kStraight},      {&straight, true, AlphaMode::kCustom},
      {&premultiplied, false, AlphaMode::kPremultiplied}, {&premultiplied, true, AlphaMode::kPremultiplied},
      {&no_alpha, true, AlphaMode::kUnknown},        {&only_alpha, false, AlphaMode::kUnknown},
  };
  // The `separate` argument only changes the answer for straight alpha, which becomes custom;
  // opaque and premultiplied images keep their mode.
  for (size_t i = 0; i < std::size(modes); ++i)
    EXPECT_EQ(ChooseAlphaMode(*modes[i].image, modes[i].separate), modes[i].want) << i;
  EXPECT_TRUE(IsAlphaAllOpaque(no_alpha));
  EXPECT_FALSE(IsAlphaAllOpaque(straight));
}

TEST(TextureConvert, ThresholdTypelessAndFormatsItCannotWrite) {
  const ScratchImage ramp = MakeImage(F::R32G32B32A32_FLOAT, 4, 1, [](uint64_t x, uint64_t, uint64_t) {
    const float a[] = {0.0f, 0.49f, 0.5f, 1.0f};
    return Float4{1, 1, 1, a[x]};
  });
  ScratchImage out;
  // An alpha equal to the threshold counts as opaque, so 0.49 gives 0 and 0.5 gives 1. The dither
  // flag is set to show that one-bit alpha follows the threshold and is not dithered.
  ASSERT_TRUE(Convert(ramp, F::B5G5R5A1_UNORM, kFilterDither, 0.5f, &out).IsOk());
  const std::vector<Float4> t = ReadImage(*out.GetImage(0, 0, 0));
  EXPECT_EQ(t[0].a, 0.0f);
  EXPECT_EQ(t[1].a, 0.0f);
  EXPECT_EQ(t[2].a, 1.0f);
  EXPECT_EQ(t[3].a, 1.0f);

  ScratchImage typeless;
  ASSERT_TRUE(typeless.Initialize2D(F::R8G8B8A8_TYPELESS, 2, 2, 1, 1).IsOk());
  // Typeless data does not say how its bits are to be read, so it is refused both as a source and
  // as a target.
  EXPECT_EQ(Convert(typeless, F::R8G8B8A8_UNORM, 0, 0.5f, &out).status, Status::kTypeless);
  EXPECT_EQ(Convert(ramp, F::R16_TYPELESS, 0, 0.5f, &out).status, Status::kTypeless);
  // BC1 through the block encoder: the threshold decides its 1-bit alpha too.
  ASSERT_TRUE(Convert(ramp, F::BC1_UNORM, 0, 0.5f, &out).IsOk());
  ScratchImage decoded;
  ASSERT_TRUE(Decompress(out, &decoded).IsOk());
  const std::vector<Float4> bc = ReadImage(*decoded.GetImage(0, 0, 0));
  EXPECT_EQ(bc[0].a, 0.0f);
  EXPECT_EQ(bc[1].a, 0.0f);
  EXPECT_EQ(bc[2].a, 1.0f);
  EXPECT_EQ(bc[3].a, 1.0f);
  EXPECT_EQ(Convert(ramp, F::BC1_TYPELESS, 0, 0.5f, &out).status, Status::kTypeless);
  EXPECT_EQ(Convert(ramp, F::NV12, 0, 0.5f, &out).status, Status::kUnsupported);
  // Giving the same pixels a UNORM format settles how they are read, and the conversion that was
  // refused above can go ahead.
  ASSERT_TRUE(typeless.OverrideFormat(MakeTypelessUnorm(F::R8G8B8A8_TYPELESS)));
  EXPECT_TRUE(Convert(typeless, F::R8G8B8A8_UNORM_SRGB, 0, 0.5f, &out).IsOk());
}

TEST(TextureConvert, EveryByteGivesWhatTheValueRulesGive) {
  // All 256 values in each channel, through Convert and through LoadRow and StoreRow.
  ScratchImage bytes;
  ASSERT_TRUE(bytes.Initialize2D(F::R8G8B8A8_UNORM, 256, 1, 1, 1).IsOk());
  // i / 4 is the texel and i % 4 the channel. Each channel starts 61 further on and wraps at 256,
  // so it meets all 256 values while the four bytes of a texel differ: texel 200 has 127 in its
  // last channel.
  for (int i = 0; i < 1024; ++i) bytes.GetPixels()[i] = uint8_t(i / 4 + 61 * (i % 4));
  std::vector<Float4> texels(256);
  ASSERT_TRUE(LoadRow(F::R8G8B8A8_UNORM, bytes.GetPixels(), 256, texels.data()));
  for (F target : {F::R10G10B10A2_UNORM, F::R16G16B16A16_FLOAT, F::R16G16B16A16_UNORM}) {
    ScratchImage out;
    ASSERT_TRUE(Convert(bytes, target, kFilterDefault, 0.5f, &out).IsOk());
    std::vector<uint8_t> want(out.GetPixelsSize());
    // The expected bytes come from the row functions alone, so any shorter path that Convert takes
    // for such formats must agree with them to the last bit.
    ASSERT_TRUE(StoreRow(target, texels.data(), 256, want.data()));
    EXPECT_EQ(std::memcmp(out.GetPixels(), want.data(), want.size()), 0) << FormatName(target);
  }
}

TEST(TextureFlip, MovesRowsAndTexelsIncludingPairs) {
  const ScratchImage image = MakeImage(F::R8_UNORM, 3, 2, [](uint64_t x, uint64_t y, uint64_t) {
    return Float4{(x + 3 * y) / 255.0f, 0, 0, 1};
  });
  // The source rows are 0 1 2 and 3 4 5, so every expected list shows directly where each texel
  // went. Flipping both ways reverses the whole image.
  const struct {
    uint32_t flags;
    std::vector<uint8_t> bytes;
  } cases[] = {{kFlipHorizontal, {2, 1, 0, 5, 4, 3}},
               {kFlipVertical, {3, 4, 5, 0, 1, 2}},
               {kFlipHorizontal | kFlipVertical, {5, 4, 3, 2, 1, 0}}};
  for (const auto& c : cases) {
    ScratchImage out;
    ASSERT_TRUE(Flip(image, c.flags, &out).IsOk());
    EXPECT_EQ(std::vector<uint8_t>(out.GetPixels(), out.GetPixels() + 6), c.bytes) << c.flags;
  }
  // A 4:2:2 row keeps each texel's luma when mirrored.
  const ScratchImage yuy2 = MakeImage(F::YUY2, 4, 1, [](uint64_t x, uint64_t, uint64_t) {
    const float v = x < 2 ? 0.2f : 0.8f;
    return Float4{v, v, v, 1};
  });
  ScratchImage mirrored;
  ASSERT_TRUE(Flip(yuy2, kFlipHorizontal, &mirrored).IsOk());
  const uint8_t* in = yuy2.GetPixels();
  const uint8_t* out = mirrored.GetPixels();
  // YUY2 bytes run Y U Y V, so luma sits at the even offsets. Texels 2 and 3 share one luma, as do
  // 0 and 1, so the first output luma equals in[4] and the last equals in[2].
  EXPECT_EQ(out[0], in[4]);
  EXPECT_EQ(out[6], in[2]);
  ScratchImage bc;
  ASSERT_TRUE(bc.Initialize2D(F::BC1_UNORM, 4, 4, 1, 1).IsOk());
  EXPECT_EQ(Flip(bc, kFlipVertical, &mirrored).status, Status::kUnsupported);
  // With neither direction set there is nothing to do, and that is an error rather than a plain
  // copy.
  EXPECT_EQ(Flip(image, 0, &mirrored).status, Status::kInvalidArgument);
}

TEST(TextureDecompress, BlocksDecodeThroughTheDecodersTypelessToo) {
  // BC1 block: colour 0 white, colour 1 black, indices 0 and 1 alternating.
  const uint8_t block[8] = {0xFF, 0xFF, 0x00, 0x00, 0x44, 0x44, 0x44, 0x44};
  uint8_t texels[16][4];
  // The block decoder's own output is the reference, so this test checks how Decompress places
  // texels and not the decoding itself.
  DecodeBlock(Format::BC1_RGBA, block, texels);
  for (F format : {F::BC1_UNORM, F::BC1_TYPELESS, F::BC1_UNORM_SRGB}) {
    ScratchImage bc;
    // 3 x 3 texels still take one whole block. From each decoded row of four, only the first three
    // texels, 12 bytes, belong in the image.
    ASSERT_TRUE(bc.Initialize2D(format, 3, 3, 1, 1).IsOk());
    std::memcpy(bc.GetPixels(), block, 8);
    ScratchImage out;
    ASSERT_TRUE(Decompress(bc, &out).IsOk());
    EXPECT_EQ(out.GetDescription().format, format == F::BC1_UNORM_SRGB ? F::R8G8B8A8_UNORM_SRGB : F::R8G8B8A8_UNORM);
    const Surface* s = out.GetImage(0, 0, 0);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(s->Row(y), texels[4 * y], 12), 0) << y;
  }
  ScratchImage plain;
  ASSERT_TRUE(plain.Initialize2D(F::R8_UNORM, 4, 4, 1, 1).IsOk());
  ScratchImage out;
  EXPECT_EQ(Decompress(plain, &out).status, Status::kInvalidArgument);
}

TEST(TexturePlanar, PlanesBecomeOnePackedPlane) {
  // NV12 4 x 2: luma 10..17, one chroma row of two U V pairs.
  ScratchImage nv12;
  ASSERT_TRUE(nv12.Initialize2D(F::NV12, 4, 2, 1, 1).IsOk());
  // YUY2 holds chroma for every row but NV12 only for every second one, so the pairs 100, 200 and
  // 101, 201 are used for both luma rows in the expected bytes.
  const uint8_t planes[12] = {10, 11, 12, 13, 14, 15, 16, 17, 100, 200, 101, 201};
  std::memcpy(nv12.GetPixels(), planes, 12);
  ScratchImage packed;
  ASSERT_TRUE(ConvertToSinglePlane(nv12, &packed).IsOk());
  EXPECT_EQ(packed.GetDescription().format, F::YUY2);
  const std::vector<uint8_t> want = {10, 100, 11, 200, 12, 101, 13, 201, 14, 100, 15, 200, 16, 101, 17, 201};
  EXPECT_EQ(std::vector<uint8_t>(packed.GetPixels(), packed.GetPixels() + 16), want);

  ScratchImage p010;
  ASSERT_TRUE(p010.Initialize2D(F::P010, 2, 2, 1, 1).IsOk());
  // P010 keeps its 10 bits at the top of each 16-bit sample, hence the shift by 6. The chroma
  // value 512 is neutral, so the texels come out as pure black and white.
  const uint16_t samples[6] = {64 << 6, 940 << 6, 64 << 6, 940 << 6, 512 << 6, 512 << 6};
  std::memcpy(p010.GetPixels(), samples, 12);
  ASSERT_TRUE(ConvertToSinglePlane(p010, &packed).IsOk());
  EXPECT_EQ(packed.GetDescription().format, F::Y210);
  const std::vector<Float4> rgb = ReadImage(*packed.GetImage(0, 0, 0));
  EXPECT_NEAR(rgb[0].r, 0.0f, 1e-6);  // studio black
  EXPECT_NEAR(rgb[1].g, 1.0f, 1e-6);  // studio white
  // p010 holds an image, so the condition picks `packed`, which is already a single plane and is
  // refused as input.
  EXPECT_EQ(ConvertToSinglePlane(p010.GetImages().empty() ? p010 : packed, &p010).status, Status::kInvalidArgument);
}

}  // namespace
}  // namespace texkit
