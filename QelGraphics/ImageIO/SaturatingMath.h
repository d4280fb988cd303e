#pragma once
// Sizes computed from a file's header values: products and sums that would overflow stay at the
// largest value, so a lying header ends as "larger than the file" instead of wrapping around.
#include <cstdint>

namespace qel {

inline int64_t SatAdd(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_add_overflow(a, b, &r) ? INT64_MAX : r;
}

inline int64_t SatMul(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_mul_overflow(a, b, &r) ? INT64_MAX : r;
}

}  // namespace qel
