/*
 * Works out colours one at a time on the CPU: a transform from scene colour to displayable range,
 * several tone maps, a false-colour view of brightness, and test patterns drawn from a chart of
 * Lab colours. HDRTransformColor applies exposure, expansion and an optional grade in ACEScc, and
 * the ToneMap functions turn linear colour into output values. The pattern functions look up a
 * chart entry, decode it to Lab and convert it to linear sRGB. Everything is a pure function of
 * its arguments and the constant tables, so calls share no changing state and need no order.
 */
#include "Canvas/ShaderMath.h"

#include <algorithm>
#include <cmath>

namespace dravolith {
namespace {

// The sRGB encoding of the monitor curve, as the tone maps apply it.
constexpr float kSRGBGamma = 2.4f;
constexpr float kSRGBOffset = 0.055f;
// ACEScc's mid grey (0.18), the pivot of the contrast.
constexpr float kAcesccMidGrey = 0.4135884f;
// ACEScc of 0: (log2(2^-16) + 9.72) / 17.52.
constexpr float kAcesccOfZero = -0.3584474886f;
// ACEScc of the largest half float.
const float kAcesccMax = (std::log2(HALF_MAXX) + 9.72f) / 17.52f;

// Chromatic adaptation from D50 to D65 (Bradford).
constexpr Matrix3 kBradfordD50ToD65 = {0.9555766f, -0.0230393f, 0.0631636f,  -0.0282895f, 1.0099416f,
                                       0.0210077f, 0.0122982f,  -0.0204830f, 1.3299098f};

// The chart's frame: white, mid grey and black patches round its colours.
constexpr Float3 kFrameWhite = {0.965820f, 0.496338f, 0.502441f};
constexpr Float3 kFrameGrey = {0.497314f, 0.499268f, 0.500488f};
constexpr Float3 kFrameBlack = {0.065369f, 0.499756f, 0.497559f};

// The parameter is a plain function pointer, so a lambda passed here must capture nothing.
Float3 PerChannel(const Float3& v, float (*f)(float)) { return {f(v[0]), f(v[1]), f(v[2])}; }

// A finite value in [0, 65504]; NaN becomes 0.
float ClampToHalf(float c) { return std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, HALF_MAXX); }

// The exponent 1 / gamma, or 1 (no encoding) for a gamma that cannot encode.
float InverseGamma(float gamma) { return gamma > 0.0f && std::isfinite(gamma) ? 1.0f / gamma : 1.0f; }

// The encodings shared by the Linear and Reinhard maps: 0 sRGB, 1 gamma; others leave the value.
Float3 EncodeSRGBOrGamma(int32_t mode, float gamma, const Float3& c) {
  // Modes other than these two fall through to the last return, so callers deal with PQ and scRGB
  // before they call.
  if (mode == kOutputSRGB) return moncurve_r_f3(c, kSRGBGamma, kSRGBOffset);
  if (mode == kOutputGamma) {
    // Negative channels are raised to 0 below, because pow of a negative base with a fractional
    // exponent is NaN.
    const float exponent = InverseGamma(gamma);
    return {std::pow(std::max(c[0], 0.0f), exponent), std::pow(std::max(c[1], 0.0f), exponent),
            std::pow(std::max(c[2], 0.0f), exponent)};
  }
  return c;
}

// The curves' encoding of one clamped value.
float EncodeCurveValue(int32_t mode, float gamma, float v) {
  // The exponent is 1 / 2.4. The two pieces meet at 0.0031308, where both give about 0.0404; mid
  // grey 0.18 encodes to about 0.461. Callers pass v through ClampUnit first, so pow gets no
  // negative base.
  if (mode == kOutputSRGB) return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
  if (mode == kOutputGamma) return std::pow(v, InverseGamma(gamma));
  return v;
}

// The test is written so that NaN fails it and becomes 0, which std::clamp would not do.
float ClampUnit(float v) { return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; }

}  // namespace

// Row-major. Each row sums to 1 within rounding, so a neutral grey stays neutral through the
// conversion.
const Matrix3 AP1_2_sRGB = {1.70505f,  -0.62179f, -0.08326f, -0.13026f, 1.14080f,
                            -0.01055f, -0.02400f, -0.12897f, 1.15297f};

