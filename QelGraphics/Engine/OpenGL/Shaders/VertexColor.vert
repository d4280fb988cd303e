#version 450
// The engine's own outlines and triangles: position and colour passed through, the matrix a plain
// uniform set per draw.
layout(location = 0) in vec4 vertex;
layout(location = 1) in vec4 vertex_color;

uniform mat4 view_projection_matrix;

layout(location = 0) out vec4 f_color;

void main() {
  f_color = vertex_color;
  gl_Position = view_projection_matrix * vertex;
}
