#pragma once
// The status bar's image description at its right end: the zoom in percent and the image size, with the
// depth for volumes.
#include <cstdint>

#include "Panels/StatusBar/PixelViewParts.h"
#include "QelCore/Color.h"

namespace dravolith {

class ImageInfoView : public PixelLabelRow {
 public:
  explicit ImageInfoView(const char* file = nullptr, int line = 0);
  ~ImageInfoView() override;

  // width x height, and x depth when the depth is shown (the format is not shown).
  void SetImageSize(int32_t format, int32_t width, int32_t height, int32_t depth);
  // Percent, shown with two decimals.
  void SetZoom(float percent);
  // Applies from the next SetImageSize on.
  void SetShowDepth(bool show) { show_depth_ = show; }
  void SetTextColor(const qel::Color& colour);

  float GetZoom() const { return zoom_; }
  bool IsDepthShown() const { return show_depth_; }
  qel::StaticTextLine* GetZoomLabel() const { return zoom_label_; }
  qel::StaticTextLine* GetSizeLabel() const { return size_label_; }

 private:
  qel::StaticTextLine* zoom_label_ = nullptr;
  qel::StaticTextLine* size_label_ = nullptr;
  float zoom_ = 100.0f;
  bool show_depth_ = false;
};

}  // namespace dravolith
