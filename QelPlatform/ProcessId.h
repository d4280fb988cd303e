#pragma once
// The identity of the running process.
#include <cstdint>

namespace qel::platform {

// The process id (getpid).
uint32_t GetCurrentProcessId();

}  // namespace qel::platform
