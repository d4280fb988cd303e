#pragma once
// The process's resident memory, for tests that show memory is given back.
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own call (its header does not come with every compiler).
extern "C" void __sanitizer_purge_allocator();
#endif

namespace qel::test {

// Resident bytes from /proc/self/statm; 0 when it cannot be read.
inline int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  if (!(statm >> size >> resident)) return 0;
  return resident * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
}

// Resident bytes once freed memory has gone back to the system: the sanitizer's allocator keeps freed
// blocks in a quarantine first, and the C library keeps freed pages in its arenas until trimmed.
inline int64_t SettledResidentBytes() {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_purge_allocator();
#endif
  malloc_trim(0);
  return ResidentBytes();
}

}  // namespace qel::test
