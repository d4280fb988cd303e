// The resource classes the caches know, each with its device copy, in registration order.
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "QelGraphics/Resources/MeshBuffer.h"
#include "QelGraphics/Resources/NResourceCache.h"

namespace qel {
namespace {

// Pairs the factory that makes Cached from Resource with an updater built on the resource's type
// info. Caches are handed the addresses of both members, so an entry has to stay where it was
// constructed.
template <class Resource, class Cached>
struct Registration {
  TGLResourceFactory<Resource, Cached> factory;
  NResourceUpdater updater{Resource::kTypeInfo};
};

// Process-wide, shared by every cache, and never destroyed: caches may outlive static destruction.
struct Registrations {
  Registration<Texture2D, CachedTexture2D> texture_2d;
  Registration<Texture2DArray, CachedTexture2DArray> texture_2d_array;
  Registration<TextureRectangle, CachedTextureRectangle> texture_rectangle;
  Registration<TextureCube, CachedTextureCube> texture_cube;
  Registration<TextureCubeArray, CachedTextureCubeArray> texture_cube_array;
  Registration<TextureVolume, CachedTextureVolume> texture_volume;
  Registration<TextureFrameAnimation, CachedTextureFrameAnimation> texture_frame_animation;
  Registration<VertexBuffer, CachedVertexBuffer> vertex_buffer;
  Registration<IndexBuffer, CachedIndexBuffer> index_buffer;
  Registration<VertexDeclaration, CachedVertexDeclaration> vertex_declaration;
  Registration<MeshBuffer, CachedMeshBuffer> mesh_buffer;
  Registration<Texture2DSparse, CachedTexture2DSparse> texture_2d_sparse;
};

// The first caller builds the set, and the language makes other threads wait until that is done;
// later calls get the same objects.
Registrations& GetRegistrations() {
  static Registrations* registrations = new Registrations;
  return *registrations;
}

// Both folds run left to right, so every factory is added before the first updater, each group in
// argument order. Entries come by reference because the address of a copy would die with the call.
template <class... Entries>
void Register(NResourceCache* cache, Entries&... entries) {
  (cache->AddResourceFactory(&entries.factory), ...);
  (cache->AddResourceUpdater(&entries.updater), ...);
}

}  // namespace

// A member added to Registrations must be listed here too, or no cache learns of it.
void NResourceCache::InitializeResourceFactories() {
  Registrations& r = GetRegistrations();
  Register(this, r.texture_2d, r.texture_2d_array, r.texture_rectangle, r.texture_cube, r.texture_cube_array,
           r.texture_volume, r.texture_frame_animation, r.vertex_buffer, r.index_buffer, r.vertex_declaration,
           r.mesh_buffer, r.texture_2d_sparse);
}

}  // namespace qel
