#pragma once
// The legend of the heat-map shader: a 256-texel grey ramp drawn through the engine's heat-map quad,
// which colours each grey level as the canvas's heat map does. The engine draws that quad only on
// OpenGL; on other interfaces the legend draws nothing.
#include "Qel/Controls/ProgressBar.h"
#include "QelGraphics/Engine/EngineRenderers.h"

namespace qel {

class HeatMapGradient : public ProgressBar {
  QEL_OBJECT_TYPE(HeatMapGradient, ProgressBar)

 public:
  HeatMapGradient(const char* file = nullptr, int line = 0);
  ~HeatMapGradient() override;

  void Draw(GraphicsEngine& engine, bool force) override;

  // Made on the first draw and never rewritten; null before it, or when the device cannot make one.
  const DeviceTextureRef& GetRampTexture() const { return ramp_; }

 private:
  DeviceTextureRef ramp_;
};

}  // namespace qel
