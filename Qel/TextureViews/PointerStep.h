#pragma once
// The step a dragged view or grip takes on one drag event: how far the pointer is from the point it
// grabbed, kept only in the direction the pointer moved, so that jitter against the motion moves nothing.
#include <algorithm>
#include <cstdint>

#include "Qel/Areas/Area.h"

namespace qel {

// motion: the event's delta on the axis; offset: pointer position minus grabbed position on that axis.
inline int32_t PointerStep(int32_t motion, int64_t offset) {
  if (motion >= 1) return ClampToInt32(std::max<int64_t>(offset, 0));
  if (motion < 0) return ClampToInt32(std::min<int64_t>(offset, 0));
  return 0;
}

}  // namespace qel
