#include "Canvas/Vulkan/CanvasPassesVk.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Canvas/CanvasGeometry.h"
#include "Canvas/ChannelMatrices.h"
#include "Canvas/CanvasQuadVertices.h"
#include "Canvas/ShaderMath.h"
#include "Canvas/Vulkan/CanvasSpirvFiles.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/SamplerState.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Device/Vulkan/VulkanFormats.h"
#include "QelGraphics/Device/Vulkan/VulkanTextureBackend.h"
#include "QelGraphics/Engine/EngineRenderers.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Engine/TexCoordTransform.h"
#include "QelGraphics/Resources/MeshBuffer.h"

namespace dravolith {
namespace {

// Texel centres are read: nearest gives them exactly, as the OpenGL passes read their nearest targets.
qel::ObjectRef<qel::IOpenGLSampler> MakeNearestSampler(qel::GpuDeviceVulkan& device) {
  // The minifying filter is the plain nearest one, without a mipmap mode, so a source with several
  // levels is read at its base level only.
  qel::SamplerDescription description;
  description.min_filter = qel::FILTER_NEAREST;
  description.mag_filter = qel::FILTER_NEAREST;
  description.wrap_s = description.wrap_t = description.wrap_r = qel::WRAP_CLAMP_TO_EDGE;
  return device.CreateSampler(description, __FILE__, __LINE__);
}

}  // namespace

// Render copies the raw blocks into typed structs and into the upload by these byte counts. A
// field added to a struct without changing its count would read past the block or shift what the
// shader sees.
static_assert(sizeof(PixelConstants) == FirstPass::kPixelBlockBytes);
static_assert(sizeof(VertexConstants) == FirstPass::kVertexBlockBytes);

// ---- FirstPassVulkan ----

FirstPassVulkan::FirstPassVulkan(qel::GraphicsEngine* engine) : qel::ShaderQuadVk(engine) {
  // These virtual steps are called here because the base constructor cannot reach this class's
  // overrides. The sizes come first, since the uploads and descriptor ranges are built on them.
  if (!IsReady() || !device_) return;
  ComputeUniformBufferSizes();
  if (!CreateDescriptorSets() || !LoadShaders()) return;
  // Nearest and linear pick texels within a level and both blend between two levels. The repeating
  // sampler for the checkerboard ignores levels altogether.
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

// The first argument is the magnifying filter and the second the minifying one, which also decides
// how levels are used. The one wrap mode serves all three axes.
qel::ObjectRef<qel::IOpenGLSampler> FirstPassVulkan::MakeSampler(int32_t filter, int32_t mip_filter, int32_t wrap) {
  qel::SamplerDescription description;
  description.min_filter = mip_filter;
  description.mag_filter = filter;
  description.wrap_s = description.wrap_t = description.wrap_r = wrap;
  return device_->CreateSampler(description, __FILE__, __LINE__);
}

// These are the unpadded byte counts. The sizes used later as offsets and ranges,
// vertex_uniform_size_ and pixel_uniform_size_, are at the device's uniform alignment.
void FirstPassVulkan::ComputeUniformBufferSizes() { SetUniformSizes(kVertexBlockBytes, kPixelBlockBytes); }

bool FirstPassVulkan::CreateDescriptorSets() {
  constexpr VkShaderStageFlags kPixel = VK_SHADER_STAGE_FRAGMENT_BIT;
  // The binding numbers and types must agree with the shaders and with the writes in Render. The
  // second list gives the descriptors by type and must add up to the same bindings: two uniform
  // buffers and four sampled images.
  return CreateFrameSlotSets({{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
                              {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, kPixel, nullptr},
                              {2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kPixel, nullptr},
                              {3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kPixel, nullptr},
                              {4, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kPixel, nullptr},
                              {5, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kPixel, nullptr}},
                             {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2}, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4}});
}

bool FirstPassVulkan::LoadShaders() {
  // One vertex module serves all the pixel modules. The chain stops at the first module that
  // fails, and the constructor then goes no further.
  return LoadModule(vertex_modules_, kSpirvVsCanvasImage) && LoadModule(pixel_modules_, kSpirvPsCanvasImage2D) &&
         LoadModule(pixel_modules_, kSpirvPsCanvasImage2DArray) && LoadModule(pixel_modules_, kSpirvPsCanvasImageCube) &&
         LoadModule(pixel_modules_, kSpirvPsCanvasImageCubeArray) &&
         LoadModule(pixel_modules_, kSpirvPsCanvasImageCubeMask) &&
         LoadModule(pixel_modules_, kSpirvPsCanvasImageCubeArrayMask) &&
         LoadModule(pixel_modules_, kSpirvPsCanvasImageVolume);
}

void FirstPassVulkan::SetupVertexInput() {
  // The second attribute has three floats, so the third starts at 16 + 12 = 28 and ends at byte
  // 44. These offsets must follow any change to the layout of CanvasVertex.
  SetVertexInput(sizeof(CanvasVertex), {{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
                                        {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 16},
                                        {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 28}});
}

// The mask argument matters for the two cube kinds only; the others return the same entry with or
// without it. The names must match the entry points in the modules LoadShaders loads.
const char* FirstPassVulkan::GetPixelEntry(int32_t kind, bool mask) {
  switch (kind) {
    case kProgram2D: return "Image2D";
    case kProgram2DArray: return "Image2DArray";
    case kProgramCube: return mask ? "ImageCubeMask" : "ImageCube";
    case kProgramCubeArray: return mask ? "ImageCubeArrayMask" : "ImageCubeArray";
    case kProgramVolume: return "ImageVolume";
    default: return "";
  }
}

// The values are matched to the pixel stage's constants by position, so their order is fixed. The
// tests are not alike: a show_background of 2 counts as on, while a use_mask_texture or
// output_srgb of 2 counts as off. The last value is 1 only for a zero level bias, which lets the
// shader read level 0 directly.
std::array<uint32_t, 7> FirstPassVulkan::ChooseImageSteps(const PixelConstants& p) {
  return {p.split_view != 0,      p.use_mask_texture == 1,  p.show_background != 0, p.output_srgb == 1,
          p.flip_upside_down != 0, !HasIdentityChannels(p), p.lod_bias == 0.0f};
}

// A texture without a Vulkan image or view is refused before its format is asked for. The format
// tested is the one the backend reports as stored. The SDR and colour-grade passes use the same
// test on their sources.
bool FirstPassVulkan::CanSample(const qel::IOpenGLBaseTexture& texture) {
  if (texture.VkObjectPtr() == 0 || texture.GetImageView() == 0) return false;
  return !qel::IsVulkanIntegerFormat(qel::GetVulkanFormat(qel::GetVulkanTextureBackend()->GetStoredFormat(texture)));
}

void FirstPassVulkan::SetTextures(const qel::ObjectRef<qel::IOpenGLBaseTexture>& split,
                                  const qel::ObjectRef<qel::IOpenGLBaseTexture>& checkerboard,
                                  const qel::ObjectRef<qel::IOpenGLBaseTexture>& mask) {
  // The references are kept until the next call, so the textures stay in use across draws. Nothing
  // is checked here; Render replaces what it cannot bind.
  split_ = split;
  checkerboard_ = checkerboard;
  mask_ = mask;
}

// Draws the mesh with the block, kind and filter set on the pass. The steps that can refuse the
// draw all come before a descriptor set is touched, and the result is false as well when the
// submission itself does not happen.
bool FirstPassVulkan::Render(const qel::MeshBuffer& mesh, const qel::ObjectRef<qel::IOpenGLBaseTexture>& colour) {
  // A second target takes the cube cross's mask.
  const qel::ObjectRef<qel::IOpenGLFrameBufferObject> target = device_->GetCurrentFrameBufferObject();
  // With two colour attachments a cube kind takes ImageCubeMask, with one ImageCube; a 2D kind
  // takes Image2D either way. With no current target the mask output is off.
  const char* entry = GetPixelEntry(kind, target && target->GetNumColorAttachments() > 1);
  MeshDraw draw;
  // The null test comes before CanSample dereferences the texture. Past this line colour is known
  // to be set and readable, which the bindings and the split fallback below rely on.
  if (!CheckMeshDraw("FirstPassVulkan", entry, mesh, colour.Get(), colour && CanSample(*colour), &draw)) return false;
  // The block is copied into a typed struct rather than cast, so neither alignment nor aliasing of
  // the raw bytes matters.
  PixelConstants block;
  std::memcpy(&block, pixel_block, sizeof(block));
  const std::array<uint32_t, 7> steps = ChooseImageSteps(block);
  // The steps are part of the pipeline choice, so a block that turns a step on or off draws with
  // another variant of the same entry.
  if (!SetPipeline(0, "main", entry, steps)) return false;
  if (!UploadVertices(draw.vertices, static_cast<uint64_t>(draw.count) * sizeof(CanvasVertex),
                      static_cast<uint32_t>(draw.count))) {
    return false;
  }
  // Both blocks as one range: the vertex block, then the pixel block, each at the uniform alignment.
  std::array<uint8_t, 2 * 256 + kVertexBlockBytes + kPixelBlockBytes> blocks{};
  // Rounding each block up to an alignment of at most 256 adds at most 255 bytes, so two blocks
  // need no more than 510 extra and the 512 spare bytes suffice. The test keeps the copies within
  // the array should a size break that rule.
  const uint64_t total_bytes = uint64_t{vertex_uniform_size_} + pixel_uniform_size_;
  if (total_bytes > blocks.size()) return false;
  std::memcpy(blocks.data(), vertex_block, kVertexBlockBytes);
  // The pixel block starts at the padded size of the vertex block, not right behind its data,
  // because a descriptor's buffer offset must be a multiple of the device's uniform alignment.
  std::memcpy(blocks.data() + vertex_uniform_size_, pixel_block, kPixelBlockBytes);
  VkBuffer buffer = VK_NULL_HANDLE;
  uint32_t offset = 0;
  if (!StageUpload(*uniform_staging_, *uniform_device_, blocks.data(), total_bytes, &buffer, &offset)) return false;

  // Without a usable split texture the colour texture takes its place, so both halves have
  // something valid to read.
  const qel::ObjectRef<qel::IOpenGLBaseTexture>& split = split_ && CanSample(*split_) ? split_ : colour;
  const qel::ObjectRef<qel::IOpenGLBaseTexture>& checker =
      checkerboard_ && CanSample(*checkerboard_) ? checkerboard_ : blank_colour_;
  // The mask is tested for presence only: CanSample refuses integer formats, and an integer format
  // is what this binding needs.
  const qel::ObjectRef<qel::IOpenGLBaseTexture>& mask = mask_ ? mask_ : blank_mask_;
  auto sampler_of = [](const qel::ObjectRef<qel::IOpenGLSampler>& sampler) {
    return reinterpret_cast<VkSampler>(sampler->GetVkSampler());
  };
  auto view_of = [](const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture) {
    return reinterpret_cast<VkImageView>(texture->GetImageView());
  };
  // One filter choice serves both the colour and the split texture, so linear_filter changes the
  // two together.
  const VkSampler filtered = sampler_of(linear_filter ? linear_ : nearest_);
  // The slot is taken only now, after the uploads have succeeded, so a refused draw uses none.
  const int32_t slot = NextFrameSlot();
  const VkDescriptorSet set = frame_slots_[slot].set;
  const VkDescriptorBufferInfo vertex_range = BufferRange(buffer, offset, vertex_uniform_size_);
  const VkDescriptorBufferInfo pixel_range = BufferRange(buffer, offset + vertex_uniform_size_, pixel_uniform_size_);
  constexpr VkImageLayout kRead = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  // The order of this array is that of bindings 2 to 5. The layout named here is the one the
  // images must be in when the draw runs.
  const VkDescriptorImageInfo images[4] = {{filtered, view_of(colour), kRead},
                                           {filtered, view_of(split), kRead},
                                           {sampler_of(repeat_), view_of(checker), kRead},
                                           {sampler_of(unfiltered_), view_of(mask), kRead}};
  const VkWriteDescriptorSet writes[6] = {BufferWrite(set, 0, &vertex_range), BufferWrite(set, 1, &pixel_range),
                                          ImageWrite(set, 2, &images[0]),     ImageWrite(set, 3, &images[1]),
                                          ImageWrite(set, 4, &images[2]),     ImageWrite(set, 5, &images[3])};
  vkUpdateDescriptorSets(vk_device_, 6, writes, 0, nullptr);
  SampleTexture(colour);
  // When the split fell back to the colour texture it has already been handed over by the line
  // above.
  if (split.Get() != colour.Get()) SampleTexture(split);
  SampleTexture(checker);
  SampleTexture(mask);
  return Draw() != qel::kNoSubmissionVk;
}

// ---- TonemapSDRVulkan ----

TonemapSDRVulkan::TonemapSDRVulkan(qel::GraphicsEngine* engine) : qel::ShaderQuadVk(engine) {
  // The base builds the common parts of a pass with one source; its sampler is then replaced by
  // the nearest one, so that a texel is not mixed with its neighbours.
  BuildSampledPass(qel::WRAP_CLAMP_TO_EDGE);
  if (!IsReady()) return;
  sampler_ = MakeNearestSampler(*device_);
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
  // The three attributes are four floats each, at 0, 16 and 32, and end at byte 48. The order is
  // that of the toolkit's quad vertex shader, which the colour-grade pass shares.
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
  // The flag reaches the shader twice, as the pipeline's constant here and as a float in the block
  // below. Both must come from the same encode_srgb.
  const uint32_t encode[1] = {encode_srgb ? 1u : 0u};
  // An empty quad is dropped without a log line, before a pipeline is looked up.
  if (width <= 0 || height <= 0 || !SetPipeline(1, "main", "main", encode)) return;
  const CanvasQuadVertices vertices = MakeCanvasQuadVertices(x, y, width, height, source, transform, colour);
  // sizeof gives the bytes of the vertices because the type holds them inline; with a container
  // that keeps its data elsewhere it would count the wrong thing.
  if (!UploadVertices(vertices.data(), sizeof(vertices), 4)) return;
  const PixelBlock block{encode_srgb ? 1.0f : 0.0f, 0.0f};
  DrawSampled(&block, sizeof(block), source);
}

// ---- ColorGradeTransformInputVulkan ----

ColorGradeTransformInputVulkan::ColorGradeTransformInputVulkan(qel::GraphicsEngine* engine)
    : qel::ShaderQuadVk(engine) {
  if (!IsReady() || !device_) return;
  ComputeUniformBufferSizes();
  if (!CreateDescriptorSets() || !LoadShaders()) return;
  sampler_ = MakeNearestSampler(*device_);
  // A measurement of 0 (mean luminance 1) while no exposure pass has measured anything.
  void* mapped = nullptr;
  // The tests run left to right, so the buffer is made only with a sampler and the memory mapped
  // only once it exists. If mapping fails the handles stay set, and the destructor releases them.
  if (!sampler_ ||
      device_->CreateBuffer(sizeof(float) * 2, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                            &zero_exposure_, &zero_exposure_memory_) != VK_SUCCESS ||
      vkMapMemory(vk_device_, zero_exposure_memory_, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
    qel::LogPrintf(0, "[ColorGradeTransformInputVulkan::ColorGradeTransformInputVulkan] The sampler or the "
                      "stand-in measurement could not be made.");
    SetNotReady();
    return;
  }
  // The memory is host coherent, so the zeros need no flush before the GPU reads them. The pass
  // does not write to the buffer again, which lets all its draws share it.
  std::memset(mapped, 0, sizeof(float) * 2);
  vkUnmapMemory(vk_device_, zero_exposure_memory_);
  CreateRings();
}

ColorGradeTransformInputVulkan::~ColorGradeTransformInputVulkan() {
  if (!device_ || (zero_exposure_ == VK_NULL_HANDLE && zero_exposure_memory_ == VK_NULL_HANDLE)) return;
  // Draws in flight may still read the stand-in.
  device_->WaitIdle();
  device_->DestroyBuffer(zero_exposure_, zero_exposure_memory_);
}

// The matrix takes 64 bytes: 16 floats of 4 bytes.
void ColorGradeTransformInputVulkan::ComputeUniformBufferSizes() { SetUniformSizes(64, sizeof(PixelBlock)); }

bool ColorGradeTransformInputVulkan::CreateDescriptorSets() {
  constexpr VkShaderStageFlags kPixel = VK_SHADER_STAGE_FRAGMENT_BIT;
  // The numbering differs from the image pass: the texture is binding 1 and the pixel block
  // binding 2. The measurement is a storage buffer and needs its own entry in the pool's counts.
  return CreateFrameSlotSets({{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
                              {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kPixel, nullptr},
                              {2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, kPixel, nullptr},
                              {3, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, kPixel, nullptr}},
                             {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2},
                              {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1},
                              {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}});
}

bool ColorGradeTransformInputVulkan::LoadShaders() {
  return LoadModule(vertex_modules_, qel::kSpirvVsQuadVtx4Tex4Color4) &&
         LoadModule(pixel_modules_, kSpirvPsCanvasColorGrade);
}

void ColorGradeTransformInputVulkan::SetupVertexInput() {
  SetVertexInput(sizeof(qel::TexturedVertex), {{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
                                               {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16},
                                               {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 32}});
}

void ColorGradeTransformInputVulkan::SetExposureBuffer(void* buffer) { exposure_ = reinterpret_cast<VkBuffer>(buffer); }

ColorGradeTransformInputVulkan::PixelBlock ColorGradeTransformInputVulkan::MakePixelBlock(int32_t width,
                                                                                          int32_t height) const {
  // The method is const and uploads nothing, so the block can be examined without a draw. Render
  // goes through it too, and both therefore see the same values.
  return MakeColorGradePixelBlock(*this, width, height);
}

void ColorGradeTransformInputVulkan::Render(int32_t x, int32_t y, int32_t width, int32_t height,
                                            const qel::ObjectRef<qel::IOpenGLBaseTexture>& source,
                                            const qel::TexCoordTransform& transform, const qel::Color& colour) {
  if (!source || !FirstPassVulkan::CanSample(*source)) {
    qel::LogPrintf(0, "[ColorGradeTransformInputVulkan::Render] The source is not a texture a float sampler reads.");
    return;
  }
  // The block is built from the size of the source, not of the quad, so scaling the picture on the
  // target does not change it.
  const PixelBlock pixel = MakePixelBlock(source->GetWidth(), source->GetHeight());
  // The step bits double as the pipeline's constant, so each combination of steps draws with its
  // own variant.
  const uint32_t steps[1] = {pixel.steps};
  if (width <= 0 || height <= 0 || !SetPipeline(1, "main", "main", steps)) return;
  const CanvasQuadVertices vertices = MakeCanvasQuadVertices(x, y, width, height, source, transform, colour);
  if (!UploadVertices(vertices.data(), sizeof(vertices), 4)) return;
  VkBuffer blocks = VK_NULL_HANDLE;
  uint32_t matrix_offset = 0, pixel_offset = 0;
  // Both blocks land in one buffer, and the two offsets tell them apart in the ranges below.
  if (!UploadBlocks(&pixel, sizeof(pixel), &blocks, &matrix_offset, &pixel_offset)) return;
  const int32_t slot = NextFrameSlot();
  const VkDescriptorSet set = frame_slots_[slot].set;
  const VkDescriptorBufferInfo matrix = BufferRange(blocks, matrix_offset, vertex_uniform_size_);
  const VkDescriptorImageInfo image{reinterpret_cast<VkSampler>(sampler_->GetVkSampler()),
                                    reinterpret_cast<VkImageView>(source->GetImageView()),
                                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  const VkDescriptorBufferInfo pixel_range = BufferRange(blocks, pixel_offset, pixel_uniform_size_);
  const VkDescriptorBufferInfo measured{exposure_ != VK_NULL_HANDLE ? exposure_ : zero_exposure_, 0,
                                        sizeof(float) * 2};
  VkWriteDescriptorSet writes[4] = {BufferWrite(set, 0, &matrix), ImageWrite(set, 1, &image),
                                    BufferWrite(set, 2, &pixel_range), BufferWrite(set, 3, &measured)};
  // BufferWrite serves the uniform bindings, so the type is corrected for binding 3. A write whose
  // type differs from the set's layout is invalid in Vulkan.
  writes[3].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  vkUpdateDescriptorSets(vk_device_, 4, writes, 0, nullptr);
  SampleTexture(source);
  Draw();
}

// ---- CanvasGridVulkan ----

CanvasGridVulkan::CanvasGridVulkan(qel::GraphicsEngine* engine) : qel::ShaderQuadVk(engine) {
  // This pass reads no texture, so there are no samplers to make and the rings follow directly.
  if (!IsReady() || !device_) return;
  ComputeUniformBufferSizes();
  if (!CreateDescriptorSets() || !LoadShaders()) return;
  CreateRings();
}

CanvasGridVulkan::~CanvasGridVulkan() = default;

// The pixel stage has no block of its own; the matrix and the grid constants are all in the vertex
// block.
void CanvasGridVulkan::ComputeUniformBufferSizes() { SetUniformSizes(sizeof(VertexBlock), 0); }

bool CanvasGridVulkan::CreateDescriptorSets() {
  return CreateFrameSlotSets({{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr}},
                             {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}});
}

bool CanvasGridVulkan::LoadShaders() {
  return LoadModule(vertex_modules_, kSpirvVsCanvasGrid) && LoadModule(pixel_modules_, kSpirvPsCanvasGrid);
}

void CanvasGridVulkan::SetupVertexInput() {
  // A vertex is two groups of four floats, 32 bytes. Render's size arithmetic uses the same
  // stride.
  SetVertexInput(32, {{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0}, {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16}});
}

void CanvasGridVulkan::Render(const void* vertices, int32_t bytes, int32_t segments_per_instance, int32_t instances,
                              int32_t first_instance) {
  // A segment is two vertices of 32 bytes each.
  constexpr int64_t kSegmentBytes = 64;
  // The vertex stage divides by the grid width.
  if (!IsReady() || !vertices || instances <= 0 || constants.grid_width <= 0 || segments_per_instance <= 0) return;
  // Four segments need 4 x 64 = 256 bytes: 255 are refused, while a longer buffer is accepted and
  // its tail ignored. The product is taken in 64 bits so that a large count cannot wrap and pass.
  // A first instance other than 0 is refused because the draw below is given only a count.
  if (first_instance != 0 || int64_t{segments_per_instance} * kSegmentBytes > bytes) {
    qel::LogPrintf(0, "[CanvasGridVulkan::Render] %d segments from instance %d do not fit %d bytes of vertices.",
                   segments_per_instance, first_instance, bytes);
    return;
  }
  if (!SetPipeline(3, "main", "main")) return;
  const uint32_t count = static_cast<uint32_t>(segments_per_instance) * 2;
  if (!UploadVertices(vertices, uint64_t{count} * 32, count)) return;
  VertexBlock block{};
  // The matrix is taken from the engine at the time of the call, so the view must be set up before
  // Render.
  const qel::Matrix4 matrix = engine_ ? engine_->GetTransposedModelViewProjection() : qel::Matrix4();
  std::memcpy(block.view_projection_matrix, matrix.Data(), sizeof(block.view_projection_matrix));
  block.grid = constants;
  // The block at its aligned size, which is at most the largest alignment a device may ask (256).
  std::array<uint8_t, 256> aligned{};
  // The upload reads the padded size, which is more than the 88 bytes of the block: 128 at an
  // alignment of 64, 256 at one of 256. Copying through the zeroed array keeps it from reading
  // past the block.
  if (vertex_uniform_size_ > aligned.size()) return;
  std::memcpy(aligned.data(), &block, sizeof(block));
  VkBuffer buffer = VK_NULL_HANDLE;
  uint32_t offset = 0;
  if (!StageUpload(*uniform_staging_, *uniform_device_, aligned.data(), vertex_uniform_size_, &buffer, &offset)) {
    return;
  }
  const int32_t slot = NextFrameSlot();
  const VkDescriptorBufferInfo range = BufferRange(buffer, offset, vertex_uniform_size_);
  const VkWriteDescriptorSet write = BufferWrite(frame_slots_[slot].set, 0, &range);
  vkUpdateDescriptorSets(vk_device_, 1, &write, 0, nullptr);
  // The count must be set before Draw. The vertices hold one marker only, and the instances repeat
  // it over the cells.
  SetInstanceCount(static_cast<uint32_t>(instances));
  Draw();
}

}  // namespace dravolith
