#pragma once
// The process-wide source of 32-bit numbers from 1 upward.
#include <cstdint>

#include "QelCore/Object.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/PlatformInitializer.h"

namespace qel {

class UniqueIndex {
 public:
  UniqueIndex() = default;
  UniqueIndex(const UniqueIndex&) = delete;
  UniqueIndex& operator=(const UniqueIndex&) = delete;

  // 1, 2, 3, ... across all threads without repeats.
  uint32_t GetUniqueIndex() { return static_cast<uint32_t>(counter_.Increment()); }

 private:
  AtomicCounter counter_;
};

namespace globals {
extern UniqueIndex* unique_index;
}  // namespace globals

inline UniqueIndex& GetUniqueIndexSource() {
  return RequireGlobal(globals::unique_index, "UniqueIndex", sites::kUniqueIndex);
}

}  // namespace qel
