#include "Qel/Areas/View.h"

#include <algorithm>
#include <utility>

#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

View::View() {
  // The focus news climbs through the views; layouts pass nothing on.
  child_focus_changed.connect([this](Area* area) {
    if (parent_) parent_->child_focus_changed.emit(area);
  });
}

View::~View() {
  if (WindowThread* thread = LiveOwnerThread()) thread->RemoveFromRelayoutQueues(this);
  RemoveLayout();
}

// ---------------------------------------------------------------------------------------------------------
// Layout

bool View::SetLayout(Layout* layout) {
  if (!layout) return false;
  if (layout == layout_) return true;
  // A layout this view lies in would become its own ancestor.
  if (layout->GetParent() || IsChildOf(layout)) return false;
  if (layout_) {
    layout_removed.emit(this, layout_);
    DisconnectLayout();
    std::exchange(layout_, nullptr)->DetachFromParent();
  }
  layout->AttachToParent(this);
  layout_ = layout;
  if (WindowThread* thread = GetCurrentWindowThread()) thread->ScheduleRelayout(this);
  layout_added.emit(this, layout);
  layout_queue_draw_ = layout->queue_draw.connect([this](Layout* area) { ChildRequestedRedraw(area); });
  layout_child_queue_draw_ = layout->child_queue_draw.connect(sigc::mem_fun(*this, &View::ChildRequestedRedraw));
  return true;
}

void View::DisconnectLayout() {
  layout_queue_draw_.disconnect();
  layout_child_queue_draw_.disconnect();
}

void View::RemoveLayout() {
  if (!layout_) return;
  DisconnectLayout();
  std::exchange(layout_, nullptr)->DetachFromParent();
}

void View::PreLayout() {
  if (layout_) layout_->SetGeometryFromRect(GetLocalGeometry());
}

int32_t View::PostLayout(int32_t size_change) {
  if (layout_ && !layout_->IsEmpty()) {
    SetWidth(layout_->GetWidth());
    SetHeight(layout_->GetHeight());
  }
  return size_change;
}

int32_t View::ComputeContentSize() {
  PreLayout();
  if (!layout_) return PostLayout(SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED);
  const int32_t width = geometry_.width;
  const int32_t height = geometry_.height;
  PostLayout(layout_->ComputeContentSize());
  int32_t change = geometry_.width == width ? SIZE_WIDTH_UNCHANGED
                   : geometry_.width < width ? SIZE_WIDTH_SMALLER
                                             : SIZE_WIDTH_LARGER;
  change |= geometry_.height == height ? SIZE_HEIGHT_UNCHANGED
            : geometry_.height < height ? SIZE_HEIGHT_SMALLER
                                        : SIZE_HEIGHT_LARGER;
  return change;
}

void View::PositionContent(float offset_x, float offset_y) {
  if (!layout_) return;
  layout_->SetX(0);
  layout_->SetY(0);
  layout_->PositionContent(offset_x, offset_y);
}

// ---------------------------------------------------------------------------------------------------------
// Input and state

Area* View::FindInputAreaAt(const Point& point, uint32_t event_type) {
  if (!visible_ || !Area::HitTest(point, event_type)) return nullptr;
  if (layout_) {
    if (Area* found = layout_->FindInputAreaAt(point, event_type)) return found;
  }
  if (event_type == QEL_MOUSE_WHEEL_EVENT && !mouse_wheel_enabled_) return nullptr;
  return this;
}

Area* View::FindKeyFocusTarget(KeyNavDirection direction) {
  if (key_focus_chain_child_ || !visible_) return nullptr;
  if (AcceptsKeyFocus(direction)) {
    RequestRedraw(nullptr);
    return this;
  }
  return layout_ ? layout_->FindKeyFocusTarget(direction) : nullptr;
}

void View::Enable() {
  if (enabled_) return;
  enabled_ = true;
  enabled.emit();
  RequestRedraw(nullptr);
}

void View::Disable() {
  if (!enabled_) return;
  enabled_ = false;
  disabled.emit();
  RequestRedraw(nullptr);
}

