/*
 * Ties the shown item to its drawing, the tools panel and the timers. Setters change state in
 * impl_ or in the item and ask for a redraw; Draw reads that state when the frame comes. sRGB
 * sampling, gamma correction, zoom and view mode belong to the item and change with it, while the
 * channel mask, pixel grid, filtering and background flag belong to the canvas and stay when
 * SetImageItem swaps items. Draw takes one of three paths: procedural item, item with a texture,
 * or the empty canvas with the product label.
 */
#include "Canvas/ImageCanvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include <sigc++/functors/mem_fun.h>

#include "Canvas/CanvasPlacement.h"
#include "Canvas/ImageCanvasImpl.h"
#include "Canvas/ProceduralDrawPath.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "Documents/ProceduralImageItem.h"
#include "Canvas/ShaderMath.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/Histogram.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/TextureViews/MovableView.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Timers/TimerHandler.h"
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

// A row the theme does not have gives opaque black, so callers need no check.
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

// Seven half-transparent squares across the middle of the canvas, dark or light at random, so that they
// flicker at every redraw the busy timer asks for.
void DrawBusyIndicator(qel::GraphicsEngine& engine, int32_t width, int32_t height) {
  constexpr int32_t kSquares = 7, kSquareSize = 6, kSquareStep = 8;
  // The gap behind the last square does not count: 7 * 8 - 2 = 54. On a canvas 800 wide the row
  // starts at (800 - 54) / 2 = 373.
  constexpr int32_t kRowWidth = kSquares * kSquareStep - (kSquareStep - kSquareSize);
  int32_t x = (width - kRowWidth) / 2;
  const int32_t y = (height - kSquareSize) / 2;
  qel::AlphaBlendScope blend(engine, true, qel::BLEND_SRC_ALPHA, qel::BLEND_ONE_MINUS_SRC_ALPHA);
  for (int32_t i = 0; i < kSquares; ++i, x += kSquareStep) {
    const uint32_t colour = std::rand() % 2 == 0 ? 0x80202020u : 0x80FFFFFFu;
    engine.DrawColorQuad(x, y, kSquareSize, kSquareSize, qel::Color(colour));
  }
}

}  // namespace

ImageCanvas::ImageCanvas(ImageController* controller, const char* file, int line)
    : CanvasView(file, line), controller_(controller) {
  // Must exist before the signals are connected below, since their handlers are bound to this
  // object.
  impl_ = std::make_unique<ImageCanvasImpl>(this);
  // The canvas paints no checkerboard of its own, and covers its whole rectangle (the background around
  // the picture, the picture drawn without blending): nothing is painted under it.
  SetPaintLayer(nullptr);
  SetPaintsEveryPixel(true);
  EnableDoubleClick();
  SetDragAndDropEnabled(false, true);
  AcceptFileDrops();
  SetMouseWheelEnabled(true);

  ImageCanvasImpl& impl = *impl_;
  mouse_down.connect(sigc::mem_fun(impl, &ImageCanvasImpl::OnMouseDown));
  mouse_up.connect(sigc::mem_fun(impl, &ImageCanvasImpl::OnMouseUp));
  mouse_drag.connect(sigc::mem_fun(impl, &ImageCanvasImpl::OnMouseDrag));
  mouse_click.connect(sigc::mem_fun(impl, &ImageCanvasImpl::OnMouseClick));
  mouse_move.connect(sigc::mem_fun(impl, &ImageCanvasImpl::OnMouseMove));
  mouse_leave.connect(sigc::mem_fun(impl, &ImageCanvasImpl::OnMouseLeave));
  mouse_wheel.connect(sigc::mem_fun(impl, &ImageCanvasImpl::OnMouseWheel));
  drop.connect(sigc::mem_fun(impl, &ImageCanvasImpl::OnFilesDropped));
  size_changed.connect(sigc::mem_fun(impl, &ImageCanvasImpl::OnCanvasResized));

  impl.product_label_ =
      qel::ObjectRef<qel::StaticTextLine>::Adopt(new qel::StaticTextLine(kProductName, file, line));
  impl.product_label_->SetFontSizePoints(kProductLabelPoints);
  impl.product_label_->SetTextColor(ThemeColor(kProductLabelRow));

  impl.busy_functor_ = std::make_unique<qel::TimerFunctor>();
  // The tick handler is bound to the canvas and not to impl_, because it re-arms the timer
  // according to the controller's loading state.
  impl.busy_functor_->tick.connect(sigc::mem_fun(*this, &ImageCanvas::OnBusyTimer));
}

