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

std::atomic<bool> g_freed_memory_asked{false};
std::atomic<bool> g_freed_top_asked{false};

// The allocator's own settings, put back when start-up ends.
constexpr int kUsualTopPad = 128 << 10;
constexpr int kUsualMapThreshold = 128 << 10;
constexpr int kHeldMapThreshold = 32 << 20;

// The heap room asked for as large pages, while start-up lasts.
std::atomic<bool> g_startup_heap{false};
uintptr_t g_startup_heap_from = 0;
uintptr_t g_startup_heap_to = 0;

uintptr_t PageUp(uintptr_t at) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return (at + page - 1) / page * page;
}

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

bool StartHeapOnLargePages(size_t bytes) {
  if (g_startup_heap || bytes < kLargePageBytes || bytes > (size_t{1} << 30)) return false;
  const int pad = static_cast<int>(bytes);
  if (mallopt(M_TOP_PAD, pad) != 1 || mallopt(M_MMAP_THRESHOLD, std::min(pad / 2, kHeldMapThreshold)) != 1) {
    return false;
  }
  // A block past the heap's free top makes it grow now, by the new step; freeing it keeps that room.
  const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
  // (Through a volatile pointer: a compiler may drop a block that is freed unused.)
  void* volatile grow = std::malloc(mallinfo2().keepcost + (64 << 10));
  std::free(grow);
  const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
  g_startup_heap_from = PageUp(before);
  g_startup_heap_to = after;
  if (g_startup_heap_to > g_startup_heap_from) {
    // Advice only: without large pages the heap works as before.
    madvise(reinterpret_cast<void*>(g_startup_heap_from), g_startup_heap_to - g_startup_heap_from, MADV_HUGEPAGE);
  }
  g_startup_heap = true;
  return true;
}

void EndStartupHeap() {
  if (!g_startup_heap.exchange(false)) return;
  mallopt(M_TOP_PAD, kUsualTopPad);
  mallopt(M_MMAP_THRESHOLD, g_freed_memory_asked ? kHeldMapThreshold : kUsualMapThreshold);
  // The room the heap has not used goes back: freeing a block carved from it hands the heap's top back down
  // to the usual step (when the top is past the allocator's trim threshold, as it is unless held).
  const size_t top = mallinfo2().keepcost;
  if (top > 2 * static_cast<size_t>(kUsualTopPad)) {
    void* volatile rest = std::malloc(top / 2);
    std::free(rest);
  }
  // Pages already in stay as they are; what the heap keeps untouched comes in small pages again.
  const uintptr_t end = std::min(g_startup_heap_to, reinterpret_cast<uintptr_t>(sbrk(0)));
  if (end > g_startup_heap_from) {
    madvise(reinterpret_cast<void*>(g_startup_heap_from), end - g_startup_heap_from, MADV_NOHUGEPAGE);
  }
}

bool IsStartupHeapOn() { return g_startup_heap.load(); }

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

size_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<size_t>(pages) * static_cast<size_t>(page_size);
}

}  // namespace qel::platform
