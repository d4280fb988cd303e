/*
 * Draws textured rectangles and triangle lists on top of the quad base. Construction runs the
 * base's build steps, which call back into the sizes, sets and shaders given here. A draw then
 * checks the texture, selects the pipeline, stages vertices, fills pixel_ and hands it to
 * DrawSampled. That order matters, since DrawSampled records a draw of whatever pipeline and
 * vertices were set last. A step that fails ends the call quietly, leaving out that draw.
 */
#include "QelGraphics/Engine/Vulkan/ShaderQuadTexVk.h"

#include <algorithm>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Device/Vulkan/VulkanFormats.h"
#include "QelGraphics/Device/Vulkan/VulkanTextureBackend.h"

namespace qel {

// The build steps are virtual, so they run from this body, where calls already reach this class's
// overrides; from the base constructor they would not.
ShaderQuadTexVk::ShaderQuadTexVk(GraphicsEngine* engine) : ShaderQuadVk(engine) {
  BuildSampledPass(WRAP_REPEAT);
}

ShaderQuadTexVk::~ShaderQuadTexVk() = default;

// 64 bytes are the 4x4 float matrix UploadBlocks writes ahead of the pixel block.
void ShaderQuadTexVk::ComputeUniformBufferSizes() { SetUniformSizes(64, sizeof(PixelBlock)); }

bool ShaderQuadTexVk::CreateDescriptorSets() { return CreateSampledSets(); }

bool ShaderQuadTexVk::LoadShaders() {
  return LoadModule(vertex_modules_, kSpirvVsQuadVtx4Tex4Color4) &&
         LoadModule(pixel_modules_, kSpirvPsQuadTextureMain0) &&
         LoadModule(pixel_modules_, kSpirvPsQuadTextureColorModTexAlpha);
}

// The offsets 0, 16 and 32 must follow the field order of TexturedVertex: position, texture
// coordinate, colour, four floats each.
void ShaderQuadTexVk::SetupVertexInput() {
  SetVertexInput(sizeof(TexturedVertex), {{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
                                          {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16},
                                          {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 32}});
}

// The kind and both handles are tested before the format is looked up. The format tested is the
// one the backend stores, as that is what the shader reads; Vulkan does not let a float sampler
// read integer texels.
bool ShaderQuadTexVk::CanSample(const IOpenGLBaseTexture& texture) {
  if (!texture.IsA(IOpenGLTexture2D::kTypeInfo) || texture.VkObjectPtr() == 0 || texture.GetImageView() == 0) {
    return false;
  }
  return !IsVulkanIntegerFormat(GetVulkanFormat(GetVulkanTextureBackend()->GetStoredFormat(texture)));
}

bool ShaderQuadTexVk::CheckTexture(const DeviceTextureRef& texture, const char* caller) const {
  if (texture && CanSample(*texture)) return true;
  LogPrintf(0, "[ShaderQuadTexVk::%s] The texture is not a 2D texture of a format a float sampler reads.", caller);
  return false;
}

void ShaderQuadTexVk::DrawQuad(int32_t x, int32_t y, int32_t width, int32_t height, const DeviceTextureRef& texture,
                               TexCoordTransform& transform, const Color& colour, bool premultiply,
                               const char* pixel_entry) {
  // Two triangles of a list rather than a strip: quads that follow one another join into one draw.
  if (!SetPipeline(0, "main", pixel_entry)) return;
  ComputeTexCoords(width, height, texture.Get(), transform);
  const float left = static_cast<float>(x), top = static_cast<float>(y);
  // The sum is taken in 64 bits because x + width may pass the int32_t range. Negative sizes count
  // as 0: x = 100 with width = -5 gives right = 100, a rectangle without area.
  const float right = static_cast<float>(int64_t{x} + std::max(width, 0));
  const float bottom = static_cast<float>(int64_t{y} + std::max(height, 0));
  // Read only after ComputeTexCoords, which may change the record; it is the caller's own copy.
  const float u0 = transform.u0, v0 = transform.v0, u1 = transform.u1, v1 = transform.v1;
  const Color& c = colour;
  const TexturedVertex left_bottom{left, bottom, 0.0f, 1.0f, u0, v1, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha};
  const TexturedVertex right_bottom{right, bottom, 0.0f, 1.0f, u1, v1, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha};
  const TexturedVertex left_top{left, top, 0.0f, 1.0f, u0, v0, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha};
  const TexturedVertex right_top{right, top, 0.0f, 1.0f, u1, v0, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha};
  // Both triangles share the diagonal from right_bottom to left_top and wind the same way, so
  // culling treats them alike.
  const TexturedVertex vertices[6] = {left_bottom, right_bottom, left_top, left_top, right_bottom, right_top};
  if (!UploadVertices(vertices, sizeof(vertices), 6)) return;
  pixel_ = {premultiply ? 1u : 0u, GetUIDisabledFlag(), 0.0f, 0u};
  DrawSampled(&pixel_, sizeof(pixel_), texture);
}

void ShaderQuadTexVk::DrawTexturedQuad(int32_t x, int32_t y, int32_t width, int32_t height,
                                       DeviceTextureRef texture, TexCoordTransform transform, const Color& colour,
                                       bool premultiply) {
  if (!CheckTexture(texture, "DrawTexturedQuad")) return;
  DrawQuad(x, y, width, height, texture, transform, colour, premultiply, "main0");
}

void ShaderQuadTexVk::DrawColorModTexAlphaQuad(int32_t x, int32_t y, int32_t width, int32_t height,
                                               DeviceTextureRef texture, TexCoordTransform transform,
                                               const Color& colour, bool premultiply) {
  if (!CheckTexture(texture, "DrawColorModTexAlphaQuad")) return;
  DrawQuad(x, y, width, height, texture, transform, colour, premultiply, "ColorModTexAlpha");
}

void ShaderQuadTexVk::DrawTexturedTriangles(const uint8_t* vertices, int32_t triangle_count,
                                            DeviceTextureRef texture, bool premultiply) {
  if (!vertices || triangle_count < 1 || !CheckTexture(texture, "DrawTexturedTriangles")) return;
  // Long lists go in batches, so that the draws in flight never hold more of a ring than it can spare.
  for (int32_t done = 0; done < triangle_count;) {
    // 2500 triangles go as batches of 1024, 1024 and 452.
    const int32_t batch = std::min(triangle_count - done, kMaxTrianglesPerDraw);
    if (!SetPipeline(0, "main", "main0")) return;
    const uint32_t count = 3u * static_cast<uint32_t>(batch);
    // A triangle is 3 * 48 = 144 bytes, so the second batch starts at byte 147456. The product is
    // taken in size_t because long lists would overflow 32 bits.
    const uint8_t* first = vertices + size_t{3} * sizeof(TexturedVertex) * static_cast<size_t>(done);
    // Returning here keeps the batches already drawn and drops the rest of the list.
    if (!UploadVertices(first, uint64_t{count} * sizeof(TexturedVertex), count)) return;
    pixel_ = {premultiply ? 1u : 0u, GetUIDisabledFlag(), 0.0f, 0u};
    DrawSampled(&pixel_, sizeof(pixel_), texture);
    done += batch;
  }
}

}  // namespace qel
