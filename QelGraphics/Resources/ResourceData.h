#pragma once
// The CPU side of graphics data (textures, vertex and index buffers, vertex declarations, meshes). A
// resource knows no device; each window thread's resource cache keeps the device copy it made from it,
// keyed by the resource index, which is never reused within the process.
#include <cstdint>

#include "QelCore/Object.h"

namespace qel {

class ResourceData : public Object {
  QEL_OBJECT_TYPE(ResourceData, Object)

 public:
  // A missing unique-index global ends the process.
  ResourceData(const char* file, int line);
  // Flushes the device copy of the calling thread's cache at once; the caches of other window threads
  // drop theirs at their own next flush, on their own threads.
  ~ResourceData() override;

  int32_t GetResourceIndex() const { return resource_index_; }

 private:
  int32_t resource_index_;
};

}  // namespace qel
