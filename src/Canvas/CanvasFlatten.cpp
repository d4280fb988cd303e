/*
 * Splits an item's single layer index into a slice and a cube face, then draws the device texture
 * with them through the copy pass. The split goes by the class of the item's own texture while the
 * texels come from the texture argument, so the two must correspond.
 */
#include "Canvas/CanvasFlatten.h"

#include "Canvas/CanvasGeometry.h"
#include "Canvas/OpenGL/QuadRenderer.h"
#include "Documents/ImageItem.h"
#include "QelCore/Color.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/SamplerState.h"
#include "QelGraphics/Engine/TexCoordTransform.h"

namespace dravolith {

FlattenSource GetFlattenSource(ImageItem& item) {
  FlattenSource source;
  const qel::ObjectRef<qel::BaseTexture> texture = item.GetTexture();
  const int32_t layer = item.GetLayerIndex();
  switch (GetImageProgramKind(texture.Get())) {
    case kProgram2DArray:
    case kProgramVolume:
      source.slice = static_cast<float>(layer);
      break;
    case kProgramCube:
      source.face = layer % 6;
      break;
    // Layers count six faces per cube: layer 15 gives slice 2 (15 / 6) and face 3 (15 % 6).
    case kProgramCubeArray:
      source.slice = static_cast<float>(layer / 6);
      source.face = layer % 6;
      break;
    default:
      break;
  }
  return source;
}

bool FlattenTextureItem(TextureToRGBA16FloatRenderer& pass, ImageItem& item,
                        const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture, int32_t w, int32_t h,
                        int32_t y) {
  if (!texture || w <= 0 || h <= 0) return false;
  const FlattenSource source = GetFlattenSource(item);
  // Both branches set the decode state, so the copy doesn't depend on what an earlier draw left on
  // the texture.
  if (item.srgb_sampling_) {
    texture->EnableSRGBDecode();
  } else {
    texture->DisableSRGBDecode();
  }
  qel::TexCoordTransform transform;
  // The region has the shown level's size, so with mipmaps the level sampled is the shown one.
  if (texture->GetNumMipLevel() > 1) transform.SetFiltering(qel::FILTER_NEAREST_MIPMAP_NEAREST, qel::FILTER_NEAREST);
  // The face goes in through the pass and not as a Render argument, so it is set before each draw,
  // 0 included; otherwise a previous item's face could carry over.
  pass.SetCubeFace(source.face);
  return pass.Render(0, y, w, h, texture, transform, qel::Color(1.0f, 1.0f, 1.0f, 1.0f), 0, source.slice);
}

}  // namespace dravolith