ImageCanvas::~ImageCanvas() {
  // The timer goes first: its handler was given a bare pointer to busy_functor_, which must not be
  // freed while a tick can still come.
  if (qel::TimerObject* timer = impl_->busy_timer_.GetTimer()) {
    if (qel::TimerHandler* handler = timer->GetHandler()) handler->RemoveTimer(impl_->busy_timer_);
  }
  impl_->busy_timer_.Release();
  impl_->busy_functor_.reset();
  impl_.reset();
  item_.reset();
}

qel::ObjectRef<ImageCanvas> CreateImageCanvas(ImageController* controller) {
  return qel::ObjectRef<ImageCanvas>::Adopt(new ImageCanvas(controller, __FILE__, __LINE__));
}

void ImageCanvas::RequestRedraw(qel::WindowThread* thread) {
  // Guarded because impl_ is null before the constructor has made it and after the destructor has
  // reset it. A redraw asked for here also marks the procedural passes as due; a draw that the
  // window makes for its own reasons does not come through here and leaves the mark alone.
  if (impl_ && impl_->procedural_) impl_->procedural_->passes_due = true;
  qel::CanvasView::RequestRedraw(thread);
}

void ImageCanvas::SetImageItem(std::shared_ptr<ImageItem> item, bool restart_clock) {
  // The old item's meshes are released and the passes marked due before the new item is taken,
  // whichever kind it is.
  impl_->geometry_.ReleaseMeshes();
  impl_->procedural_->passes_due = true;
  item_ = std::move(item);
  // Only procedural items run on a clock. They get the canvas size before TakeItemClock is called;
  // for other items, and for none, the animation timer stops.
  if (auto* procedural = dynamic_cast<ProceduralImageItem*>(item_.get())) {
    impl_->StartAnimationTimer();
    procedural->canvas_width_ = impl_->GetDrawableWidth();
    procedural->canvas_height_ = impl_->GetDrawableHeight();
    impl_->TakeItemClock(*procedural, restart_clock);
  } else {
    impl_->StopAnimationTimer();
  }
  CanvasToolsInterface* panel = impl_->tools_.get();
  // Emptied at once, so that the previous picture's counts are not shown for the new one.
  if (qel::Histogram* histogram = panel ? panel->GetHistogram() : nullptr) {
    histogram->ClearBins();
    histogram->RequestRedraw();
  }
  // An item that is neither procedural nor has a texture is treated as no item: the panel is given
  // null, although item_ keeps pointing at it. Draw makes the same distinction.
  if (!item_ || (!item_->IsProcedural() && !item_->GetTexture())) {
    // Nothing shown: the targets are given back until the next item.
    impl_->FitTargetSize();
    if (panel) {
      panel->DisableHistogram();
      panel->SetImageItem(nullptr);
    }
    RequestRedraw();
    return;
  }
  // The zoom is a factor and listeners get per cent: 0.5 is sent as 50.
  if (controller_) controller_->zoom_changed.Fire(item_->GetZoom() * 100.0f);
  if (panel) panel->EnableHistogram();
  // Stays set until the end of the next Draw, so the whole of that frame can tell that the item is
  // new.
  impl_->item_changed_ = true;
  // Targets of the new item's size, smaller ones too: a large image closed leaves no large targets behind.
  impl_->FitTargetSize();
  UpdateItemGeometry();
  if (panel) panel->SetImageItem(item_);
  RequestRedraw();
}

const ViewSettings* ImageCanvas::ShownSettings() const {
  return item_ ? item_->GetEditedViewSettings() : nullptr;
}

// Reads the settings being edited for the shown item, so a plotted curve follows changes to them.
// Without an item or settings the curve is 0 everywhere, and the same holds for the Reinhard curve
// below.
float ImageCanvas::EvaluateLinearToneCurve(float x) const {
  const ViewSettings* settings = ShownSettings();
  return settings ? LinearToneCurve(settings->linear_, x) : 0.0f;
}

