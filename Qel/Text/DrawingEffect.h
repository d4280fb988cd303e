#pragma once
// The colour a range of text is drawn in: a counted ARGB record that layouts carry on their ranges and the text
// render target reads when it draws them.
#include <atomic>
#include <cstdint>

#include "QelCore/Color.h"
#include "QelPlatform/Text/TextTypes.h"

namespace qel {

class DrawingEffect : public platform::TextEffect {
 public:
  // The count starts at 0: the creator takes the first reference with AddRef.
  explicit DrawingEffect(const Color& color) : color_(color.ToARGB()) {}

  uint32_t AddRef() override;
  // Deletes the effect when the count reaches 0.
  uint32_t Release() override;

  // 0xAARRGGBB.
  uint32_t GetColor() const { return color_.load(std::memory_order_relaxed); }
  // Read when a layout draws: every range that holds the effect draws in the new colour.
  void SetColor(const Color& color) { color_.store(color.ToARGB(), std::memory_order_relaxed); }

 private:
  ~DrawingEffect() override = default;

  // Atomic: a layout may take and drop references while drawing.
  std::atomic<uint32_t> count_{0};
  std::atomic<uint32_t> color_;
};

}  // namespace qel
