// The leak check that ends every test program, in a program that has loaded a library with thread-local
// data at run time (as the OpenGL driver is): the check neither crashes on the library's blocks nor
// reports what only they point at. The check runs in a child process, so that a crash shows as a failure.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/ChildTest.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace qel {
namespace {

constexpr char kLeakCheckChild[] = "DRAV_LEAK_CHECK_CHILD";
constexpr size_t kBlockSize = 48;  // the library's thread-local block

struct ThreadLocalLibrary {
  void* (*block)() = nullptr;
  void (*hold)(void*) = nullptr;
  void* (*take)() = nullptr;
};

// On the calling thread's first use of the library, its block is made to start 16 bytes past a page
// boundary (the first word of a chunk there): blocks of its size are allocated, and kept, until the
// next one is due there. The runtime took a block placed so for an old C library's layout and scanned
// a range read from the allocator's header. True when the block landed there.
bool FirstUseSixteenBytesPastAPage(const ThreadLocalLibrary& library, std::vector<void*>& kept) {
  uintptr_t previous = 0;
  for (int i = 0; i < 10000; ++i) {
    const auto address = reinterpret_cast<uintptr_t>(malloc(kBlockSize));
    kept.push_back(reinterpret_cast<void*>(address));
    if (previous && (2 * address - previous) % 4096 == 16) break;
    previous = address;
  }
  return reinterpret_cast<uintptr_t>(library.block()) % 4096 == 16;
}

TEST(LeakCheckChild, ThreadLocalBlockSixteenBytesPastAPage) {
  if (!test::IsChildTest(kLeakCheckChild)) GTEST_SKIP() << "run by ThreadLocalBlocksOfALoadedLibrary";
#if defined(__SANITIZE_ADDRESS__)
  void* handle = dlopen(DRAV_THREAD_LOCAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  ThreadLocalLibrary library;
  library.block = reinterpret_cast<void* (*)()>(dlsym(handle, "ThreadLocalBlock"));
  library.hold = reinterpret_cast<void (*)(void*)>(dlsym(handle, "HoldInThreadLocalBlock"));
  library.take = reinterpret_cast<void* (*)()>(dlsym(handle, "TakeFromThreadLocalBlock"));
  ASSERT_TRUE(library.block && library.hold && library.take);

  // Each try on a new thread, whose first use allocates a new block.
  bool placed = false;
  int leaks = -1;
  for (int attempt = 0; attempt < 20 && !placed; ++attempt) {
    std::thread([&] {
      std::vector<void*> kept;
      placed = FirstUseSixteenBytesPastAPage(library, kept);
      if (placed) {
        library.hold(malloc(100));  // only the library's block points at it
        leaks = __lsan_do_recoverable_leak_check();
        free(library.take());
      }
      for (void* block : kept) free(block);
    }).join();
  }
  ASSERT_TRUE(placed) << "the block never started 16 bytes past a page";
  EXPECT_EQ(leaks, 0);
  dlclose(handle);
#endif
}

TEST(LeakCheck, ThreadLocalBlocksOfALoadedLibrary) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "built without the leak checker";
#endif
  EXPECT_TRUE(test::RunChildTest("LeakCheckChild.ThreadLocalBlockSixteenBytesPastAPage", kLeakCheckChild, {}));
}

}  // namespace
}  // namespace qel
