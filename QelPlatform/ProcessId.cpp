/*
 * Gives the process id from getpid as an unsigned number.
 */
#include "QelPlatform/ProcessId.h"

#include <unistd.h>

namespace qel::platform {

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(getpid()); }

}  // namespace qel::platform
