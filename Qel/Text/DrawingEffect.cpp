/*
 * Counts references atomically; Release orders earlier writes before the delete that the last
 * reference triggers.
 */
#include "Qel/Text/DrawingEffect.h"

namespace qel {

uint32_t DrawingEffect::AddRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t DrawingEffect::Release() {
  const uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

}  // namespace qel