// Stored row by row, 14 entries to a row and 10 rows, so the entry at column x and row y has index
// x + 14 * y. All three values are scaled to 0..1: TestChartColor decodes them as L = 100 * v and
// a, b = 255 * v - 128, which puts neutral a and b near 0.502. Mode 1 of the test pattern reads a
// fixed block by position, so moving entries changes that picture too.
const Float3 kTestChartLab[kTestChartColumns * kTestChartRows] = {
    // row 0
    kFrameWhite, kFrameGrey, kFrameBlack, kFrameWhite, kFrameGrey, kFrameBlack, kFrameWhite,
    kFrameGrey, kFrameBlack, kFrameWhite, kFrameGrey, kFrameBlack, kFrameGrey, kFrameWhite,
    // row 1
    kFrameBlack,
    {0.325928f, 0.701660f, 0.457764f},
    {0.218140f, 0.567871f, 0.428467f},
    {0.841797f, 0.492188f, 0.468262f},
    {0.319092f, 0.572754f, 0.585938f},
    {0.634277f, 0.578613f, 0.575195f},
    {0.463623f, 0.479980f, 0.404785f},
    {0.381836f, 0.433594f, 0.620605f},
    {0.515625f, 0.535645f, 0.395264f},
    {0.689453f, 0.364746f, 0.499023f},
    {0.851563f, 0.542480f, 0.567871f},
    {0.218506f, 0.634277f, 0.530762f},
    {0.418457f, 0.742188f, 0.539063f},
    kFrameGrey,
    // row 2
    kFrameGrey,
    {0.607422f, 0.602051f, 0.427246f},
    {0.415283f, 0.572266f, 0.354736f},
    {0.847656f, 0.556641f, 0.501465f},
    {0.607422f, 0.650879f, 0.777344f},
    {0.349365f, 0.545410f, 0.302246f},
    {0.470703f, 0.707031f, 0.580078f},
    {0.213135f, 0.613770f, 0.392822f},
    {0.708496f, 0.405029f, 0.752930f},
    {0.696777f, 0.578613f, 0.807129f},
    {0.897461f, 0.435303f, 0.524414f},
    {0.426758f, 0.763184f, 0.689453f},
    {0.197754f, 0.613770f, 0.469482f},
    kFrameBlack,
    // row 3
    kFrameWhite,
    {0.286865f, 0.688477f, 0.347900f},
    {0.199829f, 0.499268f, 0.358398f},
    {0.848633f, 0.425293f, 0.497070f},
    {0.193481f, 0.586426f, 0.270264f},
    {0.520508f, 0.327393f, 0.652344f},
    {0.360352f, 0.753418f, 0.650391f},
    {0.805664f, 0.515137f, 0.850098f},
    {0.480469f, 0.715820f, 0.439209f},
    {0.478027f, 0.370117f, 0.382324f},
    {0.845215f, 0.519531f, 0.476563f},
    {0.603516f, 0.642578f, 0.514160f},
    {0.395508f, 0.757813f, 0.631836f},
    kFrameWhite,
    // row 4
    kFrameBlack,
    {0.493896f, 0.439453f, 0.311035f},
    {0.601563f, 0.427734f, 0.377686f},
    {0.851563f, 0.552734f, 0.526855f},
    {0.965332f, 0.496338f, 0.502930f},
    {0.794434f, 0.500977f, 0.499756f},
    {0.650391f, 0.499756f, 0.499023f},
    {0.497070f, 0.499023f, 0.500488f},
    {0.352539f, 0.499512f, 0.499268f},
    {0.159424f, 0.498291f, 0.495361f},
    {0.840332f, 0.445557f, 0.466309f},
    {0.612305f, 0.643066f, 0.567871f},
    {0.523926f, 0.767090f, 0.687012f},
    kFrameGrey,
    // row 5
    kFrameGrey,
    {0.606445f, 0.379639f, 0.397705f},
    {0.199463f, 0.429932f, 0.418213f},
    {0.841797f, 0.458984f, 0.604980f},
    {0.066650f, 0.500000f, 0.499023f},
    {0.306641f, 0.499512f, 0.498047f},
    {0.401367f, 0.499268f, 0.498779f},
    {0.602539f, 0.500000f, 0.498535f},
    {0.751465f, 0.500977f, 0.499512f},
    {0.890137f, 0.498291f, 0.498535f},
    {0.707520f, 0.500000f, 0.499023f},
    {0.620605f, 0.706055f, 0.801270f},
    {0.812500f, 0.594238f, 0.841797f},
    kFrameBlack,
    // row 6
    kFrameWhite,
    {0.192871f, 0.396973f, 0.476074f},
    {0.606934f, 0.476074f, 0.372070f},
    {0.617188f, 0.621094f, 0.642578f},
    {0.765137f, 0.581055f, 0.588867f},
    {0.635742f, 0.556152f, 0.602051f},
    {0.437744f, 0.564453f, 0.605957f},
    {0.673340f, 0.556152f, 0.566406f},
    {0.445557f, 0.602539f, 0.652344f},
    {0.634277f, 0.599121f, 0.602539f},
    {0.455811f, 0.499756f, 0.500977f},
    {0.724121f, 0.461426f, 0.850098f},
    {0.817871f, 0.526367f, 0.874023f},
    kFrameWhite,
    // row 7
    kFrameBlack,
    {0.601563f, 0.336670f, 0.450928f},
    {0.507813f, 0.305420f, 0.462646f},
    {0.643555f, 0.581055f, 0.574219f},
    {0.728027f, 0.613770f, 0.594727f},
    {0.643555f, 0.556641f, 0.566895f},
    {0.644043f, 0.566406f, 0.564941f},
    {0.646973f, 0.565918f, 0.572754f},
    {0.359131f, 0.564941f, 0.603516f},
    {0.657715f, 0.585938f, 0.608887f},
    {0.203003f, 0.500000f, 0.498779f},
    {0.620605f, 0.513672f, 0.722656f},
    {0.717285f, 0.436523f, 0.797852f},
    kFrameGrey,
    // row 8
    kFrameGrey,
    {0.214233f, 0.506348f, 0.534668f},
    {0.606445f, 0.344482f, 0.581055f},
    {0.503906f, 0.291992f, 0.557129f},
    {0.223267f, 0.419189f, 0.522461f},
    {0.600098f, 0.326660f, 0.533203f},
    {0.607910f, 0.383789f, 0.662109f},
    {0.511230f, 0.307373f, 0.673340f},
    {0.614746f, 0.293945f, 0.685059f},
    {0.614746f, 0.566895f, 0.698242f},
    {0.618164f, 0.447510f, 0.716797f},
    {0.719727f, 0.393066f, 0.788086f},
    {0.203125f, 0.556641f, 0.565430f},
    kFrameBlack,
    // row 9
    kFrameWhite, kFrameGrey, kFrameBlack, kFrameWhite, kFrameGrey, kFrameBlack, kFrameWhite,
    kFrameGrey, kFrameBlack, kFrameWhite, kFrameGrey, kFrameBlack, kFrameGrey, kFrameWhite,
};

