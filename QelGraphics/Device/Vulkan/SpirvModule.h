#pragma once
// Reading and checking SPIR-V files before they reach the driver: a file is a module only when its size
// is a whole number of words holding at least the header, its first word is the SPIR-V magic in this
// machine's byte order, and SPIRV-Cross can parse it. Also the workgroup size of a compute module.
#include <cstdint>
#include <string>
#include <vector>

namespace qel {

inline constexpr uint32_t kSpirvMagic = 0x07230203;
// Shader files are small; anything larger is not one.
inline constexpr int64_t kMaxSpirvFileBytes = int64_t{64} << 20;

// The whole file as 32-bit words (byte length / 4 of them); the byte length, or 0 when the file cannot be
// opened or read or exceeds kMaxSpirvFileBytes.
int64_t ReadSpirvFile(const std::string& path, std::vector<uint32_t>* words);
// Whether the words read from a file of byte_length bytes form a module; *reason says why not.
bool CheckSpirvModule(const std::vector<uint32_t>& words, int64_t byte_length, std::string* reason);
// The LocalSize arguments of a compute module's file; false (logged, outputs 0) for a file that cannot be
// read or is not a module.
bool GetSpirvWorkgroupSize(const std::string& path, uint32_t* x, uint32_t* y, uint32_t* z);

}  // namespace qel
