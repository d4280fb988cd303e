#include "QelPlatform/Memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace qel::platform {
namespace {

std::atomic<bool> g_freed_memory_asked{false};
std::atomic<bool> g_freed_top_asked{false};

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

bool HoldFreedHeapMemory() {
  g_freed_memory_asked = true;
  return mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1 && mallopt(M_TRIM_THRESHOLD, 64 << 20) == 1;
}

bool WasFreedHeapMemoryAsked() { return g_freed_memory_asked.load(); }

bool KeepFreedHeapTop() {
  g_freed_top_asked = true;
  if (g_freed_memory_asked) return true;
  // Only the trim threshold: the mapping threshold stays where it is, so large blocks still leave at once.
  // 8 MiB was not enough for a frame of a long pass list; with 32 MiB an image's after-closing memory is the
  // same as without the setting.
  return mallopt(M_TRIM_THRESHOLD, 32 << 20) == 1;
}

bool WasFreedHeapTopAsked() { return g_freed_top_asked.load(); }

void GiveFreedHeapMemoryBack() { malloc_trim(0); }

size_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<size_t>(pages) * static_cast<size_t>(page_size);
}

}  // namespace qel::platform
