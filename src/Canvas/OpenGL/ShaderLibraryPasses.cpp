#include <cstdio>
#include <string>

#include "Canvas/OpenGL/ShaderLibrary.h"
#include "Canvas/ShaderMath.h"

namespace dravolith {

// The record arrives worked out by the pass (HDRTransformBlock): what is the same for every pixel is
// computed once on the CPU, and each flag is a definition, so that a program only holds the steps its
// draw takes. TEXEL_EXACT, UV_TRANSFORM, OUTSIDE_BLACK, AUTO_EXPOSURE, EXPOSURE, EXPANSION, GRADE_NEUTRAL,
// GRADE_FULL and RIGHT_HALF are defined to 0 or 1 ahead of it; TO_AP0, when defined, is the input's
// matrix written in, as a uniform read costs more per pixel than the arithmetic it feeds.
// The transform's steps on one value: what the HDR transform writes for a texel it read, a half float. The
// record arrives worked out by the pass (HDRTransformBlock): what is the same for every pixel is computed
// once on the CPU, and each flag is a definition, so that a program only holds the steps its draw takes.
// AUTO_EXPOSURE, EXPOSURE, EXPANSION, GRADE_NEUTRAL, GRADE_FULL and RIGHT_HALF are defined to 0 or 1 ahead
// of it, TRANSFORM_BINDING to the block's binding; TO_AP0, when defined, is the input's matrix written in,
// as a uniform read costs more per pixel than the arithmetic it feeds.
const char kHDRTransformSteps[] = R"(// ---- HDR transform steps ----
#if AUTO_EXPOSURE
layout(binding = 0, r32f) readonly uniform imageBuffer autoExposure;
#endif
layout(std140, binding = TRANSFORM_BINDING) uniform cbObject {
  vec2 uvScale;       // filtered: uv = tex_coord.xy * uvScale + uvOffset, about the centre
  vec2 uvOffset;
  vec2 texelOffset;   // texel exact: texel = (gl_FragCoord.xy + texelOffset) * texelScale
  float texelScale;
  float exposure;     // 2^exposureScale
  ivec2 inputSize;
  float key;
  float expansion;
  vec3 slope;         // gain * (1 - lift)
  vec3 offset;        // lift + bias
  vec3 rgbGamma;
  vec3 rgbSaturation;
  vec3 rgbContrast;
  mat3 to_AP0;
};
#ifdef TO_AP0
const mat3 kToAP0 = TO_AP0;
#else
#define kToAP0 to_AP0
#endif
// AP1_2_sRGB after ACES_to_ACEScg: mul(A, mul(B, v)) is v * (B * A).
const mat3 AP0_2_sRGB = AP0_2_AP1_MAT * AP1_2_sRGB;

// A finite value the target can hold, [0, 65504]: NaN fails the ordered test and becomes 0 with what is
// at or below 0, one comparison where isnan and a clamp would take two.
vec3 Finite(vec3 c) { return mix(vec3(0.0), min(c, vec3(HALF_MAXX)), greaterThan(c, vec3(0.0))); }

// u: the texture coordinate across the picture, which the right half is graded by.
vec3 TransformValue(vec3 rgb, float u) {
  // NaN and what is at or below -65505 become 0: NaN fails the ordered test too.
  rgb = mix(vec3(0.0), rgb, greaterThan(rgb, vec3(-65505.0)));
#if AUTO_EXPOSURE
  rgb *= key / exp(imageLoad(autoExposure, 0).r);
#endif
#if EXPOSURE
  rgb *= exposure;
#endif
#if EXPANSION
  rgb = sign(rgb) * pow(abs(rgb) / key, vec3(expansion)) * key;
#endif
#if GRADE_NEUTRAL || GRADE_FULL
#if RIGHT_HALF
  if (u >= 0.5) {
#endif
#if GRADE_NEUTRAL
    // ACEScc and back is the identity on what it keeps: [0, 65504] in AP0.
    rgb = mul(AP0_2_sRGB, Finite(mul(kToAP0, rgb)));
#else
    vec3 cc = ACES_to_ACEScc(mul(kToAP0, rgb));
    cc = cc * slope + offset;
    if (all(greaterThan(cc, vec3(0.0)))) cc = pow(cc, rgbGamma);
    float luma = dot(cc, vec3(0.2126, 0.7152, 0.0722));
    cc = luma + (cc - luma) * rgbSaturation;
    cc = (cc - 0.4135884) * rgbContrast + 0.4135884;
    rgb = mul(AP0_2_sRGB, ACEScc_to_ACES(cc));
#endif
#if RIGHT_HALF
  }
#endif
#endif
#if GRADE_NEUTRAL && !RIGHT_HALF
  // Finite already: what AP0 kept, through one matrix.
  return NearestHalf(clamp(rgb, 0.0, HALF_MAXX));
#else
  return NearestHalf(Finite(rgb));
#endif
}
)";

