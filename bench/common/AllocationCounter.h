#pragma once
// Counts every heap allocation of the process by replacing the global operator new. Include it in one
// translation unit of a program only, and read CountedAllocations() around the code measured.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace qel::bench {

inline std::atomic<int64_t> counted_allocations{0};

inline int64_t CountedAllocations() { return counted_allocations.load(std::memory_order_relaxed); }

}  // namespace qel::bench

// Kept out of line: inlined into a caller, GCC pairs the malloc with a sized delete's free and warns.
[[gnu::noinline]] void* operator new(size_t size) {
  qel::bench::counted_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, size_t) noexcept { std::free(block); }
