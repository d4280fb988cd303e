// The overlays drawn over the canvas picture: the pixel grid and the luminance profile of a marked row.
#include "Canvas/ImageCanvasImpl.h"

#include "QelCore/Color.h"

namespace dravolith {

void ImageCanvasImpl::DrawPixelGrid(qel::GraphicsEngine&, const ImageItem*, int32_t, int32_t) {}

void ImageCanvasImpl::DrawGridLevel(qel::GraphicsEngine&, const ImageItem*, int32_t, int32_t, int32_t) {}

void ImageCanvasImpl::DrawLuminanceProfile(qel::GraphicsEngine&, const std::vector<std::array<float, 4>>&,
                                           std::array<float, 2>, std::array<float, 2>, int32_t, int32_t,
                                           const qel::Color&) {}

}  // namespace dravolith
