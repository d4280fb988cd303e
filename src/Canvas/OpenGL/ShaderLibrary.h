#pragma once
// The GLSL the canvas's HDR transform and tone-map passes are assembled from: "#version 450", then the
// common library, the ACES utility library (all tone maps but the test pattern), then the pass's main
// piece, each followed by a line feed. Every function here has a CPU twin of the same name in
// Canvas/ShaderMath.h or Canvas/Aces/AcesColor.h. Matrices are written row by row and applied with
// mul(m, v) to a column vector; a mat3 of a uniform block holds the same rows in its three std140 slots.
#include <initializer_list>
#include <string>
#include <string_view>

namespace dravolith {

// mul, mulinv, log10, sRGB_2_Linear, atan2, HALF_MAXX, the AP0/AP1 matrices, AP1_2_sRGB and the
// ACEScc conversions.
extern const char kShaderCommonLibrary[];
// TINY, M_PI, the XYZ matrices, AP1_RGB2Y, saturation, hue, yc, xyY, the linear code value, surround,
// saturation matrix, the monitor curve and the PQ encoding.
extern const char kShaderAcesUtilityLibrary[];

// What every pass's main piece reads and writes: tex_coord (location 0), f_color (location 1),
// frag_color (location 0) and the input sampler texInput (binding 0).
extern const char kShaderPassInterface[];

// "#version 450" and the pieces, each followed by a line feed.
std::string AssembleFragmentSource(std::initializer_list<std::string_view> pieces);
// A pass's source: the common library, the ACES utility library unless left out, the pass interface and
// the main piece.
std::string AssemblePassSource(std::string_view main, bool with_aces_utility = true);

// The HDR transform's steps on one value and its block "cbObject" at TRANSFORM_BINDING (after the common
// library), shared by the transform pass and by one view's chain shown in the display pass.
extern const char kHDRTransformSteps[];
// The main pieces of the passes, each after the pass interface; their block "cbObject" is at binding 1.
// The transform's follows its steps.
extern const char kHDRTransformMain[];
extern const char kToneMapSDRMain[];
extern const char kToneMapLinearMain[];
extern const char kToneMapReinhardMain[];
extern const char kToneMapSimpleMain[];
// Not a pass: the whole of a picture's way to the window through a neutral grade (after the common library).
extern const char kNeutralGradeShowMain[];
// Not a pass: one view's transform and SDR tone map as the display pass shows them (after the steps).
extern const char kShownChainSteps[];
extern const char kShownViewChainMain[];
extern const char kShownSourceChainMain[];
// The test pattern's, with the chart's colours written in.
std::string BuildToneMapTestPatternMain();

// The ACES passes' libraries, after the common and utility ones: the tone scale (the B-spline basis, the
// spline records, RRT_PARAMS and segmented_spline_c5_fwd) and the reference rendering (rrt and its
// shapers); twins in Canvas/Aces/AcesToneScale.h and AcesOutputTransform.h.
extern const char kShaderAcesToneScaleLibrary[];
extern const char kShaderAcesRrtLibrary[];
// The ACES passes' main pieces; their block "Constants" is at binding 1.
extern const char kToneMapParameterizedACESMain[];
extern const char kToneMapLUTACESMain[];

}  // namespace dravolith
