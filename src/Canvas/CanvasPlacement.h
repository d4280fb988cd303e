#pragma once
// Where the canvas puts the top-left corner of an item's picture: centred on the drawable area and moved by
// the pan, in whole pixels so that one texel per pixel lands exactly, and brought back to the area's edges
// when a picture smaller than the area was panned past one; the cube cross, four faces wide and three high,
// is placed without that clamp.
#include <array>
#include <cstdint>

namespace dravolith {

struct ImagePlacement {
  int32_t x0 = 0;
  int32_t y0 = 0;
};

// width x height is the shown level's size, zoom the item's (screen pixels per texel), pan its offset in
// screen pixels. Any pan or zoom gives a corner inside +/- 2^30, so a far-off picture cannot wrap around.
ImagePlacement ComputeImagePlacement(int32_t drawable_width, int32_t drawable_height, int32_t width,
                                     int32_t height, float zoom, std::array<int32_t, 2> pan, bool cube_cross);

}  // namespace dravolith
