#version 450
// Position-only vertex of the function graph's rectangle.
layout(location = 0) in vec4 in_position;

layout(std140, binding = 0) uniform vertex_ubo {
  mat4 view_projection_matrix;
};

void main() { gl_Position = view_projection_matrix * in_position; }
