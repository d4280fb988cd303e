// The two ACES passes on the GPU, read back from RGBA16F targets: the parameterised pass against the CPU
// transform in the three output modes, the absolute points of the scRGB and PQ encodings, the look-up
// pass against the parameterised one under each shaper, and the table kept when a size is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "Canvas/Aces/AcesOutputTransform.h"
#include "Canvas/OpenGL/AcesToneMapPasses.h"
#include "QuadPassFixture.h"
#include "support/TestWindow.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using aces::Float3;
using test::Rgba;

const qel::Color kAcesPassWhite(1.0f, 1.0f, 1.0f, 1.0f);

class AcesToneMapPassesTest : public test::QuadPassTest {
 protected:
  // The pass over one row of colours, drawn into a fresh RGBA16F target; the pixels.
  std::vector<Rgba> DrawColours(HDRQuadPass& pass, const std::vector<Float3>& colours) {
    std::vector<float> texels;
    for (const Float3& c : colours) texels.insert(texels.end(), {c[0], c[1], c[2], 1.0f});
    const int32_t width = static_cast<int32_t>(colours.size());
    const auto input = FloatTexture(width, 1, texels);
    UseTarget(width, 1);
    qel::TexCoordTransform transform;
    EXPECT_TRUE(pass.Render(0, 0, width, 1, input, transform, kAcesPassWhite));
    return Pixels();
  }
};

// 64 colours from deep shadow to well above diffuse white, saturated ones included.
std::vector<Float3> AcesPassColours() {
  const float levels[4] = {0.003f, 0.06f, 0.35f, 3.0f};
  std::vector<Float3> colours;
  for (float b : levels) {
    for (float g : levels) {
      for (float r : levels) colours.push_back({r, g, b});
    }
  }
  return colours;
}

// Half floats hold about three decimal digits: the tolerance grows with the value.
float AcesPassTolerance(float tolerance, float expected) { return tolerance * std::max(1.0f, std::fabs(expected)); }

// The grey whose display-linear output is 1 (the kind's peak), found on the CPU by bisection in log space.
float GreyAtPeak(aces::ParameterizedAcesToneMapParams parameters) {
  parameters.output_mode = 99;  // any other mode: the display-linear values
  const aces::OdtEvaluationRecord record = aces::MakeOdtEvaluationRecord(parameters);
  double low = std::log2(0.18), high = std::log2(60000.0);
  for (int i = 0; i < 60; ++i) {
    const double mid = (low + high) / 2.0;
    const float grey = static_cast<float>(std::exp2(mid));
    (aces::EvaluateParameterizedOdt({grey, grey, grey}, record)[1] < 1.0f ? low : high) = mid;
  }
  return static_cast<float>(std::exp2(low));
}

TEST(AcesToneMapConstants, BlockLayoutAndDefaults) {
  struct Member {
    const char* name;
    size_t actual, expected;
  };
  const Member members[] = {
      {"ACES_mid", offsetof(ParameterizedAcesConstants, ACES_mid), 8},
      {"ACES_slope", offsetof(ParameterizedAcesConstants, ACES_slope), 24},
      {"ACES_coefs", offsetof(ParameterizedAcesConstants, ACES_coefs), 32},
      {"XYZ_2_DISPLAY_PRI_MAT", offsetof(ParameterizedAcesConstants, XYZ_2_DISPLAY_PRI_MAT), 192},
      {"DISPLAY_PRI_MAT_2_XYZ", offsetof(ParameterizedAcesConstants, DISPLAY_PRI_MAT_2_XYZ), 240},
      {"CinemaLimits", offsetof(ParameterizedAcesConstants, CinemaLimits), 288},
      {"OutputMode", offsetof(ParameterizedAcesConstants, OutputMode), 296},
      {"Flags", offsetof(ParameterizedAcesConstants, Flags), 300},
      {"surroundGamma", offsetof(ParameterizedAcesConstants, surroundGamma), 304},
      {"postScale", offsetof(ParameterizedAcesConstants, postScale), 312},
      {"gamma", offsetof(ParameterizedAcesConstants, gamma), 316},
  };
  for (const Member& m : members) EXPECT_EQ(m.actual, m.expected) << m.name;

  // The defaults: scRGB, surround, desaturation and white-point adaptation, postScale 1.
  aces::ParameterizedAcesToneMapParams parameters;
  ParameterizedAcesConstants block = MakeParameterizedAcesConstants(parameters);
  EXPECT_EQ(block.OutputMode, aces::kAcesOutputScRGB);
  EXPECT_EQ(block.Flags, 7u);
  EXPECT_EQ(block.postScale, 1.0f);
  EXPECT_EQ(block.CinemaLimits[0], 0.02f);
  EXPECT_EQ(block.CinemaLimits[1], 48.0f);
  parameters.luminance_only = 1;
  parameters.desaturate = 0;
  EXPECT_EQ(MakeParameterizedAcesConstants(parameters).Flags, 13u);

  // Minimum stops start at 0, which is the adapted kinds' default (-12 for the 1000-nit one).
  parameters = {};
  parameters.odt_kind = 5;
  block = MakeParameterizedAcesConstants(parameters);
  parameters.min_stops = -12.0f;
  const ParameterizedAcesConstants explicit_block = MakeParameterizedAcesConstants(parameters);
  EXPECT_EQ(std::memcmp(&block, &explicit_block, sizeof(block)), 0);
  EXPECT_EQ(block.ACES_min[0], aces::SegmentedSplineC5Forward(aces::MidGreyTimesStops(-12.0)));

  // The display matrices are the table's rows, one per slot.
  parameters.color_space = 1;
  block = MakeParameterizedAcesConstants(parameters);
  const qel::Matrix3& p3 = aces::GetOutputColorSpaceMatrix(1);
  EXPECT_EQ(block.XYZ_2_DISPLAY_PRI_MAT[0][1], p3[1]);
  EXPECT_EQ(block.XYZ_2_DISPLAY_PRI_MAT[1][0], p3[3]);
  EXPECT_EQ(block.DISPLAY_PRI_MAT_2_XYZ[2][1], aces::GetOutputColorSpaceMatrix(4)[7]);
}