float ImageCanvas::EvaluateReinhardToneCurve(float x) const {
  const ViewSettings* settings = ShownSettings();
  return settings ? ReinhardToneCurve(settings->reinhard_, x) : 0.0f;
}

int32_t ImageCanvas::GetChannelMask() const { return impl_->channel_mask_; }

void ImageCanvas::SetChannelMask(int32_t mask) {
  // Setting the same mask again costs no frame.
  if (mask == impl_->channel_mask_) return;
  impl_->channel_mask_ = mask;
  RequestRedraw();
}

void ImageCanvas::ShowBackground() {
  impl_->show_background_ = true;
  RequestRedraw();
}

void ImageCanvas::HideBackground() {
  impl_->show_background_ = false;
  RequestRedraw();
}

bool ImageCanvas::IsBackgroundShown() const { return impl_->show_background_; }

void ImageCanvas::ShowPixelGrid() {
  impl_->pixel_grid_shown_ = true;
  RequestRedraw();
}

void ImageCanvas::HidePixelGrid() {
  impl_->pixel_grid_shown_ = false;
  RequestRedraw();
}

bool ImageCanvas::IsPixelGridShown() const { return impl_->pixel_grid_shown_; }

void ImageCanvas::EnableLinearFiltering() {
  impl_->linear_filtering_ = true;
  RequestRedraw();
}

void ImageCanvas::DisableLinearFiltering() {
  impl_->linear_filtering_ = false;
  RequestRedraw();
}

bool ImageCanvas::IsLinearFilteringEnabled() const { return impl_->linear_filtering_; }

void ImageCanvas::EnableSRGBSampling() {
  // A locked item keeps its value: enabling and disabling both return before anything is changed,
  // signalled or redrawn.
  if (!item_ || item_->srgb_sampling_locked_) return;
  item_->srgb_sampling_ = true;
  // The status bar's swatch follows how the canvas shows the values.
  image_info_changed.emit(item_->GetImageInfo());
  RequestRedraw();
}

void ImageCanvas::DisableSRGBSampling() {
  if (!item_ || item_->srgb_sampling_locked_) return;
  item_->srgb_sampling_ = false;
  image_info_changed.emit(item_->GetImageInfo());
  RequestRedraw();
}

bool ImageCanvas::IsSRGBSamplingEnabled() const { return item_ && item_->srgb_sampling_; }

void ImageCanvas::EnableGammaCorrection() {
  // Has a lock of its own, apart from the one for sRGB sampling, so an item can fix one of the two
  // and leave the other free.
  if (!item_ || item_->gamma_correct_locked_) return;
  item_->gamma_correct_display_ = true;
  image_info_changed.emit(item_->GetImageInfo());
  RequestRedraw();
}

void ImageCanvas::DisableGammaCorrection() {
  if (!item_ || item_->gamma_correct_locked_) return;
  item_->gamma_correct_display_ = false;
  image_info_changed.emit(item_->GetImageInfo());
  RequestRedraw();
}

bool ImageCanvas::IsGammaCorrectionEnabled() const { return item_ && item_->gamma_correct_display_; }

void ImageCanvas::CycleViewMode() {
  if (item_) item_->CycleViewMode();
  RequestRedraw();
}

void ImageCanvas::StartBusyIndicator(int32_t period) {
  // A running timer is left alone, so repeated calls while files load do not push the next tick
  // back. The period given here applies to the first tick only; OnBusyTimer goes on with
  // kBusyPeriod.
  if (!impl_->busy_timer_.IsActive()) {
    if (qel::TimerHandler* handler = qel::GetCurrentTimerHandler()) {
      handler->AddOneShotTimer(impl_->busy_timer_, period, impl_->busy_functor_.get(), this);
    }
  }
  RequestRedraw();
}

