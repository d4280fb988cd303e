#include "Canvas/CanvasPlacement.h"

#include <algorithm>
#include <cmath>

namespace dravolith {
namespace {

constexpr double kCornerLimit = 1073741824.0;  // 2^30

int32_t TruncateCorner(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int32_t>(std::trunc(std::clamp(value, -kCornerLimit, kCornerLimit)));
}

// One axis: extent is the drawable size, offset the pan, size the picture's size in texels, cells how many
// face widths the picture spans (1, or 4 and 3 for the cross).
int32_t PlaceAxis(int32_t extent, int32_t offset, int32_t size, float zoom, int32_t cells, bool clamp) {
  // The centre in 64 bits: a pan near the int range must not wrap; then in float, as the picture's size is.
  const float centre = static_cast<float>(static_cast<int64_t>(extent / 2) + offset);
  const float zoomed = static_cast<float>(cells) * static_cast<float>(size) * zoom;
  int32_t corner = TruncateCorner(static_cast<double>(centre - zoomed * 0.5f));
  if (!clamp) return corner;
  const float far = static_cast<float>(extent);
  if (corner < 0 && static_cast<float>(corner) + zoomed < far) corner = TruncateCorner(static_cast<double>(far - zoomed));
  if (corner > 0 && static_cast<float>(corner) + zoomed > far) corner = 0;
  return corner;
}

}  // namespace

ImagePlacement ComputeImagePlacement(int32_t drawable_width, int32_t drawable_height, int32_t width,
                                     int32_t height, float zoom, std::array<int32_t, 2> pan, bool cube_cross) {
  ImagePlacement placement;
  placement.x0 = PlaceAxis(drawable_width, pan[0], width, zoom, cube_cross ? 4 : 1, !cube_cross);
  placement.y0 = PlaceAxis(drawable_height, pan[1], height, zoom, cube_cross ? 3 : 1, !cube_cross);
  return placement;
}

}  // namespace dravolith
