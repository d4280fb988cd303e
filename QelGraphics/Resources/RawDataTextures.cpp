#include "QelGraphics/Resources/RawDataTextures.h"

#include <memory>

#include "QelGraphics/ImageIO/ImageLoader.h"
#include "QelCore/SourceSites.h"

namespace qel {
namespace {

constexpr SourceSite kSite = sites::kUndefined;

}  // namespace

ObjectRef<Texture2D> CreateTexture2DFromRawData(const void* block, size_t block_size) {
  std::unique_ptr<Image2D> image = CreateImage2DFromRawData(block, block_size);
  if (!image) return nullptr;
  auto texture = ObjectRef<Texture2D>::Adopt(new Texture2D(kSite.file, kSite.line));
  texture->Update(image.get(), true);
  return texture;
}

ObjectRef<IOpenGLTexture2D> CreateDeviceTextureFromRawData(const void* block, size_t block_size) {
  ObjectRef<Texture2D> texture = CreateTexture2DFromRawData(block, block_size);
  if (!texture) return nullptr;
  // The cached copy goes with the resource; the device texture lives on in the answer.
  return ObjectRef<IOpenGLTexture2D>::CastConstruct(BaseTexture::GetDeviceTexture(texture.Get()));
}

}  // namespace qel
