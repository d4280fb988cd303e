/*
 * Cuts one GLSL source into named sections and joins them into a text for each blend mode. The
 * first call to GetLayerBlendSource builds all the texts through BuildSources, and later calls
 * only look one up. kFunctionNames holds both the GLSL function names and the section headers, and
 * is indexed by mode number, so its order must match LayerBlendMode. A number outside the range
 * falls back to mode 0.
 */
#include "QelGraphics/Engine/OpenGL/LayerBlend.h"

#include <array>
#include <vector>

#include "QelGraphics/Engine/OpenGL/ShaderSources.h"

namespace qel {
namespace {

constexpr std::string_view kFunctionNames[kLayerBlendModeCount] = {
    "BlendNormal",      "BlendDarken",      "BlendMultiply",   "BlendColorBurn",  "BlendLinearBurn",
    "BlendLighten",     "BlendScreen",      "BlendColorDodge", "BlendLinearDodge", "BlendOverlay",
    "BlendSoftLight",   "BlendHardLight",   "BlendVividLight", "BlendLinearLight", "BlendPinLight",
    "BlendHardMix",     "BlendDifference",  "BlendExclusion",  "BlendSubstract",  "BlendAverage",
    "BlendAdd",         "BlendNegation",    "BlendReflect",    "BlendGlow",       "BlendPhoenix",
};

// The functions a mode is built on, whose sections go ahead of its own.
std::vector<LayerBlendMode> Dependencies(int32_t mode) {
  switch (mode) {
    case LAYER_BLEND_VIVID_LIGHT: return {LAYER_BLEND_COLOR_BURN, LAYER_BLEND_COLOR_DODGE};
    case LAYER_BLEND_LINEAR_LIGHT: return {LAYER_BLEND_LINEAR_BURN, LAYER_BLEND_LINEAR_DODGE};
    // Dependencies are not followed further, so the two functions vivid light needs are listed
    // here as well. They come before it because GLSL requires a function to be declared before it
    // is called.
    case LAYER_BLEND_HARD_MIX: return {LAYER_BLEND_COLOR_BURN, LAYER_BLEND_COLOR_DODGE, LAYER_BLEND_VIVID_LIGHT};
    default: return {};
  }
}

// The section of the functions file headed "//! name", up to the next header; empty when there is none.
std::string_view FindSection(std::string_view functions, std::string_view name) {
  // The closing newline makes the name match to the end of its line, so a name that merely begins
  // another one cannot match.
  const std::string header = "//! " + std::string(name) + "\n";
  const size_t start = functions.find(header);
  if (start == std::string_view::npos) return {};
  const size_t body = start + header.size();
  // The search starts after the section's own header; the last section has no header after it and
  // runs to the end of the text.
  const size_t end = functions.find("//! ", body);
  return functions.substr(body, end == std::string_view::npos ? std::string_view::npos : end - body);
}

std::array<std::string, kLayerBlendModeCount> BuildSources() {
  const std::string_view functions = FindShaderSource("LayerBlendFunctions.frag");
  std::array<std::string, kLayerBlendModeCount> sources;
  for (int32_t mode = 0; mode < kLayerBlendModeCount; ++mode) {
    for (LayerBlendMode dependency : Dependencies(mode)) {
      sources[mode] += FindSection(functions, kFunctionNames[dependency]);
    }
    sources[mode] += FindSection(functions, kFunctionNames[mode]);
  }
  return sources;
}

bool IsMode(int32_t mode) { return mode >= 0 && mode < kLayerBlendModeCount; }

}  // namespace

std::string_view GetLayerBlendFunctionName(int32_t mode) { return kFunctionNames[IsMode(mode) ? mode : 0]; }

const std::string& GetLayerBlendSource(int32_t mode) {
  static const std::array<std::string, kLayerBlendModeCount> sources = BuildSources();
  return sources[IsMode(mode) ? mode : 0];
}

}  // namespace qel