// Takes v as a row vector: each result is v against a column of m, which is a product with m
// transposed. This equals the product with the inverse only when m is orthonormal.
Float3 mulinv(const Float3& v, const Matrix3& m) {
  return {v[0] * m[0] + v[1] * m[3] + v[2] * m[6], v[0] * m[1] + v[1] * m[4] + v[2] * m[7],
          v[0] * m[2] + v[1] * m[5] + v[2] * m[8]};
}

float Log10(float x) { return std::log(x) / std::log(10.0f); }

// Values at or below 0.04045, negatives among them, take the straight piece, so pow sees only
// positive bases. For example, 0.5 becomes about 0.214.
float sRGB_2_Linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

Float3 sRGB_2_Linear(const Float3& c) {
  return PerChannel(c, [](float x) { return sRGB_2_Linear(x); });
}

float ACES_to_ACEScc(float x) {
  // ACEScc of 2^-16, where the toe below starts: no light joins the curve without a step.
  if (x <= 0.0f) return kAcesccOfZero;
  // Below 2^-15 the input is halved and 2^-16 added, which keeps the logarithm finite near 0. At
  // 2^-15 the sum is 2^-15 again, so this piece meets the plain logarithm at (-15 + 9.72) / 17.52
  // = -0.30137, the threshold ACEScc_to_ACES tests.
  if (x < std::exp2(-15.0f)) return (std::log2(std::exp2(-16.0f) + x * 0.5f) + 9.72f) / 17.52f;
  return (std::log2(x) + 9.72f) / 17.52f;
}

