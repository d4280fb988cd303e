#include "QelPlatform/Memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace qel::platform {
namespace {

std::atomic<size_t> g_heap_top_kept{0};

}  // namespace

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

size_t KeepHeapTopFree(size_t bytes) {
  size_t kept = g_heap_top_kept.load();
  while (bytes > kept) {
    if (g_heap_top_kept.compare_exchange_weak(kept, bytes)) {
      mallopt(M_TOP_PAD, static_cast<int>(std::min<size_t>(bytes, size_t{1} << 30)));
      return bytes;
    }
  }
  return kept;
}

size_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<size_t>(pages) * static_cast<size_t>(page_size);
}

}  // namespace qel::platform
