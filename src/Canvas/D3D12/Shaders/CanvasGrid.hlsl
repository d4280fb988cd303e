// The texel grid: one marker drawn once per cell, grid_width cells a row, each instance moved to its cell by
// whole pixels (the zoom times the cell's texels, truncated). The matrix arrives in column order: read
// column-major, it times the position.
cbuffer vertex_ubo : register(b0) {
  float4x4 view_projection_matrix;
  int grid_width;
  int grid_height;
  int grid_x;
  int grid_y;
  int grid_texel_size;
  float texel_scale;
};

struct VSInput {
  float4 position : POSITION;
  float4 color : COLOR;
  uint instance : SV_InstanceID;
};

struct PSInput {
  float4 position : SV_POSITION;
  float4 color : COLOR;
};

PSInput VSMain(VSInput input) {
  int n = int(input.instance);
  int j = n / grid_width;
  int i = n - j * grid_width;
  float2 point_offset = float2(float(grid_x + int(texel_scale * float(i) * float(grid_texel_size))),
                               float(grid_y + int(texel_scale * float(j) * float(grid_texel_size))));
  PSInput output;
  output.position = mul(view_projection_matrix, float4(input.position.xy + point_offset, input.position.zw));
  output.color = input.color;
  return output;
}

float4 PSMain(PSInput input) : SV_TARGET { return input.color; }
