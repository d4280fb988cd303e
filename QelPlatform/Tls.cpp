#include "QelPlatform/Tls.h"

#include <atomic>

namespace qel::platform {
namespace {

std::atomic<uint32_t> g_allocated{0};
// A fixed table per thread: every slot of a new thread starts null, as a freshly allocated index must.
thread_local void* t_slots[kTlsSlotCount] = {};

bool IsAllocated(uint32_t index) { return index < g_allocated.load(std::memory_order_acquire); }

}  // namespace

uint32_t TlsAlloc() {
  uint32_t index = g_allocated.load(std::memory_order_relaxed);
  do {
    if (index >= kTlsSlotCount) return kTlsOutOfIndexes;
  } while (!g_allocated.compare_exchange_weak(index, index + 1, std::memory_order_acq_rel));
  return index;
}

void* TlsGetValue(uint32_t index) { return IsAllocated(index) ? t_slots[index] : nullptr; }

bool TlsSetValue(uint32_t index, void* value) {
  if (!IsAllocated(index)) return false;
  t_slots[index] = value;
  return true;
}

}  // namespace qel::platform
