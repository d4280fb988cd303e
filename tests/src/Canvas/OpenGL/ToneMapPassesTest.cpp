// The tone maps on the GPU, read back from RGBA16F targets: the colour rule end to end over the passes
// (an 8-bit sRGB image comes back as its own bytes under SDR, Linear and Reinhard; one stop up and an
// HDR mid grey land on the code values the screen must show), each operator against its CPU twin in
// every mode, the Dynamic Range stops, the test chart, and finite output for bad records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Canvas/OpenGL/HDRTransformPass.h"
#include "Canvas/OpenGL/QuadRenderer.h"
#include "Canvas/OpenGL/ToneMapPasses.h"
#include "Canvas/ShaderMath.h"
#include "QelCore/ColorSpaceInfo.h"
#include "QuadPassFixture.h"
#include "support/TestWindow.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::Rgba;

const qel::Color kToneWhite(1.0f, 1.0f, 1.0f, 1.0f);

class ToneMapPassesTest : public test::QuadPassTest {
 protected:
  // Draws the pass from the input into a fresh RGBA16F target of the input's size; the pixels.
  std::vector<Rgba> Draw(HDRQuadPass& pass, const qel::ObjectRef<qel::IOpenGLBaseTexture>& input) {
    UseTarget(input->GetWidth(), input->GetHeight());
    qel::TexCoordTransform transform;
    EXPECT_TRUE(pass.Render(0, 0, input->GetWidth(), input->GetHeight(), input, transform, kToneWhite));
    return Pixels();
  }
  std::vector<Rgba> Draw(HDRQuadPass& pass, const std::vector<Float3>& colours) {
    std::vector<float> texels;
    for (const Float3& c : colours) texels.insert(texels.end(), {c[0], c[1], c[2], 1.0f});
    return Draw(pass, FloatTexture(static_cast<int32_t>(colours.size()), 1, texels));
  }

  // An RGBA16F texture of the pixels of the current target, which the next pass can read.
  qel::ObjectRef<qel::IOpenGLBaseTexture> Keep(const std::vector<Rgba>& pixels, int32_t width, int32_t height) {
    std::vector<float> texels;
    for (const Rgba& p : pixels) texels.insert(texels.end(), p.begin(), p.end());
    return FloatTexture(width, height, texels);
  }
};

// A code value as the 8-bit screen would take it.
int Byte(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

TEST_F(ToneMapPassesTest, AnSRGBImageComesBackAsItsOwnBytes) {
  // The flattened copy samples the texture decoded; the transform grades through sRGB's AP0 matrix with
  // the neutral defaults; the tone map alone encodes.
  const std::vector<uint8_t> bytes = {0, 0, 0, 255, 64, 64, 64, 255, 128, 128, 128, 255, 255, 255, 255, 255};
  const auto image = Filled(device_->CreateTexture2D(4, 1, 1, qel::RGBA8_UNORM_SRGB, 0, "", 0), 4, 1, 0, bytes);
  UseTarget(4, 1);
  TextureToRGBA16FloatRenderer flatten(engine_);
  qel::TexCoordTransform copy;
  ASSERT_TRUE(flatten.Render(0, 0, 4, 1, image, copy, kToneWhite, 0, 0.0f));
  const auto linear = Keep(Pixels(), 4, 1);

  HDRTransformPass transform(engine_);
  const Matrix3 to_ap0 =
      qel::GetColorSpaceConversionMatrix(*qel::FindColorSpace("ACES AP0"), *qel::FindColorSpace("sRGB"));
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) transform.parameters_.to_AP0[row][column] = to_ap0[row * 3 + column];
  }
  ToneMapSDR sdr(engine_);
  ToneMapLinear linear_map(engine_);
  ToneMapReinhard reinhard(engine_);
  struct Case {
    std::string what;
    HDRQuadPass* pass;
    float exposure;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"SDR", &sdr, 0.0f, {0, 64, 128, 255}},
      {"Linear", &linear_map, 0.0f, {0, 64, 128, 255}},
      {"Reinhard", &reinhard, 0.0f, {0, 64, 128, 255}},
      {"SDR one stop up", &sdr, 1.0f, {0, 90, 176, 255}},
  };
  for (const Case& c : cases) {
    transform.parameters_.exposureScale = c.exposure;
    const auto graded = Keep(Draw(transform, linear), 4, 1);
    const std::vector<Rgba> shown = Draw(*c.pass, graded);
    for (int i = 0; i < 4; ++i) {
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(Byte(shown[i][channel]), c.expected[i], 1) << c.what << " texel " << i;
      }
    }
  }

  // An HDR mid grey: 118 with display gamma, 46 (0.18 of 255) without.
  transform.parameters_.exposureScale = 0.0f;
  const auto grey = Keep(Draw(transform, std::vector<Float3>{{0.18f, 0.18f, 0.18f}}), 1, 1);
  EXPECT_NEAR(Byte(Draw(sdr, grey)[0][1]), 118, 1);
  sdr.SetEncodeSRGB(false);
  EXPECT_NEAR(Byte(Draw(sdr, grey)[0][1]), 46, 1);
}

