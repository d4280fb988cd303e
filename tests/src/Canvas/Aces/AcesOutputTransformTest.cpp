// The reference rendering and the parameterised output transform on the CPU, with the colour helpers and
// constants they share with the GPU library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Canvas/Aces/AcesColor.h"
#include "Canvas/Aces/AcesOutputTransform.h"

namespace dravolith::aces {
namespace {

void ExpectNear3(const Float3& actual, const Float3& expected, float tolerance) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[c], expected[c], tolerance) << "channel " << c;
}

TEST(AcesColor, MatricesAreInversePairsAndMapTheirWhites) {
  struct Pair {
    const char* name;
    const Matrix3& a;
    const Matrix3& b;
  };
  const Pair pairs[] = {
      {"AP0/AP1", AP0_2_AP1_MAT, AP1_2_AP0_MAT},
      {"AP0/XYZ", AP0_2_XYZ_MAT, XYZ_2_AP0_MAT},
      {"AP1/XYZ", AP1_2_XYZ_MAT, XYZ_2_AP1_MAT},
      {"D65/D60", D65_2_D60_CAT, D60_2_D65_CAT},
      {"sRGB", GetOutputColorSpaceMatrix(0), GetOutputColorSpaceMatrix(3)},
      {"DCI-P3", GetOutputColorSpaceMatrix(1), GetOutputColorSpaceMatrix(4)},
      {"BT.2020", GetOutputColorSpaceMatrix(2), GetOutputColorSpaceMatrix(5)},
  };
  for (const Pair& pair : pairs) {
    const Matrix3 product = qel::MultiplyMatrix3(pair.a, pair.b);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(product[i], i % 4 == 0 ? 1.0f : 0.0f, 5e-5f) << pair.name << " " << i;
  }

  const Float3 d60 = {0.32168f / 0.33767f, 1.0f, (1 - 0.32168f - 0.33767f) / 0.33767f};
  const Float3 d65 = {0.3127f / 0.329f, 1.0f, (1 - 0.3127f - 0.329f) / 0.329f};
  const Float3 dci = {0.314f / 0.351f, 1.0f, (1 - 0.314f - 0.351f) / 0.351f};
  ExpectNear3(Mul(AP0_2_XYZ_MAT, {1, 1, 1}), d60, 2e-4f);
  ExpectNear3(Mul(AP1_2_XYZ_MAT, {1, 1, 1}), d60, 2e-4f);
  ExpectNear3(Mul(D65_2_D60_CAT, d65), d60, 2e-4f);
  ExpectNear3(Mul(GetOutputColorSpaceMatrix(3), {1, 1, 1}), d65, 2e-4f);
  ExpectNear3(Mul(GetOutputColorSpaceMatrix(4), {1, 1, 1}), dci, 2e-4f);
  ExpectNear3(Mul(GetOutputColorSpaceMatrix(5), {1, 1, 1}), d65, 2e-4f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(AP1_2_XYZ_MAT[3 + i], AP1_RGB2Y[i]);
  for (int index : {-1, 6, 99}) EXPECT_EQ(GetOutputColorSpaceMatrix(index), GetOutputColorSpaceMatrix(0));
}

TEST(AcesColor, ShapersAndHueAtKnownPoints) {
  struct Case {
    const char* name;
    float actual, expected;
  };
  const Case cases[] = {
      {"bump centre", cubic_basis_shaper(0, 135), 1},
      {"bump quarter", cubic_basis_shaper(33.75f, 135), 0.25f},
      {"bump -quarter", cubic_basis_shaper(-33.75f, 135), 0.25f},
      {"bump edge", cubic_basis_shaper(67.5f, 135), 0},
      {"bump -edge", cubic_basis_shaper(-67.5f, 135), 0},
      {"bump outside", cubic_basis_shaper(100, 135), 0},
      {"sigmoid -2", sigmoid_shaper(-2), 0},
      {"sigmoid -1", sigmoid_shaper(-1), 0.125f},
      {"sigmoid 0", sigmoid_shaper(0), 0.5f},
      {"sigmoid 1", sigmoid_shaper(1), 0.875f},
      {"sigmoid 3", sigmoid_shaper(3), 1},
      {"glow dark", glow_fwd(0.01f, 0.05f, 0.08f), 0.05f},
      {"glow between", glow_fwd(0.1f, 0.05f, 0.08f), 0.015f},
      {"glow bright", glow_fwd(0.16f, 0.05f, 0.08f), 0},
      {"hue red", rgb_2_hue({1, 0, 0}), 0},
      {"hue yellow", rgb_2_hue({1, 1, 0}), 60},
      {"hue green", rgb_2_hue({0, 1, 0}), 120},
      {"hue blue", rgb_2_hue({0, 0, 1}), 240},
      {"hue magenta", rgb_2_hue({1, 0, 1}), 300},
      {"hue grey", rgb_2_hue({0.3f, 0.3f, 0.3f}), 0},
      {"centre 350", center_hue(350, 0), -10},
      {"centre 190", center_hue(190, 0), -170},
      {"centre 10", center_hue(10, 0), 10},
      {"yc grey", rgb_2_yc({0.4f, 0.4f, 0.4f}), 0.4f},
      {"yc red", rgb_2_yc({0.3f, 0, 0}, 1.75f), 0.3f * 2.75f / 3},
      {"saturation grey", rgb_2_saturation({0.5f, 0.5f, 0.5f}), 0},
      {"saturation red", rgb_2_saturation({2, 1, 0}), 1},
      {"sRGB curve 1", MonCurveReverse(1, 2.4f, 0.055f), 1},
      {"sRGB curve linear end", MonCurveReverse(0.0031308f, 2.4f, 0.055f), 0.04045f},
      {"sRGB curve 0.18", MonCurveReverse(0.18f, 2.4f, 0.055f), 0.46135613f},
      {"PQ 10000", pq_r(10000), 1},
      {"PQ 100", pq_r(100), 0.50807842f},
      {"PQ 0", pq_r(0), 0},
      {"PQ inverse 1", pq_f(1), 1},
      {"PQ inverse of 100", pq_f(pq_r(100)), 0.01f},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.actual, c.expected, 1e-5f) << c.name;

  // The surround leaves the chromaticity and raises the luminance to the gamma.
  const Float3 cv = {0.6f, 0.3f, 0.2f};
  const Float3 xyY = XYZ_2_xyY(Mul(AP1_2_XYZ_MAT, cv));
  const Float3 altered = XYZ_2_xyY(Mul(AP1_2_XYZ_MAT, alter_surround(cv, 0.9f)));
  ExpectNear3(altered, {xyY[0], xyY[1], std::pow(xyY[2], 0.9f)}, 1e-5f);
  ExpectNear3(XYZ_2_xyY({0, 0, 0}), {0, 0, 0}, 0);
  // Saturation 0 gives the luminance in every channel.
  const float y = AP1_RGB2Y[0] * cv[0] + AP1_RGB2Y[1] * cv[1] + AP1_RGB2Y[2] * cv[2];
  ExpectNear3(Mul(calc_sat_adjust_matrix(0, AP1_RGB2Y), cv), {y, y, y}, 1e-6f);
}

TEST(AcesOutputTransform, ReferenceRenderingKeepsGreysOnTheToneScale) {
  for (float grey : {0.001f, 0.18f, 1.0f, 40.0f}) {
    const Float3 out = AcesRrt({grey, grey, grey});
    const float expected = SegmentedSplineC5Forward(grey);
    ExpectNear3(out, {expected, expected, expected}, expected * 2e-3f);
  }
  // Pure AP0 reds: the red modifier pulls them toward 0.03, the dark one glows by 5 % first; then the AP1
  // clamp and the 0.96 saturation give these values before the tone scale (worked out by hand).
  struct Case {
    Float3 aces, before_tone_scale;
  };
  const Case reds[] = {{{1, 0, 0}, {1.163158f, 0.01306014f, 0.01964971f}},
                       {{0.02f, 0, 0}, {0.03187621f, 0.0003579117f, 0.0005384982f}}};
  for (const Case& c : reds) {
    const Float3 ap1 = Mul(AP0_2_AP1_MAT, AcesRrt(c.aces));
    for (int i = 0; i < 3; ++i) {
      const float expected = SegmentedSplineC5Forward(c.before_tone_scale[i]);
      EXPECT_NEAR(ap1[i], expected, expected * 1e-3f) << c.aces[0] << " channel " << i;
    }
  }
  // Saturated and out-of-gamut colours come out finite and not negative in AP1.
  for (const Float3& aces : {Float3{1, 0, 0}, Float3{0, 0.02f, 0}, Float3{-1, 5, 0.5f}, Float3{60000, 0, 0}}) {
    const Float3 ap1 = Mul(AP0_2_AP1_MAT, AcesRrt(aces));
    for (float c : ap1) {
      EXPECT_TRUE(std::isfinite(c));
      EXPECT_GT(c, -1e-3f);
    }
  }
}

OdtEvaluationRecord Record(int kind, int mode, int color_space = 0, bool flags = false) {
  ParameterizedAcesToneMapParams params;
  params.odt_kind = kind;
  params.output_mode = mode;
  params.color_space = color_space;
  params.adapt_white_point = params.desaturate = params.alter_surround = flags;
  return MakeOdtEvaluationRecord(params);
}

TEST(AcesOutputTransform, OutputEncodings) {
  // 48 cd/m^2 is scRGB 1.0 when the peak is below 80.
  ExpectNear3(EncodeOdtOutput({1, 1, 1}, Record(0, kAcesOutputScRGB)), {1, 1, 1}, 1e-5f);
  // 80 cd/m^2 is scRGB 1.0 otherwise, whatever the display primaries.
  const OdtEvaluationRecord bt2020 = Record(1, kAcesOutputScRGB, 2);
  const float at80 = Y_2_linCV(80, bt2020.cinema_max, bt2020.cinema_min);
  const Float3 white = Mul(GetOutputColorSpaceMatrix(2), Mul(GetOutputColorSpaceMatrix(3), {1, 1, 1}));
  ExpectNear3(EncodeOdtOutput({white[0] * at80, white[1] * at80, white[2] * at80}, bt2020), {1, 1, 1}, 1e-4f);
  // 10000 cd/m^2 is PQ 1.0; negative light is PQ's zero.
  const OdtEvaluationRecord pq = Record(1, kAcesOutputPQ);
  const float at10000 = Y_2_linCV(10000, pq.cinema_max, pq.cinema_min);
  ExpectNear3(EncodeOdtOutput({at10000, at10000, -1}, pq), {1, 1, pq_r(0)}, 1e-6f);
  // sRGB clamps and encodes; gamma and unknown modes leave the display-linear values.
  ExpectNear3(EncodeOdtOutput({2, 0.18f, -1}, Record(1, kAcesOutputSRGB)), {1, 0.46135613f, 0}, 1e-6f);
  ExpectNear3(EncodeOdtOutput({2, 0.18f, -1}, Record(1, kAcesOutputGamma)), {2, 0.18f, -1}, 0);
  ExpectNear3(EncodeOdtOutput({2, 0.18f, -1}, Record(1, 9)), {2, 0.18f, -1}, 0);
}

TEST(AcesOutputTransform, MidGreyReachesTheTablesMidLuminance) {
  // Grey 0.18 comes out at the table's mid luminance: 4.8 cd/m^2 is 0.1 of a 48 cd/m^2 peak, 10 cd/m^2 is
  // scRGB 0.125.
  struct Case {
    int kind, mode, color_space;
    float expected;
  };
  const Case cases[] = {
      {0, kAcesOutputScRGB, 0, 0.1f},
      {1, kAcesOutputScRGB, 0, 0.125f},
      {7, kAcesOutputScRGB, 2, 0.125f},
      {1, kAcesOutputPQ, 0, pq_r(10)},
      {3, kAcesOutputPQ, 0, pq_r(10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " mode " << c.mode);
    OdtEvaluationRecord record = Record(c.kind, c.mode, c.color_space);
    record.adapt_white_point = 1;  // the ACES white shows as the display's
    const Float3 out = EvaluateParameterizedOdt({0.18f, 0.18f, 0.18f}, record);
    ExpectNear3(out, {c.expected, c.expected, c.expected}, c.expected * 5e-3f);
  }
}

// scRGB is sRGB primaries whatever the display's: for colours inside every display's gamut, the display
// primaries are undone on the way out.
TEST(AcesOutputTransform, ScRGBDoesNotDependOnTheDisplayPrimaries) {
  for (const Float3& colour : {Float3{0.5f, 0.3f, 0.2f}, Float3{0.1f, 0.2f, 0.4f}, Float3{3, 2, 6}}) {
    const Float3 srgb = EvaluateParameterizedOdt(colour, Record(5, kAcesOutputScRGB, 0, true));
    for (int color_space : {1, 2}) {
      SCOPED_TRACE(color_space);
      ExpectNear3(EvaluateParameterizedOdt(colour, Record(5, kAcesOutputScRGB, color_space, true)), srgb,
                  std::max({srgb[0], srgb[1], srgb[2]}) * 1e-4f);
    }
  }
}

TEST(AcesOutputTransform, GreysStayNeutralAndRiseWithEveryStep) {
  for (int mode : {kAcesOutputSRGB, kAcesOutputPQ, kAcesOutputScRGB}) {
    for (int color_space : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " colour space " << color_space);
      const OdtEvaluationRecord record = Record(5, mode, color_space, true);
      float previous = -1;
      for (double stops = -14; stops <= 12; stops += 0.5) {
        const float grey = MidGreyTimesStops(stops);
        const Float3 out = EvaluateParameterizedOdt({grey, grey, grey}, record);
        // DCI-P3 has its own white: only the D65 displays show a grey as equal channels.
        if (color_space != 1) {
          EXPECT_NEAR(out[0], out[1], 2e-3f * out[1] + 1e-6f) << stops;
          EXPECT_NEAR(out[2], out[1], 2e-3f * out[1] + 1e-6f) << stops;
        }
        EXPECT_GE(out[1], previous) << stops;
        if (mode == kAcesOutputSRGB) {
          EXPECT_LE(out[1], 1.0f);
        }
        previous = out[1];
      }
    }
  }
}

TEST(AcesOutputTransform, SurroundRaisesLuminanceAndDesaturationKeepsIt) {
  // Display-linear output (mode 3 on the CPU), the white point adapted.
  OdtEvaluationRecord plain = Record(1, kAcesOutputGamma);
  plain.adapt_white_point = 1;
  OdtEvaluationRecord surround = plain;
  surround.alter_surround = 1;
  surround.surround_gamma = 0.9f;
  const float grey = EvaluateParameterizedOdt({0.18f, 0.18f, 0.18f}, plain)[1];
  const float raised = std::pow(grey, 0.9f);
  ExpectNear3(EvaluateParameterizedOdt({0.18f, 0.18f, 0.18f}, surround), {raised, raised, raised}, raised * 2e-3f);

  // Desaturation moves the colour 7 % of the way to the grey of its luminance, here seen in XYZ before the
  // white-point step.
  OdtEvaluationRecord unadapted = plain;
  unadapted.adapt_white_point = 0;
  OdtEvaluationRecord desaturated = unadapted;
  desaturated.desaturate = 1;
  const Float3 ap1_white = Mul(AP1_2_XYZ_MAT, {1, 1, 1});
  for (const Float3& colour : {Float3{0.5f, 0.2f, 0.05f}, Float3{0.05f, 0.1f, 0.3f}, Float3{2, 3, 0.5f}}) {
    const Float3 before = Mul(plain.display_to_xyz, EvaluateParameterizedOdt(colour, unadapted));
    const Float3 after = Mul(plain.display_to_xyz, EvaluateParameterizedOdt(colour, desaturated));
    Float3 expected;
    for (int c = 0; c < 3; ++c) expected[c] = 0.93f * before[c] + 0.07f * before[1] * ap1_white[c];
    ExpectNear3(after, expected, before[1] * 1e-3f);
  }
}

TEST(AcesOutputTransform, LuminanceOnlyMixesPerChannelAndLuminanceMapping) {
  const Float3 colour = {0.5f, 0.2f, 0.05f};
  OdtEvaluationRecord per_channel = Record(1, kAcesOutputScRGB);
  OdtEvaluationRecord luminance = per_channel;
  luminance.luminance_only = 1;
  luminance.saturation = 0;
  ExpectNear3(EvaluateParameterizedOdt(colour, luminance), EvaluateParameterizedOdt(colour, per_channel), 1e-6f);
  // Mapping the luminance alone gives a colour of its own.
  luminance.saturation = 1;
  const Float3 kept = EvaluateParameterizedOdt(colour, luminance);
  const Float3 mapped = EvaluateParameterizedOdt(colour, per_channel);
  EXPECT_GT(std::fabs(kept[0] / kept[2] - mapped[0] / mapped[2]), 1e-2f * mapped[0] / mapped[2]);
  // Mapping by luminance never takes a channel below the black level, even with extra saturation.
  for (float saturation : {1.0f, 2.0f, 5.0f}) {
    luminance.saturation = saturation;
    luminance.output_mode = kAcesOutputGamma;  // display-linear
    for (const Float3& saturated :
         {Float3{0, 0, 1}, Float3{1, 0, 0}, Float3{0.01f, 0.2f, 0}, Float3{20, 0.5f, 0}, Float3{0, 0, 30}}) {
      const Float3 display = EvaluateParameterizedOdt(saturated, luminance);
      const Float3 ap1 = Mul(XYZ_2_AP1_MAT, Mul(luminance.display_to_xyz, display));
      for (int c = 0; c < 3; ++c) EXPECT_GE(ap1[c], -1e-5f) << saturation << " channel " << c;
    }
  }
  luminance.saturation = 1;
  luminance.output_mode = kAcesOutputScRGB;
  // A grey maps alike either way.
  ExpectNear3(EvaluateParameterizedOdt({0.3f, 0.3f, 0.3f}, luminance),
              EvaluateParameterizedOdt({0.3f, 0.3f, 0.3f}, per_channel), 1e-4f);
}

TEST(AcesOutputTransform, ParameterisedPassDefaultsPickTheKindsRange) {
  // The minimum stops start at 0, the kind's default, for every adapted kind.
  for (int kind = 4; kind < 8; ++kind) {
    ParameterizedAcesToneMapParams params;
    params.odt_kind = kind;
    params.max_stops = 0;
    const OdtEvaluationRecord record = MakeOdtEvaluationRecord(params);
    const OdtParameters expected = BuildOdtParameters(kind, kind == 4 ? -6.5f : -12, 0, 0, 1);
    EXPECT_EQ(std::memcmp(&record.odt, &expected, sizeof(expected)), 0) << kind;
    EXPECT_EQ(record.cinema_min, expected.minPoint.y);
    EXPECT_EQ(record.cinema_max, expected.maxPoint.y);
  }
  ParameterizedAcesToneMapParams params;
  for (int color_space : {-1, 3, 99}) {
    params.color_space = color_space;
    const OdtEvaluationRecord record = MakeOdtEvaluationRecord(params);
    EXPECT_EQ(record.xyz_to_display, GetOutputColorSpaceMatrix(0)) << color_space;
    EXPECT_EQ(record.display_to_xyz, GetOutputColorSpaceMatrix(3)) << color_space;
  }
}

}  // namespace
}  // namespace dravolith::aces
