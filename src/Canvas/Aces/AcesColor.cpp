/*
 * Supplies the colour arithmetic of the ACES tone maps: fixed matrices between colour spaces, the
 * measures and weights behind the glow and red adjustments, and the transfer curves for display
 * output. The functions are pure and share only constants, so their order of calls is free.
 * AcesRrt chains the hue, saturation and glow helpers, while the output stage uses the matrices,
 * the luminance scaling and the encoders.
 */
#include "Canvas/Aces/AcesColor.h"

#include <algorithm>
#include <cmath>

namespace dravolith::aces {

// Each row sums to about 1, so equal channels stay equal through this matrix and its inverse
// below.
const Matrix3 AP0_2_AP1_MAT = {1.45143950f,  -0.23651081f, -0.21492855f, -0.07655388f, 1.17623007f,
                               -0.09967594f, 0.00831613f,  -0.00603245f, 0.99771625f};
const Matrix3 AP1_2_AP0_MAT = {0.69545215f, 0.14067869f, 0.16386905f,  0.04479461f, 0.85967094f,
                               0.09553432f, -0.00552587f, 0.00402521f, 1.00150073f};
const Matrix3 AP0_2_XYZ_MAT = {0.95255238f, 0.0f, 0.00009368f, 0.34396642f, 0.72816616f,
                               -0.07213254f, -0.00000004f, 0.0f, 1.00882506f};
const Matrix3 XYZ_2_AP0_MAT = {1.04981101f, 0.0f, -0.00009748f, -0.49590296f, 1.37331295f,
                               0.09824003f, 0.00000004f, 0.0f, 0.99125212f};
// The middle row equals AP1_RGB2Y, so Y computed here agrees with a dot product with those
// weights.
const Matrix3 AP1_2_XYZ_MAT = {0.66245413f, 0.13400421f, 0.15618768f, 0.27222872f, 0.67408168f,
                               0.05368952f, -0.00557466f, 0.00406073f, 1.01033902f};
const Matrix3 XYZ_2_AP1_MAT = {1.64102352f,  -0.32480335f, -0.23642471f, -0.66366309f, 1.61533189f,
                               0.01675635f, 0.01172191f,  -0.00828444f, 0.98839492f};
const Matrix3 D65_2_D60_CAT = {1.01303f,     0.00610531f, -0.014971f,  0.00769823f, 0.998165f,
                               -0.00503203f, -0.00284131f, 0.00468516f, 0.924507f};
const Matrix3 D60_2_D65_CAT = {0.987224f,   -0.00611327f, 0.0159533f, -0.00759836f, 1.00186f,
                               0.00533002f, 0.00307257f,  -0.00509595f, 1.08168f};

namespace {

// An entry and its inverse lie three apart, and MakeOdtEvaluationRecordFrom relies on that: 2
// pairs with 5.
constexpr Matrix3 kOutputColorSpaces[6] = {
    {3.24096942f, -1.53738296f, -0.49861076f, -0.96924388f, 1.87596786f, 0.0415551f, 0.05563002f, -0.20397684f,
     1.05697131f},
    {2.72539496f, -1.01800334f, -0.44016343f, -0.79516816f, 1.68973231f, 0.0226472f, 0.04124193f, -0.0876391f,
     1.10092998f},
    {1.71665096f, -0.35567081f, -0.25336623f, -0.66668433f, 1.6164813f, 0.01576854f, 0.01763985f, -0.04277061f,
     0.94210327f},
    {0.41239089f, 0.3575843f, 0.18048084f, 0.21263906f, 0.7151686f, 0.07219233f, 0.01933082f, 0.11919472f,
     0.95053232f},
    {0.44516969f, 0.27713439f, 0.17228261f, 0.20949161f, 0.72159523f, 0.06891304f, 0.0f, 0.04706058f, 0.90735501f},
    {0.63695812f, 0.14461692f, 0.16888094f, 0.26270023f, 0.67799807f, 0.05930171f, 0.0f, 0.02807269f, 1.06098485f},
};

// The PQ constants of ST 2084.
constexpr float kPqM1 = 0.1593017578125f;
constexpr float kPqM2 = 78.84375f;
constexpr float kPqC1 = 0.8359375f;
constexpr float kPqC2 = 18.8515625f;
constexpr float kPqC3 = 18.6875f;

constexpr float kPi = 3.1415927f;

}  // namespace

const Matrix3& GetOutputColorSpaceMatrix(int index) {
  return kOutputColorSpaces[index >= 0 && index < 6 ? index : 0];
}

Float3 Mul(const Matrix3& m, const Float3& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

float rgb_2_saturation(const Float3& rgb) {
  const float largest = std::max({rgb[0], rgb[1], rgb[2]});
  const float smallest = std::min({rgb[0], rgb[1], rgb[2]});
  // The 0.01 floor keeps near-black colours from counting as saturated: {0.001, 0, 0} gives about
  // 0.1, not 1. At ordinary levels {0.5, 0.25, 0.1} gives 0.4 / 0.5 = 0.8.
  return (std::max(largest, TINY) - std::max(smallest, TINY)) / std::max(largest, 0.01f);
}

float rgb_2_yc(const Float3& rgb, float yc_radius_weight) {
  const float r = rgb[0], g = rgb[1], b = rgb[2];
  // Chroma is 0 for a grey, whose result is then its own value; {1, 0, 0} has chroma 1 and gives
  // 2.75 / 3, about 0.917, at the default weight.
  const float chroma = std::sqrt(b * (b - g) + g * (g - r) + r * (r - b));
  return (b + g + r + yc_radius_weight * chroma) / 3.0f;
}

float rgb_2_hue(const Float3& rgb) {
  if (rgb[0] == rgb[1] && rgb[1] == rgb[2]) return 0.0f;
  float hue = (180.0f / kPi) * std::atan2(std::sqrt(3.0f) * (rgb[1] - rgb[2]), 2.0f * rgb[0] - rgb[1] - rgb[2]);
  // atan2 answers in -180 to 180 degrees: pure blue comes out as -120 and becomes 240.
  if (hue < 0.0f) hue += 360.0f;
  return hue;
}

float center_hue(float hue, float centre) {
  // One wrap is enough while both angles lie in [0, 360): hue 350 around centre 0 becomes -10.
  float centred = hue - centre;
  if (centred < -180.0f) {
    centred += 360.0f;
  } else if (centred > 180.0f) {
    centred -= 360.0f;
  }
  return centred;
}

float sigmoid_shaper(float x) {
  // t falls from 1 at x = 0 to 0 at |x| = 2, where the curve levels off. For x = 1, t is 0.5 and
  // the result (1 + 0.75) / 2 = 0.875.
  const float t = std::max(1.0f - std::fabs(x / 2.0f), 0.0f);
  const float sign = x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
  return (1.0f + sign * (1.0f - t * t)) / 2.0f;
}

float cubic_basis_shaper(float x, float w) {
  // The four pieces of the uniform cubic B-spline over the knots -w/2, -w/4, 0, w/4, w/2.
  const float knot_step = w / 4.0f;
  const float start = -w / 2.0f;
  // Written as a negation so that a NaN x also gives 0; a zero width leaves here too, before the
  // division by knot_step.
  if (!(x >= start && x < -start)) return 0.0f;
  // Just below the right end the quotient can round up to 4; the cap keeps it in the last piece.
  const int j = std::min(static_cast<int>((x - start) / knot_step), 3);
  const float t = (x - start) / knot_step - static_cast<float>(j);
  const float t2 = t * t, t3 = t2 * t;
  float y = 0.0f;
  switch (j) {
    case 0: y = t3 / 6.0f; break;
    case 1: y = (-3.0f * t3 + 3.0f * t2 + 3.0f * t + 1.0f) / 6.0f; break;
    case 2: y = (3.0f * t3 - 6.0f * t2 + 4.0f) / 6.0f; break;
    default: y = (-t3 + 3.0f * t2 - 3.0f * t + 1.0f) / 6.0f; break;
  }
  // The spline peaks at 4/6 (piece 2, t = 0), so 1.5 brings the centre to 1.
  return y * 1.5f;
}

float glow_fwd(float yc, float glow_gain, float glow_mid) {
  if (yc <= 2.0f / 3.0f * glow_mid) return glow_gain;
  if (yc >= 2.0f * glow_mid) return 0.0f;
  // Meets both ends without a step: the bracket is 1 at two thirds of glow_mid and 0 at twice
  // glow_mid.
  return glow_gain * (glow_mid / yc - 0.5f);
}

Float3 XYZ_2_xyY(const Float3& XYZ) {
  float divisor = XYZ[0] + XYZ[1] + XYZ[2];
  // Black would divide zero by zero; this way it becomes x = y = Y = 0, which xyY_2_XYZ turns back
  // into black.
  if (divisor == 0.0f) divisor = 1e-10f;
  return {XYZ[0] / divisor, XYZ[1] / divisor, XYZ[1]};
}

Float3 xyY_2_XYZ(const Float3& xyY) {
  const float y = std::max(xyY[1], 1e-10f);
  return {xyY[0] * xyY[2] / y, xyY[2], (1.0f - xyY[0] - xyY[1]) * xyY[2] / y};
}

// Blends the identity with rows of luminance weights: saturation 1 leaves colours alone, 0 puts
// the luminance in all three channels. Weights that sum to 1 keep greys unchanged.
Matrix3 calc_sat_adjust_matrix(float saturation, const Float3& luminance_weights) {
  Matrix3 m{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[i * 3 + j] = (1.0f - saturation) * luminance_weights[j] + (i == j ? saturation : 0.0f);
  }
  return m;
}

Float3 alter_surround(const Float3& linear_cv, float gamma) {
  Float3 xyY = XYZ_2_xyY(Mul(AP1_2_XYZ_MAT, linear_cv));
  // A negative luminance under a fractional gamma would make pow return NaN.
  xyY[2] = std::pow(std::max(xyY[2], 0.0f), gamma);
  return Mul(XYZ_2_AP1_MAT, xyY_2_XYZ(xyY));
}

// Maps Ymin to 0 and Ymax to 1 without clamping; the two limits must differ. linCV_2_Y undoes it.
float Y_2_linCV(float Y, float Ymax, float Ymin) { return (Y - Ymin) / (Ymax - Ymin); }

float linCV_2_Y(float linCV, float Ymax, float Ymin) { return linCV * (Ymax - Ymin) + Ymin; }

float MonCurveReverse(float y, float gamma, float offset) {
  // Below yb a straight line replaces the power curve. For (2.4, 0.055) the switch is near 0.00304
  // and the slope rs about 12.92. Gamma must exceed 1 and offset 0.
  const float yb = std::pow(offset * gamma / ((gamma - 1.0f) * (1.0f + offset)), gamma);
  if (y >= yb) return (1.0f + offset) * std::pow(y, 1.0f / gamma) - offset;
  const float rs = std::pow((gamma - 1.0f) / offset, gamma - 1.0f) * std::pow((1.0f + offset) / gamma, gamma);
  return y * rs;
}

// The luminance must not be negative, or pow returns NaN. Zero encodes to about 7e-7 rather than
// exactly 0.
float pq_r(float luminance) {
  const float lm1 = std::pow(luminance / 10000.0f, kPqM1);
  return std::pow((kPqC1 + kPqC2 * lm1) / (1.0f + kPqC3 * lm1), kPqM2);
}

float pq_f(float code) {
  const float np = std::pow(code, 1.0f / kPqM2);
  // Codes below that of black would make the numerator negative; the floor turns them into 0.
  return std::pow(std::max(np - kPqC1, 0.0f) / (kPqC2 - kPqC3 * np), 1.0f / kPqM1);
}

}  // namespace dravolith::aces
