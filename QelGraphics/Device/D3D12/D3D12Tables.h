#pragma once
// What the Direct3D 12 passes translate from the toolkit: primitive types to topologies and primitive
// counts, and the sampler descriptions every pass starts from. The sampler enums' Direct3D 12 columns
// (FilterToD3D12, WrapModeToD3D12, CompareFuncToD3D12) sit beside the other interfaces' in SamplerState.h.
#include <cstdint>

#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/SamplerState.h"
#include "QelPlatform/D3D12/D3D12.h"

namespace qel {

struct TexCoordTransform;

// The toolkit's primitive types (triangle fan and quad list have no Direct3D 12 topology).
enum PrimitiveType : int32_t {
  PRIMITIVE_TRIANGLE_LIST = 0,
  PRIMITIVE_TRIANGLE_STRIP = 1,
  PRIMITIVE_TRIANGLE_FAN = 2,
  PRIMITIVE_LINE_LIST = 3,
  PRIMITIVE_LINE_STRIP = 4,
  PRIMITIVE_POINT_LIST = 6,
  PRIMITIVE_QUAD_LIST = 7,
};

// How many primitives vertex_count vertices make; 0 for a count of 0 or less and for other types.
int32_t GetPrimitiveCount(int32_t primitive_type, int32_t vertex_count);

// The topology and topology type of a primitive type; false (both left as they are) for fans, quads and
// values outside the table.
bool PrimitiveTypeToD3D12(int32_t primitive_type, D3D_PRIMITIVE_TOPOLOGY* topology,
                          D3D12_PRIMITIVE_TOPOLOGY_TYPE* topology_type);

// The description a pass samples with before it sets one: nearest-mipmap-linear / linear, repeat, LOD
// -1000 to 1000, anisotropy 1.
SamplerDescription DefaultSamplerDescription();

// The four presets every pass creates: 0 point repeat, 1 point clamp, 2 linear repeat, 3 linear clamp
// (LOD 0 to FLT_MAX, anisotropy 16). Preset 3 is a pass's sampler until it sets its own.
constexpr int kSamplerPresetCount = 4;
constexpr int kDefaultSamplerPreset = 3;
SamplerDescription SamplerPreset(int preset);

// A texture-coordinate transform's filters, and its U wrap on all three axes.
SamplerDescription SamplerDescriptionFromTexCoords(const TexCoordTransform& transform);

// Field by field; float fields compare as floats, so a NaN never matches.
bool SameSampler(const SamplerDescription& a, const SamplerDescription& b);

// The sampler-heap form of a description.
D3D12_SAMPLER_DESC SamplerDescOf(const SamplerDescription& description);

// A root signature's static sampler made from a description, at register s<shader_register>.
D3D12_STATIC_SAMPLER_DESC StaticSamplerOf(const SamplerDescription& description, UINT shader_register,
                                          D3D12_SHADER_VISIBILITY visibility);

}  // namespace qel
