#pragma once
// Thread-local slots: an index allocated once per process, holding one pointer per thread (null at first).
#include <cstdint>

namespace qel::platform {

inline constexpr uint32_t kTlsOutOfIndexes = 0xFFFFFFFF;
inline constexpr uint32_t kTlsSlotCount = 256;

// Allocates a slot index for all threads; kTlsOutOfIndexes when none is left.
uint32_t TlsAlloc();
// The calling thread's value in the slot; null when unset or the index was never allocated.
void* TlsGetValue(uint32_t index);
// Stores the calling thread's value in the slot; false when the index was never allocated.
bool TlsSetValue(uint32_t index, void* value);

}  // namespace qel::platform
