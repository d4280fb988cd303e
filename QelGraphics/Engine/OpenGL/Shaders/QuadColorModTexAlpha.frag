#version 450
// The vertex colour masked by the texture's alpha.
layout(location = 0) in vec4 f_texcoord0;
layout(location = 1) in vec4 f_color;

layout(binding = 0) uniform sampler2D s_texture;

layout(location = 0) out vec4 frag_color;

void main() {
  float a = texture(s_texture, f_texcoord0.st).a;
  frag_color = vec4(f_color.rgb, a * f_color.a);
}
