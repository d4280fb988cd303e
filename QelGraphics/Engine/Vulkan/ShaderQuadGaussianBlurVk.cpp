/*
 * Draws a texture as a quad through one direction of a Gaussian blur. The vertical flag chosen at
 * construction selects the pixel shader; the rest is shared by both directions, and a blur in two
 * dimensions needs one pass of each. Render checks the texture, computes its coordinates, uploads
 * the corners, refreshes the weights if needed and draws. The weights stay in pixel_ between
 * calls, so that block must not be cleared for each draw.
 */
#include "QelGraphics/Engine/Vulkan/ShaderQuadGaussianBlurVk.h"

#include <algorithm>
#include <vector>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Engine/Vulkan/ShaderQuadTexVk.h"

namespace qel {

ShaderQuadGaussianBlurVk::ShaderQuadGaussianBlurVk(GraphicsEngine* engine, bool vertical)
    : ShaderQuadVk(engine), vertical_(vertical) {
  BuildSampledPass(WRAP_CLAMP_TO_EDGE);
}

ShaderQuadGaussianBlurVk::~ShaderQuadGaussianBlurVk() = default;

void ShaderQuadGaussianBlurVk::ComputeUniformBufferSizes() { SetUniformSizes(64, sizeof(PixelBlock)); }

bool ShaderQuadGaussianBlurVk::CreateDescriptorSets() { return CreateSampledSets(); }

bool ShaderQuadGaussianBlurVk::LoadShaders() {
  return LoadModule(vertex_modules_, kSpirvVsQuadVtx4Tex4) &&
         LoadModule(pixel_modules_, vertical_ ? kSpirvPsQuadGaussianBlurVertical : kSpirvPsQuadGaussianBlurHorizontal);
}

void ShaderQuadGaussianBlurVk::SetupVertexInput() {
  SetVertexInput(sizeof(BlurVertex), {{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
                                      {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16}});
}

void ShaderQuadGaussianBlurVk::Render(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
                                      TexCoordTransform transform, float sigma) {
  if (!texture || !ShaderQuadTexVk::CanSample(*texture)) {
    LogPrintf(0, "[ShaderQuadGaussianBlurVk::Render] The texture is not a 2D texture of a format a float sampler reads.");
    return;
  }
  if (!SetPipeline(2, "main", "main")) return;
  // Overwrites u0..v1 in this call's own copy of the transform, so the caller's record stays as it
  // was. It also sets the wraps and filters on the texture, so it comes before the draw.
  ComputeTexCoords(width, height, texture.Get(), transform);
  const float left = static_cast<float>(x), top = static_cast<float>(y);
  const float right = static_cast<float>(int64_t{x} + std::max(width, 0));
  const float bottom = static_cast<float>(int64_t{y} + std::max(height, 0));
  // The corners run round the edge from the top left, so the first one forms a triangle with each
  // following pair.
  const BlurVertex vertices[4] = {{left, top, 0.0f, 1.0f, transform.u0, transform.v0, 0.0f, 0.0f},
                                  {left, bottom, 0.0f, 1.0f, transform.u0, transform.v1, 0.0f, 0.0f},
                                  {right, bottom, 0.0f, 1.0f, transform.u1, transform.v1, 0.0f, 0.0f},
                                  {right, top, 0.0f, 1.0f, transform.u1, transform.v0, 0.0f, 0.0f}};
  if (!UploadVertices(vertices, sizeof(vertices), 4)) return;

  const GaussianKernel kernel = GraphicsEngine::ChooseGaussianKernel(sigma);
  // The weights are computed again only when the tap count or sigma of the chosen kernel changes.
  // The comparison uses kernel.sigma, the value the weights are made from, and not the sigma
  // passed in.
  if (pixel_.num_samples != static_cast<uint32_t>(kernel.taps) || weights_sigma_ != kernel.sigma) {
    const std::vector<float> weights = GraphicsEngine::ComputeGaussianWeights(kernel.sigma, kernel.taps);
    // The copy does not check bounds, so pixel_.weights needs room for every weight returned.
    std::copy(weights.begin(), weights.end(), pixel_.weights);
    pixel_.num_samples = static_cast<uint32_t>(kernel.taps);
    weights_sigma_ = kernel.sigma;
  }
  // This is the size of the drawn quad in pixels, not that of the texture.
  pixel_.tex_size[0] = static_cast<float>(width);
  pixel_.tex_size[1] = static_cast<float>(height);
  // The block sent has 16 bytes ahead of the weights and 4 for each weight: 9 taps send 52 bytes.
  pixel_.dummy = 0;
  // Only the weights in use travel.
  DrawSampled(&pixel_, 16 + 4 * pixel_.num_samples, texture);
}

}  // namespace qel
