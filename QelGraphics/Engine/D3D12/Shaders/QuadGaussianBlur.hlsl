// One pass of a separable Gaussian blur: num_samples weighted taps centred on the pixel, one quad pixel
// apart, along u (along v when BLUR_VERTICAL is 1, which the vertical pass defines in front of this
// text). The output is opaque. The matrix as in QuadTexture.hlsl.
#ifndef BLUR_VERTICAL
#define BLUR_VERTICAL 0
#endif
#define MAX_GAUSSIAN_SIGMA 100
#define GAUSSIAN_KERNEL_SIZE_FACTOR 6
#define WEIGHT_VECTORS ((MAX_GAUSSIAN_SIGMA * GAUSSIAN_KERNEL_SIZE_FACTOR + 1 + 3) / 4)

cbuffer SceneConstantBuffer : register(b0) {
  float4x4 view_projection_mtx;
};

cbuffer GaussianConstantBuffer : register(b1) {
  float2 tex_size;
  uint num_samples;
  uint dummy;
  float4 W[WEIGHT_VECTORS];  // weight i in W[i / 4][i % 4]
};

Texture2D g_texture : register(t0);
SamplerState g_sampler : register(s0);

struct VSInput {
  float4 position : POSITION;
  float4 texcoord : TEXCOORD;
};

struct PSInput {
  float4 position : SV_POSITION;
  float4 texcoord : TEXCOORD;
};

PSInput VSMain(VSInput input) {
  PSInput output;
  output.position = mul(input.position, view_projection_mtx);
  output.texcoord = input.texcoord;
  return output;
}

float4 PSMain(PSInput input) : SV_TARGET {
#if BLUR_VERTICAL
  float2 step = float2(0.0, 1.0 / tex_size.y);
#else
  float2 step = float2(1.0 / tex_size.x, 0.0);
#endif
  uint count = min(num_samples, (uint)(WEIGHT_VECTORS * 4));
  float2 coordinate = input.texcoord.xy - (float)((count - 1) / 2) * step;
  float3 sum = float3(0.0, 0.0, 0.0);
  for (uint i = 0; i < count; ++i) {
    sum += g_texture.Sample(g_sampler, coordinate).rgb * W[i / 4][i % 4];
    coordinate += step;
  }
  return float4(sum, 1.0);
}
