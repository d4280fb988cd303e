#pragma once
// Blobs, and what the layer reads from SPIR-V: entry points, descriptor bindings and vertex inputs.
#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

#include "QelPlatform/D3D12/D3D12.h"

namespace qel::platform::d3d12 {

// A blob with bytes of its own; null (logged) when the size is out of bounds.
ID3DBlob* MakeBlob(const void* data, size_t size);
// A blob of a message, its terminating zero included so that it prints as a C string.
ID3DBlob* MakeTextBlob(const std::string& text);

// Registers of each class occupy 16 bindings from their shift.
constexpr uint32_t kRegistersPerClass = 16;
enum class RegisterClass : uint32_t { kConstantBuffer = 0, kShaderResource = 1, kSampler = 2, kUnorderedAccess = 3 };
inline uint32_t BindingOf(RegisterClass kind, uint32_t shader_register) {
  return static_cast<uint32_t>(kind) * kRegistersPerClass + shader_register;
}

struct ShaderBinding {
  uint32_t set = 0, binding = 0;
  VkDescriptorType type = VK_DESCRIPTOR_TYPE_MAX_ENUM;
  VkImageViewType view_type = VK_IMAGE_VIEW_TYPE_MAX_ENUM;  // for images
  uint64_t size = 0;  // constant blocks: the bytes the shader can read; 0 when not known
  VkShaderStageFlags stages = 0;  // of a pipeline: the stages whose shaders declare it (its layout names them)
};

struct ShaderInput {
  uint32_t location = 0;
  std::string semantic;  // upper case, the index stripped
  uint32_t semantic_index = 0;
};

struct ShaderInfo {
  VkShaderStageFlagBits stage = VK_SHADER_STAGE_ALL;
  std::string entry_point;
  std::vector<ShaderBinding> bindings;
  std::vector<ShaderInput> inputs;  // vertex shaders' inputs that are not system values
};

// Reads a SPIR-V module; false (with the reason) when the bytes are no SPIR-V the layer can use.
bool ReflectSpirv(const void* code, size_t size, ShaderInfo& info, std::string& why);

}  // namespace qel::platform::d3d12
