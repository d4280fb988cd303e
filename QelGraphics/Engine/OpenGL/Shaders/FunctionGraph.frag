#version 450
// The plot of up to three functions sampled in the first row of a texture (red, green, blue, 0..1): a
// pixel takes each channel's "below" colour where its height in the rectangle is at or under that
// channel's curve, the "above" colour where it is under none, and light grey where it is under all three
// at the histogram's grey. Heights rise from the rectangle's bottom edge, in window coordinates.
layout(binding = 0) uniform sampler2D TextureFunction;
uniform vec4 RectPosition;
uniform vec4 RectDimension;
uniform vec4 color_above_curve;
uniform vec4 color_below_curve;
uniform vec4 channel_mask;

const float max_value = 0.7;

layout(location = 0) out vec4 frag_color;

void main() {
  float x = (gl_FragCoord.x - RectPosition.x) / RectDimension.x;
  float y = (gl_FragCoord.y - RectPosition.y) / RectDimension.y;
  vec4 s = texture(TextureFunction, vec2(x, 0.0)) * channel_mask;
  vec4 result = vec4(0.0);
  if (y <= s.r) result.r = color_below_curve.r;
  if (y <= s.g) result.g = color_below_curve.g;
  if (y <= s.b) result.b = color_below_curve.b;
  if (result.rgb == vec3(0.0)) result.rgb = color_above_curve.rgb;
  if (result.rgb == vec3(max_value)) result.rgb = vec3(0.78);
  result.a = 1.0;
  frag_color = result;
}