// The steps of one view's chain as the display pass shows it, after the transform's steps and
// kHalfTargetLibrary: the transform and the SDR tone map of a texel, each result held as the half float its
// target would hold, by the driver's own rule. ENCODE is defined to 0 or 1 ahead of it.
const char kShownChainSteps[] = R"(// ---- one view's chain, shown: its steps ----
vec3 Hold(vec3 c) { return TargetHalf(c); }

vec4 ShowThroughChain(vec3 texel) {
  vec3 c = Hold(TransformValue(texel, 0.0));
  // The SDR map: [0, 1], NaN as 0.
  c = mix(vec3(0.0), min(c, vec3(1.0)), greaterThan(c, vec3(0.0)));
#if ENCODE
  c = Hold(EncodeSRGBUnit(c));
#endif
  return vec4(c, 1.0);
}
)";

// TEXEL_EXACT, UV_TRANSFORM and OUTSIDE_BLACK are defined to 0 or 1 ahead of it, after the steps.
const char kHDRTransformMain[] = R"(// ---- HDR transform ----
vec4 Fetch() {
#if TEXEL_EXACT
  ivec2 texel = ivec2((gl_FragCoord.xy + texelOffset) * texelScale);
  if (any(lessThan(texel, ivec2(0))) || any(greaterThanEqual(texel, inputSize))) return vec4(0.0);
  return texelFetch(texInput, texel, 0);
#else
#if UV_TRANSFORM
  vec2 uv = tex_coord.xy * uvScale + uvOffset;
#else
  vec2 uv = tex_coord.xy;
#endif
#if OUTSIDE_BLACK
  if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) return vec4(0.0);
#endif
  return textureLod(texInput, uv, 0.0);
#endif
}

void main() { frag_color = vec4(TransformValue(Fetch().rgb, tex_coord.x), 1.0); }
)";

// One view's chain as the display pass shows it, drawn with the image programs' vertex stage over the
// display pass's quad: the texel that pass picks (its PICK rule) out of the image pass's picture, which
// has the views' layout, then the transform's steps and the SDR tone map, each result held as the half
// float its target would hold. inputSize is the region the views hold: the display pass reads a copy of
// its last column and row past it. After the steps, kHalfTargetLibrary and kShownChainSteps.
const char kShownViewChainMain[] = R"(// ---- one view's chain, shown ----
layout(location = 0) in vec4 tex_coord;
layout(location = 0) out vec4 frag_color;
layout(binding = 0) uniform sampler2D texInput;

void main() {
  vec2 size = vec2(textureSize(texInput, 0));
  vec2 bias = min(vec2(1.0 / 64.0), 0.25 * fwidth(tex_coord.xy) * size);
  ivec2 texel = clamp(ivec2(floor(tex_coord.xy * size + bias)), ivec2(0), inputSize - 1);
  frag_color = ShowThroughChain(texelFetch(texInput, texel, 0).rgb);
}
)";

