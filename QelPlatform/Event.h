#pragma once
// Events: a manual-reset event stays signalled until reset; an auto-reset event is consumed by the wait that returns it.
#include "QelPlatform/Handle.h"

namespace qel::platform {

// Creates an event; null on failure.
Handle CreateEvent(bool manual_reset, bool initial_state);
// Signals the event; false when the handle is not an event.
bool SetEvent(Handle event);
// Makes the event non-signalled; false when the handle is not an event.
bool ResetEvent(Handle event);

}  // namespace qel::platform
