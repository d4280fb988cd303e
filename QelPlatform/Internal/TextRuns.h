#pragma once
// The formatting runs of a layout: positions 0 to 2^32 cut into segments, each with one value of every
// property. Neighbours with the same values are merged, so there are never more segments than twice the
// number of changes plus one.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <string>
#include <vector>

#include "QelPlatform/Text/TextFormat.h"
#include "QelPlatform/Text/TextTypes.h"

namespace qel::platform {

// A counted reference to an effect (null allowed).
class EffectRef {
 public:
  EffectRef() = default;
  explicit EffectRef(TextEffect* effect) : effect_(effect) {
    if (effect_) effect_->AddRef();
  }
  EffectRef(const EffectRef& other) : EffectRef(other.effect_) {}
  EffectRef& operator=(const EffectRef& other) {
    EffectRef copy(other);
    std::swap(effect_, copy.effect_);
    return *this;
  }
  ~EffectRef() {
    if (effect_) effect_->Release();
  }
  TextEffect* get() const { return effect_; }
  bool operator==(const EffectRef& other) const { return effect_ == other.effect_; }

 private:
  TextEffect* effect_ = nullptr;
};

struct RunFormat : TextFont {
  bool underline = false;
  bool strikethrough = false;
  EffectRef effect;

  bool operator==(const RunFormat& other) const = default;
};

class TextRuns {
 public:
  static constexpr uint64_t kEnd = uint64_t{1} << 32;

  struct Segment {
    uint64_t start;
    RunFormat format;
  };

  explicit TextRuns(const TextFont& base) : segments_{{0, RunFormat{base, false, false, EffectRef()}}} {}

  // Gives every position of [start, start + length) the value; false when the range is empty.
  // The field is a member pointer of RunFormat or of its font.
  template <typename Field, typename T>
  bool Set(Field field, const T& value, TextRange range) {
    const uint64_t start = range.start;
    const uint64_t end = std::min<uint64_t>(start + range.length, kEnd);
    if (start >= end) return false;
    const size_t first = SplitAt(start);
    const size_t last = SplitAt(end);
    for (size_t i = first; i < last; ++i) segments_[i].format.*field = value;
    Merge(first == 0 ? 0 : first - 1, std::min(last + 1, segments_.size()));
    return true;
  }

  // The value at a position and the widest range around it with the same value, its end clamped to 2^32 - 1.
  template <typename Field>
  const auto& Get(Field field, uint32_t position, TextRange* range) const {
    size_t at = Find(position);
    const auto& value = segments_[at].format.*field;
    if (range) {
      size_t first = at;
      while (first > 0 && segments_[first - 1].format.*field == value) --first;
      size_t last = at + 1;
      while (last < segments_.size() && segments_[last].format.*field == value) ++last;
      const uint64_t end = std::min<uint64_t>(last < segments_.size() ? segments_[last].start : kEnd, kEnd - 1);
      range->start = static_cast<uint32_t>(segments_[first].start);
      range->length = static_cast<uint32_t>(end - segments_[first].start);
    }
    return value;
  }

  // Index of the segment holding a position.
  size_t Find(uint64_t position) const;
  // End of segment i (kEnd for the last).
  uint64_t EndOf(size_t i) const { return i + 1 < segments_.size() ? segments_[i + 1].start : kEnd; }
  const std::vector<Segment>& segments() const { return segments_; }

 private:
  // Makes a segment start at the position and answers its index (the count of segments for kEnd).
  size_t SplitAt(uint64_t position);
  // Merges equal neighbours among segments [first, last).
  void Merge(size_t first, size_t last);

  std::vector<Segment> segments_;
};

}  // namespace qel::platform
