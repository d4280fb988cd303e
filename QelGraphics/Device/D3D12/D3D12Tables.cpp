/*
 * Translates the toolkit's primitive types and sampler descriptions into Direct3D 12 values. The
 * functions keep no state and work from their arguments alone. Sampler descriptions come from the
 * default, a preset or a texture-coordinate transform, and SamplerDescOf turns them into the heap
 * form. StaticSamplerOf builds on that form, so the two kinds of sampler differ only in what a
 * static sampler cannot express.
 */
#include "QelGraphics/Device/D3D12/D3D12Tables.h"

#include <cfloat>

#include "QelGraphics/Engine/TexCoordTransform.h"

namespace qel {

// Vertices left over after the last whole primitive are dropped. Seven vertices make 2 listed
// triangles, 5 in a strip or fan, 3 listed lines, 6 in a line strip and 1 quad.
int32_t GetPrimitiveCount(int32_t primitive_type, int32_t vertex_count) {
  if (vertex_count <= 0) return 0;
  const uint32_t n = static_cast<uint32_t>(vertex_count);
  switch (primitive_type) {
    case PRIMITIVE_TRIANGLE_LIST: return static_cast<int32_t>(n / 3);
    case PRIMITIVE_TRIANGLE_STRIP:
    // The test comes before the unsigned subtraction: with n = 1, n - 2 would wrap round and come
    // back as -1 primitives.
    case PRIMITIVE_TRIANGLE_FAN: return n < 3 ? 0 : static_cast<int32_t>(n - 2);
    case PRIMITIVE_LINE_LIST: return static_cast<int32_t>(n / 2);
    case PRIMITIVE_LINE_STRIP: return n < 2 ? 0 : static_cast<int32_t>(n - 1);
    case PRIMITIVE_POINT_LIST: return vertex_count;
    case PRIMITIVE_QUAD_LIST: return static_cast<int32_t>(n / 4);
    default: return 0;
  }
}

bool PrimitiveTypeToD3D12(int32_t primitive_type, D3D_PRIMITIVE_TOPOLOGY* topology,
                          D3D12_PRIMITIVE_TOPOLOGY_TYPE* topology_type) {
  switch (primitive_type) {
    case PRIMITIVE_TRIANGLE_LIST:
      *topology = D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
      *topology_type = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
      return true;
    case PRIMITIVE_TRIANGLE_STRIP:
      *topology = D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
      *topology_type = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
      return true;
    case PRIMITIVE_LINE_LIST:
      *topology = D3D_PRIMITIVE_TOPOLOGY_LINELIST;
      *topology_type = D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE;
      return true;
    case PRIMITIVE_LINE_STRIP:
      *topology = D3D_PRIMITIVE_TOPOLOGY_LINESTRIP;
      *topology_type = D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE;
      return true;
    case PRIMITIVE_POINT_LIST:
      *topology = D3D_PRIMITIVE_TOPOLOGY_POINTLIST;
      *topology_type = D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT;
      return true;
    // Fans and quad lists end here although GetPrimitiveCount counts them, so a count above 0 does
    // not mean that the type can be drawn directly.
    default: return false;
  }
}

// Fields not set here, such as the wrap modes and the LOD range, keep the initial values of
// SamplerDescription.
SamplerDescription DefaultSamplerDescription() {
  SamplerDescription description;
  description.min_filter = FILTER_NEAREST_MIPMAP_LINEAR;
  description.mag_filter = FILTER_LINEAR;
  description.third_filter = 1;
  description.comparison_function = 0x202;  // GL_EQUAL
  return description;
}

SamplerDescription SamplerPreset(int preset) {
  // Presets 2 and 3 filter linearly, 1 and 3 clamp. A number outside 0 to 3 matches neither test
  // and gives the same description as preset 0.
  const bool linear = preset == 2 || preset == 3;
  const bool clamp = preset == 1 || preset == 3;
  SamplerDescription description;
  // Both choices take the nearest mip level; linear only blends texels within that level.
  description.min_filter = linear ? FILTER_LINEAR_MIPMAP_NEAREST : FILTER_NEAREST_MIPMAP_NEAREST;
  description.mag_filter = linear ? FILTER_LINEAR : FILTER_NEAREST;
  description.wrap_s = description.wrap_t = description.wrap_r = clamp ? WRAP_CLAMP_TO_EDGE : WRAP_REPEAT;
  description.comparison_function = 0x200;  // GL_NEVER
  description.min_lod = 0.0f;
  description.max_lod = FLT_MAX;
  description.max_anisotropy = 16;
  return description;
}

SamplerDescription SamplerDescriptionFromTexCoords(const TexCoordTransform& transform) {
  SamplerDescription description = DefaultSamplerDescription();
  description.min_filter = transform.min_filter;
  description.mag_filter = transform.mag_filter;
  description.wrap_s = description.wrap_t = description.wrap_r = transform.wrap_u;
  return description;
}

bool SameSampler(const SamplerDescription& a, const SamplerDescription& b) {
  // third_filter counts here although SamplerDescOf does not read it, so two descriptions can
  // differ and still give the same Direct3D 12 sampler.
  return a.min_filter == b.min_filter && a.mag_filter == b.mag_filter && a.third_filter == b.third_filter &&
         a.wrap_s == b.wrap_s && a.wrap_t == b.wrap_t && a.wrap_r == b.wrap_r &&
         a.comparison_mode == b.comparison_mode && a.comparison_function == b.comparison_function &&
         a.max_anisotropy == b.max_anisotropy && a.min_lod == b.min_lod && a.max_lod == b.max_lod &&
         a.lod_bias == b.lod_bias && a.border_colour[0] == b.border_colour[0] &&
         a.border_colour[1] == b.border_colour[1] && a.border_colour[2] == b.border_colour[2] &&
         a.border_colour[3] == b.border_colour[3];
}

D3D12_SAMPLER_DESC SamplerDescOf(const SamplerDescription& description) {
  D3D12_SAMPLER_DESC desc{};
  // Direct3D 12 has one filter enum for minification, magnification and comparison, so the three
  // settings are folded together here.
  desc.Filter = static_cast<D3D12_FILTER>(
      FilterToD3D12(description.min_filter, description.mag_filter, static_cast<uint32_t>(description.comparison_mode)));
  desc.AddressU = static_cast<D3D12_TEXTURE_ADDRESS_MODE>(WrapModeToD3D12(description.wrap_s));
  desc.AddressV = static_cast<D3D12_TEXTURE_ADDRESS_MODE>(WrapModeToD3D12(description.wrap_t));
  desc.AddressW = static_cast<D3D12_TEXTURE_ADDRESS_MODE>(WrapModeToD3D12(description.wrap_r));
  desc.MipLODBias = description.lod_bias;
  desc.MaxAnisotropy = static_cast<UINT>(description.max_anisotropy);
  desc.ComparisonFunc = static_cast<D3D12_COMPARISON_FUNC>(
      CompareFuncToD3D12(static_cast<uint32_t>(description.comparison_function)));
  for (int i = 0; i < 4; ++i) desc.BorderColor[i] = description.border_colour[i];
  desc.MinLOD = description.min_lod;
  desc.MaxLOD = description.max_lod;
  return desc;
}

D3D12_STATIC_SAMPLER_DESC StaticSamplerOf(const SamplerDescription& description, UINT shader_register,
                                          D3D12_SHADER_VISIBILITY visibility) {
  // Going through the heap form keeps filter, wrap, comparison and LOD equal for both kinds of
  // sampler.
  const D3D12_SAMPLER_DESC desc = SamplerDescOf(description);
  D3D12_STATIC_SAMPLER_DESC sampler{};
  sampler.Filter = desc.Filter;
  sampler.AddressU = desc.AddressU;
  sampler.AddressV = desc.AddressV;
  sampler.AddressW = desc.AddressW;
  sampler.MipLODBias = desc.MipLODBias;
  sampler.MaxAnisotropy = desc.MaxAnisotropy;
  sampler.ComparisonFunc = desc.ComparisonFunc;
  // A static sampler takes one of three fixed border colours: opaque when the description's alpha is.
  const float* border = description.border_colour;
  // Alpha is tested first: (1, 1, 1, 0) gives transparent black. With any other alpha, white needs
  // exactly 1 in all three channels, so (0.5, 0.5, 0.5, 1) becomes opaque black.
  sampler.BorderColor = border[3] == 0.0f                                           ? D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK
                        : border[0] == 1.0f && border[1] == 1.0f && border[2] == 1.0f ? D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE
                                                                                    : D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK;
  sampler.MinLOD = desc.MinLOD;
  sampler.MaxLOD = desc.MaxLOD;
  // RegisterSpace keeps the 0 it was initialised with, so the shader must declare the sampler in
  // space 0.
  sampler.ShaderRegister = shader_register;
  sampler.ShaderVisibility = visibility;
  return sampler;
}

}  // namespace qel