void ImageCanvas::OnBusyTimer(void*) {
  qel::TimerHandler* handler = qel::GetCurrentTimerHandler();
  if (handler && controller_ && controller_->IsLoadingFiles()) {
    // The timer fires once, so it is armed again on each tick for as long as files are loading.
    handler->AddOneShotTimer(impl_->busy_timer_, ImageCanvasImpl::kBusyPeriod, impl_->busy_functor_.get(), this);
  } else {
    if (qel::TimerObject* timer = impl_->busy_timer_.GetTimer()) {
      // Removed from the handler that holds the timer, which is asked for separately because the
      // current thread's handler may be null.
      if (qel::TimerHandler* owner = timer->GetHandler()) owner->RemoveTimer(impl_->busy_timer_);
    }
    impl_->busy_timer_.Release();
  }
  // Needed in both cases: while loading it gives the squares new shades, and afterwards it draws
  // the frame without them.
  RequestRedraw();
}

void ImageCanvas::RestartShaderClock() {
  impl_->RestartShaderClock();
  RequestRedraw();
}

bool ImageCanvas::AddOutputModifier(std::shared_ptr<ImageItem> item) {
  if (!item) return false;
  // Listed before the panel is told, so that a panel calling GetOutputModifiers already finds it.
  impl_->modifiers_.push_back(item);
  if (impl_->tools_) impl_->tools_->AddOutputModifier(item);
  RequestRedraw();
  return true;
}

void ImageCanvas::ToggleOutputModifiersPanel() {
  if (impl_->tools_) impl_->tools_->ToggleOutputModifiers();
}

void ImageCanvas::SelectOutputModifier(const std::shared_ptr<ImageItem>& modifier) {
  const auto& loaded = impl_->modifiers_;
  // Only a modifier from the list can be selected, compared by identity; null or an unknown one
  // clears the selection.
  if (modifier && std::find(loaded.begin(), loaded.end(), modifier) != loaded.end()) {
    impl_->selected_modifier_ = modifier;
  } else {
    impl_->selected_modifier_.reset();
  }
  RequestRedraw();
}

std::shared_ptr<ImageItem> ImageCanvas::GetSelectedOutputModifier() const { return impl_->selected_modifier_; }

const std::vector<std::shared_ptr<ImageItem>>& ImageCanvas::GetOutputModifiers() const { return impl_->modifiers_; }

// The canvas owns the panel. Setting another destroys the former one, and pointers from GetTools
// to it end with it.
void ImageCanvas::SetTools(std::unique_ptr<CanvasToolsInterface> tools) { impl_->tools_ = std::move(tools); }

CanvasToolsInterface* ImageCanvas::GetTools() const { return impl_->tools_.get(); }

void ImageCanvas::ToggleToolsWindow() {
  qel::MovableView* view = impl_->tools_ ? impl_->tools_->GetView() : nullptr;
  if (!view) return;
  // Taken before the window is shown or hidden, so it is the new state and can be stored as such
  // in the configuration below.
  const bool show = !IsToolsWindowShown();
  if (show) {
    ShowMovableView(view);
    // A histogram owed while the window was hidden is counted by the next frame.
    RequestRedraw();
  } else {
    HideMovableView(view);
  }
  // The picture moves into the part of the canvas the window leaves free, or back to the whole canvas.
  RequestRedraw();
  DravolithConfig::GetInstance()->SetBool("application", "tools_view_active", show);
}

bool ImageCanvas::IsToolsWindowShown() const {
  const qel::MovableView* view = impl_->tools_ ? impl_->tools_->GetView() : nullptr;
  return view && view->IsVisible();
}

bool ImageCanvas::IsImageToolsTabActive() const {
  // The first test also proves that tools_ is not null, so the order of the two must stay.
  return IsToolsWindowShown() && impl_->tools_->IsImageTabActive();
}

qel::StaticTextLine* ImageCanvas::GetProductLabel() const { return impl_->product_label_.Get(); }

void ImageCanvas::UpdateItemGeometry() {
  // The targets can only grow here; shrinking them is left to SetImageItem through FitTargetSize.
  // They are sized before the geometry is computed.
  impl_->GrowTargetSize();
  impl_->UpdateGeometry();
  RequestRedraw();
}

std::array<int32_t, 2> ImageCanvas::ComputePictureCorner() const {
  if (!item_) return {0, 0};
  const qel::Geometry area = impl_->GetPictureArea();
  const ImagePlacement placement =
      ComputeImagePlacement(area.width, area.height, item_->GetMipWidth(), item_->GetMipHeight(), item_->GetZoom(),
                            item_->GetPanOffset(), item_->GetViewMode() == kViewModeCubeCross);
  // The placement is relative to the picture area, which the tools window can make smaller than
  // the canvas, so the area's corner is added: x0 = 20 in an area starting at 300 gives 320.
  return {placement.x0 + area.x, placement.y0 + area.y};
}