Float3 ACES_to_ACEScc(const Float3& aces) {
  // Clamping first makes negative light encode as 0 does, and keeps the result at or below
  // kAcesccMax, about 1.468.
  return PerChannel(aces, [](float x) { return ACES_to_ACEScc(std::clamp(x, 0.0f, HALF_MAXX)); });
}

float ACEScc_to_ACES(float cc) {
  // The toe inverts ACES_to_ACEScc's: 2^-16 comes off again, so that dark values survive a round trip.
  if (cc <= -0.3013698630f) return (std::exp2(cc * 17.52f - 9.72f) - std::exp2(-16.0f)) * 2.0f;
  // Codes from kAcesccMax up return the largest half float instead of growing exponentially. NaN
  // fails both comparisons and ends there as well.
  if (cc < kAcesccMax) return std::exp2(cc * 17.52f - 9.72f);
  return HALF_MAXX;
}

Float3 ACEScc_to_ACES(const Float3& cc) {
  return PerChannel(cc, [](float x) { return ACEScc_to_ACES(x); });
}

Float3 ACES_to_ACEScg(const Float3& aces) { return mul(aces::AP0_2_AP1_MAT, aces); }

Float3 moncurve_r_f3(const Float3& y, float gamma, float offset) {
  return {aces::MonCurveReverse(y[0], gamma, offset), aces::MonCurveReverse(y[1], gamma, offset),
          aces::MonCurveReverse(y[2], gamma, offset)};
}

Float3 pq_r_f3(const Float3& luminance) {
  return PerChannel(luminance, [](float x) { return aces::pq_r(x); });
}

// Byte i sets bit i when it is nonzero, whatever its value: bytes {0, 1, 0, 7} give 2 + 8 = 10,
// which HDRTransformColor reads as grading on the right half only.
uint32_t MakeGradingFlags(const uint8_t (&bytes)[4]) {
  return (bytes[3] ? 8u : 0u) + (bytes[2] ? 4u : 0u) + (bytes[1] ? 2u : 0u) + (bytes[0] ? 1u : 0u);
}

