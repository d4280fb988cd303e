#pragma once
// What the flattening copies of a texture item: the layer, cube or slice and the cube face that the image
// pass shows, in the terms of the copy pass (slice: array layer, cube of a cube array, or volume slice;
// face: the cube face).
#include <cstdint>

namespace dravolith {

class ImageItem;

struct FlattenSource {
  float slice = 0.0f;
  int32_t face = 0;
};

// By the exact class of the item's texture: 2D arrays and volumes their layer index, cube maps their face,
// cube arrays the cube and face of theirs; anything else slice 0 and face 0.
FlattenSource GetFlattenSource(ImageItem& item);

}  // namespace dravolith
