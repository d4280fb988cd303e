/*
 * Supplies the GLSL of two ACES tone maps, one that computes the output transform for each pixel
 * and one that reads it from a 3D table. In the computed pass a texel goes from linear sRGB to
 * AP0, through glow, red adjustment and desaturation to log2 values, then through the tone scales,
 * the linear stages and the display encoding. The tone scale piece must precede the rendering
 * piece, which calls its input function, and both must precede the parameterised main, which
 * expands the spline macro. That main also needs its ACES_ switches and cell counts defined ahead
 * of it. The table pass needs only pq_r_f3 from the utility library.
 */
#include "Canvas/OpenGL/ShaderLibrary.h"

namespace dravolith {

// A table holds 2 * intervals + 2 entries: with 3 intervals the low side reads entries 0 to 3 and
// the high side 4 to 7, which is why SplineC5 has 8 and SplineC9 has 16. An input 2.5 knots below
// the first gives j = -1 and t = -1.5 on entry 0, so the line extends as far as needed. The low
// side's upper clamp matters when rounding just under the mid point yields knot = 3: it stays on
// entry 3 with t = 1 instead of reading entry 4. Floors passed to aces_spline_log2_input must be
// above 0.
const char kShaderAcesToneScaleLibrary[] = R"(// ---- ACES tone scale ----
// A segmented spline in log2 space, from its segment table (built on the CPU): u = log2 x picks the side
// by the mid point, the knot on that side picks one entry, and log2 y = (A t + B) t + C over the knot's
// fraction t. Entry 0 and the last are the straight lines beyond the two ends. Working in log2 lets one
// spline feed the next without leaving it.
#define ACES_SEGMENTED_SPLINE_LOG2(name, segments, knots, intervals)                                     \
  float name(float u) {                                                                                  \
    bool high = u >= knots.y;                                                                            \
    float knot = high ? (u - knots.y) * knots.w : (u - knots.x) * knots.z;                                \
    float j = high ? min(floor(knot), float(intervals)) : clamp(floor(knot), -1.0, float(intervals - 1)); \
    vec4 s = segments[int(j) + (high ? intervals + 1 : 1)];                                              \
    float t = knot - j;                                                                                  \
    return (s.x * t + s.y) * t + s.z;                                                                    \
  }                                                                                                      \
  vec3 name(vec3 u) { return vec3(name(u.r), name(u.g), name(u.b)); }

// log2 of a spline's input: x <= 0 and NaN read as its floor, values above HALF_MAX as HALF_MAX.
float aces_spline_log2_input(float x, float floorValue) { return log2(x > 0.0 ? min(x, HALF_MAXX) : floorValue); }
vec3 aces_spline_log2_input(vec3 x, float floorValue) {
  return log2(mix(vec3(floorValue), min(x, vec3(HALF_MAXX)), greaterThan(x, vec3(0.0))));
}
)";

// The spline is only declared here, so the main piece must define segmented_spline_c5_log2. The
// sigmoid maps saturation 0, 0.4 and 0.8 to 0, 0.5 and 1, so greys get no glow. The glow at a yc
// of 0.1 is 0.08 / 0.1 - 0.5 = 0.3 of its gain, and the first branch also spares black a division
// by zero. Pure red of 1 lies beyond the glow, has weight and saturation 1, and drops by 0.97 *
// 0.18 to 0.8254. Negatives are cut again after the AP1 matrix, whose negative terms can bring
// them back.
const char kShaderAcesRrtLibrary[] = R"(// ---- ACES reference rendering ----
const float HALF_MAX = 65504.0;

const float RRT_GLOW_GAIN = 0.05;
const float RRT_GLOW_MID = 0.08;
const float RRT_RED_SCALE = 0.82;
const float RRT_RED_PIVOT = 0.03;
const float RRT_RED_WIDTH = 135.0;
const float RRT_SAT_FACTOR = 0.96;

vec3 segmented_spline_c5_log2(vec3 u);

// The glow's three pieces as one: the gain up to 2/3 of mid, fading to 0 at twice mid.
float glow_fwd(float ycIn, float glowGainIn, float glowMid) {
  return ycIn <= 2.0 / 3.0 * glowMid ? glowGainIn : glowGainIn * clamp(glowMid / ycIn - 0.5, 0.0, 1.0);
}

// The cubic B-spline bump over the knots -w/2, -w/4, 0, w/4, w/2, scaled to 1 at the centre: symmetric,
// so one piece inside the middle knots and one outside, by the distance in knots.
// w is a constant wherever this is called: 4 / w folds, and no division is left per pixel.
float cubic_basis_shaper(float x, float w) {
  float d = abs(x) * (4.0 / w);
  float outer = max(2.0 - d, 0.0);
  return (d < 1.0 ? (3.0 * d - 6.0) * d * d + 4.0 : outer * outer * outer) * 0.25;
}

