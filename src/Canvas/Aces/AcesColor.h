#pragma once
// The colour helpers of the ACES tone maps on the CPU: the same constants and functions, under the same
// names, as the GLSL library the ACES passes compile, so that a pass can be checked against them.
// Matrices are rows applied to a column vector.
#include <array>

#include "QelCore/ColorSpaceInfo.h"

namespace dravolith::aces {

using Float3 = std::array<float, 3>;
using qel::Matrix3;

inline constexpr float TINY = 1e-10f;
inline constexpr float HALF_MAX = 65504.0f;

extern const Matrix3 AP0_2_AP1_MAT;
extern const Matrix3 AP1_2_AP0_MAT;
extern const Matrix3 AP0_2_XYZ_MAT;
extern const Matrix3 XYZ_2_AP0_MAT;
extern const Matrix3 AP1_2_XYZ_MAT;
extern const Matrix3 XYZ_2_AP1_MAT;
extern const Matrix3 D65_2_D60_CAT;
extern const Matrix3 D60_2_D65_CAT;
inline constexpr Float3 AP1_RGB2Y = {0.27222872f, 0.67408168f, 0.05368952f};

// The output colour-space table of the tone maps: 0 XYZ to sRGB, 1 XYZ to DCI-P3, 2 XYZ to BT.2020, and
// 3 to 5 their inverses. An index outside 0..5 reads entry 0.
inline constexpr int kOutputColorSpaceCount = 3;
const Matrix3& GetOutputColorSpaceMatrix(int index);

Float3 Mul(const Matrix3& m, const Float3& v);

float rgb_2_saturation(const Float3& rgb);
float rgb_2_yc(const Float3& rgb, float yc_radius_weight = 1.75f);
// Degrees in [0, 360); 0 for a grey.
float rgb_2_hue(const Float3& rgb);
// The hue relative to centre, wrapped into [-180, 180].
float center_hue(float hue, float centre);
// 0 below x = -2, 1 above 2, 0.5 at 0.
float sigmoid_shaper(float x);
// A cubic B-spline bump of width w centred on 0: 1 at the centre, 0 from |x| = w / 2 on.
float cubic_basis_shaper(float x, float w);
float glow_fwd(float yc, float glow_gain, float glow_mid);

Float3 XYZ_2_xyY(const Float3& XYZ);
Float3 xyY_2_XYZ(const Float3& xyY);
Matrix3 calc_sat_adjust_matrix(float saturation, const Float3& luminance_weights);
// AP1 in and out: the luminance raised to gamma, chromaticity kept.
Float3 alter_surround(const Float3& linear_cv, float gamma);

float Y_2_linCV(float Y, float Ymax, float Ymin);
float linCV_2_Y(float linCV, float Ymax, float Ymin);

// The inverse of the monitor curve: (2.4, 0.055) is the sRGB encoding.
float MonCurveReverse(float y, float gamma, float offset);
// The ST 2084 code value of a luminance in cd/m^2: 10000 encodes to 1.
float pq_r(float luminance);
// Its inverse: the luminance over 10000 of a code value.
float pq_f(float code);

}  // namespace dravolith::aces
