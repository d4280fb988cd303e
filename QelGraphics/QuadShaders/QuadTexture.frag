#version 450
// A textured quad. Built twice: as the texel tinted by the vertex colour (premultiplied on request, at
// 80 % while the interface is disabled), and with COLOR_MOD_TEX_ALPHA as the vertex colour whose alpha
// the texel's alpha scales.
layout(location = 0) in vec4 f_texcoord;
layout(location = 1) in vec4 f_color;

layout(binding = 1) uniform sampler2D s_texture;

layout(std140, binding = 2) uniform pixel_ubo {
  uint b_premultiply_alpha;
  uint b_ui_disabled;
  float array_slice;
  uint padding;
};

layout(location = 0) out vec4 frag_color;

void main() {
  vec4 v = texture(s_texture, f_texcoord.st);
#if COLOR_MOD_TEX_ALPHA
  frag_color = vec4(f_color.rgb, v.a * f_color.a);
#else
  if (b_premultiply_alpha == 1u) {
    v.rgb *= v.a;
  }
  v *= f_color;
  if (b_ui_disabled > 0u) {
    v *= vec4(0.8, 0.8, 0.8, 1.0);
  }
  frag_color = v;
#endif
}
