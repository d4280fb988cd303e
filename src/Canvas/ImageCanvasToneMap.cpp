// The per-view chain between the image pass and the display pass: exposure statistics, the HDR
// transform, the tone map and, on demand, the histogram.
#include "Canvas/ImageCanvasImpl.h"
#include "Documents/ImageItem.h"
#include "Documents/ViewSettings.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace dravolith {

int32_t ImageCanvasImpl::ComputeStatisticsAndToneMap(qel::GraphicsEngine&, const std::shared_ptr<ImageItem>&,
                                                     ViewSettings&, int32_t s) {
  return s;
}

void ImageCanvasImpl::ApplyToneMap(int32_t, const qel::ObjectRef<qel::IOpenGLBaseTexture>&,
                                   const qel::ObjectRef<qel::IOpenGLBaseTexture>&, const std::shared_ptr<ImageItem>&,
                                   ViewSettings&, qel::TexCoordTransform&) {}

}  // namespace dravolith
