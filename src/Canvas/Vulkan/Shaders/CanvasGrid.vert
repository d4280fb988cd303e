#version 450
// The texel grid: one marker drawn once per cell, grid_width cells a row, each instance moved to its
// cell by whole pixels (the zoom times the cell's texels, truncated), as the OpenGL grid places them.
layout(location = 0) in vec4 in_position;
layout(location = 1) in vec4 in_color;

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
  int j = gl_InstanceIndex / grid_width;
  int i = gl_InstanceIndex - j * grid_width;
  vec2 point = vec2(float(grid_x + int(texel_scale * float(i) * float(grid_texel_size))),
                    float(grid_y + int(texel_scale * float(j) * float(grid_texel_size))));
  f_color = in_color;
  gl_Position = view_projection_matrix * vec4(in_position.xy + point, in_position.zw);
}