TEST_F(ToneMapPassesTest, LinearAndReinhardFollowTheCurvesAndTheTwins) {
  // 32 greys against the panel's curves, without encoding (gamma 1).
  std::vector<Float3> greys;
  for (int i = 0; i < 32; ++i) greys.push_back({0.02f * i, 0.02f * i, 0.02f * i});
  ToneMapLinear linear_map(engine_);
  linear_map.parameters_.scale = 1.5f;
  linear_map.parameters_.mode = kOutputGamma;
  linear_map.parameters_.gamma = 1.0f;
  std::vector<Rgba> pixels = Draw(linear_map, greys);
  for (int i = 0; i < 32; ++i) {
    EXPECT_NEAR(pixels[i][1], LinearToneCurve(linear_map.parameters_, greys[i][1]), 1e-3f) << "linear grey " << i;
  }
  std::vector<Float3> brighter;
  for (int i = 0; i < 32; ++i) brighter.push_back({0.1f * i, 0.1f * i, 0.1f * i});
  ToneMapReinhard reinhard(engine_);
  reinhard.parameters_ = {4.0f, 1000.0f, 1.0f, kOutputGamma};
  pixels = Draw(reinhard, brighter);
  for (int i = 0; i < 32; ++i) {
    EXPECT_NEAR(pixels[i][1], ReinhardToneCurve(reinhard.parameters_, brighter[i][1]), 1e-3f) << "Reinhard grey " << i;
  }
  reinhard.parameters_.max_white = 100.0f;
  pixels = Draw(reinhard, std::vector<Float3>{{4.0f, 4.0f, 4.0f}, {1.0f, 1.0f, 1.0f}});
  EXPECT_LT(pixels[0][0], 1.0f);
  EXPECT_GT(pixels[0][0], pixels[1][0]);

  // Every mode and output space against the twins, colours included.
  const std::vector<Float3> colours = {
      {0.0f, 0.0f, 0.0f}, {0.002f, 0.01f, 0.03f}, {0.18f, 0.18f, 0.18f}, {0.9f, 0.3f, 0.05f}, {4.0f, 2.0f, 0.5f}};
  for (int32_t mode = 0; mode < 5; ++mode) {
    for (int32_t space = 0; space < 3; ++space) {
      linear_map.parameters_ = LinearToneMapParams{};
      linear_map.parameters_.mode = mode;
      linear_map.parameters_.scale = 0.8f;
      linear_map.parameters_.color_space = space;
      pixels = Draw(linear_map, colours);
      for (size_t i = 0; i < colours.size(); ++i) {
        const Float3 expected = ToneMapLinearColor(linear_map.parameters_, colours[i]);
        for (int c = 0; c < 3; ++c) {
          EXPECT_NEAR(pixels[i][c], expected[c], 2e-3f * (1.0f + std::fabs(expected[c])))
              << "linear mode " << mode << " space " << space << " colour " << i << " channel " << c;
        }
      }
    }
    reinhard.parameters_ = {2.0f, 600.0f, 2.2f, mode};
    pixels = Draw(reinhard, colours);
    for (size_t i = 0; i < colours.size(); ++i) {
      const Float3 expected = ToneMapReinhardColor(reinhard.parameters_, colours[i]);
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(pixels[i][c], expected[c], 2e-3f * (1.0f + std::fabs(expected[c])))
            << "Reinhard mode " << mode << " colour " << i << " channel " << c;
      }
    }
  }
}

