// The canvas's full-quad passes on Direct3D 12: the quad's vertices and their vertex stage. The matrix
// arrives in column order: read column-major, it times the position.
cbuffer vertex_ubo : register(b0) {
  float4x4 view_projection_matrix;
};

struct VSInput {
  float4 position : POSITION;
  float4 texcoord : TEXCOORD;
  float4 color : COLOR;
};

struct PSInput {
  float4 position : SV_POSITION;
  float4 texcoord : TEXCOORD;
  float4 color : COLOR;
};

PSInput VSMain(VSInput input) {
  PSInput output;
  output.position = mul(view_projection_matrix, input.position);
  output.texcoord = input.texcoord;
  output.color = input.color;
  return output;
}
