#include "QelGraphics/Resources/NResourceCache.h"

#include <algorithm>
#include <utility>

namespace qel {
namespace {

// Every live cache, so that a resource dying on one thread can tell the others. Never destroyed: caches
// of threads that outlive static destruction still unregister.
struct CacheRegistry {
  std::mutex lock;
  std::vector<NResourceCache*> caches;
};

CacheRegistry& GetCacheRegistry() {
  static CacheRegistry* registry = new CacheRegistry;
  return *registry;
}

}  // namespace

CachedResourceData::CachedResourceData(NResourceCache* cache) : Object(true), cache_(cache) {
  if (cache_) {
    next_ = cache_->head_;
    if (next_) next_->previous_ = this;
    cache_->head_ = this;
  }
}

CachedResourceData::~CachedResourceData() {
  if (cache_) {
    if (previous_) {
      previous_->next_ = next_;
    } else if (cache_->head_ == this) {
      cache_->head_ = next_;
    }
    if (next_) next_->previous_ = previous_;
  }
  // While registered the map holds a reference, so a dying object is never registered; the flag is
  // cleared by whoever erased the entry.
  registered_ = false;
}

bool NResourceUpdater::UpdateResource(ObjectRef<CachedResourceData> cached, ResourceData* resource) {
  if (!cached) return false;
  const bool result = cached->UpdateResource(resource);
  cached.Release();
  return result;
}

NResourceCache::NResourceCache() {
  CacheRegistry& registry = GetCacheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.caches.push_back(this);
}

NResourceCache::~NResourceCache() {
  {
    CacheRegistry& registry = GetCacheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    std::erase(registry.caches, this);
  }
  FlushAll();
  // Copies still held elsewhere live on without a cache to unlink from.
  for (CachedResourceData* cached = head_; cached;) {
    CachedResourceData* next = cached->next_;
    cached->cache_ = nullptr;
    cached->next_ = nullptr;
    cached->previous_ = nullptr;
    cached = next;
  }
  head_ = nullptr;
}

ObjectRef<CachedResourceData> NResourceCache::TakeEntry(
    std::map<int32_t, ObjectRef<CachedResourceData>>::iterator entry) {
  std::lock_guard<std::mutex> guard(lock_);
  ObjectRef<CachedResourceData> taken = std::move(entry->second);
  map_.erase(entry);
  if (taken) taken->registered_ = false;
  return taken;
}

ObjectRef<CachedResourceData> NResourceCache::GetCachedResource(ResourceData* resource) {
  FlushDestroyedResources();
  if (!resource) return nullptr;
  const int32_t key = resource->GetResourceIndex();
  auto found = map_.find(key);
  if (found != map_.end() && found->second) return found->second;

  const ObjectTypeInfo* type = &resource->GetTypeInfo();
  auto factory = std::find_if(factories_.begin(), factories_.end(),
                              [type](const NResourceFactory* f) { return &f->GetResourceType() == type; });
  if (factory == factories_.end()) return nullptr;
  ObjectRef<CachedResourceData> cached = ObjectRef<CachedResourceData>::Adopt((*factory)->Create(this, resource));
  if (!cached) return nullptr;
  cached->resource_type_ = type;
  ObjectRef<CachedResourceData> previous;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ObjectRef<CachedResourceData>& slot = map_[key];
    previous = std::move(slot);
    slot = cached;
    cached->registered_ = true;
  }
  // The copy's constructor may ask the cache for other resources, never for this one; should an entry
  // have appeared anyway, it is replaced.
  if (previous) previous->registered_ = false;
  return cached;
}

bool NResourceCache::IsCached(ResourceData* resource) {
  FlushDestroyedResources();
  if (!resource) return false;
  auto found = map_.find(resource->GetResourceIndex());
  return found != map_.end() && found->second;
}

bool NResourceCache::FlushCachedResource(ResourceData* resource) {
  if (!IsCached(resource)) return false;
  // Released outside the lock: the copy's destructor frees device objects.
  ObjectRef<CachedResourceData> taken = TakeEntry(map_.find(resource->GetResourceIndex()));
  taken.Release();
  return true;
}

void NResourceCache::UpdateResource(ResourceData* resource) {
  FlushDestroyedResources();
  if (!resource) return;
  auto found = map_.find(resource->GetResourceIndex());
  if (found == map_.end() || !found->second) return;
  const ObjectTypeInfo* type = &resource->GetTypeInfo();
  for (NResourceUpdater* updater : updaters_) {
    if (&updater->GetResourceType() == type) {
      updater->UpdateResource(found->second, resource);
      return;
    }
  }
}

void NResourceCache::FlushAll() {
  FlushDestroyedResources();
  std::map<int32_t, ObjectRef<CachedResourceData>> taken;
  {
    std::lock_guard<std::mutex> guard(lock_);
    taken.swap(map_);
  }
  for (auto& [key, cached] : taken) {
    if (cached) cached->registered_ = false;
  }
  taken.clear();
}

void NResourceCache::RemoveCachedObject(CachedResourceData* cached) {
  if (!cached) return;
  for (auto entry = map_.begin(); entry != map_.end(); ++entry) {
    if (entry->second.Get() == cached) {
      ObjectRef<CachedResourceData> taken = TakeEntry(entry);
      taken.Release();
      return;
    }
  }
}

void NResourceCache::FlushDestroyedResources() {
  if (!has_destroyed_elsewhere_.load(std::memory_order_acquire)) return;
  std::vector<int32_t> indices;
  std::vector<ObjectRef<CachedResourceData>> taken;
  {
    std::lock_guard<std::mutex> guard(lock_);
    indices.swap(destroyed_elsewhere_);
    has_destroyed_elsewhere_.store(false, std::memory_order_release);
    for (int32_t index : indices) {
      auto found = map_.find(index);
      if (found == map_.end()) continue;
      if (found->second) found->second->registered_ = false;
      taken.push_back(std::move(found->second));
      map_.erase(found);
    }
  }
  taken.clear();
}

void NResourceCache::ForgetDestroyedResource(int32_t index, const NResourceCache* flushed_already) {
  CacheRegistry& registry = GetCacheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  for (NResourceCache* cache : registry.caches) {
    if (cache == flushed_already) continue;
    std::lock_guard<std::mutex> cache_guard(cache->lock_);
    // Only caches that hold a copy queue the index, so a thread that never flushes keeps no backlog.
    if (cache->map_.count(index) == 0) continue;
    cache->destroyed_elsewhere_.push_back(index);
    cache->has_destroyed_elsewhere_.store(true, std::memory_order_release);
  }
}

}  // namespace qel
