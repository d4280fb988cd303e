#pragma once
// Large blocks of memory, such as a decoded image's pixels.
#include <cstddef>

namespace qel::platform {

// The size of a large page, and the least block that AllocateLargeBlock places on large pages.
constexpr size_t kLargePageBytes = size_t{2} << 20;

// A block of `bytes` that std::free releases; null when there is not that much memory (or `bytes` is 0).
// A block of at least kLargePageBytes starts on a large-page boundary and its whole large pages are
// asked of the kernel as large pages: fresh memory is then faulted in once per large page instead of
// once per small one, which is most of the cost of filling a new image. Its tail stays on small pages,
// so the block does not hold more memory than it is long. The content is undefined.
void* AllocateLargeBlock(size_t bytes);

// Has the heap keep at least `bytes` free at its top when it grows and when it gives memory back, so that a
// thread which allocates and frees a few megabytes over and over (a software GPU driver binning each
// frame) reuses the pages it has instead of faulting fresh ones in every time. Process-wide: the largest
// amount asked for holds. Answers the amount now kept.
size_t KeepHeapTopFree(size_t bytes);

// The machine's physical memory in bytes; 0 when the system does not say.
size_t PhysicalMemoryBytes();

}  // namespace qel::platform