// The pass's steps after the tone scale, as its program runs them on the folded block, on the CPU.
Float3 ApplyFoldedStages(const ParameterizedAcesDerived& d, const ParameterizedAcesVariant& variant,
                         const Float3& rgb_post) {
  auto affine = [&rgb_post](const float (&m)[3][4], const float (&offset)[4]) {
    Float3 out;
    for (int row = 0; row < 3; ++row) {
      out[row] = m[row][0] * rgb_post[0] + m[row][1] * rgb_post[1] + m[row][2] * rgb_post[2] + offset[row];
    }
    return out;
  };
  Float3 v = affine(d.Stage1, d.Stage1Offset);
  if (variant.alter_surround) {
    const float y = d.SurroundY[0] * rgb_post[0] + d.SurroundY[1] * rgb_post[1] + d.SurroundY[2] * rgb_post[2] +
                    d.SurroundY[3];
    const float factor = y > 0.0f ? std::pow(y, d.SurroundExponent) : 0.0f;
    for (int c = 0; c < 3; ++c) v[c] = v[c] * factor + d.Stage2Offset[c];
  }
  switch (variant.output_mode) {
    case 0:
      for (float& c : v) c = aces::MonCurveReverse(std::clamp(c, 0.0f, 1.0f), 2.4f, 0.055f);
      return v;
    case 1:
      for (float& c : v) c = aces::pq_r(std::max(c, 0.0f));
      return v;
    case 2: {
      for (float& c : v) c = std::max(c, 0.0f);
      const Float3 y = v;
      for (int row = 0; row < 3; ++row) {
        v[row] = d.EncodeScRGB[row][0] * y[0] + d.EncodeScRGB[row][1] * y[1] + d.EncodeScRGB[row][2] * y[2];
      }
      return v;
    }
    default:
      return v;
  }
}