TEST_F(ToneMapPassesTest, SDRClampsAndEncodesOnlyWhenAsked) {
  ToneMapSDR sdr(engine_);
  const std::vector<Float3> colours = {{-0.5f, 0.0031308f, 0.2140411f}, {1.0f, 30.0f, 0.5f}};
  for (bool encode : {true, false}) {
    sdr.SetEncodeSRGB(encode);
    const std::vector<Rgba> pixels = Draw(sdr, colours);
    for (size_t i = 0; i < colours.size(); ++i) {
      const Float3 expected = ToneMapSDRColor(colours[i], encode);
      EXPECT_TRUE(test::Near(pixels[i], {expected[0], expected[1], expected[2], 1.0f}, 1e-3f)) << encode << " " << i;
    }
  }
}

// The encoding over the whole unit range, the linear toe and its end included, against the twin's curve:
// within what an RGBA16F target keeps (half a step is 2.5e-4 below 1).
TEST_F(ToneMapPassesTest, SDREncodingFollowsTheCurveAcrossTheRange) {
  ToneMapSDR sdr(engine_);
  std::vector<Float3> colours;
  for (int i = 0; i <= 1024; ++i) {
    const float c = static_cast<float>(i) / 1024.0f;
    colours.push_back({c, c * c, 0.00303993464f * static_cast<float>(i % 3) * 0.5f + 0.00001f * static_cast<float>(i % 7)});
  }
  const std::vector<Rgba> pixels = Draw(sdr, colours);
  ASSERT_EQ(pixels.size(), colours.size());
  for (size_t i = 0; i < colours.size(); ++i) {
    const Float3 expected = ToneMapSDRColor(colours[i], true);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(pixels[i][c], expected[c], 3e-4f + 1e-3f * expected[c]) << "texel " << i << " channel " << c;
    }
  }
}

// The same curve held to the target's own rounding: within one RGBA16F step of the twin's value (either
// rounding a driver takes) and 1e-4 for the encoding's approximation, so that a slip in one of its steps
// shows where the looser bound above would let it pass.
TEST_F(ToneMapPassesTest, SDREncodingStaysWithinOneStepOfTheTarget) {
  ToneMapSDR sdr(engine_);
  std::vector<Float3> colours;
  for (int i = 0; i <= 2048; ++i) {
    const float c = static_cast<float>(i) / 2048.0f;
    colours.push_back({c, std::sqrt(c), 0.00303993464f * (0.5f + static_cast<float>(i % 5) * 0.25f)});
  }
  // The distance between two neighbouring half floats at v (subnormals below 2^-14).
  const auto half_step = [](float v) {
    return v < std::ldexp(1.0f, -14) ? std::ldexp(1.0f, -24) : std::ldexp(1.0f, std::ilogb(v) - 10);
  };
  const std::vector<Rgba> pixels = Draw(sdr, colours);
  ASSERT_EQ(pixels.size(), colours.size());
  for (size_t i = 0; i < colours.size(); ++i) {
    const Float3 expected = ToneMapSDRColor(colours[i], true);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(pixels[i][c], expected[c], half_step(expected[c]) + 1e-4f) << "texel " << i << " channel " << c;
    }
  }
}

TEST_F(ToneMapPassesTest, DynamicRangeShowsStopsAroundMidGrey) {
  ToneMapSimple simple(engine_);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Stop {
    std::string what;
    Float3 colour;
    Rgba expected;
  };
  const std::vector<Stop> stops = {
      {"mid grey is cyan", {0.18f, 0.18f, 0.18f}, {0, 1, 1, 1}},
      {"2^10 times grey is white", {0.18f * 1024.0f, 0.0f, 0.0f}, {1, 1, 1, 1}},
      {"2^-4 times grey is black", {0.0f, 0.0f, 0.18f / 16.0f}, {0, 0, 0, 1}},
      {"two stops up is green", {0.1f, 0.72f, 0.2f}, {0, 1, 0, 1}},
      {"one stop up is between", {0.36f, 0.0f, 0.0f}, {0, 1, 0.5f, 1}},
      {"no light is black", {0.0f, 0.0f, 0.0f}, {0, 0, 0, 1}},
      {"NaN is black", {nan, nan, nan}, {0, 0, 0, 1}},
  };
  std::vector<Float3> colours;
  for (const Stop& s : stops) colours.push_back(s.colour);
  const std::vector<Rgba> pixels = Draw(simple, colours);
  for (size_t i = 0; i < stops.size(); ++i)
    EXPECT_TRUE(test::Near(pixels[i], stops[i].expected, 2e-3f)) << stops[i].what;
}

