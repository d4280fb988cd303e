#pragma once
// A list cell holding a spline curve preview: a 79-pixel label, then the 47-pixel preview, in a row 47 high.
// A click on the preview opens its curve editor (the preview's own doing) and, here, flips the cell's
// toggled flag and tells value_changed, then clicked.
#include <cstdint>
#include <string>

#include <sigc++/signal.h>

#include "Qel/Lists/ListEntry.h"

namespace qel {

class SplineCurvePreview;

class CellCurvePreview : public ListEntry {
  QEL_OBJECT_TYPE(CellCurvePreview, ListEntry)

 public:
  CellCurvePreview(const std::string& label, bool expanded, const char* file = nullptr, int line = 0);
  ~CellCurvePreview() override;

  // Both tell the cell, in this order, on every click of the preview.
  sigc::signal<void, CellCurvePreview*> value_changed;
  sigc::signal<void, CellCurvePreview*> clicked;

  // 12 points x 3 at 96 DPI with the single-precision point factor: 47.9997, truncated.
  int32_t GetRowHeight() const override;
  // The cells clipped to the row, and nothing while the list keeps the row hidden under its parent.
  void Draw(GraphicsEngine& engine, bool force) override;

  SplineCurvePreview* GetPreview() const { return preview_; }
  StaticTextLine* GetLabel() const { return label_; }
  bool IsPressed() const { return pressed_; }
  bool IsToggled() const { return toggled_; }

 private:
  void OnPreviewClicked();
  void SetPressed(bool pressed);

  StaticTextLine* label_ = nullptr;
  SplineCurvePreview* preview_ = nullptr;
  bool pressed_ = false;
  bool toggled_ = false;
};

}  // namespace qel