// What the block folds together (code values, surround, desaturation, white point, primaries and the
// encodings) against the CPU transform step by step, to single-precision rounding: finer than the
// read-back of the GPU comparison can see.
TEST(AcesToneMapConstants, FoldedStagesFollowTheTransform) {
  std::vector<aces::ParameterizedAcesToneMapParams> settings;
  for (int32_t mode : {0, 1, 2, 9}) {
    for (uint8_t flags = 0; flags < 8; ++flags) {
      aces::ParameterizedAcesToneMapParams p;
      p.output_mode = mode;
      p.odt_kind = 1 + flags % 3;
      p.color_space = flags % 3;
      p.alter_surround = flags & 1;
      p.desaturate = (flags >> 1) & 1;
      p.adapt_white_point = (flags >> 2) & 1;
      settings.push_back(p);
    }
  }
  const Float3 colours[] = {{0.0f, 0.0f, 0.0f}, {0.0005f, 0.0004f, 0.0003f}, {0.18f, 0.18f, 0.18f},
                            {0.9f, 0.05f, 0.02f}, {0.02f, 0.3f, 0.9f},        {40.0f, 25.0f, 3.0f}};
  for (const aces::ParameterizedAcesToneMapParams& p : settings) {
    const aces::OdtEvaluationRecord record = aces::MakeOdtEvaluationRecord(p);
    const ParameterizedAcesDerived derived = MakeParameterizedAcesDerived(p, 1.25f);
    const ParameterizedAcesVariant variant = ParameterizedAcesVariant::Of(p);
    for (const Float3& rgb : colours) {
      const Float3 xyz = aces::Mul(aces::GetOutputColorSpaceMatrix(3), rgb);
      const Float3 aces_in = aces::Mul(aces::XYZ_2_AP0_MAT, aces::Mul(aces::D65_2_D60_CAT, xyz));
      const Float3 rgb_pre = aces::Mul(aces::AP0_2_AP1_MAT, aces::AcesRrt(aces_in));
      Float3 rgb_post;
      for (int c = 0; c < 3; ++c) rgb_post[c] = aces::SegmentedSplineC9Forward(rgb_pre[c], record.odt);
      Float3 expected = aces::EvaluateParameterizedOdt(rgb, record);
      if (p.output_mode == aces::kAcesOutputScRGB) {
        for (float& c : expected) c *= 1.25f;
      }
      const Float3 folded = ApplyFoldedStages(derived, variant, rgb_post);
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(folded[c], expected[c], 2e-5f * std::max(1.0f, std::fabs(expected[c])))
            << "mode " << p.output_mode << ", kind " << p.odt_kind << ", surround " << int{p.alter_surround}
            << ", desaturate " << int{p.desaturate} << ", white " << int{p.adapt_white_point} << ", colour "
            << rgb[0] << " " << rgb[1] << " " << rgb[2] << ", channel " << c;
      }
    }
  }
}

TEST_F(AcesToneMapPassesTest, ParameterizedPassMatchesTheCpuTransform) {
  struct Case {
    std::string what;
    aces::ParameterizedAcesToneMapParams parameters;
  };
  std::vector<Case> cases;
  for (int32_t mode : {aces::kAcesOutputSRGB, aces::kAcesOutputPQ, aces::kAcesOutputScRGB}) {
    aces::ParameterizedAcesToneMapParams p;
    p.output_mode = mode;
    cases.push_back({"48 nits, mode " + std::to_string(mode), p});
    // An adapted range, DCI-P3 primaries (a non-symmetric matrix) and the luminance-only spline.
    p.odt_kind = 5;
    p.color_space = 1;
    p.max_luminance = 600.0f;
    p.luminance_only = 1;
    p.saturation = 0.7f;
    p.alter_surround = 0;
    cases.push_back({"adapted 1000 nits in P3, mode " + std::to_string(mode), p});
    // BT.2020 on the 4000-nit table with neither desaturation nor the white-point step.
    p = {};
    p.output_mode = mode;
    p.odt_kind = 3;
    p.color_space = 2;
    p.desaturate = 0;
    p.adapt_white_point = 0;
    cases.push_back({"4000 nits in BT.2020, plain, mode " + std::to_string(mode), p});
  }
  // A mode no encoding knows leaves the display-linear values, with and without the surround step.
  for (uint8_t surround : {0, 1}) {
    aces::ParameterizedAcesToneMapParams p;
    p.output_mode = 7;
    p.alter_surround = surround;
    p.odt_kind = 6;
    cases.push_back({"display-linear, surround " + std::to_string(surround), p});
  }
  const std::vector<Float3> colours = AcesPassColours();
  ToneMapParameterizedACES pass(engine_);
  for (const Case& c : cases) {
    pass.parameters_ = c.parameters;
    const std::vector<Rgba> pixels = DrawColours(pass, colours);
    ASSERT_EQ(pixels.size(), colours.size());
    const aces::OdtEvaluationRecord record = aces::MakeOdtEvaluationRecord(c.parameters);
    for (size_t i = 0; i < colours.size(); ++i) {
      const Float3 expected = aces::EvaluateParameterizedOdt(colours[i], record);
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(pixels[i][channel], expected[channel], AcesPassTolerance(1e-3f, expected[channel]))
            << c.what << ", colour " << i << ", channel " << channel;
      }
      EXPECT_EQ(pixels[i][3], 1.0f);
    }
  }
}

