/*
 * Draws a function plot as one rectangle whose pixel shader receives the position, size and
 * colours in a uniform block. The overrides describe the pass: block sizes, descriptor sets,
 * shader modules and vertex layout. Render checks the texture, sets the pipeline, uploads the
 * corners, fills the block and draws, giving up at the first of the checked steps that fails. The
 * function texture and the offset stay set from one Render to the next.
 */
#include "QelGraphics/Engine/Vulkan/FunctionGraph2DRendererVk.h"

#include <cmath>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Engine/Vulkan/ShaderQuadTexVk.h"

namespace qel {

FunctionGraph2DRendererVk::FunctionGraph2DRendererVk(GraphicsEngine* engine) : ShaderQuadVk(engine) {
  BuildSampledPass(WRAP_REPEAT);
}

FunctionGraph2DRendererVk::~FunctionGraph2DRendererVk() = default;

void FunctionGraph2DRendererVk::ComputeUniformBufferSizes() { SetUniformSizes(64, sizeof(PixelBlock)); }

bool FunctionGraph2DRendererVk::CreateDescriptorSets() { return CreateSampledSets(); }

bool FunctionGraph2DRendererVk::LoadShaders() {
  return LoadModule(vertex_modules_, kSpirvVsQuadVtx4) && LoadModule(pixel_modules_, kSpirvPsQuadFunctionGraph2D);
}

void FunctionGraph2DRendererVk::SetupVertexInput() {
  // One attribute of four floats, 16 bytes, which matches each row of the vertices array in
  // Render.
  SetVertexInput(16, {{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0}});
}

void FunctionGraph2DRendererVk::SetRectOffset(float offset_x, float offset_y) {
  offset_x_ = offset_x;
  offset_y_ = offset_y;
}

void FunctionGraph2DRendererVk::Render(int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
                                       int32_t /*target_width*/, int32_t /*target_height*/, const Color& below,
                                       const Color& above) {
  if (!function_texture_ || !ShaderQuadTexVk::CanSample(*function_texture_)) {
    LogPrintf(0, "[FunctionGraph2DRendererVk::Render] No function texture a float sampler reads.");
    return;
  }
  if (!SetPipeline(1, "main", "main")) return;
  const float left = static_cast<float>(x), top = static_cast<float>(y);
  // Summed in 64 bits, because x + width can pass the int32_t range.
  const float right = static_cast<float>(int64_t{x} + width), bottom = static_cast<float>(int64_t{y} + height);
  // The corners zigzag, so the first three and the last three each form one half of the rectangle.
  const float vertices[4][4] = {{left, bottom, 0, 1}, {right, bottom, 0, 1}, {left, top, 0, 1}, {right, top, 0, 1}};
  if (!UploadVertices(vertices, sizeof(vertices), 4)) return;

  // Clears the components that are not assigned below, such as rect_position[3] and
  // rect_dimension[2].
  pixel_ = {};
  // The offset changes only the block and not the vertices, so the plot slides inside a rectangle
  // that stays put. A double holds every int32_t exactly, and the sum is cut toward zero: x 10
  // with offset 2.75 gives 12.
  pixel_.rect_position[0] = static_cast<float>(std::trunc(static_cast<double>(x) + offset_x_));
  pixel_.rect_position[1] = static_cast<float>(std::trunc(static_cast<double>(y) + offset_y_));
  pixel_.rect_position[2] = static_cast<float>(z);
  pixel_.rect_dimension[0] = static_cast<float>(width);
  pixel_.rect_dimension[1] = static_cast<float>(height);
  pixel_.rect_dimension[3] = 1.0f;
  const float above_rgba[4] = {above.red, above.green, above.blue, above.alpha};
  const float below_rgba[4] = {below.red, below.green, below.blue, below.alpha};
  for (int i = 0; i < 4; ++i) {
    pixel_.color_above_curve[i] = above_rgba[i];
    pixel_.color_below_curve[i] = below_rgba[i];
    pixel_.channel_mask[i] = 1.0f;
  }
  pixel_.max_value = 0.7f;

  DrawSampled(&pixel_, sizeof(pixel_), function_texture_);
}

}  // namespace qel