TEST_F(ToneMapPassesTest, TestChartCellsMatchTheCPUConversion) {
  ToneMapTestPattern pattern(engine_);
  // 10 x 10 pixels a cell: the centres and the border rows.
  const auto input = HalfTexture(140, 100, std::vector<float>(140 * 100 * 4, 0.5f));
  std::vector<Rgba> pixels = Draw(pattern, input);
  for (int cell = 0; cell < 140; ++cell) {
    const int x = (cell % 14) * 10 + 5, y = (cell / 14) * 10 + 5;
    const Float3 expected = TestChartColor(cell);
    const Rgba& centre = pixels[static_cast<size_t>(y) * 140 + x];
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(centre[c], expected[c], 1e-3f + 1e-3f * std::fabs(expected[c]))
          << "cell " << cell << " channel " << c;
    }
    // Pixel 0 of a cell lies in its first tenth: black.
    EXPECT_TRUE(test::Near(pixels[static_cast<size_t>(y) * 140 + x - 5], {0, 0, 0, 1}, 0.0f)) << "cell " << cell;
    EXPECT_TRUE(test::Near(pixels[static_cast<size_t>(y - 5) * 140 + x], {0, 0, 0, 1}, 0.0f)) << "cell " << cell;
  }
  // The other modes against the twin at pixel centres.
  for (uint32_t mode = 1; mode < 6; ++mode) {
    pattern.parameters_ = TestPatternParams{};
    pattern.parameters_.mode = mode;
    pattern.parameters_.channel[0] = 17;
    pattern.parameters_.channel[1] = 60;
    pattern.parameters_.brightness[0] = 0.8f;
    pattern.parameters_.size = 1.5f;
    pixels = Draw(pattern, input);
    for (int y = 3; y < 100; y += 12) {
      for (int x = 3; x < 140; x += 12) {
        const Float3 expected = ToneMapTestPatternColor(pattern.parameters_, (x + 0.5f) / 140.0f, (y + 0.5f) / 100.0f);
        const Rgba& pixel = pixels[static_cast<size_t>(y) * 140 + x];
        for (int c = 0; c < 3; ++c) {
          EXPECT_NEAR(pixel[c], expected[c], 2e-3f + 2e-3f * std::fabs(expected[c]))
              << "mode " << mode << " pixel " << x << ", " << y;
        }
      }
    }
  }
}

TEST_F(ToneMapPassesTest, BadRecordsAndTexelsGiveFiniteOutput) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::vector<Float3> colours = {{0.0f, 0.5f, 65504.0f}, {nan, inf, -inf}, {-1.0f, -0.5f, 2.0f}};
  ToneMapSDR sdr(engine_);
  ToneMapLinear linear_map(engine_);
  ToneMapReinhard reinhard(engine_);
  ToneMapSimple simple(engine_);
  struct Case {
    std::string what;
    HDRQuadPass* pass;
  };
  std::vector<Case> cases = {{"SDR", &sdr}, {"Dynamic Range", &simple}};
  for (int32_t mode = 0; mode < 4; ++mode) {
    linear_map.parameters_ = LinearToneMapParams{};
    linear_map.parameters_.mode = mode;
    linear_map.parameters_.gamma = mode == 1 ? 0.0f : -2.0f;
    reinhard.parameters_ = {mode == 0 ? 0.0f : -3.0f, mode == 2 ? 0.0f : -100.0f, 0.0f, mode};
    for (const Case& c : {Case{"Linear mode " + std::to_string(mode), &linear_map},
                          Case{"Reinhard mode " + std::to_string(mode), &reinhard}}) {
      const std::vector<Rgba> pixels = Draw(*c.pass, std::vector<Float3>{colours[0], colours[2]});
      for (const Rgba& pixel : pixels) {
        for (float v : pixel) EXPECT_TRUE(std::isfinite(v)) << c.what << " " << v;
      }
    }
  }
  for (const Case& c : cases) {
    const std::vector<Rgba> pixels = Draw(*c.pass, colours);
    for (const Rgba& pixel : pixels) {
      for (float v : pixel) EXPECT_TRUE(std::isfinite(v)) << c.what << " " << v;
    }
  }
}

}  // namespace
}  // namespace dravolith