void View::GeometryChanged(bool moved, bool resized) {
  InputArea::GeometryChanged(moved, resized);
  if (resized && IsLayoutDone()) RequestRedraw(nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Redraw requests

void View::RequestRedraw(WindowThread* thread) {
  if (draw_queued_) return;
  if (WindowThread* target = thread ? thread : LiveOwnerThread()) {
    // The dirty list belongs to its thread; a request from elsewhere only wakes it.
    if (target == GetCurrentWindowThread()) target->AddDirtyRect(this);
    target->RequestRedraw();
  }
  InvalidateAncestorTextures();
  if (layout_) layout_->RequestRedraw(thread);
  draw_queued_ = true;
  queue_draw.emit(this);
  queue_draw_notify.emit();
}

void View::QueueRedrawRegion() {
  WindowThread* thread = GetCurrentWindowThread();
  if (!thread) return;
  thread->AddDirtyRect(this);
  thread->RequestRedraw();
}

void View::ResetDrawQueued() {
  draw_queued_ = false;
  if (layout_) layout_->ResetViewsDrawQueued();
}

void View::ChildRequestedRedraw(Area* area) {
  if (child_draw_requested_) return;
  child_draw_requested_ = true;
  child_queue_draw.emit(area);
  child_queue_draw_notify.emit();
}

// ---------------------------------------------------------------------------------------------------------
// Drawing

void View::DrawIfNeeded(GraphicsEngine& engine, bool force) {
  if (!visible_) return;
  UIDisabledScope disabled_scope(engine, false);
  // Basic views draw nothing, not even their content, and keep their flags.
  if (HasTypeNamed("BasicView")) return;
  full_redraw_ = false;
  bool drawn = false;
  if (renders_to_texture_) {
    if (!texture_update_needed_ && !force && !draw_queued_ && colour_texture_) {
      // Nothing changed: the old texture is composited again.
      PushRenderTexture(engine);
      drawn = true;
    } else {
      drawn = DrawIntoTexture(engine, force, disabled_scope);
    }
  }
  if (!drawn) {
    const bool frame = IsFrame();
    engine.PushModelViewMatrix(transform_);
    if (frame) {
      engine.PushModelViewMatrix(Matrix4());
    } else {
      engine.PushModelViewTranslation(static_cast<float>(geometry_.x), static_cast<float>(geometry_.y), 0.0f);
    }
    DrawContent(engine, force, !frame, disabled_scope);
    engine.PopModelViewMatrix();
    engine.PopModelViewMatrix();
  }
  if (layout_) layout_->ResetDrawQueued();
  draw_queued_ = false;
  child_draw_requested_ = false;
  full_redraw_ = false;
  texture_update_needed_ = false;
  disabled_scope.End();
}

void View::DrawContent(GraphicsEngine& engine, bool force, bool paint_background, UIDisabledScope& disabled_scope) {
  if (!force && !draw_queued_) {
    // Only children that queued a draw draw themselves.
    if (!enabled_) disabled_scope.Begin();
    PaintContent(engine, false);
    disabled_scope.End();
    return;
  }
  BasePainter* painter = paint_background ? GetCurrentPainter() : nullptr;
  if (painter) {
    painter->PaintBackground(engine, GetLocalGeometry());
    painter->PushBackgroundStack();
  }
  draw_queued_ = true;
  full_redraw_ = true;
  if (!enabled_) disabled_scope.Begin();
  Draw(engine, force);
  PaintContent(engine, force);
  disabled_scope.End();
  if (painter) painter->PopBackgroundStack();
}

bool View::DrawIntoTexture(GraphicsEngine& engine, bool force, UIDisabledScope& disabled_scope) {
  BasePainter* painter = GetCurrentPainter();
  if (painter) painter->PushBackgroundStack();
  if (!PrepareRenderTexture(engine, force)) {
    if (painter) painter->PopBackgroundStack();
    return false;
  }
  // With the translation PrepareRenderTexture pushed, the view's own origin lands at the texture's.
  engine.PushModelViewMatrix(transform_);
  engine.PushModelViewTranslation(static_cast<float>(geometry_.x), static_cast<float>(geometry_.y), 0.0f);
  DrawContent(engine, force, false, disabled_scope);
  engine.PopModelViewMatrix();
  engine.PopModelViewMatrix();
  engine.PopModelViewMatrix();
  frame_buffer_->Deactivate();
  if (ObjectRef<IOpenGLFrameBufferObject> previous = std::move(previous_frame_buffer_)) {
    previous->Activate(true);
    previous->ApplyClippingRect();
  }
  engine.ApplyModelViewMatrix();
  engine.SetOrthographicProjection(saved_viewport_.width, saved_viewport_.height);
  engine.SetViewport(saved_viewport_.x, saved_viewport_.y, saved_viewport_.width, saved_viewport_.height);
  if (painter) painter->PopBackgroundStack();
  if (WindowCompositor* compositor = GetWindowCompositor()) {
    compositor->AddRenderTexture({colour_texture_, GetAbsoluteGeometry(), engine.GetClippingRectangle(), this});
  }
  return true;
}

void View::PushRenderTexture(GraphicsEngine& engine) {
  if (!visible_ || !renders_to_texture_ || !colour_texture_) return;
  if (layout_) layout_->PushRenderTexture(engine);
  if (WindowCompositor* compositor = GetWindowCompositor()) {
    compositor->AddRenderTexture({colour_texture_, GetAbsoluteGeometry(), engine.GetClippingRectangle(), this});
  }
}

bool View::PrepareRenderTexture(GraphicsEngine& engine, bool force) {
  GpuDevice* device = engine.GetGpuDevice();
  if (!device) return false;
  const int32_t width = geometry_.width;
  const int32_t height = geometry_.height;
  const bool redraw = force || draw_queued_;

  // What has been drawn of this frame so far, and the frame buffer it is in: making a frame buffer unbinds
  // the current one, so both are taken first.
  ObjectRef<IOpenGLBaseTexture> window_texture = redraw ? device->GetCurrentColorAttachment(0) : nullptr;
  previous_frame_buffer_ = device->GetCurrentFrameBufferObject();
  const GpuRect viewport = engine.GetViewportRect();
  saved_viewport_ = {viewport.x, viewport.y, viewport.width, viewport.height};

  if (!frame_buffer_) frame_buffer_ = device->CreateFrameBufferObject();
  auto fits = [](const auto& texture, int32_t w, int32_t h) {
    return texture && texture->GetWidth() == w && texture->GetHeight() == h;
  };
  if (!fits(colour_texture_, width, height)) {
    colour_texture_ = device->CreateTexture2D(width, height, 1, RGBA8_UNORM, kTextureRenderTarget, __FILE__, __LINE__);
  }
  if (!fits(depth_texture_, width, height)) {
    depth_texture_ =
        device->CreateTexture2D(width, height, 1, D24_UNORM_S8_UINT, kTextureDepthTarget, __FILE__, __LINE__);
  }
  // Larger than the device's largest texture (or empty): the caller draws without one, into the frame
  // buffer that was bound.
  if (!frame_buffer_ || !colour_texture_ || !depth_texture_) {
    colour_texture_.Release();
    depth_texture_.Release();
    if (ObjectRef<IOpenGLFrameBufferObject> previous = std::move(previous_frame_buffer_)) {
      previous->Activate(true);
    } else {
      device->DeactivateFrameBuffer();
    }
    engine.SetViewport(saved_viewport_.x, saved_viewport_.y, saved_viewport_.width, saved_viewport_.height);
    return false;
  }

  // Where the view lies on the window. Its own position (through its transform) counts: the content
  // behind the view is what the copy must hold.
  const Point origin = TransformPoint(geometry_.x, geometry_.y);
  const GpuRect window = engine.ModelViewTransformRect({origin.x, origin.y, width, height});
  GpuRect copy{0, 0, 0, 0};
  if (window_texture) {
    const int64_t left = std::max<int64_t>(window.x, 0);
    const int64_t top = std::max<int64_t>(window.y, 0);
    const int64_t right = std::min<int64_t>(int64_t{window.x} + window.width, window_texture->GetWidth());
    const int64_t bottom = std::min<int64_t>(int64_t{window.y} + window.height, window_texture->GetHeight());
    if (left < right && top < bottom) {
      copy = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
              static_cast<int32_t>(bottom - top)};
    }
  }

  if (redraw) {
    if (copy.width <= 0) {
      background_copy_texture_.Release();
    } else if (!fits(background_copy_texture_, copy.width, copy.height)) {
      background_copy_texture_ =
          device->CreateTexture2D(copy.width, copy.height, 1, RGBA8_UNORM, kTextureRenderTarget, __FILE__, __LINE__);
    }
  }
  if (redraw && background_copy_texture_) {
    frame_buffer_->SetSizeAndFormat(copy.width, copy.height, RGBA8_UNORM);
    frame_buffer_->SetTextureAttachment(0, background_copy_texture_, 0);
    frame_buffer_->SetDepthTextureAttachment(nullptr, 0);
    frame_buffer_->Activate(true);
    engine.SetOrthographicProjection(copy.width, copy.height);
    device->Clear(Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, true, true, true);
    const float texture_width = static_cast<float>(window_texture->GetWidth());
    const float texture_height = static_cast<float>(window_texture->GetHeight());
    const float u0 = static_cast<float>(copy.x) / texture_width;
    const float u1 = static_cast<float>(copy.x + copy.width) / texture_width;
    float v0 = static_cast<float>(copy.y) / texture_height;
    float v1 = static_cast<float>(copy.y + copy.height) / texture_height;
    if (engine.GetGraphicsAPI() != 0 && engine.GetGraphicsAPI() != 2) {
      // OpenGL keeps a frame buffer's rows bottom up.
      v0 = 1.0f - v0;
      v1 = 1.0f - v1;
    }
    TexCoordTransform coordinates;
    coordinates.SetMode(TexCoordMode::Normalized);
    coordinates.SetTexCoords(u0, v0, u1, v1);
    AlphaBlendScope opaque(engine, false, BLEND_ONE, BLEND_ZERO);
    // The copy is drawn in its own pixels, whatever the views around it pushed.
    engine.SetModelViewMatrix(Matrix4());
    engine.DrawTexturedQuad(0.0f, 0.0f, static_cast<float>(copy.width), static_cast<float>(copy.height),
                            window_texture, coordinates, Color(1.0f, 1.0f, 1.0f, 1.0f));
  }

  frame_buffer_->SetSizeAndFormat(width, height, RGBA8_UNORM);
  frame_buffer_->SetTextureAttachment(0, colour_texture_, 0);
  frame_buffer_->SetDepthTextureAttachment(depth_texture_, 0);
  frame_buffer_->Activate(true);
  if (redraw) device->Clear(Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, true, true, true);
  engine.SetOrthographicProjection(width, height);
  engine.PushModelViewTranslation(-static_cast<float>(window.x), -static_cast<float>(window.y), 0.0f);
  return true;
}

}  // namespace qel
