// The Direct3D 12 translation tables: primitive counts and topologies, the sampler enums' Direct3D 12
// values, and the sampler descriptions the passes start from.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "QelGraphics/Device/D3D12/D3D12Tables.h"
#include "QelGraphics/Engine/TexCoordTransform.h"

namespace qel {
namespace d3d12_tables_test {

// Checks the translation functions against values written out by hand or built with Direct3D's own
// encoding macro, without creating a device. Most checks walk a table of inputs and print the
// failing entry; inputs outside a function's range are tested too, because callers get a defined
// fallback rather than an error. The sampler test follows a description through its stages: a
// preset or a texture transform gives a SamplerDescription, StaticSamplerOf turns that into
// Direct3D values, and SameSampler decides whether two descriptions are equal.
TEST(D3D12Tables, PrimitiveCountsAndTopologies) {
  struct Case {
    int32_t type, vertices, primitives;
  };
  // Incomplete primitives are dropped: type 7 takes four vertices each, so 9 give 2, and type 0
  // takes three, so 8 give 2. Strips and fans share vertices: type 1 with 6 vertices gives 6 - 2 =
  // 4, type 4 with 5 gives 5 - 1 = 4. Counts too small for one primitive, a negative count and
  // unknown types must give 0, never a negative number.
  const Case counts[] = {
      {7, 3, 0}, {7, 8, 2}, {7, 9, 2}, {4, 1, 0}, {4, 2, 1}, {4, 5, 4}, {0, 2, 0}, {0, 3, 1}, {0, 8, 2},
      {1, 1, 0}, {1, 2, 0}, {1, 3, 1}, {1, 6, 4}, {2, 1, 0}, {2, 2, 0}, {2, 5, 3}, {3, 1, 0}, {3, 5, 2},
      {4, 0, 0}, {6, 5, 5}, {6, 0, 0},
      {0, -3, 0}, {5, 9, 0}, {8, 9, 0}, {-1, 9, 0},
  };
  for (const Case& c : counts) {
    EXPECT_EQ(GetPrimitiveCount(c.type, c.vertices), c.primitives) << c.type << " with " << c.vertices;
  }

  struct Topology {
    int32_t type;
    bool has;
    D3D_PRIMITIVE_TOPOLOGY topology;
    D3D12_PRIMITIVE_TOPOLOGY_TYPE topology_type;
  };
  // A marker put into the outputs before each call. None of the supported types maps to UNDEFINED
  // or PATCH, so finding both afterwards proves that a refused type left the caller's variables
  // alone.
  const Topology kUnchanged{-1, false, D3D_PRIMITIVE_TOPOLOGY_UNDEFINED, D3D12_PRIMITIVE_TOPOLOGY_TYPE_PATCH};
  // Types 2 and 7 have a primitive count above but no topology here, so a count above zero doesn't
  // mean that the type can be drawn directly.
  const Topology topologies[] = {
      {0, true, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST, D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE},
      {1, true, D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE},
      {3, true, D3D_PRIMITIVE_TOPOLOGY_LINELIST, D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE},
      {4, true, D3D_PRIMITIVE_TOPOLOGY_LINESTRIP, D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE},
      {6, true, D3D_PRIMITIVE_TOPOLOGY_POINTLIST, D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT},
      {2, false, kUnchanged.topology, kUnchanged.topology_type},
      {5, false, kUnchanged.topology, kUnchanged.topology_type},
      {7, false, kUnchanged.topology, kUnchanged.topology_type},
  };
  for (const Topology& t : topologies) {
    // Reset for each entry; otherwise the result of the previous type could pass for an untouched
    // output.
    D3D_PRIMITIVE_TOPOLOGY topology = kUnchanged.topology;
    D3D12_PRIMITIVE_TOPOLOGY_TYPE topology_type = kUnchanged.topology_type;
    EXPECT_EQ(PrimitiveTypeToD3D12(t.type, &topology, &topology_type), t.has) << t.type;
    EXPECT_EQ(topology, t.topology) << t.type;
    EXPECT_EQ(topology_type, t.topology_type) << t.type;
  }
}

// Every (min, mag) pair of the filter table, from the filters' own meaning: minification linear for 1, 3
// and 5, mip filtering linear for 4 and 5, magnification linear for 1.
TEST(D3D12Tables, FiltersAndComparisonsTakeTheirDirect3D12Values) {
  for (int32_t min = 0; min <= 5; ++min) {
    for (int32_t mag = 0; mag <= 1; ++mag) {
      const auto kind = [](bool linear) { return linear ? D3D12_FILTER_TYPE_LINEAR : D3D12_FILTER_TYPE_POINT; };
      // Built from the meaning of each number instead of copied from the table under test. For min
      // 3 and mag 1, minification and magnification are linear and mip filtering is point, which
      // is MIN_MAG_LINEAR_MIP_POINT.
      const int32_t plain = D3D12_ENCODE_BASIC_FILTER(kind(min == 1 || min == 3 || min == 5), kind(mag == 1),
                                                      kind(min == 4 || min == 5), D3D12_FILTER_REDUCTION_TYPE_STANDARD);
      // The same three filters with only the reduction type changed: a comparison mode must not
      // alter how texels are filtered.
      const int32_t comparison =
          D3D12_ENCODE_BASIC_FILTER(kind(min == 1 || min == 3 || min == 5), kind(mag == 1), kind(min == 4 || min == 5),
                                    D3D12_FILTER_REDUCTION_TYPE_COMPARISON);
      EXPECT_EQ(FilterToD3D12(min, mag, 0), plain) << min << ", " << mag;
      EXPECT_EQ(FilterToD3D12(min, mag, GL_COMPARE_REF_TO_TEXTURE), comparison) << min << ", " << mag;
    }
  }
  EXPECT_EQ(FilterToD3D12(0, 2, 0), D3D12_FILTER_MIN_MAG_MIP_POINT) << "a pair outside the table is point";
  // The fallback to point still honours the comparison mode, so a shader that samples with a
  // comparison keeps a matching sampler.
  EXPECT_EQ(FilterToD3D12(6, 1, GL_COMPARE_REF_TO_TEXTURE), D3D12_FILTER_COMPARISON_MIN_MAG_MIP_POINT);

  // Indexed by the distance from GL_NEVER, as the GL constants are consecutive: GL_LEQUAL is three
  // further on and picks LESS_EQUAL. The order here has to stay that of GL.
  const D3D12_COMPARISON_FUNC functions[] = {D3D12_COMPARISON_FUNC_NEVER,        D3D12_COMPARISON_FUNC_LESS,
                                             D3D12_COMPARISON_FUNC_EQUAL,        D3D12_COMPARISON_FUNC_LESS_EQUAL,
                                             D3D12_COMPARISON_FUNC_GREATER,      D3D12_COMPARISON_FUNC_NOT_EQUAL,
                                             D3D12_COMPARISON_FUNC_GREATER_EQUAL, D3D12_COMPARISON_FUNC_ALWAYS};
  for (uint32_t gl = GL_NEVER; gl <= GL_ALWAYS; ++gl) EXPECT_EQ(CompareFuncToD3D12(gl), functions[gl - GL_NEVER]) << gl;
  // One past the last GL function falls back to NEVER.
  EXPECT_EQ(CompareFuncToD3D12(GL_ALWAYS + 1), D3D12_COMPARISON_FUNC_NEVER);
  const D3D12_TEXTURE_ADDRESS_MODE wraps[] = {D3D12_TEXTURE_ADDRESS_MODE_WRAP, D3D12_TEXTURE_ADDRESS_MODE_MIRROR,
                                              D3D12_TEXTURE_ADDRESS_MODE_CLAMP, D3D12_TEXTURE_ADDRESS_MODE_BORDER,
                                              D3D12_TEXTURE_ADDRESS_MODE_MIRROR_ONCE};
  for (int32_t wrap = 0; wrap <= 4; ++wrap) EXPECT_EQ(WrapModeToD3D12(wrap), wraps[wrap]) << wrap;
}

TEST(D3D12Tables, SamplerPresetsDefaultAndEquality) {
  struct Preset {
    int32_t min, mag, wrap;
  };
  // Nearest and linear filtering, each with wrap 0 (repeat) and wrap 2 (clamp). The order matters,
  // since passes choose a preset by its index.
  const Preset presets[kSamplerPresetCount] = {{2, 0, 0}, {2, 0, 2}, {3, 1, 0}, {3, 1, 2}};
  for (int i = 0; i < kSamplerPresetCount; ++i) {
    const SamplerDescription d = SamplerPreset(i);
    EXPECT_EQ(d.min_filter, presets[i].min) << i;
    EXPECT_EQ(d.mag_filter, presets[i].mag) << i;
    EXPECT_EQ(d.wrap_s, presets[i].wrap) << i;
    EXPECT_EQ(d.wrap_t, presets[i].wrap) << i;
    EXPECT_EQ(d.wrap_r, presets[i].wrap) << i;
    EXPECT_EQ(d.third_filter, 0) << i;
    EXPECT_EQ(d.comparison_mode, 0) << i;
    EXPECT_EQ(d.comparison_function, GL_NEVER) << i;
    EXPECT_EQ(d.min_lod, 0.0f) << i;
    EXPECT_EQ(d.max_lod, FLT_MAX) << i;
    EXPECT_EQ(d.max_anisotropy, 16) << i;
    // Compares each preset with all of them, so no two may be alike and a second copy of the same
    // preset must be equal.
    for (int j = 0; j < kSamplerPresetCount; ++j) EXPECT_EQ(SameSampler(d, SamplerPreset(j)), i == j) << i << j;
  }
  // A pass that never sets a sampler samples linear, clamped to the edge.
  const D3D12_STATIC_SAMPLER_DESC linear_clamp =
      StaticSamplerOf(SamplerPreset(kDefaultSamplerPreset), 0, D3D12_SHADER_VISIBILITY_PIXEL);
  // The default preset has min 3, mag 1 and wrap 2, which become linear within a level, point
  // between levels, and clamp.
  EXPECT_EQ(linear_clamp.Filter, D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT);
  EXPECT_EQ(linear_clamp.AddressU, D3D12_TEXTURE_ADDRESS_MODE_CLAMP);
  EXPECT_EQ(linear_clamp.AddressW, D3D12_TEXTURE_ADDRESS_MODE_CLAMP);
  // Carried over from the preset, though this filter isn't anisotropic and so doesn't use it.
  EXPECT_EQ(linear_clamp.MaxAnisotropy, 16u);
  EXPECT_EQ(linear_clamp.MaxLOD, FLT_MAX);
  EXPECT_EQ(linear_clamp.ComparisonFunc, D3D12_COMPARISON_FUNC_NEVER);
  EXPECT_EQ(linear_clamp.BorderColor, D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK);

  const SamplerDescription d = DefaultSamplerDescription();
  EXPECT_EQ(d.min_filter, 4);
  EXPECT_EQ(d.mag_filter, 1);
  EXPECT_EQ(d.third_filter, 1);
  // Wrap modes run from 0 to 4, so a sum of 0 means repeat on all three axes.
  EXPECT_EQ(d.wrap_s + d.wrap_t + d.wrap_r, 0);
  EXPECT_EQ(d.comparison_function, GL_EQUAL);
  EXPECT_EQ(d.min_lod, -1000.0f);
  EXPECT_EQ(d.max_lod, 1000.0f);
  EXPECT_EQ(d.max_anisotropy, 1);

  // From a transform: its filters, and its U wrap on every axis.
  TexCoordTransform transform;
  // Three different wraps, so that an axis taking V or W instead of U would show.
  transform.SetWrap(WRAP_CLAMP_TO_EDGE, WRAP_MIRRORED_REPEAT, WRAP_REPEAT);
  transform.SetFiltering(FILTER_LINEAR, FILTER_NEAREST);
  const SamplerDescription from = SamplerDescriptionFromTexCoords(transform);
  EXPECT_EQ(from.min_filter, 1);
  EXPECT_EQ(from.mag_filter, 0);
  EXPECT_EQ(from.wrap_t, WRAP_CLAMP_TO_EDGE);
  EXPECT_EQ(from.wrap_r, WRAP_CLAMP_TO_EDGE);
  EXPECT_EQ(from.third_filter, 1);
  EXPECT_EQ(from.max_lod, 1000.0f);

  // Each field counts; a NaN matches nothing, not even itself.
  using Change = void (*)(SamplerDescription&);
  // Each entry changes one field to a value unlike the default, for example mag_filter from 1 to
  // 0. A field added to the comparison needs an entry here, or nothing notices when it is ignored.
  const Change changes[] = {
      [](SamplerDescription& s) { s.min_filter = 5; },        [](SamplerDescription& s) { s.mag_filter = 0; },
      [](SamplerDescription& s) { s.third_filter = 0; },      [](SamplerDescription& s) { s.wrap_s = 1; },
      [](SamplerDescription& s) { s.wrap_t = 1; },            [](SamplerDescription& s) { s.wrap_r = 1; },
      [](SamplerDescription& s) { s.comparison_mode = 1; },   [](SamplerDescription& s) { s.comparison_function = 1; },
      [](SamplerDescription& s) { s.border_colour[0] = 1; },  [](SamplerDescription& s) { s.border_colour[3] = 1; },
      [](SamplerDescription& s) { s.min_lod = 0; },           [](SamplerDescription& s) { s.max_lod = 0; },
      [](SamplerDescription& s) { s.lod_bias = 0.5f; },       [](SamplerDescription& s) { s.max_anisotropy = 2; },
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    // Starts from a fresh copy, so that each difference is tested alone.
    SamplerDescription changed = d;
    changes[i](changed);
    EXPECT_FALSE(SameSampler(d, changed)) << i;
  }
  EXPECT_TRUE(SameSampler(d, DefaultSamplerDescription()));
  SamplerDescription with_nan = d;
  with_nan.lod_bias = std::nanf("");
  // Requires the floats to be compared as numbers; comparing the bytes would call these two equal.
  EXPECT_FALSE(SameSampler(with_nan, with_nan));
}

}  // namespace d3d12_tables_test
}  // namespace qel
