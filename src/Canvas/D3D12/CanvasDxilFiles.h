#pragma once
// The compiled files of the canvas's Direct3D 12 passes: one constant per row of CanvasDxilFiles.def, read
// below the toolkit's compiled-shader root.
#include <string>
#include <vector>

#include "QelGraphics/QuadShaders/SpirvFiles.h"

struct ID3D10Blob;

namespace dravolith {

#define DRAV_DXIL_FILE(constant, folder, name, source, stage, definitions) \
  inline constexpr qel::SpirvFile constant{folder, name};
#include "Canvas/D3D12/CanvasDxilFiles.def"
#undef DRAV_DXIL_FILE

// Reads the table's file of that name (a trimmed build, the first time a draw needs it): null, with one log
// line under the pass's name and the name kept in missing, when it is not listed or cannot be read; a name
// in missing is not tried again.
ID3D10Blob* ReadListedDxilFile(const char* pass, const std::string& name, std::vector<std::string>* missing);

}  // namespace dravolith
