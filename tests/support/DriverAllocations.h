#pragma once
// Draws on llvmpipe keep a few blocks until the process ends. They are allocated below frames without
// frame pointers, so the leak checker's stacks stop short of the driver library and the suppressions
// cannot name them. A test wraps its draw calls in this scope, and only those.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace qel::test {

class DriverAllocationScope {
 public:
#if defined(__SANITIZE_ADDRESS__)
  DriverAllocationScope() { __lsan_disable(); }
  ~DriverAllocationScope() { __lsan_enable(); }
#else
  DriverAllocationScope() = default;
#endif
  DriverAllocationScope(const DriverAllocationScope&) = delete;
  DriverAllocationScope& operator=(const DriverAllocationScope&) = delete;
};

}  // namespace qel::test
