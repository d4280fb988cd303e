// The CPU twins of the canvas's GLSL library and passes, against values worked out by hand or from the
// standards: the sRGB and ACEScc conversions (dark values round trip), matrices applied as rows, the
// ACES helpers, the HDR transform's steps, the tone maps and their curves, and the test chart.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Canvas/ShaderMath.h"
#include "QelCore/ColorSpaceInfo.h"

namespace dravolith {
namespace {

// Runs the shader library's CPU functions on single colours and compares what comes back with
// literals or with formulas written out in the test. The tests share no state and can run in any
// order; what they have in common is the two special values here, a vector comparison and two
// matrix helpers. Larger groups of checks are tables of cases whose text or input is printed on
// failure, so a new case is usually one more row. Later tests build on earlier ones: the graded
// HDR path relies on the ACEScc round trip and on the matrix chain that are each checked alone
// first.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

::testing::AssertionResult NearFloat3(const Float3& actual, const Float3& expected, float tolerance) {
  for (int i = 0; i < 3; ++i) {
    // The comparison is negated so that a NaN fails: a plain "difference > tolerance" would be
    // false for NaN and let it pass. An expected infinity can't match either, since infinity minus
    // infinity is NaN. A tolerance of 0 demands equal values.
    if (!(std::fabs(actual[i] - expected[i]) <= tolerance)) {
      return ::testing::AssertionFailure()
             << "got (" << actual[0] << ", " << actual[1] << ", " << actual[2] << "), expected (" << expected[0] << ", "
             << expected[1] << ", " << expected[2] << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// The right-hand matrix acts on the colour first, so a chain of conversions reads from right to
// left.
Matrix3 Product(const Matrix3& a, const Matrix3& b) { return qel::MultiplyMatrix3(a, b); }

// The destination space comes first and the source second. Both names must be known to
// FindColorSpace, as its results are dereferenced at once.
Matrix3 SRGBToAP0() {
  return qel::GetColorSpaceConversionMatrix(*qel::FindColorSpace("ACES AP0"), *qel::FindColorSpace("sRGB"));
}

TEST(ShaderMath, CommonLibraryValues) {
  struct Case {
    std::string what;
    float actual;
    float expected;
    float tolerance;
  };
  // ACEScc here is (log2(x) + 9.72) / 17.52 from 2^-15 up. Below that the toe takes log2(2^-16 + x
  // / 2): for x = 2^-16 the sum is 1.5 * 2^-16, hence the log2(1.5) - 16 in its row. At 0 and for
  // negatives the log is -16, which gives -6.28 / 17.52 = -0.35845.
  const Case cases[] = {
      {"sRGB 0.04045", sRGB_2_Linear(0.04045f), 0.0031308f, 1e-6f},
      {"sRGB 0.5", sRGB_2_Linear(0.5f), 0.2140411f, 1e-6f},
      {"sRGB 1", sRGB_2_Linear(1.0f), 1.0f, 1e-6f},
      {"sRGB 0.01", sRGB_2_Linear(0.01f), 0.01f / 12.92f, 1e-8f},
      {"log10 1000", Log10(1000.0f), 3.0f, 1e-6f},
      {"ACEScc of mid grey", ACES_to_ACEScc(0.18f), 0.4135884f, 1e-6f},
      {"ACEScc of 0 joins the toe", ACES_to_ACEScc(0.0f), ACES_to_ACEScc(1e-12f), 1e-7f},
      {"ACEScc of a negative", ACES_to_ACEScc(-1.0f), -0.3584474886f, 1e-7f},
      {"ACEScc of 2^-15", ACES_to_ACEScc(std::exp2(-15.0f)), (-15.0f + 9.72f) / 17.52f, 1e-6f},
      {"ACEScc of 2^-16", ACES_to_ACEScc(std::exp2(-16.0f)), (std::log2(1.5f) - 16.0f + 9.72f) / 17.52f, 1e-6f},
      {"ACES of the top", ACEScc_to_ACES(2.0f), HALF_MAXX, 0.0f},
      {"sRGB encoding of 0.2140411", moncurve_r_f3({0.2140411f, 0, 0}, 2.4f, 0.055f)[0], 0.5f, 1e-4f},
      {"PQ of 10000 nits", pq_r_f3({10000.0f, 0, 0})[0], 1.0f, 1e-5f},
      {"PQ of 100 nits", pq_r_f3({100.0f, 0, 0})[0], 0.5080784f, 1e-4f},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.actual, c.expected, c.tolerance) << c.what;
  // The vector form clamps to what a half float holds first.
  EXPECT_TRUE(NearFloat3(ACES_to_ACEScc(Float3{kInf, -5.0f, 0.18f}),
                         {ACES_to_ACEScc(HALF_MAXX), -0.3584474886f, 0.4135884f}, 1e-6f));
}

TEST(ShaderMath, ACESccRoundTripsDarkValuesToo) {
  // 2^-15 is about 3.05e-5, so the values up to 3e-5 run through the toe, 2^-15 sits on the joint
  // and the rest use the plain logarithm.
  for (float x : {0.0f, 1e-7f, 1e-6f, 1e-5f, 3e-5f, std::exp2(-15.0f), 1e-4f, 0.18f, 1.0f, 250.0f, 60000.0f}) {
    const float back = ACEScc_to_ACES(ACES_to_ACEScc(x));
    // The encoding is logarithmic, so a rounding error in it becomes a relative error in the
    // decoded value. The 1e-9 floor takes over below 5e-5, and without it x = 0 would have no
    // tolerance at all.
    EXPECT_NEAR(back, x, std::max(x * 2e-5f, 1e-9f)) << x;
  }
  // This tolerance is absolute and sized for the 2.0 channel; the loop above is the strict check
  // for dark values.
  const Float3 trip = ACEScc_to_ACES(ACES_to_ACEScc(Float3{1e-5f, 0.5f, 2.0f}));
  EXPECT_TRUE(NearFloat3(trip, {1e-5f, 0.5f, 2.0f}, 5e-5f));
}

TEST(ShaderMath, MatricesApplyAsRowsAndTheConversionsInvert) {
  // The matrix is not symmetric, so a swap of rows and columns changes every result below.
  const Matrix3 m = {1, 2, 3, 4, 5, 6, 7, 8, 10};
  EXPECT_TRUE(NearFloat3(mul(m, {1, 0, 0}), {1, 4, 7}, 0.0f));
  // mulinv puts the vector on the left of the matrix, which picks the first row here where mul
  // picked the first column. It does not invert the matrix.
  EXPECT_TRUE(NearFloat3(mulinv({1, 0, 0}, m), {1, 2, 3}, 0.0f));
  EXPECT_TRUE(NearFloat3(mul(m, {0, 1, 1}), {5, 11, 18}, 0.0f));
  const Float3 v = {0.3f, 0.6f, 0.9f};
  EXPECT_TRUE(NearFloat3(mul(aces::AP1_2_AP0_MAT, ACES_to_ACEScg(v)), v, 1e-6f));
  EXPECT_TRUE(NearFloat3(mul(aces::XYZ_2_AP0_MAT, mul(aces::AP0_2_XYZ_MAT, v)), v, 1e-6f));
  EXPECT_TRUE(NearFloat3(mul(aces::XYZ_2_AP1_MAT, mul(aces::AP1_2_XYZ_MAT, v)), v, 1e-6f));
  // sRGB into AP0, then back through AP1: the neutral grading path is the identity within 1e-3.
  const Matrix3 round = Product(AP1_2_sRGB, Product(aces::AP0_2_AP1_MAT, SRGBToAP0()));
  // In a flat 3 x 3 array the indices 0, 4 and 8 are the diagonal.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(round[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-3f) << i;
  // The output table's XYZ pairs invert each other.
  for (int space = 0; space < 3; ++space) {
    // Entries 0 to 2 and 3 to 5 of the table are partners: entry space + 3 is applied first and
    // entry space undoes it.
    const Float3 back = mul(aces::GetOutputColorSpaceMatrix(space), mul(aces::GetOutputColorSpaceMatrix(space + 3), v));
    EXPECT_TRUE(NearFloat3(back, v, 1e-5f)) << space;
  }
}

TEST(ShaderMath, AcesUtilityHelpers) {
  EXPECT_NEAR(aces::rgb_2_hue({1, 0, 0}), 0.0f, 1e-4f);
  EXPECT_NEAR(aces::rgb_2_hue({0, 1, 0}), 120.0f, 1e-3f);
  EXPECT_NEAR(aces::rgb_2_hue({0, 0, 1}), 240.0f, 1e-3f);
  // Grey has no hue angle, so the function has to settle on exactly 0.
  EXPECT_EQ(aces::rgb_2_hue({0.4f, 0.4f, 0.4f}), 0.0f);
  EXPECT_NEAR(aces::rgb_2_saturation({0.4f, 0.4f, 0.4f}), 0.0f, 1e-7f);
  EXPECT_NEAR(aces::rgb_2_saturation({1.0f, 0.5f, 0.0f}), 1.0f, 1e-6f);
  EXPECT_NEAR(aces::rgb_2_yc({0.3f, 0.3f, 0.3f}), 0.3f, 1e-6f);
  // The chroma term of a pure blue of 0.3 is 0.3 itself, so the result is (0.3 + 0.525) / 3 =
  // 0.275. For the grey above it is 0 and the plain mean remains.
  EXPECT_NEAR(aces::rgb_2_yc({0.0f, 0.0f, 0.3f}), (0.3f + 1.75f * 0.3f) / 3.0f, 1e-6f);
  const Float3 xyz = {0.2f, 0.3f, 0.4f};
  // The sum of XYZ is 0.9, which divides X and Y; the third component keeps Y as it is.
  EXPECT_TRUE(NearFloat3(aces::XYZ_2_xyY(xyz), {2.0f / 9.0f, 3.0f / 9.0f, 0.3f}, 1e-6f));
  EXPECT_TRUE(NearFloat3(aces::xyY_2_XYZ(aces::XYZ_2_xyY(xyz)), xyz, 1e-6f));
  // Black has a sum of 0, and the division by it must not turn into NaN.
  EXPECT_TRUE(NearFloat3(aces::XYZ_2_xyY({0, 0, 0}), {0, 0, 0}, 0.0f));
  EXPECT_NEAR(aces::linCV_2_Y(aces::Y_2_linCV(12.0f, 48.0f, 0.02f), 48.0f, 0.02f), 12.0f, 1e-5f);
  const Float3 ap1 = {0.2f, 0.5f, 0.1f};
  EXPECT_TRUE(NearFloat3(aces::alter_surround(ap1, 1.0f), ap1, 1e-5f));
  // Saturation 0 maps every colour to its luminance; 1 is the identity.
  const Float3 grey = mul(aces::calc_sat_adjust_matrix(0.0f, aces::AP1_RGB2Y), ap1);
  const float y = aces::AP1_RGB2Y[0] * ap1[0] + aces::AP1_RGB2Y[1] * ap1[1] + aces::AP1_RGB2Y[2] * ap1[2];
  EXPECT_TRUE(NearFloat3(grey, {y, y, y}, 1e-6f));
  EXPECT_TRUE(NearFloat3(mul(aces::calc_sat_adjust_matrix(1.0f, aces::AP1_RGB2Y), ap1), ap1, 1e-6f));
  // The monitor curve of (2.4, 0.055) is the sRGB encoding.
  for (float v : {0.0f, 0.001f, 0.0031308f, 0.05f, 0.2f, 0.5f, 1.0f}) {
    const float srgb = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    EXPECT_NEAR(moncurve_r_f3({v, v, v}, 2.4f, 0.055f)[1], srgb, 1e-3f) << v;
  }
}

TEST(ShaderMath, HDRTransformSteps) {
  const uint8_t rgb_bytes[4] = {0, 1, 0, 0};
  const uint8_t all_bytes[4] = {1, 1, 1, 1};
  // Byte i sets bit i, so a lone 1 in the second byte gives 0x2.
  EXPECT_EQ(MakeGradingFlags(rgb_bytes), 0x2u);
  EXPECT_EQ(MakeGradingFlags(all_bytes), 0xFu);

  HDRTransformParams plain;
  struct Case {
    std::string what;
    float exposure, expansion;
    uint32_t auto_exposure;
    float e_log;
    Float3 input, expected;
  };
  // Exposure counts in stops. Auto exposure scales by 0.18 / exp(e_log), here 0.18 / 0.09 = 2, and
  // e_log is ignored while the switch is 0. Expansion is a power around 0.18: 0.36 is twice the
  // key, so an expansion of 2 gives 0.18 * 2^2 = 0.72, and 0.09 gives 0.18 * 0.5^2 = 0.045.
  const Case cases[] = {
      {"identity", 0, 1, 0, 0, {0.18f, 2.0f, 300.0f}, {0.18f, 2.0f, 300.0f}},
      {"exposure +1 doubles", 1, 1, 0, 0, {0.18f, 0.5f, 1000.0f}, {0.36f, 1.0f, 2000.0f}},
      {"auto exposure: key over the geometric mean", 0, 1, 1, std::log(0.09f), {0.1f, 0.2f, 0.3f}, {0.2f, 0.4f, 0.6f}},
      {"expansion around the key", 0, 2, 0, 0, {0.36f, 0.18f, 0.09f}, {0.72f, 0.18f, 0.045f}},
      {"NaN and -65505 become 0, +Inf the top", 0, 1, 0, 0, {kNaN, -70000.0f, kInf}, {0, 0, HALF_MAXX}},
      {"negatives end at 0", 0, 1, 0, 0, {-0.5f, 0.25f, 70000.0f}, {0, 0.25f, HALF_MAXX}},
  };
  for (const Case& c : cases) {
    HDRTransformParams p = plain;
    p.exposureScale = c.exposure;
    p.expansion = c.expansion;
    p.applyAutoExposure = c.auto_exposure;
    // Flags of 0 leave grading out, so these rows see the other steps alone. The tolerance comes
    // to 0.004, sized for the row that reaches 2000.
    EXPECT_TRUE(NearFloat3(HDRTransformColor(p, 0, c.input, 0.25f, c.e_log), c.expected, 2e-6f * 2000.0f)) << c.what;
  }

  // Neutral grading through sRGB's AP0 matrix gives the colour back, dark ones included.
  HDRTransformParams graded;
  const Matrix3 to_ap0 = SRGBToAP0();
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) graded.to_AP0[row][column] = to_ap0[row * 3 + column];
  }
  const Float3 colour = {0.5f, 0.25f, 0.125f};
  const Float3 back = HDRTransformColor(graded, 0x2, colour, 0.25f, 0.0f);
  // The tolerance is relative, 0.2 %, because the matrix chain itself returns to the identity only
  // within about 1e-3.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], colour[i], 2e-3f * colour[i]) << i;
  // 1e-5 lies below 2^-15, so this colour passes through the ACEScc toe in both directions.
  EXPECT_NEAR(HDRTransformColor(graded, 0x2, {1e-5f, 1e-5f, 1e-5f}, 0.25f, 0.0f)[1], 1e-5f, 2e-7f);
  // Bit 3 grades the right half only; gain 2 in ACEScc shows which.
  graded.rgbGain[0] = graded.rgbGain[1] = graded.rgbGain[2] = 2.0f;
  EXPECT_TRUE(NearFloat3(HDRTransformColor(graded, 0xA, colour, 0.25f, 0.0f), colour, 0.0f));
  // Doubling an ACEScc value is far more than doubling the light: 0.5 encodes to about 0.498,
  // doubles to 0.995 and decodes to about 210. A bound of 1 is therefore enough to tell graded
  // from untouched.
  EXPECT_GT(HDRTransformColor(graded, 0xA, colour, 0.75f, 0.0f)[0], 1.0f);
}

TEST(ShaderMath, ToneMapsAndCurves) {
  EXPECT_TRUE(NearFloat3(ToneMapSDRColor({-1.0f, 0.2140411f, 7.0f}, true), {0.0f, 0.5f, 1.0f}, 1e-4f));
  // Without the sRGB encoding only the clamp to 0..1 is left, so the result is exact.
  EXPECT_TRUE(NearFloat3(ToneMapSDRColor({-1.0f, 0.25f, 7.0f}, false), {0.0f, 0.25f, 1.0f}, 0.0f));

  LinearToneMapParams linear;
  linear.mode = kOutputScRGB;
  linear.scale = 2.0f;
  EXPECT_TRUE(NearFloat3(ToneMapLinearColor(linear, {0.1f, 0.2f, 0.3f}), {0.2f, 0.4f, 0.6f}, 1e-5f));
  linear.color_space = kColorSpaceBT2020;
  const Float3 wide = ToneMapLinearColor(linear, {1.0f, 0.0f, 0.0f});
  EXPECT_NEAR(wide[0], 2.0f * 0.6274f, 1e-3f);  // sRGB red in BT.2020 primaries
  linear.color_space = 9;                       // outside the table: sRGB
  EXPECT_TRUE(NearFloat3(ToneMapLinearColor(linear, {0.1f, 0.2f, 0.3f}), {0.2f, 0.4f, 0.6f}, 1e-5f));

  ReinhardToneMapParams reinhard{1.0f, 80.0f, 1.0f, kOutputScRGB};
  // The curve x * (1 + x / w^2) / (1 + x) reduces to x when the white w is 1, so even 40 comes
  // through unclamped.
  EXPECT_TRUE(NearFloat3(ToneMapReinhardColor(reinhard, {0.0f, 0.5f, 40.0f}), {0.0f, 0.5f, 40.0f}, 1e-4f));
  reinhard.max_white = 100.0f;
  // With a white of 100, 4 becomes 4 * 1.0004 / 5, about 0.80, and 1 becomes about 0.50:
  // compressed below 1 but still in order.
  const float four = ToneMapReinhardColor(reinhard, {4.0f, 4.0f, 4.0f})[0];
  EXPECT_LT(four, 1.0f);
  EXPECT_GT(four, ToneMapReinhardColor(reinhard, {1.0f, 1.0f, 1.0f})[0]);

  struct Stop {
    float lum;
    Float3 colour;
  };
  // The colour follows log2(lum / 0.18): 0 stops is cyan, +2 green, +10 white and -4 black. 0.36
  // is +1 stop, halfway from cyan to green, hence the blue of 0.5. Zero and NaN end at black, +Inf
  // at white.
  const Stop stops[] = {{0.18f, {0, 1, 1}},         {0.18f * 1024.0f, {1, 1, 1}},
                        {0.18f / 16.0f, {0, 0, 0}}, {0.72f, {0, 1, 0}},
                        {0.0f, {0, 0, 0}},          {kNaN, {0, 0, 0}},
                        {kInf, {1, 1, 1}},          {0.36f, {0, 1, 0.5f}}};
  for (const Stop& s : stops) {
    // Green carries the full value and red half of it, so a weighted luminance would land on
    // another stop and fail.
    EXPECT_TRUE(NearFloat3(ToneMapSimpleColor({s.lum * 0.5f, s.lum, 0.0f}), s.colour, 1e-5f)) << s.lum;
  }

  struct Curve {
    std::string what;
    float actual, expected;
  };
  LinearToneMapParams gamma_linear;
  gamma_linear.mode = kOutputGamma;
  gamma_linear.gamma = 2.0f;
  LinearToneMapParams bad_gamma = gamma_linear;
  bad_gamma.gamma = 0.0f;
  const ReinhardToneMapParams white1{1.0f, 1000.0f, 1.0f, kOutputScRGB};
  const ReinhardToneMapParams white_bad{0.0f, 1000.0f, -2.0f, kOutputGamma};
  // Gamma 2 means the power 1 / 2, so 0.25 becomes 0.5; a gamma of 0 has no such power and the
  // value stays. A white of 0 drops the white term and leaves x / (1 + x), which is 0.5 at 1.
  const Curve curves[] = {
      {"linear sRGB of 0.2140411", LinearToneCurve(LinearToneMapParams{}, 0.2140411f), 0.5f},
      {"linear clamps", LinearToneCurve(LinearToneMapParams{}, 3.0f), 1.0f},
      {"linear gamma 2", LinearToneCurve(gamma_linear, 0.25f), 0.5f},
      {"linear gamma 0 leaves the value", LinearToneCurve(bad_gamma, 0.25f), 0.25f},
      {"linear NaN", LinearToneCurve(LinearToneMapParams{}, kNaN), 0.0f},
      {"Reinhard white 1 is the identity", ReinhardToneCurve(white1, 0.4f), 0.4f},
      {"Reinhard white 0 is the plain curve", ReinhardToneCurve(white_bad, 1.0f), 0.5f},
      {"Reinhard at -1", ReinhardToneCurve(white1, -1.0f), 0.0f},
  };
  for (const Curve& c : curves) EXPECT_NEAR(c.actual, c.expected, 1e-4f) << c.what;
  // Bad records give finite output.
  LinearToneMapParams bad_linear;
  bad_linear.mode = kOutputGamma;
  bad_linear.gamma = -1.0f;
  // 0 is among the inputs because a negative power of 0 would be infinite.
  for (float v : ToneMapLinearColor(bad_linear, {0.0f, 0.5f, 1.0f})) EXPECT_TRUE(std::isfinite(v));
  for (float v : ToneMapReinhardColor({-1.0f, -5.0f, 0.0f, kOutputPQ}, {0.0f, 0.5f, HALF_MAXX})) {
    EXPECT_TRUE(std::isfinite(v));
  }
  for (float v : ToneMapReinhardColor({0.0f, 100.0f, 0.0f, kOutputGamma}, {0.0f, 0.5f, HALF_MAXX})) {
    EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(ShaderMath, TestChartInLinearSRGB) {
  // D50 white adapts to D65 white; L* 50 is 18.4 % grey.
  EXPECT_TRUE(NearFloat3(LabD50ToLinearSRGB({100.0f, 0.0f, 0.0f}), {1.0f, 1.0f, 1.0f}, 2e-3f));
  // For L* 50 the luminance is ((50 + 16) / 116)^3 = 0.1842.
  EXPECT_TRUE(NearFloat3(LabD50ToLinearSRGB({50.0f, 0.0f, 0.0f}), {0.1842f, 0.1842f, 0.1842f}, 1e-3f));
  const Float3 red = LabD50ToLinearSRGB({53.24f, 80.09f, 67.2f});  // sRGB red, seen from D50
  EXPECT_GT(red[0], 0.9f);
  EXPECT_LT(red[1], 0.05f);
  EXPECT_EQ(TestChartColor(0), TestChartColor(3));
  // An index outside the chart's 140 cells is clamped to the first or the last one.
  EXPECT_EQ(TestChartColor(-5), TestChartColor(0));
  EXPECT_EQ(TestChartColor(500), TestChartColor(139));

  TestPatternParams chart;
  for (int cell : {0, 15, 52, 139}) {
    // The half steps aim at the centre of a cell in a grid of 14 columns and 10 rows. Cell 52 is
    // column 10 of row 3, so u = 10.5 / 14 = 0.75 and v = 3.5 / 10 = 0.35.
    const float u = (static_cast<float>(cell % 14) + 0.5f) / 14.0f, v = (static_cast<float>(cell / 14) + 0.5f) / 10.0f;
    EXPECT_TRUE(NearFloat3(ToneMapTestPatternColor(chart, u, v), TestChartColor(cell), 0.0f)) << cell;
    // A tenth of the cell at each side is black.
    EXPECT_TRUE(NearFloat3(ToneMapTestPatternColor(chart, u - 0.45f / 14.0f, v), {0, 0, 0}, 0.0f)) << cell;
    // 0.45 of a cell from the centre is 0.95 of its height, inside the black border that starts at
    // 0.9.
    EXPECT_TRUE(NearFloat3(ToneMapTestPatternColor(chart, u, v + 0.45f / 10.0f), {0, 0, 0}, 0.0f)) << cell;
  }
  chart.mode = 4;
  const Float3 check = ToneMapTestPatternColor(chart, 0.5f / 14.0f, 0.5f / 10.0f);
  // Mode 4 turns a chart value c into 1 + 2c, so 0.1 would come out as 1.2.
  EXPECT_NEAR(check[0], 1.0f + 2.0f * TestChartColor(0)[0], 1e-6f);
  chart.mode = 7;
  EXPECT_TRUE(NearFloat3(ToneMapTestPatternColor(chart, 0.5f, 0.5f), {0, 0, 0}, 0.0f));
}

}  // namespace
}  // namespace dravolith
