// The resource cache with fake factories (look-up and creation, classes without a factory, flushes,
// updates, flush-all, destruction on the owning thread and on others), then with the toolkit's own
// factories on an OpenGL display.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "QelGraphics/Resources/EngineServices.h"
#include "QelGraphics/Resources/MeshBuffer.h"
#include "QelGraphics/Resources/NResourceCache.h"
#include "QelGraphics/Resources/ResourceData.h"
#include "support/ResourceDisplay.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

class FakeResource : public ResourceData {
  QEL_OBJECT_TYPE(FakeResource, ResourceData)

 public:
  FakeResource() : ResourceData("<test>", 0) {}
  int value = 0;
};

// Derives from a class with a factory but has none of its own.
class DerivedFakeResource : public FakeResource {
  QEL_OBJECT_TYPE(DerivedFakeResource, FakeResource)
};

struct FakeStats {
  int created = 0;
  int destroyed = 0;
  int updates = 0;
  int last_value = -1;
  std::thread::id destroyed_on;
};
FakeStats g_stats;

class FakeCached : public CachedResourceData {
  QEL_OBJECT_TYPE(FakeCached, CachedResourceData)

 public:
  FakeCached(NResourceCache* cache, ResourceData* resource) : CachedResourceData(cache) {
    ++g_stats.created;
    UpdateResource(resource);
  }
  ~FakeCached() override {
    ++g_stats.destroyed;
    g_stats.destroyed_on = std::this_thread::get_id();
  }
  bool UpdateResource(ResourceData* resource) override {
    ++g_stats.updates;
    g_stats.last_value = resource ? static_cast<FakeResource*>(resource)->value : -1;
    return true;
  }
};

TGLResourceFactory<FakeResource, FakeCached> g_fake_factory;
NResourceUpdater g_fake_updater(FakeResource::kTypeInfo);

ObjectRef<FakeResource> MakeFake(int value = 0) {
  auto resource = ObjectRef<FakeResource>::Adopt(new FakeResource);
  resource->value = value;
  return resource;
}

class ResourceCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_stats = FakeStats();
    cache().AddResourceFactory(&g_fake_factory);
    cache().AddResourceUpdater(&g_fake_updater);
  }
  NResourceCache& cache() { return engine_.GetResourceCache(); }

  EngineServices engine_;
};

TEST_F(ResourceCacheTest, MakesOneCopyPerResourceWithTheFactoryOfItsExactClass) {
  auto resource = MakeFake(7);
  ObjectRef<CachedResourceData> first = engine_.GetCachedResource(resource.Get());
  ObjectRef<CachedResourceData> second = engine_.GetCachedResource(resource.Get());
  ASSERT_TRUE(first);
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_EQ(g_stats.created, 1);
  EXPECT_EQ(g_stats.last_value, 7);  // uploaded in the constructor
  EXPECT_TRUE(first->IsRegistered());
  EXPECT_EQ(first->GetResourceType(), &FakeResource::kTypeInfo);
  EXPECT_EQ(first->GetOwningCache(), &cache());
  EXPECT_EQ(first->GetUpdateStamp(), 0u);
  EXPECT_TRUE(cache().IsCached(resource.Get()));

  // A derived class without a factory of its own, and a null resource, get nothing.
  auto derived = ObjectRef<DerivedFakeResource>::Adopt(new DerivedFakeResource);
  EXPECT_FALSE(engine_.GetCachedResource(derived.Get()));
  EXPECT_FALSE(engine_.GetCachedResource(nullptr));
  EXPECT_EQ(cache().GetCachedCount(), 1u);
  EXPECT_EQ(g_stats.created, 1);
}

TEST_F(ResourceCacheTest, FlushAndUpdateAnswerForWhatIsCached) {
  auto cached = MakeFake(1);
  auto never = MakeFake(2);
  ObjectRef<CachedResourceData> copy = engine_.GetCachedResource(cached.Get());

  // Updating a resource without a copy makes none.
  engine_.UpdateResource(never.Get());
  EXPECT_FALSE(cache().IsCached(never.Get()));
  EXPECT_EQ(g_stats.created, 1);

  cached->value = 5;
  engine_.UpdateResource(cached.Get());
  EXPECT_EQ(g_stats.updates, 2);
  EXPECT_EQ(g_stats.last_value, 5);

  EXPECT_FALSE(engine_.FlushCachedResource(never.Get()));
  EXPECT_TRUE(engine_.FlushCachedResource(cached.Get()));
  EXPECT_FALSE(engine_.FlushCachedResource(cached.Get()));
  EXPECT_FALSE(cache().IsCached(cached.Get()));
  // The copy lives on while held, no longer registered.
  EXPECT_FALSE(copy->IsRegistered());
  EXPECT_EQ(g_stats.destroyed, 0);
  copy.Release();
  EXPECT_EQ(g_stats.destroyed, 1);

  // Asking again makes a fresh copy.
  EXPECT_TRUE(engine_.GetCachedResource(cached.Get()));
  EXPECT_EQ(g_stats.created, 2);
}

TEST_F(ResourceCacheTest, FlushAllDestroysWhatNobodyElseHolds) {
  auto a = MakeFake();
  auto b = MakeFake();
  engine_.GetCachedResource(a.Get());
  ObjectRef<CachedResourceData> held = engine_.GetCachedResource(b.Get());
  cache().FlushAll();
  EXPECT_EQ(cache().GetCachedCount(), 0u);
  EXPECT_EQ(g_stats.destroyed, 1);
  EXPECT_FALSE(held->IsRegistered());
  EXPECT_EQ(cache().GetFirstCachedObject(), held.Get());
  held.Release();
  EXPECT_EQ(g_stats.destroyed, 2);
  EXPECT_EQ(cache().GetFirstCachedObject(), nullptr);
}