// Mode 3 has no CPU twin: it is the display-linear values clamped and raised to 1 / gamma, or left as
// they are for a gamma that cannot encode; nothing at or below 0 lights.
TEST_F(AcesToneMapPassesTest, GammaModeEncodesTheDisplayLinearValues) {
  const std::vector<Float3> colours = AcesPassColours();
  ToneMapParameterizedACES pass(engine_);
  for (float gamma : {2.2f, 0.0f}) {
    aces::ParameterizedAcesToneMapParams p;
    p.odt_kind = 1;
    p.output_mode = aces::kAcesOutputGamma;
    p.gamma = gamma;
    pass.parameters_ = p;
    const std::vector<Rgba> pixels = DrawColours(pass, colours);
    const aces::OdtEvaluationRecord record = aces::MakeOdtEvaluationRecord(p);
    for (size_t i = 0; i < colours.size(); ++i) {
      const Float3 linear = aces::EvaluateParameterizedOdt(colours[i], record);
      for (int channel = 0; channel < 3; ++channel) {
        const float v = linear[channel];
        const float expected = v > 0.0f ? std::pow(std::min(v, 1.0f), gamma > 0.0f ? 1.0f / gamma : 1.0f) : 0.0f;
        EXPECT_NEAR(pixels[i][channel], expected, 1e-3f)
            << "gamma " << gamma << ", colour " << i << ", channel " << channel;
      }
    }
  }
}

// Each set of settings draws through its own program, kept once built: going back to earlier settings
// draws exactly what they drew before.
TEST_F(AcesToneMapPassesTest, SwitchingSettingsBackDrawsTheSame) {
  const std::vector<Float3> colours = AcesPassColours();
  aces::ParameterizedAcesToneMapParams first;
  aces::ParameterizedAcesToneMapParams second;
  second.output_mode = aces::kAcesOutputPQ;
  second.luminance_only = 1;
  second.alter_surround = 0;
  ToneMapParameterizedACES pass(engine_);
  pass.parameters_ = first;
  const std::vector<Rgba> before = DrawColours(pass, colours);
  pass.parameters_ = second;
  const std::vector<Rgba> other = DrawColours(pass, colours);
  pass.parameters_ = first;
  const std::vector<Rgba> after = DrawColours(pass, colours);
  ASSERT_EQ(after.size(), colours.size());
  size_t differing = 0;
  for (size_t i = 0; i < colours.size(); ++i) {
    for (int channel = 0; channel < 4; ++channel) EXPECT_EQ(after[i][channel], before[i][channel]) << i;
    differing += other[i][0] != before[i][0] ? 1 : 0;
  }
  EXPECT_GT(differing, colours.size() / 2);

  // The scRGB scale alone changes the block too.
  pass.post_scale_ = 2.0f;
  const std::vector<Rgba> doubled = DrawColours(pass, colours);
  ASSERT_EQ(doubled.size(), colours.size());
  for (size_t i = 0; i < colours.size(); ++i) {
    for (int channel = 0; channel < 3; ++channel) {
      const float expected = 2.0f * before[i][channel];
      EXPECT_NEAR(doubled[i][channel], expected, AcesPassTolerance(1e-3f, expected)) << i;
    }
  }
}

TEST_F(AcesToneMapPassesTest, PeakLuminanceEncodesToOne) {
  ToneMapParameterizedACES pass(engine_);
  // 48 cd/m^2 over min(80, 48) in scRGB.
  aces::ParameterizedAcesToneMapParams p;
  p.alter_surround = 0;  // keeps the grey's luminance as the spline gives it
  const float grey48 = GreyAtPeak(p);
  pass.parameters_ = p;
  std::vector<Rgba> pixels = DrawColours(pass, {{grey48, grey48, grey48}});
  for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(pixels[0][channel], 1.0f, 2e-3f) << channel;
  // 10000 cd/m^2 is PQ's 1, with no decode after it.
  p.odt_kind = 7;
  p.max_luminance = 10000.0f;
  p.output_mode = aces::kAcesOutputPQ;
  const float grey10000 = GreyAtPeak(p);
  pass.parameters_ = p;
  pixels = DrawColours(pass, {{grey10000, grey10000, grey10000}, {0.18f, 0.18f, 0.18f}});
  EXPECT_NEAR(pixels[0][1], 1.0f, 1e-3f);
  // Mid grey lands at the kind's 10 cd/m^2, well below the peak.
  EXPECT_NEAR(pixels[1][1], aces::pq_r(10.0f), 2e-3f);
}

