#version 450
// The plot of up to three functions sampled in the first row of a texture (red, green, blue, 0..1): a
// pixel takes each channel's "below" colour where its height in the rectangle is at or under that
// channel's curve, the "above" colour where it is under none, and light grey where it is under all three
// at the histogram's grey. Heights rise from the rectangle's bottom edge, as on every interface; the
// rectangle's position is its top-left corner in pixels of the target, whose rows run downward here.
layout(binding = 1) uniform sampler2D s_function;

layout(std140, binding = 2) uniform pixel_ubo {
  vec4 rect_position;
  vec4 rect_dimension;
  vec4 color_above_curve;
  vec4 color_below_curve;
  vec4 channel_mask;
  float max_value;
};

layout(location = 0) out vec4 frag_color;

void main() {
  float x = (gl_FragCoord.x - rect_position.x) / rect_dimension.x;
  float y = (rect_position.y + rect_dimension.y - gl_FragCoord.y) / rect_dimension.y;
  vec4 s = texture(s_function, vec2(x, 0.0)) * channel_mask;
  vec4 result = vec4(0.0);
  if (y <= s.r) result.r = color_below_curve.r;
  if (y <= s.g) result.g = color_below_curve.g;
  if (y <= s.b) result.b = color_below_curve.b;
  if (result.rgb == vec3(0.0)) result.rgb = color_above_curve.rgb;
  if (result.rgb == vec3(max_value)) result.rgb = vec3(0.78);
  result.a = 1.0;
  frag_color = result;
}
