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

// The pair stays matched (malloc and free), which GCC cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  qel::bench::counted_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
