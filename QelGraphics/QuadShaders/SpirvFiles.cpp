/*
 * Turns rows of the SPIR-V table into file paths and entry-point names. GetSpirvFilePath asks
 * GetCompiledShaderRoot for the folder, which is worked out on the first request and then kept,
 * under the mutex, until SetCompiledShaderRoot replaces it.
 */
#include "QelGraphics/QuadShaders/SpirvFiles.h"

#include <mutex>

#include "QelCore/FileManager/NFileManagerWindows.h"
#include "QelCore/SystemUtilities.h"

namespace qel {
namespace {

#define DRAV_SPIRV_FILE(constant, folder, name, source, definitions) constant,
constexpr SpirvFile kTable[] = {
#include "QelGraphics/QuadShaders/SpirvFiles.def"
};
#undef DRAV_SPIRV_FILE

std::mutex g_root_mutex;
std::string g_root;  // empty: not chosen yet

std::string DefaultRoot() {
  const std::string program = ComputeProgramDirectory();
  if (program.empty()) return program;
  const std::string quad_folder = kSpirvVsQuadVtx4Color4.folder;
  NFileManager& files = GetFileManager();
  if (files.IsDirectory(program + quad_folder)) return program;
  // The last character is the separator; without it the path yields the folder above the programs.
  const std::string parent = DirectoryOfPath(program.substr(0, program.size() - 1));
  if (!parent.empty() && files.IsDirectory(parent + quad_folder)) return parent;
  return program;
}

}  // namespace

std::span<const SpirvFile> GetSpirvFileTable() { return kTable; }

std::string GetSpirvEntryName(const SpirvFile& file) {
  const std::string name = file.name;
  const size_t at = name.find('@');
  const size_t dot = name.rfind(".spv");
  if (at == std::string::npos || dot == std::string::npos || dot <= at) return "main";
  return name.substr(at + 1, dot - at - 1);
}

std::string GetSpirvFilePath(const SpirvFile& file) {
  std::string root = GetCompiledShaderRoot();
  if (!root.empty() && root.back() != '/') root += '/';
  return root + file.folder + "/" + file.name;
}

void SetCompiledShaderRoot(const std::string& root) {
  std::lock_guard lock(g_root_mutex);
  g_root = root;
}

std::string GetCompiledShaderRoot() {
  std::lock_guard lock(g_root_mutex);
  // Runs with the mutex held, so DefaultRoot must not call back into either root function.
  if (g_root.empty()) g_root = DefaultRoot();
  return g_root;
}

}  // namespace qel
