#version 450
// A layer-blend quad: position and the background texture's coordinate.
layout(location = 0) in vec4 in_vertex;
layout(location = 1) in vec4 in_bkg_tex_coord;

uniform mat4 view_projection_matrix;

layout(location = 0) out vec4 bkg_tex_coord;

void main() {
  bkg_tex_coord = in_bkg_tex_coord;
  gl_Position = view_projection_matrix * in_vertex;
}