// The steps run in a fixed order: bad values out, exposure, expansion about the key, grade, final
// clamp. The grade works on logarithmic values, so exposure and expansion must be done while the
// colour is still linear. tex_x is used only to choose the side that is graded.
Float3 HDRTransformColor(const HDRTransformParams& p, uint32_t grading_flags, const Float3& input, float tex_x,
                         float e_log) {
  Float3 c = input;
  for (float& v : c) {
    // The lowest finite half float is -65504, so this drops negative infinity but keeps finite
    // negatives, which the expansion handles by sign. NaN needs its own test because it fails
    // every ordered comparison.
    if (std::isnan(v) || v <= -65505.0f) v = 0.0f;
  }
  const float key = p.exposureKeyValue;
  if (p.applyAutoExposure != 0) {
    // e_log is a natural logarithm of a luminance, and the factor brings that luminance to the
    // key. With key 0.18 and e_log = ln(0.5), each channel is multiplied by 0.36.
    for (float& v : c) v *= key / std::exp(e_log);
  }
  if (p.exposureScale != 0.0f) {
    // The scale counts stops: 1 doubles the colour and -1 halves it.
    for (float& v : c) v *= std::exp2(p.exposureScale);
  }
  if (p.expansion != 1.0f) {
    for (float& v : c) {
      const float sign = v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
      // A power curve that leaves the key itself unchanged. With key 0.18 and expansion 2, 0.36
      // goes to 0.72 and 0.09 to 0.045. The sign is taken off first because pow of a negative base
      // can be NaN. The key must not be 0, as it divides.
      v = sign * std::pow(std::fabs(v) / key, p.expansion) * key;
    }
  }
  // Bit 2 turns the grade on. Bit 8 limits it to the half with tex_x at or above 0.5, leaving the
  // other half ungraded beside it.
  if ((grading_flags & 0x2u) != 0 && ((grading_flags & 0x8u) == 0 || tex_x >= 0.5f)) {
    const Matrix3 to_ap0 = {p.to_AP0[0][0], p.to_AP0[0][1], p.to_AP0[0][2], p.to_AP0[1][0], p.to_AP0[1][1],
                            p.to_AP0[1][2], p.to_AP0[2][0], p.to_AP0[2][1], p.to_AP0[2][2]};
    Float3 cc = ACES_to_ACEScc(mul(to_ap0, c));
    for (int i = 0; i < 3; ++i) {
      // Lift raises the low end while the slope shrinks to hold 1 in place. With lift 0.1, gain 1
      // and bias 0, a code of 0 becomes 0.1, 0.5 becomes 0.55 and 1 stays 1.
      const float slope = p.rgbGain[i] * (1.0f - p.rgbLift[i]);
      const float offset = p.rgbLift[i] + p.rgbBias[i];
      cc[i] = cc[i] * slope + offset;
    }
    // Codes here can be negative, since ACEScc of 0 is about -0.358, and pow would then give NaN.
    // One channel at or below 0 skips gamma for all three.
    if (cc[0] > 0.0f && cc[1] > 0.0f && cc[2] > 0.0f) {
      for (int i = 0; i < 3; ++i) cc[i] = std::pow(cc[i], p.rgbGamma[i]);
    }
    // Taken once before the loop, so that channels already changed do not feed into later ones.
    // The weights sum to 1, so a grey has cc equal to luma and saturation leaves it alone.
    const float luma = 0.2126f * cc[0] + 0.7152f * cc[1] + 0.0722f * cc[2];
    for (int i = 0; i < 3; ++i) {
      cc[i] = luma + (cc[i] - luma) * p.rgbSaturation[i];
      // Contrast scales the distance from mid grey: at 1.2, a code 0.1 above the pivot ends 0.12
      // above it.
      cc[i] = (cc[i] - kAcesccMidGrey) * p.rgbContrast[i] + kAcesccMidGrey;
    }
    // Undoes the path in: the codes become linear AP0 light, then AP1, then sRGB primaries, so
    // graded and ungraded colours leave in the same space.
    c = mul(AP1_2_sRGB, ACES_to_ACEScg(ACEScc_to_ACES(cc)));
  }
  // The matrices can produce negative channels for saturated colours, and exposure can overflow;
  // both are cut here.
  return PerChannel(c, ClampToHalf);
}

Float3 ToneMapSDRColor(const Float3& rgb, bool encode) {
  const Float3 c = PerChannel(rgb, ClampUnit);
  return encode ? moncurve_r_f3(c, kSRGBGamma, kSRGBOffset) : c;
}

Float3 ToneMapLinearColor(const LinearToneMapParams& record, const Float3& rgb) {
  Float3 c = {rgb[0] * record.scale, rgb[1] * record.scale, rgb[2] * record.scale};
  // An index outside the known spaces falls back to sRGB, so the matrix lookup below stays in
  // range.
  const int32_t space = record.color_space >= 0 && record.color_space < aces::kOutputColorSpaceCount
                            ? record.color_space
                            : kColorSpaceSRGB;
  // The order matters: matrix 3 acts on the scaled colour first, and the chosen space's matrix
  // acts on that result.
  c = mul(aces::GetOutputColorSpaceMatrix(space), mul(aces::GetOutputColorSpaceMatrix(3), c));
  // A change of primaries can leave negative channels, and the PQ curve raises its input to a
  // fractional power, so they are cut to 0 first.
  if (record.mode == kOutputPQ) return pq_r_f3(PerChannel(c, [](float x) { return std::max(x, 0.0f); }));
  return EncodeSRGBOrGamma(record.mode, record.gamma, c);
}

