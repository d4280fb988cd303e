// The resource classes the caches know, each with its device copy, in registration order.
#include "QelGraphics/MeshBuffer.h"
#include "QelGraphics/NResourceCache.h"

namespace qel {
namespace {

template <class Resource, class Cached>
struct Registration {
  TGLResourceFactory<Resource, Cached> factory;
  NResourceUpdater updater{Resource::kTypeInfo};
};

// Process-wide, shared by every cache, and never destroyed: caches may outlive static destruction.
struct Registrations {
  Registration<VertexBuffer, CachedVertexBuffer> vertex_buffer;
  Registration<IndexBuffer, CachedIndexBuffer> index_buffer;
  Registration<VertexDeclaration, CachedVertexDeclaration> vertex_declaration;
  Registration<MeshBuffer, CachedMeshBuffer> mesh_buffer;
};

Registrations& GetRegistrations() {
  static Registrations* registrations = new Registrations;
  return *registrations;
}

}  // namespace

void NResourceCache::InitializeResourceFactories() {
  Registrations& r = GetRegistrations();
  NResourceFactory* factories[] = {&r.vertex_buffer.factory, &r.index_buffer.factory,
                                   &r.vertex_declaration.factory, &r.mesh_buffer.factory};
  NResourceUpdater* updaters[] = {&r.vertex_buffer.updater, &r.index_buffer.updater,
                                  &r.vertex_declaration.updater, &r.mesh_buffer.updater};
  for (NResourceFactory* factory : factories) AddResourceFactory(factory);
  for (NResourceUpdater* updater : updaters) AddResourceUpdater(updater);
}

}  // namespace qel
