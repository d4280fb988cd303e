#include "Canvas/OpenGL/ShaderLibrary.h"

namespace dravolith {

const char kShaderAcesToneScaleLibrary[] = R"(// ---- ACES tone scale ----
float pow10(float x) { return pow(10.0, x); }

// The quadratic B-spline basis. Unlike the other matrices it is applied as M * cf: its rows as written are
// its columns, which puts (t^2, t, 1) . (M * cf) on the curve through the knot's three coefficients.
const mat3 M = mat3(0.5, -1.0, 0.5,
                    -1.0, 1.0, 0.5,
                    0.5, 0.0, 0.0);

struct SplineMapPoint {
  float x;
  float y;
};
struct SegmentedSplineParams_c5 {
  float coefsLow[6];
  float coefsHigh[6];
  SplineMapPoint minPoint;
  SplineMapPoint midPoint;
  SplineMapPoint maxPoint;
  float slopeLow;
  float slopeHigh;
};
struct SegmentedSplineParams_c9 {
  float coefsLow[10];
  float coefsHigh[10];
  SplineMapPoint minPoint;
  SplineMapPoint midPoint;
  SplineMapPoint maxPoint;
  float slopeLow;
  float slopeHigh;
};

const SegmentedSplineParams_c5 RRT_PARAMS = SegmentedSplineParams_c5(
    float[6](-4.0, -4.0, -3.1573765773, -0.4852499958, 1.8477324706, 1.8477324706),
    float[6](-0.7185482425, 2.0810307172, 3.6681241237, 4.0, 4.0, 4.0),
    SplineMapPoint(0.18 * exp2(-15.0), 0.0001),
    SplineMapPoint(0.18, 4.8),
    SplineMapPoint(0.18 * exp2(18.0), 10000.0),
    0.0, 0.0);

// No light (and NaN) reads as 2^-14, the floor of the curve.
float segmented_spline_c5_fwd(float x) {
  const SegmentedSplineParams_c5 C = RRT_PARAMS;
  const int N_INTERVALS = 3;
  if (isnan(x) || x <= 0.0) x = exp2(-14.0);
  x = min(x, HALF_MAXX);
  float logx = log10(x);
  float logMin = log10(C.minPoint.x);
  float logMid = log10(C.midPoint.x);
  float logMax = log10(C.maxPoint.x);
  float logy;
  if (logx <= logMin) {
    logy = log10(C.minPoint.y) + C.slopeLow * (logx - logMin);
  } else if (logx >= logMax) {
    logy = log10(C.maxPoint.y) + C.slopeHigh * (logx - logMax);
  } else if (logx < logMid) {
    float knot = float(N_INTERVALS) * (logx - logMin) / (logMid - logMin);
    int j = min(int(knot), N_INTERVALS - 1);
    float t = knot - float(j);
    vec3 cf = vec3(C.coefsLow[j], C.coefsLow[j + 1], C.coefsLow[j + 2]);
    logy = dot(vec3(t * t, t, 1.0), M * cf);
  } else {
    float knot = float(N_INTERVALS) * (logx - logMid) / (logMax - logMid);
    int j = min(int(knot), N_INTERVALS - 1);
    float t = knot - float(j);
    vec3 cf = vec3(C.coefsHigh[j], C.coefsHigh[j + 1], C.coefsHigh[j + 2]);
    logy = dot(vec3(t * t, t, 1.0), M * cf);
  }
  return pow10(logy);
}
)";

const char kShaderAcesRrtLibrary[] = R"(// ---- ACES reference rendering ----
const float HALF_MAX = 65504.0;

const float RRT_GLOW_GAIN = 0.05;
const float RRT_GLOW_MID = 0.08;
const float RRT_RED_SCALE = 0.82;
const float RRT_RED_PIVOT = 0.03;
const float RRT_RED_HUE = 0.0;
const float RRT_RED_WIDTH = 135.0;
const float RRT_SAT_FACTOR = 0.96;

float glow_fwd(float ycIn, float glowGainIn, float glowMid) {
  if (ycIn <= 2.0 / 3.0 * glowMid) return glowGainIn;
  if (ycIn >= 2.0 * glowMid) return 0.0;
  return glowGainIn * (glowMid / ycIn - 0.5);
}

