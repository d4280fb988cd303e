#pragma once
// The compiled files of the canvas's Direct3D 12 passes: one constant per row of CanvasDxilFiles.def, read
// below the toolkit's compiled-shader root.
#include "QelGraphics/QuadShaders/SpirvFiles.h"

namespace dravolith {

#define DRAV_DXIL_FILE(constant, folder, name, source, stage, definitions) \
  inline constexpr qel::SpirvFile constant{folder, name};
#include "Canvas/D3D12/CanvasDxilFiles.def"
#undef DRAV_DXIL_FILE

}  // namespace dravolith