// One view's chain as the display pass shows it straight from the picture's texture, with no image pass
// before it: the texel the pick chooses (kShownViewChainMain's rule, in the image pass's target of
// pickSize, whose rows run from the bottom), read from the shown level, layer or slice as the 2D image
// program reads it, its channels mixed, then held as the half float the image pass's target would hold;
// the transform's steps and the SDR map follow as in kShownViewChainMain. After the steps,
// kHalfTargetLibrary and kShownChainSteps; MIX and SOURCE_KIND (0: 2D, 1: 2D array, 2: volume) are defined
// ahead of it.
const char kShownSourceChainMain[] = R"(// ---- one view's chain, shown from the picture's texture ----
layout(std140, binding = 1) uniform pixel_ubo {
  vec4 chan_r;
  vec4 chan_g;
  vec4 chan_b;
  vec4 chan_a;
  vec4 chan_offset;
  vec4 rect_position;
  vec4 rect_dimension;
  vec2 bkg_texture_scale;
  float lod_bias;
  float array_slice;
};
layout(location = 0) in vec4 tex_coord;
layout(location = 0) out vec4 frag_color;
#if SOURCE_KIND == 1
layout(binding = 0) uniform sampler2DArray s_texture;
#elif SOURCE_KIND == 2
layout(binding = 0) uniform sampler3D s_texture;
#else
layout(binding = 0) uniform sampler2D s_texture;
#endif
uniform ivec2 pickSize;

void main() {
  vec2 size = vec2(pickSize);
  vec2 bias = min(vec2(1.0 / 64.0), 0.25 * fwidth(tex_coord.xy) * size);
  ivec2 texel = clamp(ivec2(floor(tex_coord.xy * size + bias)), ivec2(0), inputSize - 1);
  // The image pass draws the picture's top row at the top of its target.
  vec2 uv = (vec2(texel.x, inputSize.y - 1 - texel.y) + 0.5) / vec2(inputSize);
#if SOURCE_KIND == 0
  vec4 colour = textureLod(s_texture, uv, lod_bias);
#else
  vec4 colour = textureLod(s_texture, vec3(uv, array_slice), lod_bias);
#endif
#if MIX
  colour = vec4(dot(colour, chan_r), dot(colour, chan_g), dot(colour, chan_b), dot(colour, chan_a)) + chan_offset;
#endif
  // What the image pass's target would hold.
  frag_color = ShowThroughChain(TargetHalf(colour.rgb));
}
)";

// A picture shown straight from its texture as the chain of the image pass, a transform whose only step
// is a neutral grade, and the SDR tone map would show it: the grade's round trip through AP0 as the
// transform computes it, rounded to the half floats the transform's target holds, then [0, 1] as the tone
// map leaves it, opaque. TO_AP0 is defined ahead of it. Its own interface: it follows the image programs'
// vertex stage, which has no colour output.
const char kNeutralGradeShowMain[] = R"(// ---- picture through a neutral grade, shown ----
layout(location = 0) in vec4 tex_coord;
layout(location = 0) out vec4 frag_color;
layout(binding = 0) uniform sampler2D texInput;
const mat3 kToAP0 = TO_AP0;
const mat3 AP0_2_sRGB = AP0_2_AP1_MAT * AP1_2_sRGB;

vec3 Finite(vec3 c) { return mix(vec3(0.0), min(c, vec3(HALF_MAXX)), greaterThan(c, vec3(0.0))); }

void main() {
  vec3 rgb = textureLod(texInput, tex_coord.xy, 0.0).rgb;
  rgb = mix(vec3(0.0), rgb, greaterThan(rgb, vec3(-65505.0)));
  rgb = mul(AP0_2_sRGB, Finite(mul(kToAP0, rgb)));
  rgb = clamp(rgb, 0.0, HALF_MAXX);
  // The half float the transform's target is given. Below half's smallest normal it keeps fewer bits;
  // those values show as 0 all the same.
  rgb = NearestHalf(rgb);
  rgb = mix(vec3(0.0), min(rgb, vec3(1.0)), greaterThan(rgb, vec3(0.0)));
  frag_color = vec4(rgb, 1.0);
}
)";

