#pragma once
// The CPU twins of the canvas's GLSL: every function of the shared library that the HDR transform and
// the tone maps compile, under the same names, and the per-pixel work of each of those passes, so that
// the GPU can be checked against them and the panels can draw the curves. The ACES helpers of the
// library's second piece are the ones in Aces/AcesColor.h. Matrices are rows applied to a column vector.
#include <array>
#include <cstdint>

#include "Canvas/Aces/AcesColor.h"
#include "Documents/ImageItem.h"
#include "Documents/ViewSettings.h"

namespace dravolith {

using aces::Float3;
using qel::Matrix3;

// ---- The common library ----
inline constexpr float HALF_MAXX = 65504.0f;
extern const Matrix3 AP1_2_sRGB;

// m x v, as mul(m, v) applies a matrix written row by row.
inline Float3 mul(const Matrix3& m, const Float3& v) { return aces::Mul(m, v); }
// v x m: the matrix applied as its transpose.
Float3 mulinv(const Float3& v, const Matrix3& m);
float Log10(float x);
// The sRGB decoding of one code value (IEC 61966-2-1).
float sRGB_2_Linear(float c);
Float3 sRGB_2_Linear(const Float3& c);
// ACES to ACEScc and back (S-2014-003); the vector form of the first clamps to [0, 65504] first.
float ACES_to_ACEScc(float x);
Float3 ACES_to_ACEScc(const Float3& aces);
float ACEScc_to_ACES(float cc);
Float3 ACEScc_to_ACES(const Float3& cc);
Float3 ACES_to_ACEScg(const Float3& aces);

// ---- The ACES utility piece: per-channel forms beside the ones in AcesColor.h ----
Float3 moncurve_r_f3(const Float3& y, float gamma, float offset);
Float3 pq_r_f3(const Float3& luminance);

// ---- The passes, one pixel each ----
// The flag bit set of the HDR transform from its four flag bytes (each counted when not zero).
uint32_t MakeGradingFlags(const uint8_t (&bytes)[4]);
// The HDR transform of one fetched texel: clean-up, exposure (automatic with the mean natural log of
// luminance e_log), expansion, grading (right of tex_x 0.5 only when bit 3 is set) and the clamp.
Float3 HDRTransformColor(const HDRTransformParams& record, uint32_t grading_flags, const Float3& rgb, float tex_x,
                         float e_log);
// Clamped to [0, 1], sRGB-encoded when encode is set.
Float3 ToneMapSDRColor(const Float3& rgb, bool encode);
// Scaled, taken through XYZ into the record's output primaries, then encoded by its mode.
Float3 ToneMapLinearColor(const LinearToneMapParams& record, const Float3& rgb);
// The extended Reinhard curve per channel, then encoded by the record's mode.
Float3 ToneMapReinhardColor(const ReinhardToneMapParams& record, const Float3& rgb);
// The false-colour stops of the brightest channel around 18 % grey.
Float3 ToneMapSimpleColor(const Float3& rgb);
// The pattern at texture coordinate (u, v).
Float3 ToneMapTestPatternColor(const TestPatternParams& record, float u, float v);

// The 140 colours of the test chart, CIE L*a*b* (D50) encoded in [0, 1], row by row of 14.
inline constexpr int kTestChartColumns = 14;
inline constexpr int kTestChartRows = 10;
extern const Float3 kTestChartLab[kTestChartColumns * kTestChartRows];
// CIE L*a*b* (D50; L* 0 to 100) to linear sRGB (D65), adapted with the Bradford matrix.
Float3 LabD50ToLinearSRGB(const Float3& lab);
// Chart colour n as linear sRGB; an index outside the chart reads the nearest end.
Float3 TestChartColor(int32_t index);

// The panel's curves of the Linear and Reinhard maps for one value: clamped to [0, 1], then the sRGB or
// gamma encoding of the record's mode (no colour-space matrix, PQ or scRGB).
float LinearToneCurve(const LinearToneMapParams& record, float x);
float ReinhardToneCurve(const ReinhardToneMapParams& record, float x);

}  // namespace dravolith