float sigmoid_shaper(float x) {
  float t = max(1.0 - abs(x) * 0.5, 0.0);
  return (1.0 + sign(x) * (1.0 - t * t)) / 2.0;
}

// AP0 in; out the log2 of the values that the reference rendering's tone scale takes.
vec3 rrt_tone_scale_input_log2(vec3 aces) {
  float saturation = rgb_2_saturation(aces);
  float ycIn = rgb_2_yc(aces, 1.75);
  float s = sigmoid_shaper((saturation - 0.4) * 5.0);
  aces *= 1.0 + glow_fwd(ycIn, RRT_GLOW_GAIN * s, RRT_GLOW_MID);

  // Only hues within 67.5 degrees of red weigh: there the hue's x, 2r - g - b, is above 0 and its angle
  // from red is atan(|y| / x). Elsewhere (and for a grey, whose saturation is 0 anyway) the weight is 0.
  float hueX = 2.0 * aces.r - aces.g - aces.b;
  float hueFromRed = hueX > 0.0 ? degrees(atan(sqrt(3.0) * abs(aces.g - aces.b) / hueX)) : 180.0;
  float hueWeight = cubic_basis_shaper(hueFromRed, RRT_RED_WIDTH);
  aces.r += hueWeight * saturation * (RRT_RED_PIVOT - aces.r) * (1.0 - RRT_RED_SCALE);

  aces = max(aces, vec3(0.0));
  vec3 rgbPre = clamp(mul(AP0_2_AP1_MAT, aces), 0.0, HALF_MAX);
  rgbPre = mul(calc_sat_adjust_matrix(RRT_SAT_FACTOR, AP1_RGB2Y), rgbPre);
  return aces_spline_log2_input(rgbPre, exp2(-14.0));
}

// AP0 in; out the log2 of the AP1 values that the output transform takes (the reference's
// AP1 -> AP0 -> AP1 at the end is left out).
vec3 rrt_log2(vec3 aces) { return segmented_spline_c5_log2(rrt_tone_scale_input_log2(aces)); }
)";

// The CPU side has to fill this block in exactly this std140 order, since inserting or resizing a
// member moves those behind it. In aces_tone_scales_log2 the cell is capped at the last one, so
// the upper end reads that cell at t = 1 and not past the array. With ACES_LUMINANCE_ONLY,
// saturation blends from per-channel curves at 0 to a common factor k at 1, which keeps the
// channels' ratios. The tests for values above 0 before log2 matter because GLSL leaves log2
// undefined there. Mode 2 has no upper limit, so highlights above 1 survive.
const char kToneMapParameterizedACESMain[] = R"(// ---- parameterised ACES output transform ----
// The matrices hold their rows in their three slots, as mul reads them. The members after gamma are
// computed on the CPU for each draw.
layout(std140, binding = 1) uniform Constants {
  vec2 ACES_min;
  vec2 ACES_mid;
  vec2 ACES_max;
  vec2 ACES_slope;
  vec4 ACES_coefs[10];
  layout(column_major) mat3 XYZ_2_DISPLAY_PRI_MAT;
  layout(column_major) mat3 DISPLAY_PRI_MAT_2_XYZ;
  vec2 CinemaLimits;
  int OutputMode;
  uint Flags;
  float surroundGamma;
  float saturation;
  float postScale;
  float gamma;

  vec4 SplineC5Knots;
  vec4 SplineC5[8];
  vec4 SplineC9Knots;
  vec4 SplineC9[16];
  layout(column_major) mat3 Stage1;
  vec4 Stage1Offset;
  vec4 SurroundY;
  vec4 Stage2Offset;
  layout(column_major) mat3 EncodeScRGB;
  float SurroundExponent;
  float GammaExponent;
  vec4 ToneScaleOrigin;
  vec4 ToneScale[ACES_TONE_SCALE_CELLS];
};

const mat3 D65_2_D60_CAT = mat3(1.01303, 0.00610531, -0.014971,
                                0.00769823, 0.998165, -0.00503203,
                                -0.00284131, 0.00468516, 0.924507);
const mat3 sRGB_2_XYZ_MAT = mat3(0.41239089, 0.3575843, 0.18048084,
                                 0.21263906, 0.7151686, 0.07219233,
                                 0.01933082, 0.11919472, 0.95053232);
// mul(A, mul(B, v)) is v * B * A: the three input steps as one matrix, folded by the compiler.
const mat3 sRGB_2_AP0_MAT = sRGB_2_XYZ_MAT * D65_2_D60_CAT * XYZ_2_AP0_MAT;

ACES_SEGMENTED_SPLINE_LOG2(segmented_spline_c5_log2, SplineC5, SplineC5Knots, 3)
ACES_SEGMENTED_SPLINE_LOG2(uniform_segmented_spline_c9_log2, SplineC9, SplineC9Knots, 7)