TEST_F(ResourceCacheTest, ResourceDestroyedOnItsThreadTakesItsCopyAlong) {
  auto resource = MakeFake();
  const int32_t old_index = resource->GetResourceIndex();
  engine_.GetCachedResource(resource.Get());
  resource.Release();
  EXPECT_EQ(cache().GetCachedCount(), 0u);
  EXPECT_EQ(g_stats.destroyed, 1);

  // A new resource of the same data has a new index and a new copy.
  auto again = MakeFake();
  EXPECT_NE(again->GetResourceIndex(), old_index);
  EXPECT_TRUE(engine_.GetCachedResource(again.Get()));
  EXPECT_EQ(g_stats.created, 2);
}

TEST_F(ResourceCacheTest, ResourceDestroyedOnAnotherThreadIsDroppedByTheOwnersNextFlush) {
  auto resource = MakeFake();
  auto other = MakeFake();
  engine_.GetCachedResource(resource.Get());
  engine_.GetCachedResource(other.Get());

  // A second engine on a worker holds a copy of the same resource; the resource dies there.
  int worker_destroyed_before_release = -1;
  std::thread worker([&] {
    EngineServices worker_engine;
    worker_engine.GetResourceCache().AddResourceFactory(&g_fake_factory);
    worker_engine.GetCachedResource(resource.Get());
    resource.Release();
    // The worker's own copy went at once.
    worker_destroyed_before_release = g_stats.destroyed;
    EXPECT_EQ(worker_engine.GetResourceCache().GetCachedCount(), 0u);
  });
  worker.join();
  EXPECT_EQ(worker_destroyed_before_release, 1);

  // This thread's copy waits for this thread: the device objects belong to its context.
  EXPECT_EQ(g_stats.destroyed, 1);
  EXPECT_EQ(cache().GetCachedCount(), 2u);
  EXPECT_TRUE(cache().IsCached(other.Get()));
  EXPECT_EQ(cache().GetCachedCount(), 1u);
  EXPECT_EQ(g_stats.destroyed, 2);
  EXPECT_EQ(g_stats.destroyed_on, std::this_thread::get_id());

  // A resource that dies elsewhere without a copy here queues nothing.
  auto uncached = MakeFake();
  std::thread([&] { uncached.Release(); }).join();
  cache().FlushDestroyedResources();
  EXPECT_EQ(cache().GetCachedCount(), 1u);
}

TEST_F(ResourceCacheTest, CopiesOutliveTheirCacheWithoutTouchingIt) {
  auto resource = MakeFake();
  ObjectRef<CachedResourceData> held;
  {
    EngineServices inner;
    EXPECT_EQ(GetThreadEngineServices(), &inner);
    inner.GetResourceCache().AddResourceFactory(&g_fake_factory);
    held = inner.GetCachedResource(resource.Get());
  }
  EXPECT_EQ(GetThreadEngineServices(), &engine_);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->GetOwningCache(), nullptr);
  EXPECT_FALSE(held->IsRegistered());
  held.Release();
  EXPECT_EQ(g_stats.destroyed, 1);
}

TEST(ResourceCacheOpenGL, TheToolkitsFactoriesMakeTheirCopies) {
  test::ResourceDisplay display("ResourceCacheOpenGL", 32, 32);
  ASSERT_TRUE(display.ok());
  EngineServices* engine = display.engine();
  ASSERT_NE(engine, nullptr);

  auto vertices = ObjectRef<VertexBuffer>::Adopt(new VertexBuffer(kPrimitiveTriangleList));
  vertices->Allocate(3, 16);
  auto indices = ObjectRef<IndexBuffer>::Adopt(new IndexBuffer(kPrimitiveTriangleList));
  indices->Allocate(3, 4);
  auto declaration = ObjectRef<VertexDeclaration>::Adopt(new VertexDeclaration);
  declaration->AddVertexComponent({0, 0, 0x1406, 4, 16});
  MeshModel1 model;
  ASSERT_TRUE(model.Allocate(1, kPrimitiveTriangleList, 3));
  auto mesh = ObjectRef<MeshBuffer>::Adopt(new MeshBuffer);
  ASSERT_TRUE(mesh->Update(&model));

  struct Case {
    ResourceData* resource;
    const ObjectTypeInfo* cached_type;
  };
  const Case cases[] = {
      {vertices.Get(), &CachedVertexBuffer::kTypeInfo},
      {indices.Get(), &CachedIndexBuffer::kTypeInfo},
      {declaration.Get(), &CachedVertexDeclaration::kTypeInfo},
      {mesh.Get(), &CachedMeshBuffer::kTypeInfo},
  };
  for (const Case& c : cases) {
    ObjectRef<CachedResourceData> cached = engine->GetCachedResource(c.resource);
    ASSERT_TRUE(cached) << c.cached_type->GetName();
    EXPECT_EQ(&cached->GetTypeInfo(), c.cached_type);
    EXPECT_EQ(cached->GetResourceType(), &c.resource->GetTypeInfo());
  }
  // The mesh's copy asked the cache for its buffers and declaration as well.
  EXPECT_TRUE(engine->GetResourceCache().IsCached(mesh->GetVertexBuffer()));
  EXPECT_TRUE(engine->GetResourceCache().IsCached(mesh->GetMeshData()->GetVertexDeclaration()));
}

}  // namespace
}  // namespace qel
