#version 450
// Textured vertex: position in pixels of the target, texture coordinate, colour.
layout(location = 0) in vec4 in_position;
layout(location = 1) in vec4 in_texcoord;
layout(location = 2) in vec4 in_color;

layout(std140, binding = 0) uniform vertex_ubo {
  mat4 view_projection_matrix;
};

layout(location = 0) out vec4 f_texcoord;
layout(location = 1) out vec4 f_color;

void main() {
  f_texcoord = in_texcoord;
  f_color = in_color;
  gl_Position = view_projection_matrix * in_position;
}
