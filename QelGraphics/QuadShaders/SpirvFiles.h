#pragma once
// The compiled SPIR-V files of the Vulkan passes: one constant per file, from the table the build also
// compiles them from (SpirvFiles.def), and the compiled-shader root below which they are read.
#include <cstdint>
#include <span>
#include <string>

namespace qel {

struct SpirvFile {
  const char* folder;  // below the compiled-shader root
  const char* name;    // "spirv_<stage>_<shader>[@<entry>].spv"
};

#define DRAV_SPIRV_FILE(constant, folder, name, source, definitions) inline constexpr SpirvFile constant{folder, name};
#include "QelGraphics/QuadShaders/SpirvFiles.def"
#undef DRAV_SPIRV_FILE

// Every row of the table, in its order.
std::span<const SpirvFile> GetSpirvFileTable();

// The module's entry point: the part after "@" up to ".spv", or "main".
std::string GetSpirvEntryName(const SpirvFile& file);
// <root>/<folder>/<name>.
std::string GetSpirvFilePath(const SpirvFile& file);

// The folder that holds the compiled shaders' folders. By default the running program's folder, or its
// parent when only the parent holds the quad shaders' folder (the build puts them at the top of the build
// tree, one level above the programs). An empty root gives the default back.
void SetCompiledShaderRoot(const std::string& root);
std::string GetCompiledShaderRoot();

}  // namespace qel
