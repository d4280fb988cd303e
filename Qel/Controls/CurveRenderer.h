#pragma once
// What the curve controls (histogram, function graph, spline views) share: the function-graph renderer of
// their window's graphics interface, and the one-row curve textures it shades. OpenGL and Vulkan have such
// a renderer; on the other interfaces a control draws its frame, background and labels and skips the
// curve, and nothing here touches OpenGL without an OpenGL window on the calling thread.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "Qel/Areas/Geometry.h"
#include "QelCore/Color.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/IOpenGLSurface.h"
#include "QelGraphics/Engine/EngineRenderers.h"

namespace qel {

class Area;
class FunctionGraph2DRenderer;
class FunctionGraph2DRendererDX;
class FunctionGraph2DRendererVk;
class GraphicsEngine;
struct TextBlock;

class CurveRenderer {
 public:
  // Takes the renderer of the calling thread's window interface; none when the thread has no window or
  // its interface has no function-graph renderer.
  CurveRenderer();
  ~CurveRenderer();
  CurveRenderer(const CurveRenderer&) = delete;
  CurveRenderer& operator=(const CurveRenderer&) = delete;

  bool IsAvailable() const { return renderer_ != nullptr || renderer_vk_ != nullptr || renderer_dx_ != nullptr; }
  // The widest curve texture the device makes; 0 without a renderer.
  int32_t GetMaxTextureWidth() const { return max_texture_width_; }
  // An 8-bit RGBA texture of one level for the curve samples; null without a renderer.
  DeviceTextureRef CreateCurveTexture(int32_t width, int32_t height) const;

  // Shades `plot` (in the view's own coordinates) from the texture's first row: the area under each
  // channel's curve in `below`, the rest in `above`. The plot is placed by the view's position in its
  // render target, whose size the render root gives. Nothing is drawn without a renderer.
  void Plot(Area& view, const Geometry& plot, const DeviceTextureRef& texture, const Color& below,
            const Color& above);

 private:
  std::unique_ptr<FunctionGraph2DRenderer> renderer_;
  std::unique_ptr<FunctionGraph2DRendererVk> renderer_vk_;
  std::unique_ptr<FunctionGraph2DRendererDX> renderer_dx_;
  int32_t max_texture_width_ = 0;
};

// The texel byte of a sample: truncate(clamp((value - minimum) / range, 0, 1) x 255). NaN, a range of 0
// and a range that is not finite give 0, so equal bounds draw a flat curve.
uint8_t CurveByte(float value, float minimum, float range);

void ReportCurveTextureLockFailure();

// The curve controls' small labels: a block without word wrap, at most 47 pixels wide (three 12-point
// characters at 96 DPI) and trimmed at a character, on a transparent background in 9-pixel text of this
// colour. Fills the handle (null when the block cannot be made).
void CreateCurveLabelBlock(TextBlock*& handle, const Color& text_colour);
// The text rendered into a device texture of its own; null without a block or a device.
DeviceTextureRef RenderCurveLabel(TextBlock* handle, const std::string& text);

// Writes level 0 of an RGBA8 texture: texel(column) gives the four bytes of a column, and every row gets the
// same bytes. False, with a log line, when the texture cannot be locked.
template <class TexelOfColumn>
bool FillCurveTexture(IOpenGLBaseTexture& texture, TexelOfColumn texel) {
  LockedRect locked;
  if (texture.LockRect(0, &locked, nullptr) != kLockOk || !locked.bits || locked.pitch <= 0) {
    ReportCurveTextureLockFailure();
    return false;
  }
  const int32_t width = texture.GetWidth();
  auto* first_row = static_cast<uint8_t*>(locked.bits);
  for (int32_t column = 0; column < width; ++column) {
    const std::array<uint8_t, 4> bytes = texel(column);
    std::memcpy(first_row + size_t{4} * static_cast<size_t>(column), bytes.data(), 4);
  }
  for (int32_t row = 1; row < texture.GetHeight(); ++row) {
    std::memcpy(first_row + static_cast<size_t>(row) * static_cast<size_t>(locked.pitch), first_row,
                size_t{4} * static_cast<size_t>(width));
  }
  texture.UnlockRect(0);
  return true;
}

}  // namespace qel
