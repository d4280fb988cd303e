#version 450
// Colour vertex: position in pixels of the target, colour. The matrix is the engine's projection x
// model-view, uploaded transposed, so that it reads column by column here.
layout(location = 0) in vec4 in_position;
layout(location = 1) in vec4 in_color;

layout(std140, binding = 0) uniform vertex_ubo {
  mat4 view_projection_matrix;
};

layout(location = 0) out vec4 f_color;

void main() {
  f_color = in_color;
  gl_Position = view_projection_matrix * in_position;
  // Point lists draw one pixel per vertex; a point pipeline must be given the size.
  gl_PointSize = 1.0;
}
