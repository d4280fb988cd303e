// The colour-grade input transform: the steps of the OpenGL HDR transform on the block the CPU works out
// for every interface, each step taken when its bit of steps is set. The result is clamped to [0, 1], NaN
// as 0, alpha 1: only the SDR map follows here. The vertex stage is the textured quad's (QuadTexture.hlsl),
// whose outputs PSInput takes in the same order.
// STEPS (the bits below) leaves out of a build what a draw does not take; the block still says whether a
// step kept is taken. A step left out costs nothing: a software rasteriser would otherwise run every branch
// for every pixel. ENTRY names a trimmed build's entry point.
#ifndef STEPS
#define STEPS 0x1FF
#endif
#ifndef ENTRY
#define ENTRY PSMain
#endif
#define TAKES(bit) ((steps & (STEPS) & (bit)) != 0)

cbuffer PixelConstants : register(b1) {
  float2 uvScale;
  float2 uvOffset;
  float2 texelOffset;
  float texelScale;
  float exposure;  // 2^exposureScale
  int2 inputSize;
  float key;
  float expansion;
  float3 slope;   // gain * (1 - lift)
  float3 offset;  // lift + bias
  float3 rgbGamma;
  float3 rgbSaturation;
  float3 rgbContrast;
  float4 to_AP0[3];  // rows
  uint steps;
};

Texture2D texInput : register(t0);
SamplerState texSampler : register(s0);
// The exposure measurement's result: the mean natural log of luminance first.
StructuredBuffer<float2> measured : register(t1);

// The textured quad's vertex outputs.
struct PSInput {
  float4 position : SV_POSITION;
  float4 texcoord : TEXCOORD;
  float4 color : COLOR;
};

static const uint kTexelExact = 0x1;
static const uint kUVTransform = 0x2;
static const uint kOutsideBlack = 0x4;
static const uint kAutoExposure = 0x8;
static const uint kExposure = 0x10;
static const uint kExpansion = 0x20;
static const uint kGradeNeutral = 0x40;
static const uint kGradeFull = 0x80;
static const uint kRightHalf = 0x100;

static const float HALF_MAXX = 65504.0;
// Rows as written: mul(m, v) is the matrix times v.
static const float3x3 AP0_2_AP1_MAT = float3x3(1.45143950, -0.23651081, -0.21492855,
                                               -0.07655388, 1.17623007, -0.09967594,
                                               0.00831613, -0.00603245, 0.99771625);
static const float3x3 AP1_2_sRGB = float3x3(1.70505, -0.62179, -0.08326,
                                            -0.13026, 1.14080, -0.01055,
                                            -0.02400, -0.12897, 1.15297);

// One matrix, folded when compiled, as the other interfaces apply it: two in turn round differently.
static const float3x3 AP0_2_sRGB = mul(AP1_2_sRGB, AP0_2_AP1_MAT);
float3 ToSRGB(float3 aces) { return mul(AP0_2_sRGB, aces); }
float3 ToAP0(float3 c) { return float3(dot(to_AP0[0].xyz, c), dot(to_AP0[1].xyz, c), dot(to_AP0[2].xyz, c)); }

// No light is ACEScc of 2^-16, where the toe starts.
float ACES_to_ACEScc(float x) {
  if (x <= 0.0) return -0.3584474886;
  if (x < exp2(-15.0)) return (log2(exp2(-16.0) + x * 0.5) + 9.72) / 17.52;
  return (log2(x) + 9.72) / 17.52;
}
float3 ACES_to_ACEScc3(float3 aces) {
  aces = clamp(aces, 0.0, HALF_MAXX);
  return float3(ACES_to_ACEScc(aces.r), ACES_to_ACEScc(aces.g), ACES_to_ACEScc(aces.b));
}
float ACEScc_to_ACES(float x) {
  if (x <= -0.3013698630) return (exp2(x * 17.52 - 9.72) - exp2(-16.0)) * 2.0;
  if (x < (log2(HALF_MAXX) + 9.72) / 17.52) return exp2(x * 17.52 - 9.72);
  return HALF_MAXX;
}
float3 ACEScc_to_ACES3(float3 cc) { return float3(ACEScc_to_ACES(cc.r), ACEScc_to_ACES(cc.g), ACEScc_to_ACES(cc.b)); }

// NaN fails the ordered test and becomes 0 with what is at or below 0.
float Finite1(float c, float high) { return c > 0.0 ? min(c, high) : 0.0; }
float3 Finite(float3 c, float high) { return float3(Finite1(c.r, high), Finite1(c.g, high), Finite1(c.b, high)); }
// c (at least 0) rounded to the nearest half float, ties to even, as the other interfaces' transforms
// write it: the target may cut off what it cannot hold instead, and a neutral grade's result a few ulps
// below the half it came from would then lose a whole step.
float3 NearestHalf(float3 c) {
  uint3 u = asuint(c);
  return asfloat((u + 0xFFFu + ((u >> 13u) & 1u)) & 0xFFFFE000u);
}
float AboveFloor(float c) { return c > -65505.0 ? c : 0.0; }

float4 Fetch(PSInput input) {
  if (TAKES(kTexelExact)) {
    int2 texel = int2((input.position.xy + texelOffset) * texelScale);
    if (texel.x < 0 || texel.y < 0 || texel.x >= inputSize.x || texel.y >= inputSize.y) return float4(0.0, 0.0, 0.0, 0.0);
    return texInput.Load(int3(texel, 0));
  }
  float2 uv = input.texcoord.xy;
  if (TAKES(kUVTransform)) uv = input.texcoord.xy * uvScale + uvOffset;
  if (TAKES(kOutsideBlack) && (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0)) {
    return float4(0.0, 0.0, 0.0, 0.0);
  }
  return texInput.SampleLevel(texSampler, uv, 0.0);
}

float4 ENTRY(PSInput input) : SV_TARGET {
  float3 rgb = Fetch(input).rgb;
  rgb = float3(AboveFloor(rgb.r), AboveFloor(rgb.g), AboveFloor(rgb.b));
  if (TAKES(kAutoExposure)) rgb *= key / exp(measured[0].x);
  if (TAKES(kExposure)) rgb *= exposure;
  if (TAKES(kExpansion)) rgb = sign(rgb) * pow(abs(rgb) / key, float3(expansion, expansion, expansion)) * key;
  bool grade = TAKES(kGradeNeutral | kGradeFull);
  if (TAKES(kRightHalf) && input.texcoord.x < 0.5) grade = false;
  if (grade && TAKES(kGradeNeutral)) {
    // ACEScc and back is the identity on what it keeps: [0, 65504] in AP0.
    rgb = ToSRGB(Finite(ToAP0(rgb), HALF_MAXX));
  } else if (grade) {
    float3 cc = ACES_to_ACEScc3(ToAP0(rgb));
    cc = cc * slope + offset;
    if (cc.r > 0.0 && cc.g > 0.0 && cc.b > 0.0) cc = pow(cc, rgbGamma);
    float luma = dot(cc, float3(0.2126, 0.7152, 0.0722));
    cc = luma + (cc - luma) * rgbSaturation;
    cc = (cc - 0.4135884) * rgbContrast + 0.4135884;
    rgb = ToSRGB(ACEScc_to_ACES3(cc));
  }
  return float4(NearestHalf(Finite(rgb, 1.0)), 1.0);
}
