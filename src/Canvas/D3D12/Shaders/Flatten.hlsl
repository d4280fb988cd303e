// Flattening: one level-0 picture of a texture of any kind into a 2D target. The layer of an array, the
// slice of a volume (0..1 across its depth) and the face of a cube (cube index x 6 + face for a cube array)
// come from array_slice.
#include "CanvasQuad.hlsli"

cbuffer pixel_ubo : register(b1) {
  uint b_premultiply_alpha;
  float array_slice;
};

#if KIND == 0
Texture1D g_texture : register(t0);
#define ENTRY main_1D
#elif KIND == 1
Texture2D g_texture : register(t0);
#define ENTRY main_2D
#elif KIND == 2
Texture2DArray g_texture : register(t0);
#define ENTRY main_2DArray
#elif KIND == 3
Texture3D g_texture : register(t0);
#define ENTRY main_3D
#elif KIND == 4
TextureCube g_texture : register(t0);
#define ENTRY main_Cube
#else
TextureCubeArray g_texture : register(t0);
#define ENTRY main_CubeArray
#endif
SamplerState g_sampler : register(s0);

// The direction through (u, v) of a face, 0..1 from the face's top-left corner (faces +X, -X, +Y, -Y, +Z,
// -Z).
float3 FaceDirection(int face, float2 uv) {
  float s = 2.0 * uv.x - 1.0, t = 2.0 * uv.y - 1.0;
  if (face == 0) return float3(1.0, -t, -s);
  if (face == 1) return float3(-1.0, -t, s);
  if (face == 2) return float3(s, 1.0, t);
  if (face == 3) return float3(s, -1.0, -t);
  if (face == 4) return float3(s, -t, 1.0);
  return float3(-s, -t, -1.0);
}

float4 ENTRY(PSInput input) : SV_TARGET {
  float2 uv = input.texcoord.xy;
#if KIND == 0
  float4 texel = g_texture.SampleLevel(g_sampler, uv.x, 0.0);
#elif KIND == 1
  float4 texel = g_texture.SampleLevel(g_sampler, uv, 0.0);
#elif KIND == 2
  float4 texel = g_texture.SampleLevel(g_sampler, float3(uv, array_slice), 0.0);
#elif KIND == 3
  float4 texel = g_texture.SampleLevel(g_sampler, float3(uv, array_slice), 0.0);
#elif KIND == 4
  float4 texel = g_texture.SampleLevel(g_sampler, FaceDirection(int(array_slice) % 6, uv), 0.0);
#else
  int layer = int(array_slice);
  float4 texel = g_texture.SampleLevel(g_sampler, float4(FaceDirection(layer % 6, uv), float(layer / 6)), 0.0);
#endif
  if (b_premultiply_alpha == 1) texel.rgb *= texel.a;
  return texel * input.color;
}
