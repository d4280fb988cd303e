#pragma once
// The GLSL of the 25 layer-blend functions, assembled once from the sections of LayerBlendFunctions.frag:
// each mode's text defines its function (and the functions it is built on) for LayerBlend.frag.
#include <string>
#include <string_view>

#include "QelGraphics/Engine/EngineRenderers.h"

namespace qel {

inline constexpr int32_t kLayerBlendModeCount = 25;

// "BlendNormal" to "BlendPhoenix"; "BlendNormal" for a value outside 0..24.
std::string_view GetLayerBlendFunctionName(int32_t mode);
// The mode's GLSL text; that of mode 0 for a value outside 0..24.
const std::string& GetLayerBlendSource(int32_t mode);

}  // namespace qel
