#pragma once
// The status bar's pixel-format name of the current image, at its left end.
#include <cstdint>
#include <string>

#include "Panels/StatusBar/PixelViewParts.h"
#include "QelCore/Color.h"

namespace dravolith {

class PixelFormatView : public PixelLabelRow {
 public:
  explicit PixelFormatView(const char* file = nullptr, int line = 0);
  ~PixelFormatView() override;

  // Stored and shown; while it is empty the view paints nothing.
  void SetFormatName(const std::string& name);
  const std::string& GetFormatName() const { return format_name_; }
  void SetTextColor(const qel::Color& colour);
  qel::StaticTextLine* GetLabel() const { return label_; }

  void PaintContent(qel::GraphicsEngine& engine, bool force) override;

 private:
  qel::StaticTextLine* label_ = nullptr;
  std::string format_name_;
};

}  // namespace dravolith
