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

// Has the allocator keep freed memory for reuse: blocks under 32 MiB come from the heap, and the heap gives
// its free top back to the system only beyond 64 MiB (the thresholds the allocator's own sliding rule
// reaches once a 32 MiB block was freed). A thread that allocates, fills and frees a few megabytes over
// and over (a software GPU driver binning each frame) then reuses pages it has instead of faulting fresh
// ones in every time. Process-wide and lasting; true when the allocator took both settings (a
// sanitizer's allocator ignores them).
bool HoldFreedHeapMemory();
// Whether HoldFreedHeapMemory was called.
bool WasFreedHeapMemoryAsked();

// The lighter form: the heap keeps up to 32 MiB of freed memory at its top instead of handing it back at once;
// blocks the allocator maps on their own stay so, and are given back when freed. A software driver that
// takes and frees its draw state (several megabytes) at every frame then reuses the pages it has, while an
// image's blocks still go back to the system when the image closes. Nothing once HoldFreedHeapMemory was
// called (that form keeps more). Process-wide and lasting; true when the allocator took the setting.
bool KeepFreedHeapTop();
// Whether KeepFreedHeapTop was called.
bool WasFreedHeapTopAsked();

// Hands the allocator's free pages back to the system, those between blocks in use as well as the free top
// of every arena: after a large set of blocks was freed (a closed image's programs and driver state), the
// holes they leave are otherwise kept. Costs a walk over the free lists; for rare events.
void GiveFreedHeapMemoryBack();

// The machine's physical memory in bytes; 0 when the system does not say.
size_t PhysicalMemoryBytes();

}  // namespace qel::platform
