#version 450
// The canvas meshes (position, normal, texture coordinate), placed by the block's matrix.
layout(location = 0) in vec4 in_vertex;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec4 in_tex_coord;

layout(std140, binding = 0) uniform vertex_ubo {
  mat4 view_projection_matrix;
};

layout(location = 0) out vec4 tex_coord;

void main() {
  gl_Position = view_projection_matrix * in_vertex;
  tex_coord = in_tex_coord;
}
