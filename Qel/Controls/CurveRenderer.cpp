/*
 * Draws curves from a sample texture through the renderer that matches the calling thread's
 * display, and makes the textures and small text labels that go with them. The constructor sets at
 * most one of the three renderer pointers, and later calls branch on which one it is. If setup
 * stops early all three stay null, so no curve texture is made and plotting does nothing. Labels
 * take a separate path, from a configured text block to a device texture, and need no curve
 * renderer.
 */
#include "Qel/Controls/CurveRenderer.h"

#include <cmath>

#include "Qel/Areas/Area.h"
#include "Qel/Text/TextBlock.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/SourceSites.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Engine/D3D12/FunctionGraph2DRendererDX.h"
#include "QelGraphics/Engine/OpenGL/FunctionGraph2DRenderer.h"
#include "QelGraphics/Engine/Vulkan/FunctionGraph2DRendererVk.h"

namespace qel {

CurveRenderer::CurveRenderer() {
  GraphicsDisplay* display = GetThreadGraphicsDisplay();
  if (display && display->GetGraphicsAPI() == kGraphicsApiVulkan) {
    auto* device = dynamic_cast<GpuDeviceVulkan*>(display->GetGpuDevice());
    // Members are written only after both readiness checks pass, so a failure here leaves the
    // width limit at 0 and does not fall through to another interface.
    if (!device || !device->IsReady()) return;
    auto renderer = std::make_unique<FunctionGraph2DRendererVk>(display->GetGraphicsEngine());
    if (!renderer->IsReady()) return;
    max_texture_width_ = static_cast<int32_t>(device->GetProperties().limits.maxImageDimension2D);
    renderer_vk_ = std::move(renderer);
    return;
  }
  if (display && display->GetGraphicsAPI() == kGraphicsApiD3D12) {
    if (!display->GetGpuDevice()) return;
    auto renderer = std::make_unique<FunctionGraph2DRendererDX>(display->GetGraphicsEngine());
    if (!renderer->IsReady()) return;
    max_texture_width_ = D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION;
    renderer_dx_ = std::move(renderer);
    return;
  }
  // A null display skips both branches above and ends here.
  if (!display || !display->IsOpenGL()) return;
  auto* device = dynamic_cast<GpuDeviceOpenGL*>(display->GetGpuDevice());
  if (!device || !device->GetGpuInfo()) return;
  max_texture_width_ = device->GetGpuInfo()->max_texture_size;
  renderer_ = std::make_unique<FunctionGraph2DRenderer>();
}

CurveRenderer::~CurveRenderer() = default;

DeviceTextureRef CurveRenderer::CreateCurveTexture(int32_t width, int32_t height) const {
  if (!IsAvailable()) return nullptr;
  GraphicsDisplay* display = GetThreadGraphicsDisplay();
  GpuDevice* device = display ? display->GetGpuDevice() : nullptr;
  if (!device) return nullptr;
  // One level on Vulkan and Direct3D 12: only level 0 is filled, and their samplers would read the others.
  return device->CreateTexture2D(width, height, renderer_ ? 0 : 1, RGBA8_UNORM, 0, sites::kUndefined.file, sites::kUndefined.line);
}

void CurveRenderer::Plot(Area& view, const Geometry& plot, const DeviceTextureRef& texture, const Color& below,
                         const Color& above) {
  if (!IsAvailable() || !texture) return;
  const Geometry target = view.GetRenderTargetGeometry();
  Area* root = view.FindRenderRoot();
  // Without a render root the view's own size stands in for the target size.
  const int32_t root_width = root ? root->GetWidth() : view.GetWidth();
  const int32_t root_height = root ? root->GetHeight() : view.GetHeight();
  // Generic because the renderer is one of three separate types; offset and texture must be set
  // before Render uses them.
  auto plot_with = [&](auto& renderer) {
    renderer.SetRectOffset(static_cast<float>(target.x), static_cast<float>(target.y));
    renderer.SetFunctionTexture(texture);
    renderer.Render(plot.x, plot.y, 0, plot.width, plot.height, root_width, root_height, below, above);
  };
  if (renderer_vk_) {
    plot_with(*renderer_vk_);
  } else if (renderer_dx_) {
    plot_with(*renderer_dx_);
  } else {
    // The availability check at the top guarantees this pointer is set once the other two are
    // null.
    plot_with(*renderer_);
  }
}

uint8_t CurveByte(float value, float minimum, float range) {
  if (range == 0.0f || !std::isfinite(range) || std::isnan(value)) return 0;
  const float t = (value - minimum) / range;
  // Written as a negation so that a NaN quotient, as from a NaN minimum, also gives 0 and never
  // reaches the cast.
  if (!(t > 0.0f)) return 0;
  if (t >= 1.0f) return 255;
  // Here t lies strictly between 0 and 1, so the product fits a byte: value 3, minimum 1 and range
  // 4 give 0.5, then 127.5, stored as 127.
  return static_cast<uint8_t>(t * 255.0f);
}

void CreateCurveLabelBlock(TextBlock*& handle, const Color& text_colour) {
  if (!TextBlock::Create(handle)) return;
  TextBlock::SetWordWrap(handle, false);
  TextBlock::SetMaxWidth(handle, 47);
  TextBlock::SetTrimming(handle, 1);
  TextBlock::SetBackgroundColor(handle, Color(0u));
  TextBlock::SetTextColor(handle, text_colour);
  TextBlock::SetFontSize(handle, 9);
}

// One block can serve many labels in turn, since each call replaces its text first.
DeviceTextureRef RenderCurveLabel(TextBlock* handle, const std::string& text) {
  if (!handle) return nullptr;
  TextBlock::SetText(handle, text);
  // Forced: the block's engine would otherwise hand the same texture to labels of one size.
  return TextBlock::RenderToDeviceTextureForced(handle);
}

void ReportCurveTextureLockFailure() { LogPrintf(0, "[CurveRenderer::FillCurveTexture] Cannot lock the curve texture."); }

}  // namespace qel
