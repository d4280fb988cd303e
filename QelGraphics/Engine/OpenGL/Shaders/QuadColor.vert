#version 450
// Colour vertex: position and colour; positions in model-view space, pixels of the target.
layout(location = 0) in vec4 vertex;
layout(location = 1) in vec4 vertex_color;

layout(std140, binding = 0) uniform vertex_ubo {
  mat4 view_projection_matrix;
};

layout(location = 0) out vec4 f_color;

void main() {
  f_color = vertex_color;
  gl_Position = view_projection_matrix * vertex;
}