TEST_F(AcesToneMapPassesTest, LookUpPassFollowsTheParameterizedPass) {
  struct Case {
    std::string what;
    int32_t shaper;
    int32_t output_mode;
    std::vector<Float3> colours;  // inside the shaper's range
  };
  std::vector<Float3> scene, unit;
  for (float v : {0.001f, 0.02f, 0.18f, 1.0f, 7.0f, 60.0f}) scene.push_back({v, v * 0.6f, v * 0.2f});
  for (float v : {0.05f, 0.2f, 0.5f, 0.9f}) unit.push_back({v, v * 0.8f, 0.3f});
  const Case cases[] = {
      {"log2 shaper, scRGB", aces::kAcesShaperLog2, aces::kAcesOutputScRGB, scene},
      {"log2 shaper, sRGB", aces::kAcesShaperLog2, aces::kAcesOutputSRGB, scene},
      {"PQ shaper, PQ", aces::kAcesShaperPQ, aces::kAcesOutputPQ, scene},
      {"identity shaper, scRGB", 2, aces::kAcesOutputScRGB, unit},
  };
  ToneMapLUTACES lut(engine_);
  ToneMapParameterizedACES direct(engine_);
  for (const Case& c : cases) {
    aces::AcesLutRequest& request = lut.Request();
    request.width = request.height = request.depth = 64;
    request.shaper_mode = c.shaper;
    request.output_mode = c.output_mode;
    const std::vector<Rgba> looked_up = DrawColours(lut, c.colours);
    EXPECT_TRUE(aces::SameAcesLutRequest(lut.Lut().BuiltRequest(), request)) << c.what;

    aces::ParameterizedAcesToneMapParams& p = direct.parameters_;
    p.color_space = request.color_space;
    p.odt_kind = request.odt_kind;
    p.output_mode = request.output_mode;
    p.min_stops = request.min_stops;
    p.max_stops = request.max_stops;
    p.max_luminance = request.max_luminance;
    p.mid_grey_scale = request.mid_grey_scale;
    p.surround_gamma = request.surround_gamma;
    p.saturation = request.saturation;
    p.adapt_white_point = request.adapt_white_point;
    p.desaturate = request.desaturate;
    p.alter_surround = request.alter_surround;
    p.luminance_only = request.luminance_only;
    const std::vector<Rgba> evaluated = DrawColours(direct, c.colours);
    for (size_t i = 0; i < c.colours.size(); ++i) {
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(looked_up[i][channel], evaluated[i][channel], AcesPassTolerance(2e-2f, evaluated[i][channel]))
            << c.what << ", colour " << i << ", channel " << channel;
      }
    }
  }
}

TEST_F(AcesToneMapPassesTest, RefusedSizesKeepTheLastTable) {
  ToneMapLUTACES lut(engine_);
  const std::vector<Float3> colours = {{0.18f, 0.18f, 0.18f}, {2.0f, 0.5f, 0.1f}};
  // Nothing to draw with before a table was ever built.
  lut.Request().width = 0;
  std::vector<float> texels = {0.18f, 0.18f, 0.18f, 1.0f};
  const auto input = FloatTexture(1, 1, texels);
  UseTarget(1, 1);
  qel::TexCoordTransform transform;
  EXPECT_FALSE(lut.Render(0, 0, 1, 1, input, transform, kAcesPassWhite));
  EXPECT_FALSE(lut.GetTable());

  lut.Request().width = 16;
  const std::vector<Rgba> first = DrawColours(lut, colours);
  ASSERT_TRUE(lut.GetTable());
  EXPECT_EQ(lut.GetTable()->GetWidth(), 16);
  for (int32_t bad : {0, -3, 129}) {
    lut.Request().depth = bad;
    lut.Request().output_mode = aces::kAcesOutputSRGB;  // would change the values, were it built
    const std::vector<Rgba> again = DrawColours(lut, colours);
    EXPECT_EQ(lut.GetTable()->GetDepth(), 32) << bad;
    EXPECT_EQ(lut.Lut().BuiltRequest().depth, 32) << bad;
    for (size_t i = 0; i < colours.size(); ++i) {
      for (int channel = 0; channel < 3; ++channel) EXPECT_EQ(again[i][channel], first[i][channel]) << bad;
    }
  }
  // A valid size again builds the new settings.
  lut.Request().depth = 128;
  const std::vector<Rgba> rebuilt = DrawColours(lut, colours);
  EXPECT_EQ(lut.GetTable()->GetDepth(), 128);
  EXPECT_NE(rebuilt[1][0], first[1][0]);
}

}  // namespace
}  // namespace dravolith
