#pragma once
// Waitable timers on the monotonic clock; an expiry is consumed by the wait that returns it (auto-reset).
#include <cstdint>

#include "QelPlatform/Handle.h"

namespace qel::platform {

// Creates an unarmed timer; null on failure.
Handle CreateWaitableTimer();
// Arms the timer: first expiry due_ms from now, then every period_ms (0 = once); clears a pending expiry.
bool SetWaitableTimer(Handle timer, uint32_t due_ms, uint32_t period_ms);
// Disarms the timer; an expiry already pending is dropped as well.
bool CancelWaitableTimer(Handle timer);

}  // namespace qel::platform
