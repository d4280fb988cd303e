#version 450
// The interpolated vertex colour; premultiplied on request, and at 70 % while the interface is disabled.
layout(location = 0) in vec4 f_color;

layout(std140, binding = 1) uniform pixel_ubo {
  uint b_premultiply_alpha;
  uint b_ui_disabled;
};

layout(location = 0) out vec4 frag_color;

void main() {
  vec4 o = f_color;
  if (b_premultiply_alpha == 1u) {
    o.rgb *= o.a;
  }
  if (b_ui_disabled > 0u) {
    o *= vec4(0.7, 0.7, 0.7, 1.0);
  }
  frag_color = o;
}