// ENCODE (0 or 1) is defined ahead of it: dummy0 not 0.
const char kToneMapSDRMain[] = R"(// ---- SDR tone map ----
layout(std140, binding = 1) uniform cbObject {
  float dummy0;
  float dummy1;
};

void main() {
  vec3 c = textureLod(texInput, tex_coord.xy, 0.0).rgb;
  // [0, 1], NaN as 0: NaN fails the ordered test.
  c = mix(vec3(0.0), min(c, vec3(1.0)), greaterThan(c, vec3(0.0)));
#if ENCODE
  c = EncodeSRGBUnit(c);
#endif
  frag_color = vec4(c, 1.0);
}
)";

// MODE (the record's mode) is defined ahead of it.
const char kToneMapLinearMain[] = R"(// ---- linear tone map ----
layout(std140, binding = 1) uniform cbObject {
  float scale;
  float gamma;
  int mode;
  mat3 OutputColorXform;
};
const mat3 sRGB_2_XYZ_MAT = mat3(0.41239089, 0.3575843, 0.18048084,
                                 0.21263906, 0.7151686, 0.07219233,
                                 0.01933082, 0.11919472, 0.95053232);

void main() {
  vec3 rgb = textureLod(texInput, tex_coord.xy, 0.0).rgb * scale;
  rgb = mul(OutputColorXform, mul(sRGB_2_XYZ_MAT, rgb));
#if MODE == 0
  rgb = moncurve_r_f3(rgb, 2.4, 0.055);
#elif MODE == 1
  // A gamma that cannot encode leaves the values.
  rgb = pow(max(rgb, vec3(0.0)), vec3(gamma > 0.0 ? 1.0 / gamma : 1.0));
#elif MODE == 2
  rgb = pq_r_f3(max(rgb, vec3(0.0)));
#endif
  frag_color = vec4(rgb, 1.0);
}
)";

// MODE (the record's mode) is defined ahead of it.
const char kToneMapReinhardMain[] = R"(// ---- Reinhard tone map ----
layout(std140, binding = 1) uniform cbObject {
  float max_white;
  float maxOutput;
  float gamma;
  int mode;
};

void main() {
  vec3 c = max(textureLod(texInput, tex_coord.xy, 0.0).rgb, vec3(0.0));
  // A white point at or below 0 is taken as infinitely far: the plain curve c / (1 + c).
  float inverse_white2 = max_white > 0.0 ? 1.0 / (max_white * max_white) : 0.0;
  c = c * (1.0 + c * inverse_white2) / (1.0 + c);
  float peak = max(maxOutput, 0.0);
#if MODE == 0
  c = moncurve_r_f3(c, 2.4, 0.055);
#elif MODE == 1
  c = pow(c, vec3(gamma > 0.0 ? 1.0 / gamma : 1.0));
#elif MODE == 2
  c = pq_r_f3(c * peak);
#elif MODE == 3
  c = c * peak / 80.0;
#endif
  frag_color = vec4(c, 1.0);
}
)";

const char kToneMapSimpleMain[] = R"(// ---- dynamic range (false colour) ----
const vec3 kStops[9] = vec3[](vec3(0.0, 0.0, 0.0), vec3(0.0, 0.0, 1.0), vec3(0.0, 1.0, 1.0), vec3(0.0, 1.0, 0.0),
                              vec3(1.0, 1.0, 0.0), vec3(1.0, 0.0, 0.0), vec3(1.0, 0.0, 1.0), vec3(1.0), vec3(1.0));

void main() {
  vec3 c = textureLod(texInput, tex_coord.xy, 0.0).rgb;
  float lum = max(max(c.r, c.g), c.b);
  // Two stops a colour, 18 % grey on cyan; black for no light (or NaN), white from 2^10 times grey.
  float s = log2(lum / 0.18) / 2.0 + 2.0;
  s = isnan(s) ? 0.0 : clamp(s, 0.0, 7.0);
  int i = int(s);
  frag_color = vec4(mix(kStops[i], kStops[i + 1], s - float(i)), 1.0);
}
)";

