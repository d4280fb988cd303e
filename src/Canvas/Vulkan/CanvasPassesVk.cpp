#include "Canvas/Vulkan/CanvasPassesVk.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Canvas/CanvasGeometry.h"
#include "Canvas/Vulkan/CanvasSpirvFiles.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/SamplerState.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Device/Vulkan/VulkanFormats.h"
#include "QelGraphics/Device/Vulkan/VulkanTextureBackend.h"
#include "QelGraphics/Engine/EngineRenderers.h"
#include "QelGraphics/Engine/TexCoordTransform.h"
#include "QelGraphics/Resources/MeshBuffer.h"

namespace dravolith {

static_assert(sizeof(PixelConstants) == FirstPass::kPixelBlockBytes);
static_assert(sizeof(VertexConstants) == FirstPass::kVertexBlockBytes);

// ---- FirstPassVulkan ----

FirstPassVulkan::FirstPassVulkan(qel::GraphicsEngine* engine) : qel::ShaderQuadVk(engine) {
  if (!IsReady() || !device_) return;
  ComputeUniformBufferSizes();
  if (!CreateDescriptorSets() || !LoadShaders()) return;
  nearest_ = MakeSampler(qel::FILTER_NEAREST, qel::FILTER_NEAREST_MIPMAP_LINEAR, qel::WRAP_CLAMP_TO_EDGE);
  linear_ = MakeSampler(qel::FILTER_LINEAR, qel::FILTER_LINEAR_MIPMAP_LINEAR, qel::WRAP_CLAMP_TO_EDGE);
  repeat_ = MakeSampler(qel::FILTER_NEAREST, qel::FILTER_NEAREST, qel::WRAP_REPEAT);
  // Integer formats take no filtering of any kind, between levels included.
  unfiltered_ = MakeSampler(qel::FILTER_NEAREST, qel::FILTER_NEAREST, qel::WRAP_CLAMP_TO_EDGE);
  blank_colour_ = device_->CreateTexture2D(1, 1, 1, qel::RGBA8_UNORM, 0, __FILE__, __LINE__);
  blank_mask_ = device_->CreateTexture2D(1, 1, 1, qel::RGBA8_UINT, 0, __FILE__, __LINE__);
  if (!nearest_ || !linear_ || !repeat_ || !unfiltered_ || !blank_colour_ || !blank_mask_) {
    qel::LogPrintf(0, "[FirstPassVulkan::FirstPassVulkan] The samplers or stand-in textures could not be made.");
    SetNotReady();
    return;
  }
  CreateRings();
}

FirstPassVulkan::~FirstPassVulkan() = default;

qel::ObjectRef<qel::IOpenGLSampler> FirstPassVulkan::MakeSampler(int32_t filter, int32_t mip_filter, int32_t wrap) {
  qel::SamplerDescription description;
  description.min_filter = mip_filter;
  description.mag_filter = filter;
  description.wrap_s = description.wrap_t = description.wrap_r = wrap;
  return device_->CreateSampler(description, __FILE__, __LINE__);
}

void FirstPassVulkan::ComputeUniformBufferSizes() { SetUniformSizes(kVertexBlockBytes, kPixelBlockBytes); }

bool FirstPassVulkan::CreateDescriptorSets() {
  constexpr VkShaderStageFlags kPixel = VK_SHADER_STAGE_FRAGMENT_BIT;
  return CreateFrameSlotSets({{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
                              {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, kPixel, nullptr},
                              {2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kPixel, nullptr},
                              {3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kPixel, nullptr},
                              {4, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kPixel, nullptr},
                              {5, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kPixel, nullptr}},
                             {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2}, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4}});
}

bool FirstPassVulkan::LoadShaders() {
  return LoadModule(vertex_modules_, kSpirvVsCanvasImage) && LoadModule(pixel_modules_, kSpirvPsCanvasImage2D) &&
         LoadModule(pixel_modules_, kSpirvPsCanvasImage2DArray) && LoadModule(pixel_modules_, kSpirvPsCanvasImageCube) &&
         LoadModule(pixel_modules_, kSpirvPsCanvasImageCubeArray) &&
         LoadModule(pixel_modules_, kSpirvPsCanvasImageVolume);
}

