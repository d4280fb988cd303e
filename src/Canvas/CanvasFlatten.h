#pragma once
// What the flattening copies of a texture item: the layer, cube or slice and the cube face that the image
// pass shows, in the terms of the copy pass (slice: array layer, cube of a cube array, or volume slice;
// face: the cube face).
#include <cstdint>

#include "QelCore/Object.h"

namespace qel {
class IOpenGLBaseTexture;
}  // namespace qel

namespace dravolith {

class ImageItem;
class TextureToRGBA16FloatRenderer;

struct FlattenSource {
  float slice = 0.0f;
  int32_t face = 0;
};

// By the exact class of the item's texture: 2D arrays and volumes their layer index, cube maps their face,
// cube arrays the cube and face of theirs; anything else slice 0 and face 0.
FlattenSource GetFlattenSource(ImageItem& item);

// Copies what the image pass shows of the item's device texture over (0, y, w, h) of the current target:
// the shown level, layer, slice or face, sampled as the image pass samples it (decoded when the item
// samples sRGB). A y other than 0 places the picture for a band of it (rows above the top are cut off).
// False when the pass draws nothing.
bool FlattenTextureItem(TextureToRGBA16FloatRenderer& pass, ImageItem& item,
                        const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture, int32_t w, int32_t h,
                        int32_t y = 0);

}  // namespace dravolith
