/*
 * Allocates blocks of several sizes and checks, through the kernel's own account of the address
 * space, which parts were marked for large pages. The parameterized test fills each block, then
 * looks up the flags at its first byte, at the end of its whole large pages and at the start of
 * its tail. The flag checks are skipped where the kernel offers no transparent large pages, while
 * the alignment check still applies.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "QelPlatform/Memory.h"

namespace qel::platform {
namespace {

// The kernel's flags ("VmFlags:" of /proc/self/smaps) of the mapping that holds the address; empty when
// no mapping does.
std::string MappingFlagsAt(const void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    // A mapping's header starts with "start-end" in hex, while the lines below it are named
    // fields. A field such as "AnonHugePages:" begins with a valid hex digit, so the dash is
    // tested as well as the numbers.
    if (head >> std::hex >> start >> dash >> end && dash == '-') {
      inside = start <= at && at < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      // The added space lets the last flag match a search for " hg " too.
      return line.substr(8) + " ";
    }
  }
  return {};
}

// Tests that the setting exists, not which mode it selects.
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
      // Rounds down to whole large pages. For 3 * kLargePageBytes + 12345 this is 3 *
      // kLargePageBytes: the byte before that offset must carry the flag, the byte at it must not.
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
                           // Test name suffixes must be unique and alphanumeric, so two cases may
                           // not share a size.
                           return std::to_string(info.param.bytes) + "Bytes";
                         });

TEST(Memory, AnEmptyBlockIsNull) { EXPECT_EQ(AllocateLargeBlock(0), nullptr); }

}  // namespace
}  // namespace qel::platform
