#pragma once
// Root signatures (their serialised form, and the Vulkan bindings each parameter feeds) and pipeline states.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "QelPlatform/D3D12/D3D12Objects.h"
#include "QelPlatform/D3D12/D3D12Shaders.h"

namespace qel::platform::d3d12 {

// Enumerations are kept as read: a damaged blob may hold any value.
struct RootRange {
  uint32_t type;  // D3D12_DESCRIPTOR_RANGE_TYPE
  uint32_t count, base_register, space, flags, offset;
};

struct RootParameter {
  uint32_t type;        // D3D12_ROOT_PARAMETER_TYPE
  uint32_t visibility;  // D3D12_SHADER_VISIBILITY
  std::vector<RootRange> ranges;                           // tables
  uint32_t shader_register = 0, space = 0, flags = 0;      // constants and root descriptors
  uint32_t values = 0;                                     // constants
};

struct RootDesc {
  D3D_ROOT_SIGNATURE_VERSION version = D3D_ROOT_SIGNATURE_VERSION_1_1;
  uint32_t flags = 0;  // D3D12_ROOT_SIGNATURE_FLAGS
  std::vector<RootParameter> parameters;
  std::vector<D3D12_STATIC_SAMPLER_DESC> samplers;
};

// What feeds one Vulkan binding (descriptor set = register space).
struct RootSource {
  enum class Kind : uint8_t { kConstants, kDescriptor, kTable, kStatic };
  Kind kind;
  RegisterClass register_class;
  uint32_t index;   // the root parameter, or the static sampler
  uint32_t offset;  // descriptors from the table's start
};
using RootBindings = std::map<std::pair<uint32_t, uint32_t>, RootSource>;

// The serialised form: a container with one root-signature chunk and a checksum over the rest.
std::vector<uint8_t> WriteRootBlob(const RootDesc& desc);
bool ReadRootBlob(const void* data, size_t size, RootDesc& desc, std::string& why);
// Checks a description and lists the bindings it feeds; false with the reason when it cannot be used.
bool BindRoot(const RootDesc& desc, RootBindings& bindings, std::string& why);

// Makes a Vulkan sampler; false (logged with the method) on failure.
bool MakeSampler(VkDevice device, const D3D12_SAMPLER_DESC& desc, VkSampler* sampler, const char* method);

class RootSignature final : public DeviceChild<ID3D12RootSignature> {
 public:
  RootSignature(Device* device, RootDesc desc, RootBindings bindings, std::vector<uint8_t> blob)
      : DeviceChild(device), desc_(std::move(desc)), bindings_(std::move(bindings)), blob_(std::move(blob)) {}
  ~RootSignature() override;
  bool MakeSamplers();

  const RootDesc& desc() const { return desc_; }
  const RootBindings& bindings() const { return bindings_; }
  const std::vector<VkSampler>& samplers() const { return samplers_; }
  // Two root signatures serialised alike are interchangeable.
  bool SameAs(const RootSignature* other) const { return other && (other == this || other->blob_ == blob_); }

 private:
  RootDesc desc_;
  RootBindings bindings_;
  std::vector<uint8_t> blob_;
  std::vector<VkSampler> samplers_;
};

// One binding of a pipeline: its kind, from the shaders, and what feeds it, from the root signature.
struct PipelineBinding {
  ShaderBinding shader;
  RootSource source;
};

class PipelineState final : public DeviceChild<ID3D12PipelineState> {
 public:
  PipelineState(Device* device, RootSignature* signature, bool compute);
  ~PipelineState() override;
  HRESULT STDMETHODCALLTYPE GetCachedBlob(ID3DBlob**) override {
    return NotImplemented("ID3D12PipelineState::GetCachedBlob");
  }
  // Gathers the shaders' bindings, matches them with the root signature and makes the pipeline layout;
  // false (logged) when a binding has no root parameter of its kind.
  bool MakeLayout(const std::vector<ShaderInfo>& shaders, const char* method);

  bool compute() const { return compute_; }
  RootSignature* signature() const { return signature_; }
  VkPipelineLayout layout() const { return layout_; }
  const std::vector<VkDescriptorSetLayout>& set_layouts() const { return set_layouts_; }
  const std::vector<PipelineBinding>& bindings() const { return bindings_; }
  VkPipeline pipeline = VK_NULL_HANDLE;
  std::vector<VkFormat> target_formats;
  VkFormat depth_format = VK_FORMAT_UNDEFINED;
  bool reads_vertex_buffers = false;
  D3D12_PRIMITIVE_TOPOLOGY_TYPE topology_type = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;

 private:
  RootSignature* signature_;
  bool compute_;
  VkPipelineLayout layout_ = VK_NULL_HANDLE;
  std::vector<VkDescriptorSetLayout> set_layouts_;
  std::vector<PipelineBinding> bindings_;
};

}  // namespace qel::platform::d3d12
