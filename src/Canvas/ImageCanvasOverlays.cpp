// The overlays drawn over the canvas picture: the pixel grid and the luminance profile of a marked row.
#include <algorithm>
#include <cmath>

#include "Canvas/CanvasOverlayLayout.h"
#include "Canvas/ImageCanvasImpl.h"
#include "Documents/ImageItem.h"
#include "QelCore/Color.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"
#include "QelGraphics/Engine/OpenGL/ShaderPrimitives.h"

namespace dravolith {
namespace {

// A grid mark's two arms, relative to its point, as the Direct3D 12 rasteriser and the others place them.
constexpr float kArmStart = -2.0f, kArmEnd = 3.0f;
// The same five-unit arm moved by half a unit, from -1.5 to 3.5 instead of -2 to 3.
constexpr float kArmStartD3D = -1.5f, kArmEndD3D = 3.5f;

}  // namespace

// The spacing chosen last time goes into the next plan along with the zoom, so the plan can depend
// on what was drawn before. Each level's opacity reaches DrawGridLevel through grid_opacity_,
// which therefore has to be set before the call.
void ImageCanvasImpl::DrawPixelGrid(qel::GraphicsEngine& engine, const ImageItem* item, int32_t x0, int32_t y0) {
  if (!pixel_grid_shown_ || !item) return;
  const GridPlan plan = PlanPixelGrid(grid_spacing_, item->GetZoom());
  grid_spacing_ = plan.spacing;
  grid_opacity_ = 1.0f;
  for (int32_t i = 0; i < plan.level_count; ++i) {
    grid_opacity_ = plan.levels[i].opacity;
    DrawGridLevel(engine, item, x0, y0, plan.levels[i].spacing);
  }
}

// Draws one level as marks of two crossing arms, laid out over the layout's columns and rows. The
// clip is pushed only after the last early return, which keeps the push and the pop paired.
void ImageCanvasImpl::DrawGridLevel(qel::GraphicsEngine& engine, const ImageItem* item, int32_t x0, int32_t y0,
                                    int32_t spacing) {
  if (!item) return;
  const float zoom = item->GetZoom();
  GridLevelLayout layout;
  if (!LayOutGridLevel(x0, y0, zoom, spacing, item->GetMipWidth(), item->GetMipHeight(), GetDrawableWidth(),
                       GetDrawableHeight(), &layout)) {
    return;
  }
  const int32_t left = GetDrawableLeft(), top = GetDrawableTop();
  // Black, premultiplied by the level's opacity.
  const float opacity = grid_opacity_;
  const qel::Color colour(0.0f, 0.0f, 0.0f, opacity);
  engine.PushClippingRectangle(
      qel::GpuRect{left + layout.clip_x, top + layout.clip_y, layout.clip_width, layout.clip_height});
  const int api = engine.GetGraphicsAPI();
  if (api == qel::kGraphicsApiVulkan || api == qel::kGraphicsApiD3D12) {
    // Both pointers are cast to CanvasGridPass so that the code below serves either interface.
    // When the pass is null nothing is drawn, but the clip is still popped.
    CanvasGridPass* pass = api == qel::kGraphicsApiVulkan ? static_cast<CanvasGridPass*>(grid_pass_vk_.get())
                                                          : static_cast<CanvasGridPass*>(grid_pass_dx_.get());
    if (pass) {
      const bool d3d = api == qel::kGraphicsApiD3D12;
      const float a = d3d ? kArmStartD3D : kArmStart, b = d3d ? kArmEndD3D : kArmEnd;
      // Each vertex is a position and a colour: the first two span the arm along y at x 0.5, the
      // last two the arm along x at y 0.5.
      const float vertices[4][8] = {
          {0.5f, a, 0.0f, 1.0f, colour.red, colour.green, colour.blue, colour.alpha},
          {0.5f, b, 0.0f, 1.0f, colour.red, colour.green, colour.blue, colour.alpha},
          {a, 0.5f, 0.0f, 1.0f, colour.red, colour.green, colour.blue, colour.alpha},
          {b, 0.5f, 0.0f, 1.0f, colour.red, colour.green, colour.blue, colour.alpha},
      };
      pass->constants = {layout.columns, layout.rows, left + layout.first_x, top + layout.first_y, spacing, zoom};
      // The source adds nothing but black, so the picture is only scaled by one minus the opacity:
      // at 0.25 a value of 0.8 becomes 0.6.
      qel::AlphaBlendScope blend(engine, true, qel::BLEND_ONE, qel::BLEND_ONE_MINUS_SRC_ALPHA);
      pass->Render(vertices, static_cast<int32_t>(sizeof(vertices)), 2, layout.count, 0);
    }
  } else if (auto* opengl = dynamic_cast<qel::GraphicsEngineOpenGL*>(&engine)) {
    opengl->GetShaderRenderGrid().Render(layout.columns, layout.rows, left + layout.first_x, top + layout.first_y,
                                         spacing, zoom, opacity, layout.count, colour, colour, 1);
  }
  engine.PopClippingRectangle();
}

// Draws the profile, then the cross through the marked position over it. The marked texel's x goes
// to the profile's layout, while the marked position is used directly as drawing coordinates, so
// the two can't be exchanged.
void ImageCanvasImpl::DrawLuminanceProfile(qel::GraphicsEngine& engine,
                                           const std::vector<std::array<float, 4>>& samples,
                                           std::array<float, 2> marked_position, std::array<float, 2> marked_texel,
                                           int32_t mip_width, int32_t, const qel::Color& color) {
  const int32_t width = GetDrawableWidth(), height = GetDrawableHeight();
  // Keeps a one-pixel border clear; the maximum stops the extent from going negative on a canvas
  // narrower or lower than two pixels.
  engine.PushClippingRectangle(qel::GpuRect{1, 1, std::max(width - 2, 0), std::max(height - 2, 0)});
  {
    qel::AlphaBlendScope blend(engine, true, qel::BLEND_SRC_ALPHA, qel::BLEND_ONE_MINUS_SRC_ALPHA);
    const qel::Color white(1.0f, 1.0f, 1.0f, 1.0f);
    // Through pixel centres, so that a line at height y lights row y on every rasteriser.
    auto line = [&engine](float x_start, float y_start, float x_end, float y_end, const qel::Color& colour) {
      // Flooring first takes both 7.2 and 7.9 to 7.5; adding 0.5 alone would keep the fraction.
      auto centre = [](float v) { return std::floor(v) + 0.5f; };
      engine.DrawLine(centre(x_start), centre(y_start), centre(x_end), centre(y_end), colour);
    };
    for (const ProfileSegment& segment : LayOutLuminanceProfile(samples, marked_texel[0], mip_width, width, height)) {
      line(static_cast<float>(segment.x0), static_cast<float>(segment.y0), static_cast<float>(segment.x1),
           static_cast<float>(segment.y1), segment.marked ? white : color);
    }
    const float plot_width = static_cast<float>(width - 2), plot_height = static_cast<float>(height - 2);
    // On a canvas 100 wide this ends at 98.5, in column 98, the last one inside the clip.
    line(0.0f, marked_position[1], plot_width, marked_position[1], color);
    line(marked_position[0], 0.0f, marked_position[0], plot_height, color);
  }
  engine.PopClippingRectangle();
}

}  // namespace dravolith
