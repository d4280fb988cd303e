/*
 * Fills a row with two right-placed labels, zoom before size, and rewrites one label's text and
 * requests a redraw each time its value is set.
 */
#include "Panels/StatusBar/ImageInfoView.h"

#include <cstdio>
#include <string>

#include "Qel/Layouts/Layout.h"
#include "Qel/Text/StaticTextLine.h"

namespace dravolith {

ImageInfoView::ImageInfoView(const char*, int) {
  MakeRow("ImageInfoRow", qel::STACK_END, true);
  zoom_label_ = MakePixelLabel("");
  size_label_ = MakePixelLabel("");
  for (qel::StaticTextLine* label : {zoom_label_, size_label_}) {
    label->SetTextPlacement(qel::StaticText::kPlaceRight);
    AppendLabel(label);
  }
  // Shows the default zoom at once, as "100.00%"; the size label stays empty until the first
  // SetImageSize.
  SetZoom(zoom_);
}

ImageInfoView::~ImageInfoView() = default;

void ImageInfoView::SetImageSize(int32_t, int32_t width, int32_t height, int32_t depth) {
  std::string text = std::to_string(width) + "x" + std::to_string(height);
  // A 64 x 32 x 8 volume reads "64x32x8" with the depth shown, else "64x32".
  if (show_depth_) text += "x" + std::to_string(depth);
  ShowLabelText(size_label_, text);
  RequestRedraw();
}

void ImageInfoView::SetZoom(float percent) {
  zoom_ = percent;
  // Even the largest finite float, 39 digits before the point, fits with its sign, decimals and
  // percent sign.
  char text[64];
  std::snprintf(text, sizeof(text), "%.2f%%", static_cast<double>(percent));
  ShowLabelText(zoom_label_, text);
  RequestRedraw();
}

void ImageInfoView::SetTextColor(const qel::Color& colour) {
  zoom_label_->SetTextColor(colour);
  size_label_->SetTextColor(colour);
}

}  // namespace dravolith
