// The plot of up to three functions sampled in the first row of a texture (red, green, blue, 0..1): a
// pixel takes each channel's "below" colour where its height in the rectangle is at or under that
// channel's curve, the "above" colour where it is under none, and light grey where it is under all three
// at the histogram's grey. Heights rise from the rectangle's bottom edge, as on every interface; the
// rectangle's position is its top-left corner in pixels of the target, whose rows run downward.
// Compiled at build time, one file per entry.
cbuffer SceneConstantBuffer : register(b0) {
  float4x4 view_projection_mtx;
};

cbuffer PixelShaderConstants : register(b1) {
  float4 rect_position;
  float4 rect_dimension;
  float4 color_above_curve;
  float4 color_below_curve;
  float4 channel_mask;
  float max_value;
};

Texture2D g_function : register(t0);
SamplerState g_sampler : register(s0);

float4 VSMain(float4 position : POSITION) : SV_POSITION {
  return mul(position, view_projection_mtx);
}

float4 PSMain(float4 pixel : SV_POSITION) : SV_TARGET {
  float x = (pixel.x - rect_position.x) / rect_dimension.x;
  float y = (rect_position.y + rect_dimension.y - pixel.y) / rect_dimension.y;
  float4 s = g_function.Sample(g_sampler, float2(x, 0.0)) * channel_mask;
  float4 result = float4(0.0, 0.0, 0.0, 0.0);
  if (y <= s.r) result.r = color_below_curve.r;
  if (y <= s.g) result.g = color_below_curve.g;
  if (y <= s.b) result.b = color_below_curve.b;
  if (all(result.rgb == float3(0.0, 0.0, 0.0))) result.rgb = color_above_curve.rgb;
  if (all(result.rgb == max_value.xxx)) result.rgb = float3(0.78, 0.78, 0.78);
  result.a = 1.0;
  return result;
}