// A cubic B-spline bump over the knots -w/2, -w/4, 0, w/4, w/2, scaled to 1 at the centre.
float cubic_basis_shaper(float x, float w) {
  float knotStep = w / 4.0;
  float start = -w / 2.0;
  if (!(x >= start && x < -start)) return 0.0;
  int j = min(int((x - start) / knotStep), 3);
  float t = (x - start) / knotStep - float(j);
  float t2 = t * t;
  float t3 = t2 * t;
  float y;
  if (j == 0) {
    y = t3 / 6.0;
  } else if (j == 1) {
    y = (-3.0 * t3 + 3.0 * t2 + 3.0 * t + 1.0) / 6.0;
  } else if (j == 2) {
    y = (3.0 * t3 - 6.0 * t2 + 4.0) / 6.0;
  } else {
    y = (-t3 + 3.0 * t2 - 3.0 * t + 1.0) / 6.0;
  }
  return y * 1.5;
}

float sigmoid_shaper(float x) {
  float t = max(1.0 - abs(x / 2.0), 0.0);
  return (1.0 + sign(x) * (1.0 - t * t)) / 2.0;
}

float center_hue(float hue, float centerH) {
  float hueCentered = hue - centerH;
  if (hueCentered < -180.0) {
    hueCentered += 360.0;
  } else if (hueCentered > 180.0) {
    hueCentered -= 360.0;
  }
  return hueCentered;
}

// AP0 in, AP0 out.
vec3 rrt(vec3 aces) {
  float saturation = rgb_2_saturation(aces);
  float ycIn = rgb_2_yc(aces, 1.75);
  float s = sigmoid_shaper((saturation - 0.4) / 0.2);
  aces *= 1.0 + glow_fwd(ycIn, RRT_GLOW_GAIN * s, RRT_GLOW_MID);

  float hueWeight = cubic_basis_shaper(center_hue(rgb_2_hue(aces), RRT_RED_HUE), RRT_RED_WIDTH);
  aces.r += hueWeight * saturation * (RRT_RED_PIVOT - aces.r) * (1.0 - RRT_RED_SCALE);

  aces = max(aces, vec3(0.0));
  vec3 rgbPre = clamp(mul(AP0_2_AP1_MAT, aces), 0.0, HALF_MAX);
  rgbPre = mul(calc_sat_adjust_matrix(RRT_SAT_FACTOR, AP1_RGB2Y), rgbPre);
  vec3 rgbPost = vec3(segmented_spline_c5_fwd(rgbPre.r), segmented_spline_c5_fwd(rgbPre.g),
                      segmented_spline_c5_fwd(rgbPre.b));
  return mul(AP1_2_AP0_MAT, rgbPost);
}
)";

const char kToneMapParameterizedACESMain[] = R"(// ---- parameterised ACES output transform ----
// The matrices hold their rows in their three slots, as mul reads them.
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
};

const mat3 D65_2_D60_CAT = mat3(1.01303, 0.00610531, -0.014971,
                                0.00769823, 0.998165, -0.00503203,
                                -0.00284131, 0.00468516, 0.924507);
const mat3 D60_2_D65_CAT = mat3(0.987224, -0.00611327, 0.0159533,
                                -0.00759836, 1.00186, 0.00533002,
                                0.00307257, -0.00509595, 1.08168);
const mat3 sRGB_2_XYZ_MAT = mat3(0.41239089, 0.3575843, 0.18048084,
                                 0.21263906, 0.7151686, 0.07219233,
                                 0.01933082, 0.11919472, 0.95053232);
const mat3 XYZ_2_sRGB_MAT = mat3(3.24096942, -1.53738296, -0.49861076,
                                 -0.96924388, 1.87596786, 0.0415551,
                                 0.05563002, -0.20397684, 1.05697131);

