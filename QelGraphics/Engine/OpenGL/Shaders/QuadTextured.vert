#version 450
// Textured vertex: position, texture coordinate (s, t, r, q) and colour.
layout(location = 0) in vec4 vertex;
layout(location = 1) in vec4 texcoord0;
layout(location = 2) in vec4 vertex_color;

layout(std140, binding = 0) uniform vertex_ubo {
  mat4 view_projection_matrix;
};

layout(location = 0) out vec4 f_texcoord0;
layout(location = 1) out vec4 f_color;

void main() {
  f_texcoord0 = texcoord0;
  f_color = vertex_color;
  gl_Position = view_projection_matrix * vertex;
}
