// Runs the start-up heap as a program does, under the system allocator (the tests' sanitizer allocator
// ignores the allocator's settings), and prints what the kernel says of the memory it got, one
// "name value" line each:
//   started    1 when the heap took the settings
//   room       bytes of heap past the block taken at start
//   during     "heap hg" style: where a 3 MiB block lies (heap or map) and whether it may use large pages
//   after      the same for a 3 MiB block taken once start-up ended
//   untouched  whether the heap's untouched room may still use large pages (hg, nh or none)
// heap_probe BYTES [held]: with "held", HoldFreedHeapMemory is asked first, as a Vulkan device does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QelPlatform/Memory.h"
#include "Mappings.h"

namespace {

using qel::platform::test::Mapping;
using qel::platform::test::MappingAt;

std::string Describe(const void* block) {
  const Mapping m = MappingAt(reinterpret_cast<uintptr_t>(block));
  const bool large = m.flags.find(" hg ") != std::string::npos;
  return std::string(m.name == "[heap]" ? "heap" : "map") + (large ? " hg" : " -");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const size_t bytes = std::strtoull(argv[1], nullptr, 10);
  if (argc > 2 && std::string(argv[2]) == "held") qel::platform::HoldFreedHeapMemory();
  constexpr size_t kBlock = size_t{3} << 20;
  const bool started = qel::platform::StartHeapOnLargePages(bytes);
  std::printf("started %d\n", started ? 1 : 0);
  char* during = static_cast<char*>(std::malloc(kBlock));
  std::memset(during, 1, kBlock);
  const uintptr_t block_end = reinterpret_cast<uintptr_t>(during) + kBlock;
  const Mapping heap = MappingAt(block_end - 1);
  std::printf("room %zu\n", heap.name == "[heap]" ? static_cast<size_t>(heap.end - block_end) : 0);
  std::printf("during %s\n", Describe(during + kBlock / 2).c_str());
  qel::platform::EndStartupHeap();
  char* after = static_cast<char*>(std::malloc(kBlock));
  std::memset(after, 2, kBlock);
  std::printf("after %s\n", Describe(after + kBlock / 2).c_str());
  // The heap's room past the first block, not yet touched.
  const Mapping rest = MappingAt(reinterpret_cast<uintptr_t>(during) + kBlock + (size_t{8} << 20));
  std::printf("untouched %s\n", rest.name != "[heap]" ? "none"
                                : rest.flags.find(" hg ") != std::string::npos ? "hg"
                                : rest.flags.find(" nh ") != std::string::npos ? "nh" : "-");
  std::free(after);
  std::free(during);
  return 0;
}
