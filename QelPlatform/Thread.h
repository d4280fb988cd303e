#pragma once
// Threads whose handles are signalled when the body returns. There is no TerminateThread: threads stop cooperatively.
#include <cstdint>
#include <functional>

#include "QelPlatform/Handle.h"

namespace qel::platform {

inline constexpr uint32_t kStillActive = 259;

// Starts a thread running body; null on failure. Its resources go once it has ended and the handle is closed.
Handle CreateThread(std::function<uint32_t()> body, uint32_t* thread_id_out);
// The body's return value, or kStillActive while it runs; false when the handle is not a thread.
bool GetExitCodeThread(Handle thread, uint32_t* code);
// A process-unique id of the calling thread (never 0); CreateThread reports the same id for the new thread.
uint32_t GetCurrentThreadId();
// Blocks the calling thread for ms milliseconds (0 yields).
void Sleep(uint32_t ms);

}  // namespace qel::platform
