// The SDR tone map: the source clamped to [0, 1] (NaN as 0), encoded to sRGB when the block asks, alpha 1.
#include "CanvasQuad.hlsli"

cbuffer pixel_ubo : register(b1) {
  float encode_srgb;  // 1 to encode
  float unused;
};

Texture2D texInput : register(t0);
SamplerState input_sampler : register(s0);

// The same quartic in c^(1/4) as the other interfaces' tone maps, so that all give the same bytes.
float EncodeSRGBUnit(float c) {
  float u = sqrt(sqrt(c));
  float curve = (((0.0817365646 * u - 0.336568922) * u + 1.12368131) * u + 0.195743948) * u - 0.0645578504;
  return c < 0.00303993464 ? c * 12.9232102 : curve;
}
float3 EncodeSRGBUnit(float3 c) { return float3(EncodeSRGBUnit(c.r), EncodeSRGBUnit(c.g), EncodeSRGBUnit(c.b)); }
// NaN fails the ordered test.
float Unit(float c) { return c > 0.0 ? min(c, 1.0) : 0.0; }

float4 PSMain(PSInput input) : SV_TARGET {
  float3 c = texInput.SampleLevel(input_sampler, input.texcoord.xy, 0.0).rgb;
  c = float3(Unit(c.r), Unit(c.g), Unit(c.b));
  if (encode_srgb == 1.0) c = EncodeSRGBUnit(c);
  return float4(c, 1.0);
}
