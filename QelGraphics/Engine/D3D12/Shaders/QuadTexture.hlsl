// A textured quad: the texel tinted by the vertex colour (premultiplied on request, its colour at 80 %
// while the interface is disabled), or, at ColorModTexAlpha, the vertex colour whose alpha the texel's
// alpha scales. The matrix is the engine's projection x model-view as stored (rows in memory order); read
// column-major, a row vector times it is that product times the position.
cbuffer SceneConstantBuffer : register(b0) {
  float4x4 view_projection_mtx;
};

cbuffer PixelShaderConstants : register(b1) {
  uint b_premultiply_alpha;
  float array_slice;
  uint b_ui_disabled;
};

Texture2D g_texture : register(t0);
SamplerState g_sampler : register(s0);

struct VSInput {
  float4 position : POSITION;
  float4 texcoord : TEXCOORD;
  float4 color : COLOR;
};

struct PSInput {
  float4 position : SV_POSITION;
  float4 texcoord : TEXCOORD;
  float4 color : COLOR;
};

PSInput VSMain(VSInput input) {
  PSInput output;
  output.position = mul(input.position, view_projection_mtx);
  output.texcoord = input.texcoord;
  output.color = input.color;
  return output;
}

float4 PSMain(PSInput input) : SV_TARGET {
  float4 texel = g_texture.Sample(g_sampler, input.texcoord.xy);
  if (b_premultiply_alpha == 1) {
    texel.rgb *= texel.a;
  }
  float4 o = input.color * texel;
  if (b_ui_disabled > 0) {
    o.rgb *= 0.8;
  }
  return o;
}

float4 ColorModTexAlpha(PSInput input) : SV_TARGET {
  float4 texel = g_texture.Sample(g_sampler, input.texcoord.xy);
  return float4(input.color.rgb, texel.a * input.color.a);
}
