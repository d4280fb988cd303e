#include "Qel/Controls/HeatMapGradient.h"

#include <array>
#include <cstdint>

#include "Qel/Controls/CurveRenderer.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/SourceSites.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {
namespace {

constexpr int32_t kRampWidth = 256;

}  // namespace

HeatMapGradient::HeatMapGradient(const char* file, int line) : ProgressBar(file, line) {}

HeatMapGradient::~HeatMapGradient() = default;

void HeatMapGradient::Draw(GraphicsEngine& engine, bool) {
  const Geometry r = GetGeometryInAncestor(this);
  // Only OpenGL draws the heat-map quad, so the ramp is not made on other interfaces either.
  if (engine.GetGraphicsAPI() != kGraphicsApiOpenGL) return;
  if (!ramp_) {
    GpuDevice* device = engine.GetGpuDevice();
    if (!device) return;
    ramp_ = device->CreateTexture2D(kRampWidth, 1, 0, RGBA8_UNORM, 0, sites::kUndefined.file, sites::kUndefined.line);
    if (!ramp_) {
      LogPrintf(0, "[HeatMapGradient::Draw] Cannot make the ramp texture.");
      return;
    }
    // Texel i holds i in every channel: the shader maps the grey level to its heat-map colour.
    FillCurveTexture(*ramp_, [](int32_t column) {
      const auto level = static_cast<uint8_t>(column);
      return std::array<uint8_t, 4>{level, level, level, level};
    });
  }
  engine.DrawHeatmapQuad(r.x, r.y, r.width, r.height, ramp_);
}

}  // namespace qel
