// Zoom, pan and pointer input of the image canvas: the fit and 1:1 rules, the zoom steps, the wheel with its
// snapping, the pan clamp, the texel under the pointer, the split handle, the 3D cube's turn, the right-click
// mark and the mip steps. Zoom and pan belong to the current item; the pointer state to the canvas.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Canvas/ImageCanvas.h"
#include "Canvas/ImageCanvasImpl.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"

namespace dravolith {
namespace {

// Zoom steps in percent, ascending.
constexpr float kZoomStepTable[] = {0.5f, 1.0f,  1.5f,  2.0f,  3.0f,  4.0f,  5.0f,  6.25f, 8.33f, 12.5f,
                                    16.7f, 25.0f, 33.33f, 50.0f, 66.7f, 100.0f, 200.0f, 300.0f, 400.0f, 500.0f,
                                    600.0f, 700.0f, 800.0f, 1200.0f, 1600.0f, 3200.0f, 6400.0f, 12800.0f};
// Zooms the wheel stops at when a step crosses them, in this order.
constexpr float kWheelSnaps[] = {1, 2, 3, 4, 5, 6, 12, 18, 24, 30, 36};
// Fitted zooms above this are whole numbers.
constexpr float kWholeZoomAbove = 5.0f;
// The pan keeps the image this far from the canvas's edges.
constexpr int64_t kPanMargin = 0;

// Float to int, truncated, saturating instead of overflowing at extreme zooms.
int32_t ToInt(double value) {
  if (!(value == value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// One axis of the pan clamp: zoomed is the image's size on the canvas, extent the canvas's.
int32_t ClampPanAxis(int64_t pan, int64_t delta, int64_t zoomed, int64_t extent) {
  if (zoomed <= extent) return 0;
  const int64_t centred = (extent - zoomed) / 2;
  const int64_t left = centred + pan + delta;
  int64_t result = pan + delta;
  if (left > kPanMargin) {
    result = kPanMargin - centred;
  } else if (left + zoomed < extent - kPanMargin) {
    result = extent - zoomed - centred - kPanMargin;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(result, INT32_MIN, INT32_MAX));
}

}  // namespace

void CanvasPointerState::Drag(int32_t x, int32_t y) {
  if (left_up != 0) return;
  yaw -= static_cast<float>(x - last_x) * kTurnPerPixel;
  pitch -= static_cast<float>(y - last_y) * kTurnPerPixel;
  last_x = x;
  last_y = y;
  qel::Matrix4 turn_x, turn_y;
  turn_y(0, 0) = std::cos(yaw);
  turn_y(0, 2) = std::sin(yaw);
  turn_y(2, 0) = -std::sin(yaw);
  turn_y(2, 2) = std::cos(yaw);
  turn_x(1, 1) = std::cos(pitch);
  turn_x(1, 2) = -std::sin(pitch);
  turn_x(2, 1) = std::sin(pitch);
  turn_x(2, 2) = std::cos(pitch);
  rotation = turn_x.Multiply(turn_y);
}

// ---- ImageCanvas: zoom commands ----

void ImageCanvas::FitImageToCanvas() {
  if (!item_) return;
  item_->fit_to_canvas_ = true;
  item_->zoom_set_by_user_ = false;
  item_->SetPanOffset(0, 0);
  RequestRedraw();
}

void ImageCanvas::ShowImageActualSize() {
  if (!item_) return;
  item_->fit_to_canvas_ = false;
  item_->zoom_set_by_user_ = false;
  item_->SetPanOffset(0, 0);
  RequestRedraw();
}

void ImageCanvas::ZoomIn() { impl_->StepZoom(1); }

void ImageCanvas::ZoomOut() { impl_->StepZoom(-1); }

void ImageCanvas::UpdateZoom() {
  if (!item_) return;
  if (item_->zoom_set_by_user_) {
    ClampPanOffset(0, 0);
    return;
  }
  ImageCanvasImpl& impl = *impl_;
  // Every frame computes the zoom again; it is told only when it changed, so that a listener that redraws
  // does not keep the window drawing.
  if (!item_->fit_to_canvas_) {
    if (item_->GetZoom() == 1.0f) return;
    item_->SetZoom(1.0f);
    if (controller_) controller_->zoom_changed.Fire(100.0f);
    return;
  }
  const float w = static_cast<float>(item_->GetMipWidth());
  const float h = static_cast<float>(item_->GetMipHeight());
  const qel::Geometry area = impl.GetPictureArea();
  const float dw = static_cast<float>(area.width);
  const float dh = static_cast<float>(area.height);
  if (w < 1.0f || h < 1.0f) return;
  float z;
  if (w > h) {
    z = dw / w;
    if (h * z > dh) z = dh / h;
  } else {
    z = dh / h;
    if (w * z > dw) z = dw / w;
  }
  if (z > kWholeZoomAbove) z = std::floor(z);
  // A canvas of no size fits nothing: the zoom stays as it was rather than dropping to 0.
  if (!(z > 0.0f) || z == item_->GetZoom()) return;
  item_->SetZoom(z);
  if (controller_) controller_->zoom_changed.Fire(z * 100.0f);
}

void ImageCanvas::ClampPanOffset(int32_t dx, int32_t dy) {
  if (!item_) return;
  const float zoom = item_->GetZoom();
  float zoomed_w = static_cast<float>(item_->GetMipWidth()) * zoom;
  float zoomed_h = static_cast<float>(item_->GetMipHeight()) * zoom;
  if (item_->GetViewMode() == kViewModeCubeCross) {
    // The cross is four faces wide and three high.
    zoomed_w *= 4.0f;
    zoomed_h *= 3.0f;
  }
  const std::array<int32_t, 2> pan = item_->GetPanOffset();
  const qel::Geometry area = impl_->GetPictureArea();
  item_->SetPanOffset(ClampPanAxis(pan[0], dx, ToInt(zoomed_w), area.width),
                      ClampPanAxis(pan[1], dy, ToInt(zoomed_h), area.height));
}

void ImageCanvas::NextMipLevel() { StepMipLevel(true); }

void ImageCanvas::PreviousMipLevel() { StepMipLevel(false); }

void ImageCanvas::StepMipLevel(bool next) {
  if (!item_ || item_->GetStatus() != kStatusLoaded) return;
  const qel::ObjectRef<qel::BaseTexture> texture = item_->GetTexture();
  if (!texture || texture->GetNumMipmap() <= 1) return;
  const int32_t level = item_->GetMipLevel();
  if (next) {
    item_->NextMipLevel();
  } else {
    item_->PreviousMipLevel();
  }
  // Each level is half the one before: the zoom doubles or halves, so the image keeps its size on screen.
  if (item_->GetMipLevel() != level) {
    float zoom = item_->GetZoom() * (next ? 2.0f : 0.5f);
    if (zoom > kWholeZoomAbove) zoom = std::floor(zoom);
    item_->SetZoom(zoom);
    item_->zoom_set_by_user_ = true;
    if (controller_) controller_->zoom_changed.Fire(zoom * 100.0f);
  }
  RequestRedraw();
}

// ---- ImageCanvasImpl: zoom and pointer ----

ImageItem* ImageCanvasImpl::ZoomableItem(int32_t* width, int32_t* height) const {
  ImageItem* item = canvas_->GetImageItem().get();
  if (!item) return nullptr;
  *width = item->GetMipWidth();
  *height = item->GetMipHeight();
  if (*width < 1 || *height < 1) return nullptr;
  return item;
}

void ImageCanvasImpl::SetItemZoom(ImageItem& item, float zoom) {
  if (!(zoom > 0.0f) || !std::isfinite(zoom)) return;
  item.SetZoom(zoom);
  if (ImageController* controller = canvas_->GetController()) controller->zoom_changed.Fire(zoom * 100.0f);
}

std::array<int32_t, 2> ImageCanvasImpl::PanForZoom(int32_t width, int32_t height, float n, bool keep_point, float u,
                                                   float v, float px, float py) const {
  const qel::Geometry area = GetPictureArea();
  const int32_t dw = area.width;
  const int32_t dh = area.height;
  // The point relative to the area the picture is placed in.
  px -= static_cast<float>(area.x);
  py -= static_cast<float>(area.y);
  const float zoomed_w = static_cast<float>(width) * n;
  const float zoomed_h = static_cast<float>(height) * n;
  // The image's left and top edges at the canvas's edges.
  int32_t pan_x = ToInt(zoomed_w) / 2 - dw / 2;
  int32_t pan_y = ToInt(zoomed_h) / 2 - dh / 2;
  if (keep_point) {
    if (n * u - px > 0.0f) pan_x = ToInt(static_cast<float>(pan_x) - (static_cast<float>(ToInt(n * u)) - px));
    if (n * v - py > 0.0f) pan_y = ToInt(static_cast<float>(pan_y) - (static_cast<float>(ToInt(n * v)) - py));
  } else {
    const float half_w = static_cast<float>(width / 2) * n - static_cast<float>(dw / 2);
    const float half_h = static_cast<float>(height / 2) * n - static_cast<float>(dh / 2);
    if (half_w > 0.0f) {
      pan_x = ToInt(static_cast<float>(pan_x) -
                    static_cast<float>(ToInt(static_cast<float>(width / 2) * n) - dw / 2));
    }
    if (half_h > 0.0f) {
      pan_y = ToInt(static_cast<float>(pan_y) -
                    static_cast<float>(ToInt(static_cast<float>(height / 2) * n) - dh / 2));
    }
  }
  // The right and bottom edges stay at the canvas's edges.
  if (zoomed_w / 2.0f + static_cast<float>(pan_x) < static_cast<float>(dw / 2)) {
    pan_x = ToInt((static_cast<float>(dw) - zoomed_w) / 2.0f);
  }
  if (zoomed_h / 2.0f + static_cast<float>(pan_y) < static_cast<float>(dh / 2)) {
    pan_y = ToInt((static_cast<float>(dh) - zoomed_h) / 2.0f);
  }
  return {pan_x, pan_y};
}

void ImageCanvasImpl::StepZoom(int32_t direction) {
  int32_t width = 0, height = 0;
  ImageItem* item = ZoomableItem(&width, &height);
  if (!item || item->GetViewMode() == kViewModeCube3D) return;
  item->zoom_set_by_user_ = true;
  const float z = item->GetZoom();
  float n = z;
  if (direction > 0) {
    for (float percent : kZoomStepTable) {
      if (percent / 100.0f > z) {
        n = percent / 100.0f;
        break;
      }
    }
  } else if (z <= kZoomStepTable[0] / 100.0f) {
    if (static_cast<float>(width) * z / 2.0f >= 1.0f && static_cast<float>(height) * z / 2.0f > 1.0f) n = z / 2.0f;
  } else {
    for (auto step = std::rbegin(kZoomStepTable); step != std::rend(kZoomStepTable); ++step) {
      if (z > *step / 100.0f) {
        n = *step / 100.0f;
        break;
      }
    }
  }
  ApplyZoom(*item, width, height, n, wheel_position_[0] != -1.0f && wheel_position_[1] != -1.0f,
            wheel_position_[0], wheel_position_[1]);
  item->zoom_set_by_user_ = true;
  canvas_->RequestRedraw();
}

// Sets the zoom above the 2 / min(W, H) floor and, when the image overflows the canvas both ways, pans so
// the hovered texel stays under the given point.
void ImageCanvasImpl::ApplyZoom(ImageItem& item, int32_t width, int32_t height, float n, bool keep_point, float px,
                                float py) {
  n = std::max(n, 2.0f / static_cast<float>(std::min(width, height)));
  SetItemZoom(item, n);
  n = item.GetZoom();
  canvas_->ClampPanOffset(0, 0);
  const qel::Geometry area = GetPictureArea();
  const int32_t dw = area.width;
  const int32_t dh = area.height;
  if (static_cast<float>(width) * n > static_cast<float>(dw) && static_cast<float>(height) * n > static_cast<float>(dh)) {
    const std::array<int32_t, 2> pan = PanForZoom(width, height, n, keep_point, hover_texel_[0], hover_texel_[1], px, py);
    item.SetPanOffset(pan[0], pan[1]);
  }
}

void ImageCanvasImpl::OnMouseWheel(int x, int y, int delta, unsigned long, unsigned long) {
  int32_t width = 0, height = 0;
  ImageItem* item = ZoomableItem(&width, &height);
  if (!item || item->GetViewMode() == kViewModeCube3D) return;
  wheel_position_ = {static_cast<float>(x), static_cast<float>(y)};
  if (hover_texel_[0] < 0.0f || hover_texel_[1] < 0.0f) hover_texel_ = CursorToTexel(x, y);
  item->zoom_set_by_user_ = true;
  const float z = item->GetZoom();
  // Turned toward the user (a negative delta) the wheel zooms out.
  const bool out = delta < 0;
  const float s = out ? -1.0f : 1.0f;
  float n;
  if (z >= 5.0f) {
    n = z == 5.0f && out ? z - z / 8.0f : std::floor(z) + s;
  } else if (z >= 3.0f) {
    n = z == 3.0f && out ? z - z / 16.0f : z + s * z / 4.0f;
  } else if (z >= 1.0f) {
    n = z == 1.0f && out ? z - z / 32.0f : z + s * z / 8.0f;
  } else {
    n = z + s * z / 16.0f;
  }
  for (float k : kWheelSnaps) {
    if ((z < k && k < n) || (n < k && k < z)) {
      n = k;
      break;
    }
  }
  ApplyZoom(*item, width, height, n, true, static_cast<float>(x), static_cast<float>(y));
  item->zoom_set_by_user_ = true;
  if (ImageController* controller = canvas_->GetController()) controller->NotifyViewPanned();
  canvas_->RequestRedraw();
}

std::array<float, 2> ImageCanvasImpl::CursorToTexel(int32_t x, int32_t y) const {
  const ImageItem* item = canvas_->GetImageItem().get();
  if (!item) return {0.0f, 0.0f};
  const float zoom = item->GetZoom();
  if (!(zoom > 0.0f)) return {-1.0f, -1.0f};
  const float width = static_cast<float>(item->GetMipWidth());
  const float height = static_cast<float>(item->GetMipHeight());
  // From the corner the picture is drawn at (whole pixels), and through the pixel's centre, where it is
  // sampled: the texel read is the one shown under the pointer at any zoom and pan.
  const std::array<int32_t, 2> corner = canvas_->ComputePictureCorner();
  float u = (static_cast<float>(x) + 0.5f - static_cast<float>(corner[0])) / zoom;
  float v = (static_cast<float>(y) + 0.5f - static_cast<float>(corner[1])) / zoom;
  if (u < 0.0f || u >= width) u = -1.0f;
  if (v < 0.0f || v >= height) v = -1.0f;
  return {u, v};
}

void ImageCanvasImpl::OnMouseDown(int x, int y, unsigned long buttons, unsigned long) {
  TrackPassPointer(x, y, kPassPointerPressed);
  // The handle is there only while the item shows two views.
  const std::shared_ptr<ImageItem>& item = canvas_->GetImageItem();
  if (split_handle_interactive_ && item && item->split_view_ && x >= split_handle_x_ &&
      x < split_handle_x_ + std::max(split_handle_width_, 0) && y >= split_handle_y_ &&
      y < split_handle_y_ + std::max(split_handle_height_, 0)) {
    split_handle_grabbed_ = true;
    return;
  }
  if (buttons & kLeftPressed) {
    pointer_state_.last_x = x;
    pointer_state_.last_y = y;
    pointer_state_.left_up = 0;
    pointer_state_.right_up = 1;
  } else if (buttons & kRightPressed) {
    pointer_state_.last_x = x;
    pointer_state_.last_y = y;
    pointer_state_.right_up = 0;
    pointer_state_.left_up = 1;
  }
}

void ImageCanvasImpl::OnMouseUp(int x, int y, unsigned long buttons, unsigned long) {
  TrackPassPointer(x, y, kPassPointerReleased);
  if (buttons & kLeftReleased) pointer_state_.left_up = 1;
  if (buttons & kRightReleased) pointer_state_.right_up = 1;
  split_handle_grabbed_ = false;
}

void ImageCanvasImpl::OnMouseDrag(int x, int y, int dx, int dy, unsigned long, unsigned long) {
  TrackPassPointer(x, y, kPassPointerDragged);
  if (!canvas_->GetImageItem()) return;
  if (split_handle_grabbed_) {
    const int32_t dw = GetDrawableWidth();
    if (dw > 0) split_position_ = std::clamp(static_cast<float>(x) / static_cast<float>(dw), 0.0f, 1.0f);
    PlaceSplitHandle();
    canvas_->RequestPointerRedraw();
    return;
  }
  pointer_state_.Drag(x, y);
  canvas_->ClampPanOffset(dx, dy);
  // Where the picture lies is nothing a pass reads; the pointer itself was tracked above.
  canvas_->RequestPointerRedraw();
}

void ImageCanvasImpl::PlaceSplitHandle() {
  split_handle_x_ = ToInt(static_cast<float>(GetDrawableWidth()) * split_position_ -
                          static_cast<float>(split_handle_width_ / 2));
  split_handle_y_ = (GetDrawableHeight() - split_handle_height_) / 2;
}

void ImageCanvasImpl::OnMouseClick(int x, int y, unsigned long buttons, unsigned long) {
  // A click comes with the release's state.
  if (!(buttons & (kRightPressed | kRightReleased))) return;
  if (!canvas_->GetImageItem()) return;
  marked_texel_ = CursorToTexel(x, y);
  marked_position_ = {static_cast<float>(x), static_cast<float>(y)};
  canvas_->RequestRedraw();
}

void ImageCanvasImpl::OnMouseMove(int x, int y, int, int, unsigned long, unsigned long) {
  const std::shared_ptr<ImageItem>& item = canvas_->GetImageItem();
  if (!item) return;
  const ImageItemMode mode = item->GetViewMode();
  if (mode == kViewModeCubeCross || mode == kViewModeCube3D) return;
  wheel_position_ = {-1.0f, -1.0f};
  hover_texel_ = CursorToTexel(x, y);
  if (ImageController* controller = canvas_->GetController()) {
    controller->ProbePixel(static_cast<int32_t>(hover_texel_[0]), static_cast<int32_t>(hover_texel_[1]));
  }
  canvas_->RequestPointerRedraw();
}

void ImageCanvasImpl::OnMouseLeave(int, int, unsigned long, unsigned long) {
  hover_texel_ = {-1.0f, -1.0f};
  // The last move inside may have been over the image: the readout must not keep that texel.
  if (!canvas_->GetImageItem()) return;
  if (ImageController* controller = canvas_->GetController()) controller->ProbePixel(-1, -1);
}

void ImageCanvasImpl::OnFilesDropped(int, int) {
  if (ImageController* controller = canvas_->GetController()) controller->LoadDroppedFiles();
}

void ImageCanvasImpl::OnCanvasResized(qel::Area*, int, int) {
  if (canvas_->GetImageItem()) canvas_->UpdateItemGeometry();
}

}  // namespace dravolith
