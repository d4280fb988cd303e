#pragma once
// The compiled SPIR-V files of the canvas's Vulkan passes: one constant per row of CanvasSpirvFiles.def,
// read below the toolkit's compiled-shader root.
#include "QelGraphics/QuadShaders/SpirvFiles.h"

namespace dravolith {

#define DRAV_SPIRV_FILE(constant, folder, name, source, definitions) \
  inline constexpr qel::SpirvFile constant{folder, name};
#include "Canvas/Vulkan/CanvasSpirvFiles.def"
#undef DRAV_SPIRV_FILE

}  // namespace dravolith
