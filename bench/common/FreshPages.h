#pragma once
// Included by benchmarks whose subject and baseline allocate large buffers: every buffer of 1 MiB or
// more then comes fresh from the system, on both sides, as it does for a viewer's first load. Left to
// itself the allocator raises its threshold after the first free and hands one side pages the other
// freed, already mapped, so a comparison would turn on the order of the runs.
#include <malloc.h>

namespace qel::bench {

inline const int kFreshPages = mallopt(M_MMAP_THRESHOLD, 1 << 20);

}  // namespace qel::bench