// Both tone scales at once over the log2 of the reference rendering's input: cells of a fixed part of a
// stop, each a cubic in the cell's fraction; flat beyond both ends.
vec3 aces_tone_scales_log2(vec3 u) {
  vec3 c = clamp((u - ToneScaleOrigin.x) * ACES_TONE_SCALE_CELLS_PER_STOP, 0.0, float(ACES_TONE_SCALE_CELLS));
  vec3 j = min(floor(c), float(ACES_TONE_SCALE_CELLS - 1));
  vec3 t = c - j;
  vec4 r = ToneScale[int(j.r)], g = ToneScale[int(j.g)], b = ToneScale[int(j.b)];
  return ((vec3(r.x, g.x, b.x) * t + vec3(r.y, g.y, b.y)) * t + vec3(r.z, g.z, b.z)) * t + vec3(r.w, g.w, b.w);
}

float uniform_segmented_spline_c9_fwd(float x) {
  return exp2(uniform_segmented_spline_c9_log2(aces_spline_log2_input(x, 0.0001)));
}

void main() {
  vec3 rgb = textureLod(texInput, tex_coord.xy, 0.0).rgb;
#if ACES_LUMINANCE_ONLY
  // The reference rendering's output lies within (0, 10000]: its log2 goes straight into the output
  // transform's spline, which would take the same log2 of it.
  vec3 logPre = rrt_log2(mul(sRGB_2_AP0_MAT, rgb));
  vec3 rgbPost = exp2(uniform_segmented_spline_c9_log2(logPre));
  vec3 rgbPre = exp2(logPre);
  float y = dot(rgbPre, AP1_RGB2Y);
  float k = uniform_segmented_spline_c9_fwd(y) / y;
  rgbPost = max(mix(rgbPost, rgbPre * k, saturation), CinemaLimits.x);
#else
  // Nothing needs the reference rendering's output alone: both tone scales are one read.
  vec3 rgbPost = exp2(aces_tone_scales_log2(rrt_tone_scale_input_log2(mul(sRGB_2_AP0_MAT, rgb))));
#endif

  // Code values, desaturation, white point and display primaries are linear: folded into the stages.
  vec3 v = mul(Stage1, rgbPost) + Stage1Offset.xyz;
#if ACES_ALTER_SURROUND
  // Y to the surround gamma with x and y kept scales all of XYZ by Y^(gamma - 1); what follows is linear,
  // so the factor applies after it.
  float surroundY = dot(SurroundY.xyz, rgbPost) + SurroundY.w;
  v = v * (surroundY > 0.0 ? exp2(SurroundExponent * log2(surroundY)) : 0.0) + Stage2Offset.xyz;
#endif

  // Every mode writes the code values the screen shows: nothing is decoded afterwards.
#if ACES_OUTPUT_MODE == 0
  vec3 outputCV = moncurve_r_f3(clamp(v, 0.0, 1.0), 2.4, 0.055);
#elif ACES_OUTPUT_MODE == 1
  vec3 outputCV = pq_r_f3(max(v, vec3(0.0)));
#elif ACES_OUTPUT_MODE == 2
  vec3 outputCV = mul(EncodeScRGB, max(v, vec3(0.0)));
#elif ACES_OUTPUT_MODE == 3
  vec3 outputCV = mix(vec3(0.0), exp2(GammaExponent * log2(clamp(v, 0.0, 1.0))), greaterThan(v, vec3(0.0)));
#else
  vec3 outputCV = v;
#endif
  frag_color = vec4(outputCV, 1.0);
}
)";

// The scale and bias must match those the table was built with, as they place a colour in it: in
// mode 0, with scale 0.05 and bias 0.5, a channel of 0.25 has log2 -2 and reads at -0.1 + 0.5 =
// 0.4. NaN is replaced before the clamp, because clamp gives no defined result for it. The block
// and the LUT sampler can both use binding 1, since OpenGL numbers uniform blocks and texture
// units separately. The block's four scalars pack into 16 bytes with shaper_mode at byte 12, so
// removing an earlier member would shift it.
const char kToneMapLUTACESMain[] = R"(// ---- ACES look-up table ----
layout(std140, binding = 1) uniform Constants {
  float scale;
  float bias;
  uint scRGB_output;
  uint shaper_mode;
};
layout(binding = 1) uniform sampler3D LUT;

void main() {
  vec3 rgb = textureLod(texInput, tex_coord.xy, 0.0).rgb;
  vec3 coord;
  if (shaper_mode == 0u) {
    coord = log2(rgb) * scale + bias;
  } else if (shaper_mode == 1u) {
    coord = pq_r_f3(rgb * scale + bias);
  } else {
    // The table of any other shaper is built over x itself, so it is read at x.
    coord = rgb * scale + bias;
  }
  // No light (log2 of 0) and NaN read the table's first entry.
  coord = clamp(mix(coord, vec3(0.0), isnan(coord)), 0.0, 1.0);
  frag_color = vec4(textureLod(LUT, coord, 0.0).rgb, 1.0);
}
)";

}  // namespace dravolith
