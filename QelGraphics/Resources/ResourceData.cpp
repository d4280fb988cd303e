#include "QelGraphics/Resources/ResourceData.h"

#include "QelCore/NUniqueIndex.h"
#include "QelGraphics/Resources/EngineServices.h"
#include "QelGraphics/Resources/NResourceCache.h"

namespace qel {

ResourceData::ResourceData(const char* file, int line)
    : Object(true, file, line), resource_index_(static_cast<int32_t>(GetUniqueIndexSource().GetUniqueIndex())) {}

ResourceData::~ResourceData() {
  NResourceCache* own = nullptr;
  if (EngineServices* engine = GetThreadEngineServices()) {
    engine->FlushCachedResource(this);
    own = &engine->GetResourceCache();
  }
  // A copy left in another thread's cache would outlive its resource for as long as that cache lives.
  NResourceCache::ForgetDestroyedResource(resource_index_, own);
}

}  // namespace qel
