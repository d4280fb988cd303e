/*
 * Keeps formatting as segments sorted by start, each reaching to the next one's start, so a range
 * is edited by splitting at its ends and merging equal neighbours.
 */
#include "QelPlatform/Internal/TextRuns.h"

#include <algorithm>
#include <cstddef>

namespace qel::platform {

// Some segment must start at or before position, or the subtraction wraps. With starts 0, 5, 9,
// position 7 gives index 1.
size_t TextRuns::Find(uint64_t position) const {
  auto after = std::upper_bound(segments_.begin(), segments_.end(), position,
                                [](uint64_t p, const Segment& segment) { return p < segment.start; });
  return static_cast<size_t>(after - segments_.begin()) - 1;
}

size_t TextRuns::SplitAt(uint64_t position) {
  if (position >= kEnd) return segments_.size();
  size_t at = Find(position);
  if (segments_[at].start == position) return at;
  segments_.insert(segments_.begin() + static_cast<ptrdiff_t>(at) + 1, Segment{position, segments_[at].format});
  return at + 1;
}

void TextRuns::Merge(size_t first, size_t last) {
  size_t i = first + 1;
  while (i < last && i < segments_.size()) {
    // After an erase, i already names the next segment, so only last moves.
    if (segments_[i].format == segments_[i - 1].format) {
      segments_.erase(segments_.begin() + static_cast<ptrdiff_t>(i));
      --last;
    } else {
      ++i;
    }
  }
}

}  // namespace qel::platform
