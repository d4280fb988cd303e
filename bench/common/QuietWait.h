#pragma once
// Waiting for a window thread's frames to stop, by the clock alone. Benchmarks run without sanitizers, where
// a frame is short; tests wait for the loop to be idle instead (WaitForIdle), which needs a call into it.
#include <chrono>
#include <cstdint>

#include "Qel/Threads/WindowThread.h"
#include "support/WindowThreadHarness.h"

namespace qel::bench {

// True once no frame has been presented for quiet_ms; false when frames go on for 30 s.
inline bool WaitForQuiet(const WindowThread& thread, uint32_t quiet_ms) {
  uint64_t frames = thread.GetPresentedFrameCount();
  auto since = std::chrono::steady_clock::now();
  return test::WaitFor([&] {
    const uint64_t now = thread.GetPresentedFrameCount();
    if (now != frames) {
      frames = now;
      since = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(quiet_ms);
  });
}

}  // namespace qel::bench
