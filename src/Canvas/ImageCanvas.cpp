#include "Canvas/ImageCanvas.h"

#include <algorithm>
#include <cmath>

#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Text/StaticTextLine.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Engine/TexCoordTransform.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "Settings/DravolithConfig.h"
#include "VersionInfo.h"

namespace dravolith {
namespace {

// Theme rows the canvas reads: the window background it clears to, the product label's colour.
constexpr int kBackgroundRow = 2;
constexpr int kProductLabelRow = 8;

qel::Color ThemeColor(int row) {
  const qel::Color* colour = qel::ThemeColorRow(row);
  return colour ? *colour : qel::Color(0xff000000u);
}

// The texture the canvas can draw as one quad: a 2D image's, nothing for cube maps, volumes and arrays,
// nor for an item that did not load or is too large for the device.
qel::ObjectRef<qel::BaseTexture> DrawableTexture(const ImageItem& item) {
  if (item.GetStatus() != kStatusLoaded) return {};
  qel::ObjectRef<qel::BaseTexture> texture = item.GetTexture();
  if (!texture || !(texture->IsTexture2D() || texture->IsTextureRectangle())) return {};
  return texture;
}

}  // namespace

ImageCanvas::ImageCanvas(ImageController* controller, const char* file, int line)
    : CanvasView(file, line), controller_(controller) {
  // The canvas paints no checkerboard of its own.
  SetPaintLayer(nullptr);
  product_label_ = qel::ObjectRef<qel::StaticTextLine>::Adopt(new qel::StaticTextLine(kProductName, file, line));
  product_label_->SetFontSizePoints(kProductLabelPoints);
  product_label_->SetTextColor(ThemeColor(kProductLabelRow));
  ConfigJson* config = DravolithConfig::GetInstance();
  fit_to_canvas_ = config->GetBool("rendering", "load_images_scaled_to_canvas");
  if (controller_) {
    // Without restoring, the tools window starts as it was first shown and that is stored.
    if (!config->GetBool("application", "restore_tool_view")) config->SetBool("application", "tools_view_active", false);
    tools_window_shown_ = config->GetBool("application", "tools_view_active");
  }
}

ImageCanvas::~ImageCanvas() = default;

qel::ObjectRef<ImageCanvas> CreateImageCanvas(ImageController* controller) {
  return qel::ObjectRef<ImageCanvas>::Adopt(new ImageCanvas(controller, __FILE__, __LINE__));
}

void ImageCanvas::SetImageItem(std::shared_ptr<ImageItem> item, bool) {
  item_ = std::move(item);
  if (item_) UpdateItemGeometry();
  RequestRedraw();
}

void ImageCanvas::SetChannelMask(int32_t mask) {
  if (mask == channel_mask_) return;
  channel_mask_ = mask;
  RequestRedraw();
}

void ImageCanvas::ShowBackground() {
  background_shown_ = true;
  RequestRedraw();
}

void ImageCanvas::HideBackground() {
  background_shown_ = false;
  RequestRedraw();
}

void ImageCanvas::ShowPixelGrid() {
  pixel_grid_shown_ = true;
  RequestRedraw();
}

void ImageCanvas::HidePixelGrid() {
  pixel_grid_shown_ = false;
  RequestRedraw();
}

void ImageCanvas::EnableLinearFiltering() {
  linear_filtering_ = true;
  RequestRedraw();
}

void ImageCanvas::DisableLinearFiltering() {
  linear_filtering_ = false;
  RequestRedraw();
}

void ImageCanvas::EnableSRGBSampling() {
  if (!item_ || item_->srgb_sampling_locked_) return;
  item_->srgb_sampling_ = true;
  RequestRedraw();
}

void ImageCanvas::DisableSRGBSampling() {
  if (!item_ || item_->srgb_sampling_locked_) return;
  item_->srgb_sampling_ = false;
  RequestRedraw();
}

bool ImageCanvas::IsSRGBSamplingEnabled() const { return item_ && item_->srgb_sampling_; }

void ImageCanvas::EnableGammaCorrection() {
  if (!item_ || item_->gamma_correct_locked_) return;
  item_->gamma_correct_display_ = true;
  RequestRedraw();
}

void ImageCanvas::DisableGammaCorrection() {
  if (!item_ || item_->gamma_correct_locked_) return;
  item_->gamma_correct_display_ = false;
  RequestRedraw();
}

bool ImageCanvas::IsGammaCorrectionEnabled() const { return item_ && item_->gamma_correct_display_; }

void ImageCanvas::CycleViewMode() {
  if (item_) item_->CycleViewMode();
  RequestRedraw();
}

void ImageCanvas::NextMipLevel() {
  if (item_) item_->NextMipLevel();
}

void ImageCanvas::PreviousMipLevel() {
  if (item_) item_->PreviousMipLevel();
}

bool ImageCanvas::AddOutputModifier(std::shared_ptr<ImageItem> item) {
  if (!item) return false;
  output_modifiers_.push_back(std::move(item));
  RequestRedraw();
  return true;
}

void ImageCanvas::ToggleToolsWindow() {
  tools_window_shown_ = !tools_window_shown_;
  DravolithConfig::GetInstance()->SetBool("application", "tools_view_active", tools_window_shown_);
}

void ImageCanvas::UpdateItemGeometry() { RequestRedraw(); }

void ImageCanvas::FitImageToCanvas() {
  fit_to_canvas_ = true;
  if (item_) item_->fit_to_canvas_ = true;
  RequestRedraw();
}

void ImageCanvas::ShowImageActualSize() {
  fit_to_canvas_ = false;
  if (item_) {
    item_->fit_to_canvas_ = false;
    item_->SetZoom(1.0f);
  }
  RequestRedraw();
}

qel::Geometry ImageCanvas::ComputeImageRectangle() const {
  if (!item_) return {};
  const qel::ObjectRef<qel::BaseTexture> texture = DrawableTexture(*item_);
  if (!texture) return {};
  const int64_t image_width = texture->GetWidth();
  const int64_t image_height = texture->GetHeight();
  const int64_t canvas_width = GetWidth();
  const int64_t canvas_height = GetHeight();
  if (image_width <= 0 || image_height <= 0) return {};
  int64_t width = image_width;
  int64_t height = image_height;
  if (fit_to_canvas_ && canvas_width > 0 && canvas_height > 0) {
    // The larger ratio decides; the other side keeps the image's proportions.
    if (canvas_width * image_height <= canvas_height * image_width) {
      width = canvas_width;
      height = std::max<int64_t>(1, image_height * canvas_width / image_width);
    } else {
      height = canvas_height;
      width = std::max<int64_t>(1, image_width * canvas_height / image_height);
    }
  }
  return {static_cast<int32_t>((canvas_width - width) / 2), static_cast<int32_t>((canvas_height - height) / 2),
          static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

void ImageCanvas::Draw(qel::GraphicsEngine& engine, bool) {
  const qel::Geometry local = GetLocalGeometry();
  engine.PushClippingRectangle(qel::GpuRect{local.x, local.y, local.width, local.height});
  // The canvas may redraw alone, so what the last image left is cleared here, not by the window.
  engine.DrawColorQuad(local.x, local.y, local.width, local.height, ThemeColor(kBackgroundRow));
  if (item_) {
    DrawItem(engine);
  } else {
    DrawProductLabel(engine);
  }
  engine.PopClippingRectangle();
}

void ImageCanvas::DrawItem(qel::GraphicsEngine& engine) {
  const qel::ObjectRef<qel::BaseTexture> texture = DrawableTexture(*item_);
  if (!texture) return;
  qel::DeviceTextureRef device = qel::BaseTexture::GetDeviceTexture(texture.Get());
  if (!device) return;
  // Items are read for sRGB sampling and shown gamma-corrected; until the canvas has its display passes
  // the two cancel out best by taking the stored values as they are.
  device->DisableSRGBDecode();
  const qel::Geometry rect = ComputeImageRectangle();
  qel::TexCoordTransform transform;
  transform.SetMode(qel::TexCoordMode::Normalized);
  transform.u0 = 0.0f;
  transform.v0 = 0.0f;
  transform.u1 = 1.0f;
  transform.v1 = 1.0f;
  transform.SetWrap(qel::WRAP_CLAMP_TO_EDGE, qel::WRAP_CLAMP_TO_EDGE, qel::WRAP_CLAMP_TO_EDGE);
  // One texel per pixel must land exactly; a fitted image is filtered.
  const bool scaled = rect.width != texture->GetWidth() || rect.height != texture->GetHeight();
  transform.SetFiltering(scaled ? qel::FILTER_LINEAR : qel::FILTER_NEAREST,
                         scaled ? qel::FILTER_LINEAR : qel::FILTER_NEAREST);
  qel::AlphaBlendScope blend(engine, false, qel::BLEND_ONE, qel::BLEND_ZERO);
  engine.DrawTexturedQuad(static_cast<float>(rect.x), static_cast<float>(rect.y), static_cast<float>(rect.width),
                          static_cast<float>(rect.height), std::move(device), transform,
                          qel::Color(1.0f, 1.0f, 1.0f, 1.0f));
}

void ImageCanvas::DrawProductLabel(qel::GraphicsEngine& engine) {
  qel::StaticTextLine* label = product_label_.Get();
  label->ComputeContentSize();
  label->SetPosition((GetWidth() - label->GetWidth()) / 2, (GetHeight() - label->GetHeight()) / 2);
  label->DrawIfNeeded(engine, true);
}

void ImageCanvas::PaintContent(qel::GraphicsEngine& engine, bool force) { CanvasView::PaintContent(engine, force); }

void ImageCanvas::RefreshStyle() {
  product_label_->SetTextColor(ThemeColor(kProductLabelRow));
  RequestRedraw();
}

int32_t ImageCanvas::PostLayout(int32_t size_change) {
  const int32_t result = CanvasView::PostLayout(size_change);
  if (GetWidth() != last_width_ || GetHeight() != last_height_) {
    last_width_ = GetWidth();
    last_height_ = GetHeight();
    if (item_) image_info_changed.emit(item_->GetImageInfo());
  }
  return result;
}

}  // namespace dravolith
