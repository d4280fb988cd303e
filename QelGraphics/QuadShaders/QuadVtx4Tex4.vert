#version 450
// Blur vertex: position in pixels of the target and texture coordinate.
layout(location = 0) in vec4 in_position;
layout(location = 1) in vec4 in_texcoord;

layout(std140, binding = 0) uniform vertex_ubo {
  mat4 view_projection_matrix;
};

layout(location = 0) out vec4 f_texcoord;

void main() {
  f_texcoord = in_texcoord;
  gl_Position = view_projection_matrix * in_position;
}