namespace {

const char kToneMapTestPatternBody[] = R"(
layout(std140, binding = 1) uniform cbObject {
  vec2 brightness;
  uvec2 cIndex;
  uint mode;
  float size;
};
const mat3 kBradfordD50ToD65 = mat3(0.9555766, -0.0230393, 0.0631636,
                                    -0.0282895, 1.0099416, 0.0210077,
                                    0.0122982, -0.0204830, 1.3299098);
const mat3 XYZ_2_sRGB_MAT = mat3(3.24096942, -1.53738296, -0.49861076,
                                 -0.96924388, 1.87596786, 0.0415551,
                                 0.05563002, -0.20397684, 1.05697131);

// L*a*b* (D50), encoded in [0, 1], to linear sRGB.
vec3 ChartColor(uint index) {
  vec3 lab = kChart[min(index, 139u)];
  float L = 100.0 * lab.x;
  float a = 255.0 * lab.y - 128.0;
  float b = 255.0 * lab.z - 128.0;
  vec3 white = vec3(0.34567 / 0.35850, 1.0, (1.0 - 0.34567 - 0.35850) / 0.35850);
  float fy = (L + 16.0) / 116.0;
  vec3 f = vec3(fy + a / 500.0, fy, fy - b / 200.0);
  const float delta = 6.0 / 29.0;
  vec3 cubed = f * f * f;
  vec3 linear = 3.0 * delta * delta * (f - 4.0 / 29.0);
  vec3 xyz = white * mix(linear, cubed, greaterThan(f, vec3(delta)));
  return mul(XYZ_2_sRGB_MAT, mul(kBradfordD50ToD65, xyz));
}

bool Outside(vec2 p) { return any(lessThan(p, vec2(0.0))) || any(greaterThan(p, vec2(1.0))); }

// The cell of a chart laid over the quad; false on the border, a tenth of the cell at each side.
bool ChartCell(vec2 uv, ivec2 cells, out ivec2 cell) {
  vec2 p = uv * vec2(cells);
  cell = clamp(ivec2(p), ivec2(0), cells - 1);
  vec2 f = fract(p);
  return !(f.x < 0.1 || f.x > 0.9 || f.y < 0.1 || f.y > 0.9);
}

void main() {
  vec2 uv = tex_coord.xy;
  vec3 rgb = vec3(0.0);
  ivec2 cell;
  if (mode == 0u || mode == 4u) {
    if (ChartCell(uv, ivec2(14, 10), cell)) rgb = ChartColor(uint(cell.x + 14 * cell.y)) * brightness.x;
    if (mode == 4u) rgb = 1.0 + 2.0 * rgb;
  } else if (mode == 1u) {
    if (ChartCell(uv, ivec2(6, 4), cell)) rgb = ChartColor(uint(cell.x + 4 + (cell.y + 1) * 14)) * brightness.x;
  } else if (mode == 2u) {
    vec2 p = vec2(1.5 * uv.x - 0.25, uv.y) * size - size / 2.0 + 0.5;
    if (!Outside(p)) rgb = ChartColor(cIndex.x) * brightness.x;
  } else if (mode == 3u) {
    vec2 p = uv * vec2(1.2, size) - vec2(0.1, size / 2.0 + 0.5);
    if (!Outside(p)) rgb = mix(ChartColor(cIndex.x) * brightness.x, ChartColor(cIndex.y) * brightness.y, p.x);
  }
  frag_color = vec4(rgb, 1.0);
}
)";

}  // namespace

std::string BuildToneMapTestPatternMain() {
  std::string source = "// ---- test pattern ----\nconst vec3 kChart[140] = vec3[](\n";
  constexpr int kCount = kTestChartColumns * kTestChartRows;
  for (int i = 0; i < kCount; ++i) {
    char line[80];
    std::snprintf(line, sizeof(line), "  vec3(%.6f, %.6f, %.6f)%s\n", kTestChartLab[i][0], kTestChartLab[i][1],
                  kTestChartLab[i][2], i + 1 < kCount ? "," : ");");
    source += line;
  }
  source += kToneMapTestPatternBody;
  return source;
}

}  // namespace dravolith
