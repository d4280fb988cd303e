#version 450
// The colour-grade input transform: the OpenGL HDR transform's steps on the block the CPU works out for
// both interfaces, each step taken when its bit of steps is set (the OpenGL programs are variants of the
// same bits). The result is clamped to [0, 1], NaN as 0, alpha 1: only the SDR map follows here.
layout(location = 0) in vec4 tex_coord;
layout(location = 1) in vec4 f_color;
layout(location = 0) out vec4 frag_color;

layout(binding = 1) uniform sampler2D texInput;

layout(std140, binding = 2) uniform pixel_ubo {
  vec2 uvScale;
  vec2 uvOffset;
  vec2 texelOffset;
  float texelScale;
  float exposure;  // 2^exposureScale
  ivec2 inputSize;
  float key;
  float expansion;
  vec3 slope;  // gain * (1 - lift)
  vec3 offset;  // lift + bias
  vec3 rgbGamma;
  vec3 rgbSaturation;
  vec3 rgbContrast;
  mat3 to_AP0;
  uint steps;
};

// The exposure measurement's result: the mean natural log of luminance first.
layout(std430, binding = 3) readonly buffer Exposure { vec2 measured; };

// The steps a draw can take, fixed when its pipeline is built (the block's steps say which it takes):
// the rasteriser runs every branch for every pixel, so a step its pipeline leaves out must cost nothing.
layout(constant_id = 0) const uint kSteps = 0xFFFFFFFFu;
#define STEPS (steps & kSteps)

// The bits of the OpenGL transform's program variants.
const uint kTexelExact = 0x1u;
const uint kUVTransform = 0x2u;
const uint kOutsideBlack = 0x4u;
const uint kAutoExposure = 0x8u;
const uint kExposure = 0x10u;
const uint kExpansion = 0x20u;
const uint kGradeNeutral = 0x40u;
const uint kGradeFull = 0x80u;
const uint kRightHalf = 0x100u;

const float HALF_MAXX = 65504.0;
// Rows as written, read as columns: v * m is the row matrix times v.
const mat3 AP0_2_AP1_MAT = mat3(1.45143950, -0.23651081, -0.21492855,
                                -0.07655388, 1.17623007, -0.09967594,
                                0.00831613, -0.00603245, 0.99771625);
const mat3 AP1_2_sRGB = mat3(1.70505, -0.62179, -0.08326,
                             -0.13026, 1.14080, -0.01055,
                             -0.02400, -0.12897, 1.15297);
vec3 mul(mat3 m, vec3 v) { return v * m; }
const mat3 AP0_2_sRGB = AP0_2_AP1_MAT * AP1_2_sRGB;

// No light is ACEScc of 2^-16, where the toe starts.
float ACES_to_ACEScc(float x) {
  if (x <= 0.0) return -0.3584474886;
  if (x < exp2(-15.0)) return (log2(exp2(-16.0) + x * 0.5) + 9.72) / 17.52;
  return (log2(x) + 9.72) / 17.52;
}
vec3 ACES_to_ACEScc(vec3 aces) {
  aces = clamp(aces, 0.0, HALF_MAXX);
  return vec3(ACES_to_ACEScc(aces.r), ACES_to_ACEScc(aces.g), ACES_to_ACEScc(aces.b));
}
float ACEScc_to_ACES(float x) {
  if (x <= -0.3013698630) return (exp2(x * 17.52 - 9.72) - exp2(-16.0)) * 2.0;
  if (x < (log2(HALF_MAXX) + 9.72) / 17.52) return exp2(x * 17.52 - 9.72);
  return HALF_MAXX;
}
vec3 ACEScc_to_ACES(vec3 cc) { return vec3(ACEScc_to_ACES(cc.r), ACEScc_to_ACES(cc.g), ACEScc_to_ACES(cc.b)); }

// NaN fails the ordered test and becomes 0 with what is at or below 0.
vec3 Finite(vec3 c, float high) { return mix(vec3(0.0), min(c, vec3(high)), greaterThan(c, vec3(0.0))); }

// c (at least 0) rounded to the nearest half float, ties to even, as the OpenGL transform writes it: the
// target may cut off what it cannot hold instead, and a neutral grade's result a few ulps below the half
// it came from would then lose a whole step.
vec3 NearestHalf(vec3 c) {
  uvec3 u = floatBitsToUint(c);
  return uintBitsToFloat((u + 0xFFFu + ((u >> 13u) & 1u)) & 0xFFFFE000u);
}

vec4 Fetch() {
  if ((STEPS & kTexelExact) != 0u) {
    ivec2 texel = ivec2((gl_FragCoord.xy + texelOffset) * texelScale);
    if (any(lessThan(texel, ivec2(0))) || any(greaterThanEqual(texel, inputSize))) return vec4(0.0);
    return texelFetch(texInput, texel, 0);
  }
  vec2 uv = tex_coord.xy;
  if ((STEPS & kUVTransform) != 0u) uv = tex_coord.xy * uvScale + uvOffset;
  if ((STEPS & kOutsideBlack) != 0u && (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))))) {
    return vec4(0.0);
  }
  return textureLod(texInput, uv, 0.0);
}

void main() {
  vec3 rgb = Fetch().rgb;
  rgb = mix(vec3(0.0), rgb, greaterThan(rgb, vec3(-65505.0)));
  if ((STEPS & kAutoExposure) != 0u) rgb *= key / exp(measured.x);
  if ((STEPS & kExposure) != 0u) rgb *= exposure;
  if ((STEPS & kExpansion) != 0u) rgb = sign(rgb) * pow(abs(rgb) / key, vec3(expansion)) * key;
  bool grade = (STEPS & (kGradeNeutral | kGradeFull)) != 0u;
  if ((STEPS & kRightHalf) != 0u && tex_coord.x < 0.5) grade = false;
  if (grade && (STEPS & kGradeNeutral) != 0u) {
    // ACEScc and back is the identity on what it keeps: [0, 65504] in AP0.
    rgb = mul(AP0_2_sRGB, Finite(mul(to_AP0, rgb), HALF_MAXX));
  } else if (grade) {
    vec3 cc = ACES_to_ACEScc(mul(to_AP0, rgb));
    cc = cc * slope + offset;
    if (all(greaterThan(cc, vec3(0.0)))) cc = pow(cc, rgbGamma);
    float luma = dot(cc, vec3(0.2126, 0.7152, 0.0722));
    cc = luma + (cc - luma) * rgbSaturation;
    cc = (cc - 0.4135884) * rgbContrast + 0.4135884;
    rgb = mul(AP0_2_sRGB, ACEScc_to_ACES(cc));
  }
  frag_color = vec4(NearestHalf(Finite(rgb, 1.0)), 1.0);
}
