/*
 * Computes the ACES output transform of one linear sRGB colour. EvaluateParameterizedOdt converts
 * the colour to AP0, runs AcesRrt on it, applies the display's tone curve in AP1 and the optional
 * corrections, then moves to the display primaries and hands over to EncodeOdtOutput. The settings
 * come from a record that MakeOdtEvaluationRecordFrom fills beforehand; evaluation only reads it,
 * so AcesLut::BuildLut shares one record among its worker threads.
 */
#include "Canvas/Aces/AcesOutputTransform.h"

#include <algorithm>
#include <cmath>

namespace dravolith::aces {

namespace {

constexpr int kSRGBToXYZ = 3;
constexpr int kXYZToSRGB = 0;
// scRGB's 1.0 in cd/m^2.
constexpr float kScRGBWhite = 80.0f;

// Built on the first call; C++ makes other threads wait for a function-local static, which matters
// because the table's workers all come through here.
const Matrix3& RrtSaturationMatrix() {
  static const Matrix3 matrix = calc_sat_adjust_matrix(0.96f, AP1_RGB2Y);
  return matrix;
}

const Matrix3& OdtDesaturationMatrix() {
  static const Matrix3 matrix = calc_sat_adjust_matrix(0.93f, AP1_RGB2Y);
  return matrix;
}

float Dot(const Float3& a, const Float3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

Float3 AcesRrt(const Float3& input) {
  Float3 aces = input;

  // Glow: lift dark, saturated colours a little.
  const float saturation = rgb_2_saturation(aces);
  const float yc = rgb_2_yc(aces, 1.75f);
  // The gain is at most 0.05: its saturation weight is 0 at saturation 0, half at 0.4 and full
  // from 0.8. It fades out as yc nears 0.16.
  const float glow_gain = glow_fwd(yc, 0.05f * sigmoid_shaper((saturation - 0.4f) / 0.2f), 0.08f);
  for (float& c : aces) c *= 1.0f + glow_gain;

  // Red modifier: pull saturated reds toward the pivot.
  const float hue_weight = cubic_basis_shaper(center_hue(rgb_2_hue(aces), 0.0f), 135.0f);
  // The weight reaches 67.5 degrees to either side of hue 0. At full weight and saturation a red
  // of 1 becomes 1 - 0.97 * 0.18 = 0.8254.
  aces[0] += hue_weight * saturation * (0.03f - aces[0]) * (1.0f - 0.82f);

  for (float& c : aces) c = std::max(c, 0.0f);
  Float3 rgb = Mul(AP0_2_AP1_MAT, aces);
  // The matrix has negative terms, so a saturated colour can turn negative again despite the clamp
  // before it.
  for (float& c : rgb) c = std::clamp(c, 0.0f, HALF_MAX);
  rgb = Mul(RrtSaturationMatrix(), rgb);
  for (float& c : rgb) c = SegmentedSplineC5Forward(c);
  return Mul(AP1_2_AP0_MAT, rgb);
}

Float3 EvaluateParameterizedOdt(const Float3& rgb, const OdtEvaluationRecord& record) {
  const Float3 aces = Mul(XYZ_2_AP0_MAT, Mul(D65_2_D60_CAT, Mul(GetOutputColorSpaceMatrix(kSRGBToXYZ), rgb)));
  const Float3 rgb_pre = Mul(AP0_2_AP1_MAT, AcesRrt(aces));

  Float3 rgb_post;
  if (record.luminance_only) {
    const float y = Dot(rgb_pre, AP1_RGB2Y);
    // k scales all channels alike, which keeps their ratios. The record's saturation blends this
    // with the per-channel curve: 1 takes only the scaled colour, 0 only the curve.
    const float k = SegmentedSplineC9Forward(y, record.odt) / y;
    for (int c = 0; c < 3; ++c) {
      const float mapped = SegmentedSplineC9Forward(rgb_pre[c], record.odt) * (1.0f - record.saturation) +
                           rgb_pre[c] * k * record.saturation;
      rgb_post[c] = std::max(mapped, record.cinema_min);
    }
  } else {
    for (int c = 0; c < 3; ++c) rgb_post[c] = SegmentedSplineC9Forward(rgb_pre[c], record.odt);
  }

  Float3 linear_cv;
  // From here 0 stands for cinema_min and 1 for cinema_max, the scale that the surround and
  // desaturation steps work on.
  for (int c = 0; c < 3; ++c) linear_cv[c] = Y_2_linCV(rgb_post[c], record.cinema_max, record.cinema_min);
  if (record.alter_surround) linear_cv = alter_surround(linear_cv, record.surround_gamma);
  if (record.desaturate) linear_cv = Mul(OdtDesaturationMatrix(), linear_cv);

  Float3 xyz = Mul(AP1_2_XYZ_MAT, linear_cv);
  if (record.adapt_white_point) xyz = Mul(D60_2_D65_CAT, xyz);
  return EncodeOdtOutput(Mul(record.xyz_to_display, xyz), record);
}

Float3 EncodeOdtOutput(const Float3& display_linear, const OdtEvaluationRecord& record) {
  Float3 out = display_linear;
  switch (record.output_mode) {
    case kAcesOutputSRGB:
      for (float& c : out) c = MonCurveReverse(std::clamp(c, 0.0f, 1.0f), 2.4f, 0.055f);
      break;
    case kAcesOutputPQ:
      // Back to cd/m^2, since pq_r takes absolute luminance; the floor keeps negatives out of its
      // pow.
      for (float& c : out) c = pq_r(std::max(linCV_2_Y(c, record.cinema_max, record.cinema_min), 0.0f));
      break;
    case kAcesOutputScRGB: {
      for (float& c : out) c = std::max(linCV_2_Y(c, record.cinema_max, record.cinema_min), 0.0f);
      out = Mul(GetOutputColorSpaceMatrix(kXYZToSRGB), Mul(record.display_to_xyz, out));
      // With a peak of 1000 the divisor is 80 and the peak becomes 12.5; with a peak of 48 it is
      // 48, so the peak lands on 1.
      const float white = std::min(kScRGBWhite, record.cinema_max);
      for (float& c : out) c /= white;
      break;
    }
    // Any other mode returns the display-linear colour unencoded.
    default:
      break;
  }
  return out;
}

OdtEvaluationRecord MakeOdtEvaluationRecordFrom(const OdtParameters& odt, int32_t color_space, int32_t output_mode,
                                                float surround_gamma, float saturation, uint8_t adapt_white_point,
                                                uint8_t desaturate, uint8_t alter_surround, uint8_t luminance_only) {
  // Must come before the lookups: adding 3 to an unchecked index could miss the matching inverse.
  if (color_space < 0 || color_space >= kOutputColorSpaceCount) color_space = 0;
  OdtEvaluationRecord record;
  record.odt = odt;
  record.xyz_to_display = GetOutputColorSpaceMatrix(color_space);
  record.display_to_xyz = GetOutputColorSpaceMatrix(color_space + kOutputColorSpaceCount);
  // The black and white levels are the luminances of the tone curve's end points, so curve output
  // and scaling agree.
  record.cinema_min = odt.minPoint.y;
  record.cinema_max = odt.maxPoint.y;
  record.output_mode = output_mode;
  record.surround_gamma = surround_gamma;
  record.saturation = saturation;
  record.adapt_white_point = adapt_white_point;
  record.desaturate = desaturate;
  record.alter_surround = alter_surround;
  record.luminance_only = luminance_only;
  return record;
}

}  // namespace dravolith::aces
