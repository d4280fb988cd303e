#include "QelPlatform/Memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace qel::platform {

void* AllocateLargeBlock(size_t bytes) {
  if (bytes == 0) return nullptr;
  if (bytes < kLargePageBytes) return std::malloc(bytes);
  void* block = nullptr;
  if (posix_memalign(&block, kLargePageBytes, bytes) != 0) return nullptr;
  // Advice only: where the kernel has no large pages the block works as any other.
  const size_t whole_pages = bytes / kLargePageBytes * kLargePageBytes;
  madvise(block, whole_pages, MADV_HUGEPAGE);
  return block;
}

}  // namespace qel::platform
