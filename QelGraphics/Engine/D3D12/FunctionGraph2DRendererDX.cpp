/*
 * Draws a function plot as one textured quad, using shaders read from compiled files. The
 * constructor builds the root signature, buffers, shaders, input layout and rings in turn; a
 * shader that cannot be read marks the renderer not ready, and Render then returns at once. Each
 * Render uploads four vertices and refills the pixel constants, combining its arguments with the
 * stored offset and function texture.
 */
#include "QelGraphics/Engine/D3D12/FunctionGraph2DRendererDX.h"

#include <cmath>
#include <string>
#include <tuple>

namespace qel {

FunctionGraph2DRendererDX::FunctionGraph2DRendererDX(GraphicsEngine* engine) : ShaderQuadDX(engine) {
  // Until the first Render rewrites the block, GetPixelConstants returns 1 in the fourth component
  // of these five vectors and 0 elsewhere.
  for (float* vector : {pixel_.rect_position, pixel_.rect_dimension, pixel_.color_above_curve,
                        pixel_.color_below_curve, pixel_.channel_mask}) {
    vector[3] = 1.0f;
  }
  if (!IsReady()) return;
  CreateRootSignature();
  CreateBuffers();
  LoadShaders();
  CreateInputLayout();
  CreateRings();
}

FunctionGraph2DRendererDX::~FunctionGraph2DRendererDX() = default;

bool FunctionGraph2DRendererDX::LoadShaders() {
  if (!IsReady()) return false;
  // The first unreadable file ends the loop, and its message becomes the renderer's error. The
  // entry name stored with each blob must match the one Render passes to SetPipeline.
  for (const auto& [file, entry, blobs] : {std::tuple{kFunctionGraph2DVertexFile, "VSMain", &vertex_blobs_},
                                           std::tuple{kFunctionGraph2DPixelFile, "PSMain", &pixel_blobs_}}) {
    std::string error;
    ID3DBlob* code = ReadQuadShaderFileDX(file, &error);
    if (!code) {
      SetNotReady(error);
      return false;
    }
    StoreBlob(*blobs, entry, code);
  }
  return true;
}

void FunctionGraph2DRendererDX::CreateInputLayout() {
  // One attribute of four 32-bit floats at offset 0, which is the 16-byte stride Render uploads.
  input_layout_ = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
}

void FunctionGraph2DRendererDX::SetRectOffset(float offset_x, float offset_y) {
  offset_x_ = offset_x;
  offset_y_ = offset_y;
}

void FunctionGraph2DRendererDX::Render(int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
                                       int32_t /*target_width*/, int32_t /*target_height*/, const Color& below,
                                       const Color& above) {
  if (!IsReady() || !CheckTexture(function_texture_, "FunctionGraph2DRendererDX::Render")) return;
  if (!SetPipeline(PRIMITIVE_TRIANGLE_STRIP, "VSMain", "PSMain")) return;
  const float left = static_cast<float>(x), top = static_cast<float>(y);
  // The sum is widened to 64 bits because x + width can overflow int32_t.
  const float right = static_cast<float>(int64_t{x} + width), bottom = static_cast<float>(int64_t{y} + height);
  // Strip order: bottom-left, bottom-right, top-left, top-right, giving two triangles that share a
  // diagonal. The depth is not in the vertices; it travels in rect_position[2].
  const float vertices[4][4] = {{left, bottom, 0, 1}, {right, bottom, 0, 1}, {left, top, 0, 1}, {right, top, 0, 1}};
  if (!UploadVertices(vertices, sizeof(vertices), 16, 4)) return;

  pixel_ = {};
  // Only the constants take the offset, so the quad itself stays put. Truncation is toward zero: x
  // = 10 with offset 2.7 gives 12, and x = 0 with offset -0.5 gives 0.
  pixel_.rect_position[0] = static_cast<float>(std::trunc(static_cast<double>(x) + offset_x_));
  pixel_.rect_position[1] = static_cast<float>(std::trunc(static_cast<double>(y) + offset_y_));
  pixel_.rect_position[2] = static_cast<float>(z);
  pixel_.rect_dimension[0] = static_cast<float>(width);
  pixel_.rect_dimension[1] = static_cast<float>(height);
  const float above_rgba[4] = {above.red, above.green, above.blue, above.alpha};
  const float below_rgba[4] = {below.red, below.green, below.blue, below.alpha};
  for (int i = 0; i < 4; ++i) {
    pixel_.color_above_curve[i] = above_rgba[i];
    pixel_.color_below_curve[i] = below_rgba[i];
    pixel_.channel_mask[i] = 1.0f;
  }
  pixel_.max_value = 0.7f;
  DrawTextured(*function_texture_, &pixel_, sizeof(pixel_));
}

}  // namespace qel
