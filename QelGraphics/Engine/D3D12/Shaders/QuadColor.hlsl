// Vertex-coloured geometry: the interpolated colour as it is. The matrix as in QuadTexture.hlsl.
cbuffer SceneConstantBuffer : register(b0) {
  float4x4 view_projection_mtx;
};

struct VSInput {
  float4 position : POSITION;
  float4 color : COLOR;
};

struct PSInput {
  float4 position : SV_POSITION;
  float4 color : COLOR;
};

PSInput VSMain(VSInput input) {
  PSInput output;
  output.position = mul(input.position, view_projection_mtx);
  output.color = input.color;
  return output;
}

float4 PSMain(PSInput input) : SV_TARGET {
  return input.color;
}
