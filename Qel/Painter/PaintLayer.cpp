/*
 * Draws a rectangle filled with a colour, a texture or a nine-slice texture and leaves the
 * engine's blend state and colour mask as they were. A Render puts a guard on its stack, sets up
 * its blending and draws into the layer's geometry; the guard's destructor restores the state on
 * the way out. Clone and CopyFrom must give the same result, one in a new object and one in an
 * existing object, so a member added to a texture layer has to go into Clone's constructor call
 * too.
 */
#include "Qel/Painter/PaintLayer.h"

#include <cmath>

#include "Qel/Painter/BasePainter.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {
namespace {

// Saves the blend state and colour mask, lets only the colour channels (and alpha when asked) be written,
// and puts both back when the layer is done, whatever the drawing changed in between.
class LayerStateGuard {
 public:
  LayerStateGuard(GraphicsEngine& engine, bool write_alpha) : states_(engine.GetRenderStates()) {
    if (!states_) return;
    states_->GetColorMask(&mask_[0], &mask_[1], &mask_[2], &mask_[3]);
    states_->GetTavalBlendFactor(&blend_enable_, &blend_source_, &blend_destination_);
    // The old mask has been read by now; setting this one earlier would save the layer's own mask
    // as the one to restore.
    states_->SetColorMask(true, true, true, write_alpha);
  }
  ~LayerStateGuard() {
    if (!states_) return;
    // Blending goes back even when ApplyBlend was not called, because the drawing may change it
    // too, as the painter's nine-slice drawing does.
    states_->SetAlphaBlend(blend_enable_ != 0, blend_source_, blend_destination_, 0, true);
    states_->SetColorMask(mask_[0], mask_[1], mask_[2], mask_[3]);
  }
  LayerStateGuard(const LayerStateGuard&) = delete;
  LayerStateGuard& operator=(const LayerStateGuard&) = delete;

  void ApplyBlend(const AlphaBlendState& blend) {
    if (states_) states_->SetAlphaBlend(blend.enable, blend.source, blend.destination, 0, true);
  }

 private:
  GpuRS* states_;
  int mask_[4] = {1, 1, 1, 1};
  int blend_enable_ = 0;
  int blend_source_ = BLEND_ONE;
  int blend_destination_ = BLEND_ZERO;
};

}  // namespace

ColorLayer::ColorLayer(const Color& colour, bool write_alpha, const AlphaBlendState& blend)
    : AbstractPaintLayer(kColor), colour_(colour), write_alpha_(write_alpha), blend_(blend) {}

bool ColorLayer::CopyFrom(const AbstractPaintLayer& other) {
  if (!BothExactly<ColorLayer>(other)) return false;
  *this = static_cast<const ColorLayer&>(other);
  // No ResetBase here, unlike in the texture layers: Clone uses the copy constructor, so geometry,
  // matrix and override flag belong to the copy.
  return true;
}

void ColorLayer::Render(GraphicsEngine& engine) {
  LayerStateGuard guard(engine, write_alpha_);
  guard.ApplyBlend(blend_);
  const Geometry& g = GetGeometry();
  engine.DrawColorQuad(g.x, g.y, g.width, g.height, colour_);
}

TextureLayer::TextureLayer(DeviceTextureRef texture, const TexCoordTransform& coordinates, const Color& colour,
                           bool write_alpha, const AlphaBlendState& blend, int32_t premultiplied)
    : AbstractPaintLayer(kTexture),
      texture_(std::move(texture)),
      colour_(colour),
      write_alpha_(write_alpha),
      blend_(blend),
      coordinates_(coordinates),
      premultiplied_(premultiplied) {}

std::unique_ptr<AbstractPaintLayer> TextureLayer::Clone() const {
  // Passing only the texture part through the constructor leaves the base at its defaults. A
  // subclass that does not override this gets a plain TextureLayer back.
  return std::make_unique<TextureLayer>(texture_, coordinates_, colour_, write_alpha_, blend_, premultiplied_);
}

bool TextureLayer::CopyFrom(const AbstractPaintLayer& other) {
  if (!BothExactly<TextureLayer>(other)) return false;
  *this = static_cast<const TextureLayer&>(other);
  // The assignment has brought over the other layer's base part as well, so the reset must follow
  // it to match Clone.
  ResetBase();
  return true;
}

void TextureLayer::Render(GraphicsEngine& engine) {
  LayerStateGuard guard(engine, write_alpha_);
  guard.ApplyBlend(blend_);
  const Geometry& g = GetGeometry();
  if (premultiplied_ == 1) {
    engine.DrawTexturedQuadPremultiplied(g.x, g.y, g.width, g.height, texture_, coordinates_, colour_);
  } else {
    engine.DrawTexturedQuad(static_cast<float>(g.x), static_cast<float>(g.y), static_cast<float>(g.width),
                            static_cast<float>(g.height), texture_, coordinates_, colour_);
  }
}

SliceScaledTextureLayer::SliceScaledTextureLayer(DeviceTextureRef texture, float left, float right, float top,
                                                 float bottom, const Color& colour, bool write_alpha,
                                                 const AlphaBlendState& blend)
    : AbstractPaintLayer(kSliceScaledTexture),
      texture_(std::move(texture)),
      colour_(colour),
      write_alpha_(write_alpha),
      blend_(blend),
      left_(left),
      right_(right),
      top_(top),
      bottom_(bottom) {}

std::unique_ptr<AbstractPaintLayer> SliceScaledTextureLayer::Clone() const {
  return std::make_unique<SliceScaledTextureLayer>(texture_, left_, right_, top_, bottom_, colour_, write_alpha_,
                                                   blend_);
}

bool SliceScaledTextureLayer::CopyFrom(const AbstractPaintLayer& other) {
  if (!BothExactly<SliceScaledTextureLayer>(other)) return false;
  *this = static_cast<const SliceScaledTextureLayer&>(other);
  ResetBase();
  return true;
}

void SliceScaledTextureLayer::Render(GraphicsEngine& engine) {
  BasePainter* painter = GetCurrentPainter();
  // Leaves before the guard is made, so without a painter or a texture the engine state is not
  // touched.
  if (!painter || !texture_) return;
  LayerStateGuard guard(engine, write_alpha_);
  // Borders that are not finite or do not fit an int count as none.
  auto border = [](float value) {
    // 2147483520 is the largest float below 2^31, and casting a float outside the int range is
    // undefined, so such values are dropped first. A border of 12.7 becomes 12, -3.5 becomes -3,
    // and NaN or 3e9 becomes 0.
    return std::isfinite(value) && std::fabs(value) < 2147483520.0f ? static_cast<int32_t>(value) : 0;
  };
  painter->DrawSliceScaledTexture(engine, GetGeometry(), texture_, border(left_), border(right_), border(top_),
                                  border(bottom_), false, false, colour_);
}

}  // namespace qel