Float3 ToneMapReinhardColor(const ReinhardToneMapParams& record, const Float3& rgb) {
  // A white point at or below 0 is taken as infinitely far: the plain curve c / (1 + c).
  const float inverse_white2 = record.max_white > 0.0f ? 1.0f / (record.max_white * record.max_white) : 0.0f;
  const float peak = std::max(record.maxOutput, 0.0f);
  Float3 c;
  for (int i = 0; i < 3; ++i) {
    const float v = std::max(rgb[i], 0.0f);
    // Extended Reinhard, which reaches exactly 1 at max_white. With a white of 4, v = 4 gives 4 *
    // 1.25 / 5 = 1 and v = 1 gives 0.53125. Brighter input goes past 1 and is not clamped here.
    c[i] = v * (1.0f + v * inverse_white2) / (1.0f + v);
  }
  // PQ encodes absolute luminance, so the curve's 1 is first scaled to the peak. The sRGB and
  // gamma modes ignore the peak.
  if (record.mode == kOutputPQ) return pq_r_f3({c[0] * peak, c[1] * peak, c[2] * peak});
  // In scRGB 1.0 stands for 80 nits, so a peak of 400 puts the curve's 1 at 5.0.
  if (record.mode == kOutputScRGB) return {c[0] * peak / 80.0f, c[1] * peak / 80.0f, c[2] * peak / 80.0f};
  return EncodeSRGBOrGamma(record.mode, record.gamma, c);
}

Float3 ToneMapSimpleColor(const Float3& rgb) {
  static constexpr Float3 kStops[9] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {1, 1, 0},
                                       {1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 1}};
  const float lum = std::max({rgb[0], rgb[1], rgb[2]});
  // One step along the table is two stops, a factor of 4, with 0.18 at step 2. So 0.18 shows cyan,
  // 0.72 green, and 0.36 lands at 2.5, halfway between them. Black is reached at 0.01125 and white
  // at 184.32.
  float s = std::log2(lum / 0.18f) / 2.0f + 2.0f;
  // A negative maximum makes the logarithm NaN, shown as black. A maximum of 0 gives negative
  // infinity, which the clamp brings to 0.
  if (std::isnan(s)) s = 0.0f;
  s = std::clamp(s, 0.0f, 7.0f);
  // At s = 7 the blend below reads entry 8, which is why the table ends with white twice.
  const int i = static_cast<int>(s);
  const float t = s - static_cast<float>(i);
  Float3 out;
  for (int k = 0; k < 3; ++k) out[k] = kStops[i][k] + (kStops[i + 1][k] - kStops[i][k]) * t;
  return out;
}

Float3 LabD50ToLinearSRGB(const Float3& lab) {
  const float L = lab[0], a = lab[1], b = lab[2];
  const float wx = 0.34567f, wy = 0.35850f;
  // The D50 white as XYZ with Y = 1, from its xy chromaticity: about (0.964, 1, 0.825). Lab of
  // (100, 0, 0) returns exactly this colour.
  const Float3 white = {wx / wy, 1.0f, (1.0f - wx - wy) / wy};
  const float fy = (L + 16.0f) / 116.0f;
  Float3 f = {fy + a / 500.0f, fy, fy - b / 200.0f};
  constexpr float kDelta = 6.0f / 29.0f;
  Float3 xyz;
  for (int i = 0; i < 3; ++i) {
    // The inverse of Lab's cube root, with a straight piece for dark values. Both pieces give 216
    // / 24389, about 0.00886, at kDelta, and L = 0 gives f = 4 / 29 and so exactly 0.
    const float v = f[i] > kDelta ? f[i] * f[i] * f[i] : 3.0f * kDelta * kDelta * (f[i] - 4.0f / 29.0f);
    xyz[i] = white[i] * v;
  }
  // The adaptation must come before the sRGB matrix, which expects a D65 white; without it neutral
  // patches would come out tinted.
  return mul(aces::GetOutputColorSpaceMatrix(0), mul(kBradfordD50ToD65, xyz));
}

Float3 TestChartColor(int32_t index) {
  const Float3& lab = kTestChartLab[std::clamp(index, 0, kTestChartColumns * kTestChartRows - 1)];
  return LabD50ToLinearSRGB({100.0f * lab[0], 255.0f * lab[1] - 128.0f, 255.0f * lab[2] - 128.0f});
}

