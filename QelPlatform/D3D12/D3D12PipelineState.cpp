/*
 * Turns D3D12 pipeline descriptions into Vulkan pipelines. Both Device methods reflect the SPIR-V
 * of each stage into a Shader, build a PipelineState on the given root signature, and have
 * MakeLayout join what the shaders declare to what the signature feeds. Only then is the Vulkan
 * pipeline made, since it needs that layout, and the result goes out through Hand. The Shader
 * objects live on the stack until the pipeline call is over, whereas the PipelineState owns the
 * layouts and pipeline and holds a reference on its signature. A failure after construction
 * releases the PipelineState, whose destructor frees whatever had been made by then.
 */
#include <algorithm>
#include <cctype>

#include "QelPlatform/D3D12/D3D12Pipeline.h"

namespace qel::platform::d3d12 {

PipelineState::PipelineState(Device* device, RootSignature* signature, bool compute)
    : DeviceChild(device), signature_(signature), compute_(compute) {
  // Held for the object's whole life: bindings_ was matched against this signature, and the set
  // layouts may embed its static samplers.
  signature_->AddRef();
}

PipelineState::~PipelineState() {
  // Handles still null belong to steps that were never reached, so a half-built state can be
  // destroyed too. The signature goes last because its samplers may be immutable samplers of the
  // set layouts destroyed just before.
  VkDevice vk = device_->vk();
  if (pipeline) vkDestroyPipeline(vk, pipeline, nullptr);
  if (layout_) vkDestroyPipelineLayout(vk, layout_, nullptr);
  for (VkDescriptorSetLayout set : set_layouts_) vkDestroyDescriptorSetLayout(vk, set, nullptr);
  signature_->Release();
}

namespace {

// The register class a descriptor type answers to, and whether a root descriptor (a buffer address) may
// feed it.
bool Fits(VkDescriptorType type, const RootSource& source) {
  // A root descriptor carries only an address, so textures and storage images need a table. A
  // sampled image fed by a kTable source fits, for example, while the same image fed by a
  // kDescriptor source does not.
  switch (source.register_class) {
    case RegisterClass::kConstantBuffer: return type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case RegisterClass::kSampler: return type == VK_DESCRIPTOR_TYPE_SAMPLER;
    case RegisterClass::kShaderResource:
      return type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER ||
             (source.kind == RootSource::Kind::kTable && type == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
    case RegisterClass::kUnorderedAccess:
      return type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER ||
             (source.kind == RootSource::Kind::kTable && type == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
  }
  // Reached only by a register class outside the four above, which then matches nothing.
  return false;
}

}  // namespace

// Meant to run once on a new object, as it appends to bindings_ and set_layouts_. When it returns
// false, the layouts already made stay with the object for its destructor.
bool PipelineState::MakeLayout(const std::vector<ShaderInfo>& shaders, const char* method) {
  // Keyed by set, then binding, so a binding that two shaders declare becomes one entry. Block
  // sizes merge to the larger: 64 and 80 bytes give 80, while 0, meaning unknown, with 80 gives 0.
  std::map<std::pair<uint32_t, uint32_t>, ShaderBinding> wanted;
  for (const ShaderInfo& shader : shaders) {
    for (const ShaderBinding& binding : shader.bindings) {
      // On a duplicate key emplace keeps the first declaration, and the later one is compared with
      // it below.
      auto [it, added] = wanted.emplace(std::pair{binding.set, binding.binding}, binding);
      it->second.stages |= shader.stage;
      // One descriptor serves all the stages, so they must agree on its type and on its view type.
      if (!added && (it->second.type != binding.type || it->second.view_type != binding.view_type)) {
        LogPlatformError("[%s] the shaders declare binding %u of space %u differently", method, binding.binding,
                         binding.set);
        return false;
      }
      // A block both stages read spans what either reads; unknown in either, all of it.
      if (!added) it->second.size = it->second.size && binding.size ? std::max(it->second.size, binding.size) : 0;
    }
  }
  // One more than the highest set in use, or 0 when the shaders declare no bindings.
  uint32_t sets = 0;
  for (const auto& [key, binding] : wanted) {
    // Each binding the shaders want must have a source. The reverse is not required: root
    // parameters no shader reads are simply left out of bindings_.
    auto source = signature_->bindings().find(key);
    if (source == signature_->bindings().end() || !Fits(binding.type, source->second)) {
      // Binding numbers are split into runs of kRegistersPerClass, in the order b, t, s, u.
      // Binding 2 * kRegistersPerClass + 5 is thus printed as s5. The clamp to 3 keeps the index
      // within the four letters.
      LogPlatformError("[%s] the root signature does not match the shaders: binding %u of space %u (register %c%u)",
                       method, key.second, key.first, "btsu"[std::min<uint32_t>(key.second / kRegistersPerClass, 3)],
                       key.second % kRegistersPerClass);
      return false;
    }
    // The map is walked in key order, so bindings_ ends up sorted by set and then by binding.
    bindings_.push_back({binding, source->second});
    // Only the stages that declare it: a driver may hand every binding to each stage named, and take a
    // constant block the pixel shader never reads as a change of its state at every draw.
    const VkShaderStageFlags all = compute_ ? VK_SHADER_STAGE_COMPUTE_BIT : VK_SHADER_STAGE_ALL_GRAPHICS;
    VkShaderStageFlags& stages = bindings_.back().shader.stages;
    // Stage bits foreign to this kind of pipeline are dropped. If that leaves none, the full mask
    // is used, so the binding stays visible to some stage.
    stages = (stages & all) ? (stages & all) : all;
    sets = std::max(sets, key.first + 1);
  }
  VkDevice vk = device_->vk();
  // Vulkan takes the set layouts as an array indexed by set number, so gaps need a layout as well.
  // With spaces 0 and 2 in use, sets is 3 and set 1 gets a layout with no bindings.
  for (uint32_t set = 0; set < sets; ++set) {
    std::vector<VkDescriptorSetLayoutBinding> layout_bindings;
    for (const PipelineBinding& binding : bindings_) {
      if (binding.shader.set != set) continue;
      VkDescriptorSetLayoutBinding entry{binding.shader.binding, binding.shader.type, 1, binding.shader.stages, nullptr};
      // Static samplers are baked into the layout, so no descriptor has to be written for them.
      // The signature must have made its samplers before this point.
      if (binding.source.kind == RootSource::Kind::kStatic) entry.pImmutableSamplers = &signature_->samplers()[binding.source.index];
      layout_bindings.push_back(entry);
    }
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = static_cast<uint32_t>(layout_bindings.size());
    info.pBindings = layout_bindings.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    if (vkCreateDescriptorSetLayout(vk, &info, nullptr, &layout) != VK_SUCCESS) {
      LogPlatformError("[%s] vkCreateDescriptorSetLayout failed", method);
      return false;
    }
    // Stored at once, so that a failure on a later set leaves this one to the destructor.
    set_layouts_.push_back(layout);
  }
  VkPipelineLayoutCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  info.setLayoutCount = sets;
  info.pSetLayouts = set_layouts_.data();
  if (vkCreatePipelineLayout(vk, &info, nullptr, &layout_) != VK_SUCCESS) {
    LogPlatformError("[%s] vkCreatePipelineLayout failed", method);
    return false;
  }
  return true;
}

namespace {

// A shader module of SPIR-V bytecode, with what it declares; false (logged) when it is no SPIR-V of the
// stage.
struct Shader {
  ShaderInfo info;
  VkShaderModule module = VK_NULL_HANDLE;
  // Kept for the destructor; set only once the bytecode has passed reflection and the stage check.
  VkDevice device = VK_NULL_HANDLE;
  // Vulkan lets a module go once the pipelines using it are created, so a Shader need not outlive
  // the call that makes the pipeline.
  ~Shader() {
    if (module) vkDestroyShaderModule(device, module, nullptr);
  }
  bool Make(VkDevice vk, const D3D12_SHADER_BYTECODE& code, VkShaderStageFlagBits stage, const char* method) {
    std::string why;
    // Reflection comes first because it fills info, which the stage check below and later
    // MakeLayout and Stage rely on.
    if (!ReflectSpirv(code.pShaderBytecode, code.BytecodeLength, info, why)) {
      LogPlatformError("[%s] %s", method, why.c_str());
      return false;
    }
    if (info.stage != stage) {
      LogPlatformError("[%s] a shader of another stage", method);
      return false;
    }
    device = vk;
    VkShaderModuleCreateInfo module_info{};
    module_info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // The size is in bytes, although the code is passed as 32-bit words.
    module_info.codeSize = code.BytecodeLength;
    module_info.pCode = static_cast<const uint32_t*>(code.pShaderBytecode);
    if (vkCreateShaderModule(vk, &module_info, nullptr, &module) != VK_SUCCESS) {
      LogPlatformError("[%s] vkCreateShaderModule failed", method);
      return false;
    }
    return true;
  }
  // The result points into info.entry_point, so this Shader must stay alive and unchanged until
  // the pipeline has been created.
  VkPipelineShaderStageCreateInfo Stage() const {
    VkPipelineShaderStageCreateInfo stage{};
    stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stage.stage = info.stage;
    stage.module = module;
    stage.pName = info.entry_point.c_str();
    return stage;
  }
};

// A value with no case becomes ONE, so a zeroed description, whose 0 is no D3D12 blend value,
// still gives Vulkan a valid factor. The two BLEND_FACTOR cases read the blend constants, which
// are dynamic state here.
VkBlendFactor BlendOf(D3D12_BLEND blend) {
  switch (blend) {
    case D3D12_BLEND_ZERO: return VK_BLEND_FACTOR_ZERO;
    case D3D12_BLEND_ONE: return VK_BLEND_FACTOR_ONE;
    case D3D12_BLEND_SRC_COLOR: return VK_BLEND_FACTOR_SRC_COLOR;
    case D3D12_BLEND_INV_SRC_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case D3D12_BLEND_SRC_ALPHA: return VK_BLEND_FACTOR_SRC_ALPHA;
    case D3D12_BLEND_INV_SRC_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case D3D12_BLEND_DEST_ALPHA: return VK_BLEND_FACTOR_DST_ALPHA;
    case D3D12_BLEND_INV_DEST_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case D3D12_BLEND_DEST_COLOR: return VK_BLEND_FACTOR_DST_COLOR;
    case D3D12_BLEND_INV_DEST_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case D3D12_BLEND_SRC_ALPHA_SAT: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    case D3D12_BLEND_BLEND_FACTOR: return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case D3D12_BLEND_INV_BLEND_FACTOR: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    default: return VK_BLEND_FACTOR_ONE;
  }
}

// ADD is also the answer for values outside the enumeration, such as 0.
VkBlendOp BlendOpOf(D3D12_BLEND_OP op) {
  switch (op) {
    case D3D12_BLEND_OP_SUBTRACT: return VK_BLEND_OP_SUBTRACT;
    case D3D12_BLEND_OP_REV_SUBTRACT: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case D3D12_BLEND_OP_MIN: return VK_BLEND_OP_MIN;
    case D3D12_BLEND_OP_MAX: return VK_BLEND_OP_MAX;
    default: return VK_BLEND_OP_ADD;
  }
}

// Both APIs list the eight comparisons in the same order, D3D12 from 1 and Vulkan from 0, so a
// subtraction converts them: LESS_EQUAL is 4 and becomes 3, VK_COMPARE_OP_LESS_OR_EQUAL. Anything
// outside 1 to 8, such as the 0 of a zeroed description, becomes ALWAYS.
VkCompareOp CompareOf(D3D12_COMPARISON_FUNC func) {
  if (func < D3D12_COMPARISON_FUNC_NEVER || func > D3D12_COMPARISON_FUNC_ALWAYS) return VK_COMPARE_OP_ALWAYS;
  return static_cast<VkCompareOp>(func - D3D12_COMPARISON_FUNC_NEVER);
}

}  // namespace

HRESULT Device::CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC* desc, REFIID riid, void** state) {
  const char* method = "ID3D12Device::CreateComputePipelineState";
  if (!desc || !desc->pRootSignature) {
    LogPlatformError("[%s] no description or no root signature", method);
    return E_INVALIDARG;
  }
  Shader shader;
  if (!shader.Make(device_, desc->CS, VK_SHADER_STAGE_COMPUTE_BIT, method)) return E_INVALIDARG;
  // The cast is unchecked: the signature must be one of this implementation's own RootSignature
  // objects. The shader is made first, so that its failure leaves no object to release.
  auto* made = new PipelineState(this, static_cast<RootSignature*>(desc->pRootSignature), true);
  if (!made->MakeLayout({shader.info}, method)) {
    made->Release();
    return E_INVALIDARG;
  }
  VkComputePipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  info.stage = shader.Stage();
  info.layout = made->layout();
  // On failure the pipeline handle is null, and the destructor run by Release skips it.
  if (vkCreateComputePipelines(device_, VK_NULL_HANDLE, 1, &info, nullptr, &made->pipeline) != VK_SUCCESS) {
    LogPlatformError("[%s] vkCreateComputePipelines failed", method);
    made->Release();
    return E_INVALIDARG;
  }
  return Hand(made, riid, state);
}

HRESULT Device::CreateGraphicsPipelineState(const D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc, REFIID riid,
                                            void** state) {
  const char* method = "ID3D12Device::CreateGraphicsPipelineState";
  // RTVFormats and BlendState.RenderTarget are arrays of eight, so the limit on targets keeps the
  // loop over them further down in bounds.
  if (!desc || !desc->pRootSignature || desc->NumRenderTargets > 8 ||
      (desc->InputLayout.NumElements && !desc->InputLayout.pInputElementDescs) || desc->InputLayout.NumElements > 32) {
    LogPlatformError("[%s] no description, no root signature, or too many targets or inputs", method);
    return E_INVALIDARG;
  }
  // These are refused outright rather than drawn without the feature. A sample count of 0 passes
  // like 1, and the pipeline is single-sampled either way.
  if (desc->GS.BytecodeLength || desc->HS.BytecodeLength || desc->DS.BytecodeLength || desc->StreamOutput.NumEntries ||
      desc->SampleDesc.Count > 1) {
    return NotImplemented("ID3D12Device::CreateGraphicsPipelineState with geometry, tessellation, stream output or multisampling");
  }
  Shader vertex, pixel;
  // The vertex shader is required, whereas an empty PS is accepted and gives a pipeline with no
  // fragment stage, as for depth-only passes.
  if (!vertex.Make(device_, desc->VS, VK_SHADER_STAGE_VERTEX_BIT, method)) return E_INVALIDARG;
  const bool has_pixel = desc->PS.BytecodeLength != 0;
  if (has_pixel && !pixel.Make(device_, desc->PS, VK_SHADER_STAGE_FRAGMENT_BIT, method)) return E_INVALIDARG;
  auto* made = new PipelineState(this, static_cast<RootSignature*>(desc->pRootSignature), false);
  std::vector<ShaderInfo> infos{vertex.info};
  if (has_pixel) infos.push_back(pixel.info);
  // From here on, errors must leave through this, or the new PipelineState would leak. A null
  // reason means the failure has been logged already, as MakeLayout does.
  auto fail = [&](const char* why) {
    if (why) LogPlatformError("[%s] %s", method, why);
    made->Release();
    return E_INVALIDARG;
  };
  if (!made->MakeLayout(infos, method)) return fail(nullptr);

  // Vertex inputs: each element goes to the location of the input of its semantic.
  std::vector<VkVertexInputAttributeDescription> attributes;
  std::vector<VkVertexInputBindingDescription> slots;
  // For each slot, the offset just past its latest element, used for D3D12_APPEND_ALIGNED_ELEMENT.
  // Appended elements of 12, 8 and 4 bytes in one slot land at 0, 12 and 20. An explicit offset
  // moves the running end too, so what is appended next follows that element.
  uint32_t next_offset[D3D12_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  for (UINT i = 0; i < desc->InputLayout.NumElements; ++i) {
    const D3D12_INPUT_ELEMENT_DESC& element = desc->InputLayout.pInputElementDescs[i];
    const FormatInfo* format = FindFormat(element.Format);
    if (!format || !element.SemanticName || element.InputSlot >= D3D12_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT) {
      return fail("an input element of an unknown format, semantic or slot");
    }
    std::string semantic = element.SemanticName;
    // D3D semantic names ignore case; the match below is exact and so counts on the reflected
    // names being in upper case.
    for (char& c : semantic) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const uint32_t offset = element.AlignedByteOffset == D3D12_APPEND_ALIGNED_ELEMENT ? next_offset[element.InputSlot]
                                                                                      : element.AlignedByteOffset;
    // Advanced before the shader's inputs are searched, because an element the shader ignores
    // still takes up room in the vertex.
    next_offset[element.InputSlot] = offset + format->block_bytes;
    auto input = std::find_if(vertex.info.inputs.begin(), vertex.info.inputs.end(), [&](const ShaderInput& in) {
      return in.semantic == semantic && in.semantic_index == element.SemanticIndex;
    });
    if (input == vertex.info.inputs.end()) continue;  // the shader does not read it
    attributes.push_back({input->location, element.InputSlot, format->vk, offset});
    const bool instance = element.InputSlotClass == D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA;
    // One binding description per slot, however many elements share it. The first element the
    // shader reads from a slot decides whether it steps per vertex or per instance.
    auto slot = std::find_if(slots.begin(), slots.end(), [&](const auto& s) { return s.binding == element.InputSlot; });
    if (slot == slots.end()) {
      // The stride of 0 is a placeholder: with any slot present, the stride is dynamic state and
      // this value is ignored.
      slots.push_back({element.InputSlot, 0, instance ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
    }
  }
  // The opposite check: spare elements are skipped above, but an input without an attribute would
  // leave the vertex shader reading undefined data.
  for (const ShaderInput& input : vertex.info.inputs) {
    if (std::none_of(attributes.begin(), attributes.end(), [&](const auto& a) { return a.location == input.location; })) {
      return fail("the input layout lacks an input the vertex shader reads");
    }
  }
  VkPipelineVertexInputStateCreateInfo vertex_input{};
  vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  vertex_input.vertexBindingDescriptionCount = static_cast<uint32_t>(slots.size());
  vertex_input.pVertexBindingDescriptions = slots.data();
  vertex_input.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
  vertex_input.pVertexAttributeDescriptions = attributes.data();

  VkPipelineInputAssemblyStateCreateInfo assembly{};
  assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  // Only the class of primitive is fixed here. The exact topology is dynamic, so a triangle
  // pipeline starts as a list and can be drawn as a strip. Patches end in the default case, in
  // line with the refusal of tessellation above.
  switch (desc->PrimitiveTopologyType) {
    case D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT: assembly.topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST; break;
    case D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE: assembly.topology = VK_PRIMITIVE_TOPOLOGY_LINE_LIST; break;
    case D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE: assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST; break;
    default: return fail("an unknown primitive topology type");
  }
  made->topology_type = desc->PrimitiveTopologyType;
  VkPipelineViewportStateCreateInfo viewport{};
  viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  // Only the counts matter, as both rectangles are dynamic and must be set while recording, before
  // a draw.
  viewport.viewportCount = viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{};
  raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  raster.polygonMode = desc->RasterizerState.FillMode == D3D12_FILL_MODE_WIREFRAME ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
  raster.cullMode = desc->RasterizerState.CullMode == D3D12_CULL_MODE_FRONT  ? VK_CULL_MODE_FRONT_BIT
                    : desc->RasterizerState.CullMode == D3D12_CULL_MODE_BACK ? VK_CULL_MODE_BACK_BIT
                                                                             : VK_CULL_MODE_NONE;
  // The viewport is flipped (negative height), so winding reads as it does on the API stood in for.
  raster.frontFace = desc->RasterizerState.FrontCounterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
  // Either term alone turns the bias on; with both at 0 it stays off.
  raster.depthBiasEnable = desc->RasterizerState.DepthBias != 0 || desc->RasterizerState.SlopeScaledDepthBias != 0;
  raster.depthBiasConstantFactor = static_cast<float>(desc->RasterizerState.DepthBias);
  raster.depthBiasSlopeFactor = desc->RasterizerState.SlopeScaledDepthBias;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{};
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineDepthStencilStateCreateInfo depth{};
  depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  depth.depthTestEnable = desc->DepthStencilState.DepthEnable;
  // Depth is written only when the test is on as well, which is how both APIs treat a disabled
  // depth test.
  depth.depthWriteEnable = desc->DepthStencilState.DepthEnable && desc->DepthStencilState.DepthWriteMask == D3D12_DEPTH_WRITE_MASK_ALL;
  depth.depthCompareOp = CompareOf(desc->DepthStencilState.DepthFunc);
  std::vector<VkPipelineColorBlendAttachmentState> blends;
  for (UINT i = 0; i < desc->NumRenderTargets; ++i) {
    // Without independent blending, the description of target 0 applies to all the targets.
    const D3D12_RENDER_TARGET_BLEND_DESC& b = desc->BlendState.RenderTarget[desc->BlendState.IndependentBlendEnable ? i : 0];
    const FormatInfo* format = FindFormat(desc->RTVFormats[i]);
    if (!format) return fail("an unknown render-target format");
    // Pushed in step with blends, so entry i of both lists describes colour attachment i, and
    // their counts agree as dynamic rendering demands.
    made->target_formats.push_back(format->vk);
    // The write mask is copied unconverted because red, green, blue and alpha are bits 1, 2, 4 and
    // 8 in both APIs; the mask drops any others.
    blends.push_back({static_cast<VkBool32>(b.BlendEnable), BlendOf(b.SrcBlend), BlendOf(b.DestBlend), BlendOpOf(b.BlendOp),
                      BlendOf(b.SrcBlendAlpha), BlendOf(b.DestBlendAlpha), BlendOpOf(b.BlendOpAlpha),
                      static_cast<VkColorComponentFlags>(b.RenderTargetWriteMask & 0xf)});
  }
  // DXGI_FORMAT_UNKNOWN means no depth target and leaves depth_format undefined. A colour format
  // is refused through its missing depth aspect.
  if (desc->DSVFormat != DXGI_FORMAT_UNKNOWN) {
    const FormatInfo* format = FindFormat(desc->DSVFormat);
    if (!format || !(format->aspect & VK_IMAGE_ASPECT_DEPTH_BIT)) return fail("an unknown depth format");
    made->depth_format = format->vk;
  }
  VkPipelineColorBlendStateCreateInfo blend{};
  blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  blend.attachmentCount = static_cast<uint32_t>(blends.size());
  blend.pAttachments = blends.data();
  // Whatever is listed here is taken from the command buffer, so it has to be set there before
  // drawing with this pipeline.
  std::vector<VkDynamicState> dynamic_states{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                             VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY, VK_DYNAMIC_STATE_BLEND_CONSTANTS};
  // Strides come with the vertex buffers; a state that reads none (vertices from their index alone) is
  // drawn with none bound.
  made->reads_vertex_buffers = !slots.empty();
  if (made->reads_vertex_buffers) dynamic_states.push_back(VK_DYNAMIC_STATE_VERTEX_INPUT_BINDING_STRIDE);
  VkPipelineDynamicStateCreateInfo dynamic{};
  dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  dynamic.dynamicStateCount = static_cast<uint32_t>(dynamic_states.size());
  dynamic.pDynamicStates = dynamic_states.data();
  VkPipelineRenderingCreateInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  rendering.colorAttachmentCount = static_cast<uint32_t>(made->target_formats.size());
  // Points into the PipelineState's own vector, which must not grow again before the pipeline is
  // created.
  rendering.pColorAttachmentFormats = made->target_formats.data();
  rendering.depthAttachmentFormat = made->depth_format;
  std::vector<VkPipelineShaderStageCreateInfo> stages{vertex.Stage()};
  if (has_pixel) stages.push_back(pixel.Stage());
  VkGraphicsPipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  // No render pass is given: the attachment formats chained here take its place, so the pipeline
  // is for dynamic rendering with attachments of the same formats.
  info.pNext = &rendering;
  info.stageCount = static_cast<uint32_t>(stages.size());
  info.pStages = stages.data();
  info.pVertexInputState = &vertex_input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = &depth;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = made->layout();
  if (vkCreateGraphicsPipelines(device_, VK_NULL_HANDLE, 1, &info, nullptr, &made->pipeline) != VK_SUCCESS) {
    return fail("vkCreateGraphicsPipelines failed");
  }
  return Hand(made, riid, state);
}

}  // namespace qel::platform::d3d12