void FirstPassVulkan::SetupVertexInput() {
  SetVertexInput(sizeof(CanvasVertex), {{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
                                        {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 16},
                                        {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 28}});
}

const char* FirstPassVulkan::GetPixelEntry(int32_t kind) {
  switch (kind) {
    case kProgram2D: return "Image2D";
    case kProgram2DArray: return "Image2DArray";
    case kProgramCube: return "ImageCube";
    case kProgramCubeArray: return "ImageCubeArray";
    case kProgramVolume: return "ImageVolume";
    default: return "";
  }
}

bool FirstPassVulkan::CanSample(const qel::IOpenGLBaseTexture& texture) {
  if (texture.VkObjectPtr() == 0 || texture.GetImageView() == 0) return false;
  return !qel::IsVulkanIntegerFormat(qel::GetVulkanFormat(qel::GetVulkanTextureBackend()->GetStoredFormat(texture)));
}

void FirstPassVulkan::SetTextures(const qel::ObjectRef<qel::IOpenGLBaseTexture>& split,
                                  const qel::ObjectRef<qel::IOpenGLBaseTexture>& checkerboard,
                                  const qel::ObjectRef<qel::IOpenGLBaseTexture>& mask) {
  split_ = split;
  checkerboard_ = checkerboard;
  mask_ = mask;
}

bool FirstPassVulkan::Render(const qel::MeshBuffer& mesh, const qel::ObjectRef<qel::IOpenGLBaseTexture>& colour) {
  const char* entry = GetPixelEntry(kind);
  if (!*entry) {
    qel::LogPrintf(0, "[FirstPassVulkan::Render] No image program of kind %d.", kind);
    return false;
  }
  if (!colour || !CanSample(*colour)) {
    // Once per texture: the canvas asks again every frame.
    if (colour.Get() != refused_) qel::LogPrintf(0, "[FirstPassVulkan::Render] The texture is not one a float sampler reads.");
    refused_ = colour.Get();
    return false;
  }
  const qel::VertexBuffer* vertices = mesh.GetVertexBuffer();
  if (!vertices || !vertices->GetData() || vertices->GetStride() != static_cast<int32_t>(sizeof(CanvasVertex))) {
    return false;
  }
  const int64_t total = vertices->GetNumElement();
  const int64_t first = first_vertex;
  const int64_t count = vertex_count < 0 ? total - first : vertex_count;
  if (first < 0 || count <= 0 || first + count > total) {
    qel::LogPrintf(0, "[FirstPassVulkan::Render] Vertices %lld + %lld lie outside the mesh of %lld.",
                   static_cast<long long>(first), static_cast<long long>(count), static_cast<long long>(total));
    return false;
  }
  if (!SetPipeline(0, "main", entry)) return false;
  if (!UploadVertices(vertices->GetData() + first * static_cast<int64_t>(sizeof(CanvasVertex)),
                      static_cast<uint64_t>(count) * sizeof(CanvasVertex), static_cast<uint32_t>(count))) {
    return false;
  }
  // Both blocks as one range: the vertex block, then the pixel block, each at the uniform alignment.
  std::array<uint8_t, 2 * 256 + kVertexBlockBytes + kPixelBlockBytes> blocks{};
  const uint64_t total_bytes = uint64_t{vertex_uniform_size_} + pixel_uniform_size_;
  if (total_bytes > blocks.size()) return false;
  std::memcpy(blocks.data(), vertex_block, kVertexBlockBytes);
  std::memcpy(blocks.data() + vertex_uniform_size_, pixel_block, kPixelBlockBytes);
  VkBuffer buffer = VK_NULL_HANDLE;
  uint32_t offset = 0;
  if (!StageUpload(*uniform_staging_, *uniform_device_, blocks.data(), total_bytes, &buffer, &offset)) return false;

  const qel::ObjectRef<qel::IOpenGLBaseTexture>& split = split_ && CanSample(*split_) ? split_ : colour;
  const qel::ObjectRef<qel::IOpenGLBaseTexture>& checker =
      checkerboard_ && CanSample(*checkerboard_) ? checkerboard_ : blank_colour_;
  const qel::ObjectRef<qel::IOpenGLBaseTexture>& mask = mask_ ? mask_ : blank_mask_;
  auto sampler_of = [](const qel::ObjectRef<qel::IOpenGLSampler>& sampler) {
    return reinterpret_cast<VkSampler>(sampler->GetVkSampler());
  };
  auto view_of = [](const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture) {
    return reinterpret_cast<VkImageView>(texture->GetImageView());
  };
  const VkSampler filtered = sampler_of(linear_filter ? linear_ : nearest_);
  const int32_t slot = NextFrameSlot();
  const VkDescriptorSet set = frame_slots_[slot].set;
  const VkDescriptorBufferInfo vertex_range = BufferRange(buffer, offset, vertex_uniform_size_);
  const VkDescriptorBufferInfo pixel_range = BufferRange(buffer, offset + vertex_uniform_size_, pixel_uniform_size_);
  constexpr VkImageLayout kRead = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  const VkDescriptorImageInfo images[4] = {{filtered, view_of(colour), kRead},
                                           {filtered, view_of(split), kRead},
                                           {sampler_of(repeat_), view_of(checker), kRead},
                                           {sampler_of(unfiltered_), view_of(mask), kRead}};
  const VkWriteDescriptorSet writes[6] = {BufferWrite(set, 0, &vertex_range), BufferWrite(set, 1, &pixel_range),
                                          ImageWrite(set, 2, &images[0]),     ImageWrite(set, 3, &images[1]),
                                          ImageWrite(set, 4, &images[2]),     ImageWrite(set, 5, &images[3])};
  vkUpdateDescriptorSets(vk_device_, 6, writes, 0, nullptr);
  SampleTexture(colour);
  if (split.Get() != colour.Get()) SampleTexture(split);
  SampleTexture(checker);
  SampleTexture(mask);
  return Draw() != qel::kNoSubmissionVk;
}

// ---- TonemapSDRVulkan ----

TonemapSDRVulkan::TonemapSDRVulkan(qel::GraphicsEngine* engine) : qel::ShaderQuadVk(engine) {
  BuildSampledPass(qel::WRAP_CLAMP_TO_EDGE);
  if (!IsReady()) return;
  // Texel centres are read: nearest gives them exactly, as the OpenGL map reads its nearest targets.
  qel::SamplerDescription description;
  description.min_filter = qel::FILTER_NEAREST;
  description.mag_filter = qel::FILTER_NEAREST;
  description.wrap_s = description.wrap_t = description.wrap_r = qel::WRAP_CLAMP_TO_EDGE;
  sampler_ = device_->CreateSampler(description, __FILE__, __LINE__);
  if (!sampler_) SetNotReady();
}

TonemapSDRVulkan::~TonemapSDRVulkan() = default;

void TonemapSDRVulkan::ComputeUniformBufferSizes() { SetUniformSizes(64, sizeof(PixelBlock)); }

bool TonemapSDRVulkan::CreateDescriptorSets() { return CreateSampledSets(); }

bool TonemapSDRVulkan::LoadShaders() {
  return LoadModule(vertex_modules_, qel::kSpirvVsQuadVtx4Tex4Color4) &&
         LoadModule(pixel_modules_, kSpirvPsCanvasToneMapSDR);
}

void TonemapSDRVulkan::SetupVertexInput() {
  SetVertexInput(sizeof(qel::TexturedVertex), {{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
                                               {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16},
                                               {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 32}});
}

void TonemapSDRVulkan::Render(int32_t x, int32_t y, int32_t width, int32_t height,
                              const qel::ObjectRef<qel::IOpenGLBaseTexture>& source,
                              const qel::TexCoordTransform& transform, const qel::Color& colour) {
  if (!source || !FirstPassVulkan::CanSample(*source)) {
    qel::LogPrintf(0, "[TonemapSDRVulkan::Render] The source is not a texture a float sampler reads.");
    return;
  }
  if (width <= 0 || height <= 0 || !SetPipeline(1, "main", "main")) return;
  qel::TexCoordTransform coordinates = transform;
  qel::ComputeTexCoords(width, height, source.Get(), coordinates);
  const float left = static_cast<float>(x), top = static_cast<float>(y);
  const float right = static_cast<float>(int64_t{x} + width), bottom = static_cast<float>(int64_t{y} + height);
  const float u0 = coordinates.u0, v0 = coordinates.v0, u1 = coordinates.u1, v1 = coordinates.v1;
  const qel::Color& c = colour;
  const qel::TexturedVertex vertices[4] = {
      {left, bottom, 0.0f, 1.0f, u0, v1, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha},
      {right, bottom, 0.0f, 1.0f, u1, v1, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha},
      {left, top, 0.0f, 1.0f, u0, v0, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha},
      {right, top, 0.0f, 1.0f, u1, v0, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha},
  };
  if (!UploadVertices(vertices, sizeof(vertices), 4)) return;
  const PixelBlock block{encode_srgb ? 1.0f : 0.0f, 0.0f};
  DrawSampled(&block, sizeof(block), source);
}

}  // namespace dravolith
