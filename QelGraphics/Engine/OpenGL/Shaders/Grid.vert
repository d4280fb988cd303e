#version 450
// One marker of the canvas's pixel grid per instance: the instance's grid point, grid_width points a
// row, lies grid_texel_size texels (of texel_scale pixels) from the last, starting at (grid_x, grid_y).
layout(location = 0) in vec4 vtx_position;
layout(location = 1) in vec4 vtx_color;

layout(std140, binding = 0) uniform vertex_ubo {
  mat4 view_projection_matrix;
  int grid_width;
  int grid_height;
  int grid_x;
  int grid_y;
  int grid_texel_size;
  float texel_scale;
};

layout(location = 0) out vec4 f_color;

void main() {
  int j = gl_InstanceID / grid_width;
  int i = gl_InstanceID - j * grid_width;
  vec2 point = vec2(float(grid_x + int(texel_scale * float(i) * float(grid_texel_size))),
                    float(grid_y + int(texel_scale * float(j) * float(grid_texel_size))));
  f_color = vtx_color;
  gl_Position = view_projection_matrix * vec4(vtx_position.xy + point, vtx_position.zw);
}
