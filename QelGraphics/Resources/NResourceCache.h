#pragma once
// The resource cache: the map from resource index to the device copy made from that resource for one
// graphics engine, with the per-class factories that make the copies and the updaters that push a
// resource's new data into its copy. A cache belongs to one window thread; device copies are created,
// updated and destroyed only there.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "QelCore/Object.h"
#include "QelGraphics/Resources/ResourceData.h"

namespace qel {

class NResourceCache;

// A device copy of one resource, made for one cache.
class CachedResourceData : public Object {
  QEL_OBJECT_TYPE(CachedResourceData, Object)

 public:
  // Puts itself at the head of the cache's list of cached objects.
  explicit CachedResourceData(NResourceCache* cache);
  ~CachedResourceData() override;

  // Never set by this system; it stays 0.
  virtual uint32_t GetUpdateStamp() const { return update_stamp_; }
  // Pushes the resource's data into the device objects; every concrete copy implements it.
  virtual bool UpdateResource(ResourceData* resource) = 0;

  // Null once the cache is gone.
  NResourceCache* GetOwningCache() const { return cache_; }
  // Whether the cache's map holds this object.
  bool IsRegistered() const { return registered_; }
  // The most-derived type record of the resource it was made from.
  const ObjectTypeInfo* GetResourceType() const { return resource_type_; }

 private:
  friend class NResourceCache;

  NResourceCache* cache_;
  bool registered_ = false;
  const ObjectTypeInfo* resource_type_ = nullptr;
  uint32_t update_stamp_ = 0;
  CachedResourceData* next_ = nullptr;
  CachedResourceData* previous_ = nullptr;
};

// Makes the device copy of one resource class. Factories are process-wide, shared by every cache.
class NResourceFactory {
 public:
  explicit NResourceFactory(const ObjectTypeInfo& resource_type) : resource_type_(&resource_type) {}
  NResourceFactory(const NResourceFactory&) = delete;
  NResourceFactory& operator=(const NResourceFactory&) = delete;
  virtual ~NResourceFactory() = default;

  // A new device copy with its creator's reference; it uploads the resource in its constructor.
  virtual CachedResourceData* Create(NResourceCache* cache, ResourceData* resource) = 0;
  const ObjectTypeInfo& GetResourceType() const { return *resource_type_; }

 private:
  const ObjectTypeInfo* resource_type_;
};

template <class Resource, class Cached>
class TGLResourceFactory : public NResourceFactory {
 public:
  TGLResourceFactory() : NResourceFactory(Resource::kTypeInfo) {}
  CachedResourceData* Create(NResourceCache* cache, ResourceData* resource) override {
    return new Cached(cache, resource);
  }
};

// Pushes a resource's new data into its existing device copy; one per resource class.
class NResourceUpdater {
 public:
  explicit NResourceUpdater(const ObjectTypeInfo& resource_type) : resource_type_(&resource_type) {}
  NResourceUpdater(const NResourceUpdater&) = delete;
  NResourceUpdater& operator=(const NResourceUpdater&) = delete;
  virtual ~NResourceUpdater() = default;

  // Runs the copy's CachedResourceData::UpdateResource; the reference passed in is released.
  virtual bool UpdateResource(ObjectRef<CachedResourceData> cached, ResourceData* resource);
  const ObjectTypeInfo& GetResourceType() const { return *resource_type_; }

 private:
  const ObjectTypeInfo* resource_type_;
};

class NResourceSet {
 public:
  NResourceSet() = default;
  NResourceSet(const NResourceSet&) = delete;
  NResourceSet& operator=(const NResourceSet&) = delete;
  virtual ~NResourceSet() = default;

  virtual void FlushAll() {}
  virtual void RemoveCachedObject(CachedResourceData* cached) {}
};

template <class Key, class Cached>
class TResourceCache : public NResourceSet {
 protected:
  std::map<Key, ObjectRef<Cached>> map_;
};

class NResourceCache : public TResourceCache<int32_t, CachedResourceData> {
 public:
  // Empty map and empty factory and updater lists.
  NResourceCache();
  // Releases every entry; device copies still held elsewhere outlive it without their cache.
  ~NResourceCache() override;

  // The device copy of the resource, made on first use by the factory of the resource's exact class;
  // null for a null resource or a class without a factory.
  ObjectRef<CachedResourceData> GetCachedResource(ResourceData* resource);
  // Whether the map holds a copy of the resource.
  bool IsCached(ResourceData* resource);
  // Erases the resource's entry; false when there was none.
  bool FlushCachedResource(ResourceData* resource);
  // Runs the updater of the resource's exact class on its existing copy; makes no copy.
  void UpdateResource(ResourceData* resource);

  void FlushAll() override;
  // Erases the entry whose value is the object; nothing when none holds it.
  void RemoveCachedObject(CachedResourceData* cached) override;
  // Appends the factories and then the updaters of the toolkit's resource classes; called once.
  virtual void InitializeResourceFactories();
  void AddResourceFactory(NResourceFactory* factory) { factories_.push_back(factory); }
  void AddResourceUpdater(NResourceUpdater* updater) { updaters_.push_back(updater); }

  // Drops the copies of resources that were destroyed on other threads. Every cache operation runs it
  // first; the engine may also run it once per frame.
  void FlushDestroyedResources();
  // Called by a resource as it dies: every other live cache that holds a copy queues its index, and
  // drops the copy on its own thread.
  static void ForgetDestroyedResource(int32_t index, const NResourceCache* flushed_already);

  size_t GetCachedCount() const { return map_.size(); }
  // The head of the list of every live cached object made for this cache.
  CachedResourceData* GetFirstCachedObject() const { return head_; }

 private:
  friend class CachedResourceData;

  // Takes the entry out of the map under the lock; the caller releases it outside.
  ObjectRef<CachedResourceData> TakeEntry(std::map<int32_t, ObjectRef<CachedResourceData>>::iterator entry);

  std::vector<NResourceFactory*> factories_;
  std::vector<NResourceUpdater*> updaters_;
  CachedResourceData* head_ = nullptr;
  // Guards the map's shape against other threads' look-ups and the queue of foreign destructions. The
  // owning thread reads the map without it, since only that thread changes it.
  std::mutex lock_;
  std::vector<int32_t> destroyed_elsewhere_;
  std::atomic<bool> has_destroyed_elsewhere_{false};
};

}  // namespace qel
