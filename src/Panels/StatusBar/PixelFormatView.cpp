/*
 * Shows the pixel-format name in a row holding a single label, and skips painting as long as that
 * name is empty, as it is after construction.
 */
#include "Panels/StatusBar/PixelFormatView.h"

#include "Qel/Layouts/Layout.h"
#include "Qel/Text/StaticTextLine.h"

namespace dravolith {

PixelFormatView::PixelFormatView(const char*, int) {
  MakeRow("PixelFormatRow", qel::STACK_START, true);
  label_ = MakePixelLabel("");
  AppendLabel(label_);
}

PixelFormatView::~PixelFormatView() = default;

void PixelFormatView::SetFormatName(const std::string& name) {
  format_name_ = name;
  ShowLabelText(label_, name);
  RequestRedraw();
}

void PixelFormatView::SetTextColor(const qel::Color& colour) { label_->SetTextColor(colour); }

void PixelFormatView::PaintContent(qel::GraphicsEngine& engine, bool force) {
  // Tests the stored name, not the label.
  if (!format_name_.empty()) PixelLabelRow::PaintContent(engine, force);
}

}  // namespace dravolith