// The nine-knot spline on the block's constants; no light (and NaN) reads as 0.0001.
float uniform_segmented_spline_c9_fwd(float x) {
  const int N_INTERVALS = 7;
  if (isnan(x) || x <= 0.0) x = 0.0001;
  x = min(x, HALF_MAX);
  float logx = log10(x);
  float logMin = log10(ACES_min.x);
  float logMid = log10(ACES_mid.x);
  float logMax = log10(ACES_max.x);
  float logy;
  if (logx <= logMin) {
    logy = log10(ACES_min.y) + ACES_slope.x * (logx - logMin);
  } else if (logx >= logMax) {
    logy = log10(ACES_max.y) + ACES_slope.y * (logx - logMax);
  } else if (logx < logMid) {
    float knot = float(N_INTERVALS) * (logx - logMin) / (logMid - logMin);
    int j = min(int(knot), N_INTERVALS - 1);
    float t = knot - float(j);
    vec3 cf = vec3(ACES_coefs[j].x, ACES_coefs[j + 1].x, ACES_coefs[j + 2].x);
    logy = dot(vec3(t * t, t, 1.0), M * cf);
  } else {
    float knot = float(N_INTERVALS) * (logx - logMid) / (logMax - logMid);
    int j = min(int(knot), N_INTERVALS - 1);
    float t = knot - float(j);
    vec3 cf = vec3(ACES_coefs[j].y, ACES_coefs[j + 1].y, ACES_coefs[j + 2].y);
    logy = dot(vec3(t * t, t, 1.0), M * cf);
  }
  return pow10(logy);
}
vec3 uniform_segmented_spline_c9_fwd(vec3 rgb) {
  return vec3(uniform_segmented_spline_c9_fwd(rgb.r), uniform_segmented_spline_c9_fwd(rgb.g),
              uniform_segmented_spline_c9_fwd(rgb.b));
}

void main() {
  vec3 rgb = textureLod(texInput, tex_coord.xy, 0.0).rgb;
  vec3 aces = mul(XYZ_2_AP0_MAT, mul(D65_2_D60_CAT, mul(sRGB_2_XYZ_MAT, rgb)));
  vec3 rgbPre = mul(AP0_2_AP1_MAT, rrt(aces));

  vec3 rgbPost;
  if ((Flags & 8u) != 0u) {
    float y = dot(rgbPre, AP1_RGB2Y);
    float k = uniform_segmented_spline_c9_fwd(y) / y;
    rgbPost = max(mix(uniform_segmented_spline_c9_fwd(rgbPre), rgbPre * k, saturation), CinemaLimits.x);
  } else {
    rgbPost = uniform_segmented_spline_c9_fwd(rgbPre);
  }

  vec3 linearCV = Y_2_linCV(rgbPost, CinemaLimits.y, CinemaLimits.x);
  if ((Flags & 1u) != 0u) linearCV = alter_surround(linearCV, surroundGamma);
  if ((Flags & 2u) != 0u) linearCV = mul(calc_sat_adjust_matrix(0.93, AP1_RGB2Y), linearCV);
  vec3 XYZ = mul(AP1_2_XYZ_MAT, linearCV);
  if ((Flags & 4u) != 0u) XYZ = mul(D60_2_D65_CAT, XYZ);
  linearCV = mul(XYZ_2_DISPLAY_PRI_MAT, XYZ);

  // Every mode writes the code values the screen shows: nothing is decoded afterwards.
  vec3 outputCV = linearCV;
  if (OutputMode == 0) {
    outputCV = moncurve_r_f3(clamp(linearCV, 0.0, 1.0), 2.4, 0.055);
  } else if (OutputMode == 1) {
    outputCV = pq_r_f3(max(linCV_2_Y(linearCV, CinemaLimits.y, CinemaLimits.x), vec3(0.0)));
  } else if (OutputMode == 2) {
    vec3 Y = max(linCV_2_Y(linearCV, CinemaLimits.y, CinemaLimits.x), vec3(0.0));
    outputCV = mul(XYZ_2_sRGB_MAT, mul(DISPLAY_PRI_MAT_2_XYZ, Y)) / min(80.0, CinemaLimits.y) * postScale;
  } else if (OutputMode == 3) {
    // A gamma that cannot encode leaves the values.
    float exponent = gamma > 0.0 ? 1.0 / gamma : 1.0;
    for (int i = 0; i < 3; ++i) outputCV[i] = linearCV[i] > 0.0 ? pow(clamp(linearCV[i], 0.0, 1.0), exponent) : 0.0;
  }
  frag_color = vec4(outputCV, 1.0);
}
)";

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