// u and v run over the quad from 0 to 1. Borders, the area outside a shape and unknown modes give
// black, except that mode 4 lifts its black to 1.
Float3 ToneMapTestPatternColor(const TestPatternParams& record, float u, float v) {
  const auto scaled = [](const Float3& c, float k) { return Float3{c[0] * k, c[1] * k, c[2] * k}; };
  // Cells of a chart laid over the whole quad, each with a border of a tenth of its size.
  const auto chart_cell = [&](int columns, int rows, int* cx, int* cy) {
    // The cell is the whole part and the place within it the fraction: with 14 columns, u = 0.25
    // gives 3.5, the middle of column 3. The clamps matter at u = 1, where the whole part is 14,
    // one past the last column.
    const float px = u * static_cast<float>(columns), py = v * static_cast<float>(rows);
    *cx = std::clamp(static_cast<int>(px), 0, columns - 1);
    *cy = std::clamp(static_cast<int>(py), 0, rows - 1);
    const float fx = px - std::floor(px), fy = py - std::floor(py);
    return !(fx < 0.1f || fx > 0.9f || fy < 0.1f || fy > 0.9f);
  };
  const auto outside = [](float x, float y) { return x < 0.0f || x > 1.0f || y < 0.0f || y > 1.0f; };
  int cx = 0, cy = 0;
  switch (record.mode) {
    case 0:
    case 4: {
      Float3 c = {0, 0, 0};
      if (chart_cell(kTestChartColumns, kTestChartRows, &cx, &cy)) {
        c = scaled(TestChartColor(cx + kTestChartColumns * cy), record.brightness[0]);
      }
      if (record.mode == 0) return c;
      // Maps 0..1 to 1..3, borders included, so every channel of an ordinary colour lies at or
      // above 1.
      return {1.0f + 2.0f * c[0], 1.0f + 2.0f * c[1], 1.0f + 2.0f * c[2]};
    }
    case 1:
      if (!chart_cell(6, 4, &cx, &cy)) return {0, 0, 0};
      // Picks the block of columns 4 to 9 and rows 1 to 4: cell (0, 0) is entry 18 and cell (5, 3)
      // is entry 65.
      return scaled(TestChartColor(cx + 4 + (cy + 1) * kTestChartColumns), record.brightness[0]);
    case 2: {
      // The shape stays centred, and a larger size makes it smaller. At size 1 it spans u from 1/6
      // to 5/6 and the full height; at size 2 it spans u from 1/3 to 2/3 and v from 0.25 to 0.75.
      const float x = (1.5f * u - 0.25f) * record.size - record.size / 2.0f + 0.5f;
      const float y = v * record.size - record.size / 2.0f + 0.5f;
      if (outside(x, y)) return {0, 0, 0};
      // The unsigned channel is capped before the cast, so a huge value picks the last entry
      // instead of turning negative and picking the first.
      return scaled(TestChartColor(static_cast<int32_t>(std::min(record.channel[0], 139u))), record.brightness[0]);
    }
    case 3: {
      // Leaves a margin of 1/12 of the width at each side, with x running from 0 to 1 between them
      // as the blend factor.
      const float x = u * 1.2f - 0.1f;
      const float y = v * record.size - (record.size / 2.0f + 0.5f);
      if (outside(x, y)) return {0, 0, 0};
      const Float3 from =
          scaled(TestChartColor(static_cast<int32_t>(std::min(record.channel[0], 139u))), record.brightness[0]);
      const Float3 to =
          scaled(TestChartColor(static_cast<int32_t>(std::min(record.channel[1], 139u))), record.brightness[1]);
      // The blend is linear between two colours already scaled by their own brightness, so the
      // ends can differ in intensity as well as hue.
      return {from[0] + (to[0] - from[0]) * x, from[1] + (to[1] - from[1]) * x, from[2] + (to[2] - from[2]) * x};
    }
    default:
      return {0, 0, 0};
  }
}

// The single-channel curve of the linear map: scale, clamp to 0..1, encode. It leaves out the
// colour space matrices, which mix channels, and modes other than sRGB and gamma return the
// clamped value unencoded.
float LinearToneCurve(const LinearToneMapParams& record, float x) {
  return EncodeCurveValue(record.mode, record.gamma, ClampUnit(x * record.scale));
}

float ReinhardToneCurve(const ReinhardToneMapParams& record, float x) {
  const float inverse_white2 = record.max_white > 0.0f ? 1.0f / (record.max_white * record.max_white) : 0.0f;
  // The same quotient as in ToneMapReinhardColor, but clamped, so the curve stays flat at 1 beyond
  // max_white. maxOutput plays no part here.
  return EncodeCurveValue(record.mode, record.gamma, ClampUnit((x * inverse_white2 + 1.0f) * x / (x + 1.0f)));
}

}  // namespace dravolith
