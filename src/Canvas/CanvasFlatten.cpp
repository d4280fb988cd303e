#include "Canvas/CanvasFlatten.h"

#include "Canvas/CanvasGeometry.h"
#include "Documents/ImageItem.h"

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
    case kProgramCubeArray:
      source.slice = static_cast<float>(layer / 6);
      source.face = layer % 6;
      break;
    default:
      break;
  }
  return source;
}

}  // namespace dravolith