qel::Geometry ImageCanvas::ComputeImageRectangle() const {
  // Cube maps, volumes, arrays and items that did not load have no single rectangle and give an
  // empty one.
  if (!item_ || !DrawableTexture(*item_)) return {};
  const float zoom = item_->GetZoom();
  const float width = static_cast<float>(item_->GetMipWidth());
  const float height = static_cast<float>(item_->GetMipHeight());
  // A conversion to int32_t is undefined for values out of its range, so they are limited to one
  // thousand million either way first.
  auto trunc = [](double value) { return static_cast<int32_t>(std::clamp(value, -1e9, 1e9)); };
  const std::array<int32_t, 2> corner = ComputePictureCorner();
  // The size is rounded, with halves going away from zero: a mip 333 wide at zoom 0.5 is 166.5 and
  // becomes 167.
  return {corner[0], corner[1], trunc(std::round(width * zoom)), trunc(std::round(height * zoom))};
}

void ImageCanvas::Draw(qel::GraphicsEngine& engine, bool) {
  const qel::Geometry local = GetLocalGeometry();
  // Has to be matched by the pop below on every path; a return in between would leave the clip in
  // force for whatever is drawn next.
  engine.PushClippingRectangle(qel::GpuRect{local.x, local.y, local.width, local.height});
  // The canvas may redraw alone, so what the last image left is cleared here, not by the window.
  const qel::Color background = ThemeColor(kBackgroundRow);
  // An item without a texture counts as none.
  if (item_ && item_->IsProcedural()) {
    impl_->DrawProceduralItem(engine, background);
  } else if (item_ && item_->GetTexture()) {
    // Clears only around the picture, which replaces every pixel it covers.
    DrawTextureItem(engine, background);
  } else {
    engine.DrawColorQuad(local.x, local.y, local.width, local.height, background);
    DrawProductLabel(engine);
  }
  engine.PopClippingRectangle();
  // Cleared only after drawing, since the drawing paths may still need to know that the item
  // changed.
  impl_->item_changed_ = false;
  // Drawn again only because the window needed its pixels (something elsewhere changed): no frame of its own.
  const qel::WindowCompositor* compositor = OwnCompositor();
  // The conditional picks one of two counters and the increment applies to that one, so each draw
  // is counted exactly once.
  ++(compositor && compositor->IsReshowing() ? impl_->draw_state_.counts.reshown : impl_->draw_state_.counts.frames);
  FinishExport();
}

void ImageCanvas::DrawProductLabel(qel::GraphicsEngine& engine) {
  qel::StaticTextLine* label = impl_->product_label_.Get();
  // The label's size has to be known before it can be centred: 200 wide on a canvas of 800 puts it
  // at x = 300.
  label->ComputeContentSize();
  label->SetPosition((GetWidth() - label->GetWidth()) / 2, (GetHeight() - label->GetHeight()) / 2);
  label->DrawIfNeeded(engine, true);
}

void ImageCanvas::PaintContent(qel::GraphicsEngine& engine, bool force) {
  if (controller_ && controller_->IsLoadingFiles()) {
    // Drawn before the base class paints, so whatever the base paints lies over the squares. They
    // are centred in the drawable size.
    DrawBusyIndicator(engine, impl_->GetDrawableWidth(), impl_->GetDrawableHeight());
  }
  CanvasView::PaintContent(engine, force);
}

void ImageCanvas::RefreshStyle() {
  // The label keeps the colour it was given and must be told of a new theme. The background needs
  // nothing here, as Draw looks its colour up each time.
  impl_->product_label_->SetTextColor(ThemeColor(kProductLabelRow));
  if (impl_->tools_) impl_->tools_->ApplyTheme();
  RequestRedraw();
}

int32_t ImageCanvas::PostLayout(int32_t size_change) {
  const int32_t result = CanvasView::PostLayout(size_change);
  // Placed after the base class has done its part, so that the handle follows the finished layout.
  impl_->PlaceSplitHandle();
  return result;
}

}  // namespace dravolith
