#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "Mappings.h"
#include "QelPlatform/Memory.h"

namespace qel::platform {
namespace {

// The kernel's flags of the mapping that holds the address; empty when no mapping does.
std::string MappingFlagsAt(const void* address) {
  return test::MappingAt(reinterpret_cast<uintptr_t>(address)).flags;
}

bool KernelHasLargePages() {
  std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
  return enabled.good();
}

struct BlockCase {
  size_t bytes;
  bool large;  // placed on large pages
};

class LargeBlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P(LargeBlock, WholeLargePagesAreAskedForAndTheTailIsNot) {
  const BlockCase c = GetParam();
  auto* block = static_cast<uint8_t*>(AllocateLargeBlock(c.bytes));
  ASSERT_NE(block, nullptr);
  // Every byte is the caller's.
  std::memset(block, 0x5a, c.bytes);
  EXPECT_EQ(block[0], 0x5a);
  EXPECT_EQ(block[c.bytes - 1], 0x5a);
  if (c.large) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kLargePageBytes, 0u);
    if (KernelHasLargePages()) {
      EXPECT_NE(MappingFlagsAt(block).find(" hg "), std::string::npos) << MappingFlagsAt(block);
      const size_t whole = c.bytes / kLargePageBytes * kLargePageBytes;
      EXPECT_NE(MappingFlagsAt(block + whole - 1).find(" hg "), std::string::npos);
      // The tail would take a whole large page for a few bytes.
      if (whole < c.bytes) {
        EXPECT_EQ(MappingFlagsAt(block + whole).find(" hg "), std::string::npos);
      }
    }
  } else if (KernelHasLargePages()) {
    EXPECT_EQ(MappingFlagsAt(block).find(" hg "), std::string::npos);
  }
  std::free(block);
}

INSTANTIATE_TEST_SUITE_P(Memory, LargeBlock,
                         ::testing::Values(BlockCase{1000, false}, BlockCase{kLargePageBytes - 1, false},
                                           BlockCase{kLargePageBytes, true},
                                           BlockCase{3 * kLargePageBytes + 12345, true},
                                           BlockCase{8 * kLargePageBytes, true}),
                         [](const ::testing::TestParamInfo<BlockCase>& info) {
                           return std::to_string(info.param.bytes) + "Bytes";
                         });

TEST(Memory, AnEmptyBlockIsNull) { EXPECT_EQ(AllocateLargeBlock(0), nullptr); }

// The probe's "name value" lines.
std::map<std::string, std::string> RunHeapProbe(size_t bytes, bool held) {
  std::map<std::string, std::string> lines;
  const std::string command = std::string(DRAV_HEAP_PROBE) + " " + std::to_string(bytes) + (held ? " held" : "");
  FILE* out = popen(command.c_str(), "r");
  if (!out) return lines;
  char line[256];
  while (std::fgets(line, sizeof line, out)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t space = text.find(' ');
    if (space != std::string::npos) lines[text.substr(0, space)] = text.substr(space + 1);
  }
  lines["status"] = std::to_string(pclose(out));
  return lines;
}

struct StartupHeapCase {
  size_t bytes;
  bool held;              // the heap asked to hold freed memory first
  const char* started;
  size_t least_room;      // heap left past a 3 MiB block taken at start
  const char* during;     // where that block lies, and whether on large pages
  const char* after;      // a 3 MiB block once start-up ended
  const char* untouched;  // the heap's room no block touched yet, once start-up ended
};

TEST(Memory, StartupHeapGrowsOnLargePagesUntilStartupEnds) {
  if (!KernelHasLargePages()) GTEST_SKIP() << "the kernel has no large pages";
  const StartupHeapCase cases[] = {
      // Mid-size blocks come from the heap's room, asked for as large pages; afterwards they are mapped on
      // their own again and the heap gives its unused room back.
      {size_t{64} << 20, false, "1", size_t{48} << 20, "heap hg", "map -", "none"},
      {size_t{16} << 20, false, "1", size_t{8} << 20, "heap hg", "map -", "none"},
      // A held heap keeps its room and takes blocks under 32 MiB from it after start-up too, on small pages.
      {size_t{64} << 20, true, "1", size_t{48} << 20, "heap hg", "heap -", "nh"},
      // Less than a large page: refused, nothing changes.
      {size_t{1} << 20, false, "0", 0, "map -", "map -", "none"},
  };
  for (const StartupHeapCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + (c.held ? " held" : ""));
    std::map<std::string, std::string> probe = RunHeapProbe(c.bytes, c.held);
    ASSERT_EQ(probe["status"], "0");
    EXPECT_EQ(probe["started"], c.started);
    EXPECT_GE(std::stoull(probe["room"]), c.least_room);
    EXPECT_EQ(probe["during"], c.during);
    EXPECT_EQ(probe["after"], c.after);
    EXPECT_EQ(probe["untouched"], c.untouched);
  }
}

// The sanitizers' allocator takes no settings: start-up stays off and ending it changes nothing.
TEST(Memory, StartupHeapIsOnOnlyWhileTheAllocatorTookIt) {
  const bool started = StartHeapOnLargePages(size_t{16} << 20);
  EXPECT_EQ(IsStartupHeapOn(), started);
  EndStartupHeap();
  EXPECT_FALSE(IsStartupHeapOn());
  EndStartupHeap();
  EXPECT_FALSE(IsStartupHeapOn());
}

}  // namespace
}  // namespace qel::platform
