// The window compositor's drawing side: the main layout is composed in a persistent off-screen texture,
// which keeps its pixels from frame to frame so that only views that asked repaint, then copied onto the
// window; the areas' own textures, the floating windows and the overlay follow straight on the window.
#include <algorithm>
#include <utility>

#include "Qel/Areas/Frame.h"
#include "Qel/Areas/InputArea.h"
#include "Qel/Areas/View.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Painter/PaintLayer.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

namespace {

constexpr int32_t kColourTargetFlags = kTextureRenderTarget;
constexpr int32_t kDepthTargetFlags = kTextureDepthTarget;

bool IsOpenGL(const GraphicsEngine& engine) { return engine.GetGraphicsAPI() != 0 && engine.GetGraphicsAPI() != 2; }

// An OpenGL window has 8 bits a channel and draws its opaque view straight onto itself, so the main texture
// keeps only what reaches that window through a plain copy: at the window's own precision a view's blends
// round alike on either path, and the driver fills half the bytes before the first frame. The other
// interfaces compose the canvas in the texture and keep the wider format.
PixelFormatId MainColourFormat(const GraphicsDisplay& display) {
  return display.IsOpenGL() ? RGBA8_UNORM : RGBA16_FLOAT;
}

// Whether the damage lies inside a visible view under `area` that paints every pixel of its rectangle into
// the main target: the window's background there would be drawn over at once. Views drawing into textures
// of their own, and moved or scaled ones, do not count, nor does anything inside them.
bool DamageInsideOpaqueView(const Area* area, const Geometry& damage) {
  if (!area || !area->IsVisible() || area->RendersToTexture() || !(area->GetTransform() == Matrix4())) return false;
  if (area->IsView()) {
    const auto* view = static_cast<const View*>(area);
    if (view->PaintsEveryPixel() && Intersection(view->GetAbsoluteGeometry(), damage) == damage) return true;
    return DamageInsideOpaqueView(view->GetLayout(), damage);
  }
  if (!area->IsLayout()) return false;
  for (const Area* child : static_cast<const Layout*>(area)->GetChildren()) {
    if (DamageInsideOpaqueView(child, damage)) return true;
  }
  return false;
}

// The first visible view under `area` that paints every pixel of its rectangle into the main target, as
// DamageInsideOpaqueView counts them.
const View* FindOpaqueView(const Area* area) {
  if (!area || !area->IsVisible() || area->RendersToTexture() || !(area->GetTransform() == Matrix4())) return nullptr;
  if (area->IsView()) {
    const auto* view = static_cast<const View*>(area);
    return view->PaintsEveryPixel() ? view : FindOpaqueView(view->GetLayout());
  }
  if (!area->IsLayout()) return nullptr;
  for (const Area* child : static_cast<const Layout*>(area)->GetChildren()) {
    if (const View* view = FindOpaqueView(child)) return view;
  }
  return nullptr;
}

}  // namespace

void WindowCompositor::CreateRenderTargets() {
  GraphicsDisplay* display = owner_ ? owner_->GetGraphicsDisplay() : nullptr;
  GpuDevice* device = display ? display->GetGpuDevice() : nullptr;
  if (!device || frame_buffer_) return;
  display->MakeContextCurrent();
  frame_buffer_ = device->CreateFrameBufferObject();
  if (frame_buffer_) frame_buffer_->Deactivate();
  main_format_ = MainColourFormat(*display);
  texture_render_target_.Init(display->GetGraphicsEngine(), device);
}

int32_t WindowCompositor::MainTargetSideFor(int32_t window_side, int32_t step) {
  const int64_t wanted = std::max<int64_t>(window_side, 1);
  const int64_t unit = std::max<int64_t>(step, 1);
  const int64_t rounded = (wanted + unit - 1) / unit * unit;
  return static_cast<int32_t>(std::min<int64_t>(rounded, kMainTargetSize));
}

bool WindowCompositor::FitMainTargets(GpuDevice* device, int32_t width, int32_t height) {
  if (!device || !frame_buffer_) return false;
  // Grown only: a smaller window keeps the targets it has, so that sizing back and forth makes nothing.
  const int32_t have_width = main_colour_ ? main_colour_->GetWidth() : 0;
  const int32_t have_height = main_colour_ ? main_colour_->GetHeight() : 0;
  const int32_t step = main_colour_ ? kMainTargetStep : kFirstMainTargetStep;
  // A side that already holds the window stays as it is, even when it is not a multiple of the step.
  auto fit = [step](int32_t have, int32_t window_side) {
    return have >= MainTargetSideFor(window_side, 1) ? have : std::max(have, MainTargetSideFor(window_side, step));
  };
  const int32_t need_width = fit(have_width, width);
  const int32_t need_height = fit(have_height, height);
  if (main_colour_ && need_width == have_width && need_height == have_height) return false;
  // The old pair goes first, so that the driver never holds both.
  const bool had_depth = main_depth_.IsValid();
  frame_buffer_->SetSizeAndFormat(need_width, need_height, main_format_);
  frame_buffer_->SetTextureAttachment(0, nullptr, 0);
  frame_buffer_->SetDepthTextureAttachment(nullptr, 0);
  main_colour_.Release();
  main_depth_.Release();
  main_colour_ = device->CreateTexture2D(need_width, need_height, 1, main_format_, kColourTargetFlags, "<undefined>",
                                         0);
  // The depth target is made when something first asks for it; once made, it follows the colour.
  if (had_depth) main_depth_ = MakeMainDepth(device);
  // New targets hold nothing yet: the next main layout pass draws in full.
  main_targets_fresh_ = true;
  return true;
}

ObjectRef<IOpenGLTexture2D> WindowCompositor::MakeMainDepth(GpuDevice* device) const {
  if (!device || !main_colour_) return nullptr;
  return device->CreateTexture2D(main_colour_->GetWidth(), main_colour_->GetHeight(), 1, D24_UNORM_S8_UINT,
                                 kDepthTargetFlags, "<undefined>", 0);
}

const ObjectRef<IOpenGLTexture2D>& WindowCompositor::UseMainDepthTexture() {
  if (main_depth_ || !frame_buffer_ || !main_colour_) return main_depth_;
  GraphicsDisplay* display = owner_ ? owner_->GetGraphicsDisplay() : nullptr;
  GpuDevice* device = display ? display->GetGpuDevice() : nullptr;
  main_depth_ = MakeMainDepth(device);
  if (!main_depth_) return main_depth_;
  // Bound now (a view of the main layout drawing): attached at once and cleared as a frame starts it.
  // Otherwise the next main layout pass attaches it.
  if (device->GetCurrentFrameBufferObject().Get() == frame_buffer_.Get()) {
    frame_buffer_->SetDepthTextureAttachment(main_depth_, 0);
    device->Clear(Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, false, true, true);
  }
  return main_depth_;
}

void WindowCompositor::AddWindowRenderTargets(Frame* frame) {
  GraphicsDisplay* display = owner_ ? owner_->GetGraphicsDisplay() : nullptr;
  GpuDevice* device = display ? display->GetGpuDevice() : nullptr;
  if (!device) return;
  WindowRenderTargets& targets = window_targets_[frame];
  targets.colour = device->CreateTexture2D(2, 2, 1, RGBA16_FLOAT, kColourTargetFlags, "<undefined>", 0);
  targets.depth = device->CreateTexture2D(2, 2, 1, D24_UNORM_S8_UINT, kDepthTargetFlags, "<undefined>", 0);
}

const WindowRenderTargets& WindowCompositor::GetWindowRenderTargets(Frame* frame) const {
  static const WindowRenderTargets kNone;
  auto it = window_targets_.find(frame);
  return it == window_targets_.end() ? kNone : it->second;
}

void WindowCompositor::SetDrawnView(View* view) { drawn_view_ = view; }

void WindowCompositor::AddRenderTexture(const RenderTextureRecord& record) {
  if (record.redrawn) AddBounded(redrawn_textures_, record.destination);
  render_textures_.push_back(record);
}

void WindowCompositor::SetWindowBackground(const AbstractPaintLayer* layer) {
  if (layer) background_ = layer->Clone();
}

void WindowCompositor::SetOverlayArea(InputArea* area, View* view) {
  overlay_area_ = area;
  overlay_view_ = area ? view : nullptr;
}

void WindowCompositor::SetUpWindow(GraphicsEngine& engine) {
  const int32_t width = engine.GetWindowWidth();
  const int32_t height = engine.GetWindowHeight();
  engine.ClearClippingStack();
  engine.SetClippingRectangle(0, 0, width, height);
  engine.SetWindowViewport(0, 0, width, height);
  engine.SetWindowScissor(0, 0, width, height);
  engine.SetOrthographicProjection(width, height);
}

void WindowCompositor::Draw(bool force, bool first_frame) {
  GraphicsDisplay* display = owner_->GetGraphicsDisplay();
  if (!display || display->IsWindowMinimized()) return;
  GraphicsEngine* engine = display->GetGraphicsEngine();
  if (!engine || !display->GetGpuDevice()) return;
  const int32_t width = engine->GetWindowWidth();
  const int32_t height = engine->GetWindowHeight();
  // A zero-sized window has nothing to show.
  if (width <= 0 || height <= 0) {
    render_textures_.clear();
    present_whole_ = true;
    last_window_width_ = -1;
    return;
  }
  CreateRenderTargets();
  views_drawn_ = 0;
  windows_drawn_before_.swap(windows_drawn_);
  windows_drawn_.clear();
  engine->SetViewport(0, 0, width, height);
  display->MakeContextCurrent();
  engine->ResetProjectionMatrix();
  engine->ResetModelViewStack();
  engine->PushModelViewTranslation(0.0f, 0.0f, 0.0f);

  DrawMainLayout(*engine, force || first_frame);
  drew_a_frame_ = true;
  DrawFloatingWindows(*engine, modal_windows_, true);
  DrawFloatingWindows(*engine, windows_, false);

  engine->SetClippingRectangle(0, 0, width, height);
  if (overlay_view_) {
    engine->SetOrthographicProjection(width, height);
    engine->ClearClippingStack();
  } else {
    engine->SetClippingRectangle(0, 0, width, height);
  }
  InputArea* overlay = overlay_area_.Get();
  if (overlay) {
    SetDrawnView(overlay_view_.Get());
    overlay->DrawOverlay(*engine);
    SetDrawnView(nullptr);
  }
  overlay_drawn_ = overlay != nullptr;
  views_drawn_last_frame_ = views_drawn_;
  last_window_width_ = width;
  last_window_height_ = height;
}

bool WindowCompositor::DrawsFirstFrameOntoWindow(const GraphicsEngine& engine) const {
  return !drew_a_frame_ && !main_colour_ && IsOpenGL(engine);
}

void WindowCompositor::DrawMainLayout(GraphicsEngine& engine, bool full) {
  GpuDevice* device = engine.GetGpuDevice();
  const int32_t width = engine.GetWindowWidth();
  const int32_t height = engine.GetWindowHeight();
  // The user waits for the first frame, not for the texture the next ones keep: that is made, and filled in
  // full, by a frame asked for at once after this one.
  if (DrawsFirstFrameOntoWindow(engine)) {
    DrawWholeLayoutOntoWindow(engine);
    owner_->RequestRedraw();
    return;
  }
  FitMainTargets(device, width, height);
  if (!frame_buffer_ || !main_colour_) return;
  full = full || main_targets_fresh_ || damage_everything_.exchange(false, std::memory_order_relaxed);
  main_targets_fresh_ = false;
  const Geometry window{0, 0, std::max(width, 0), std::max(height, 0)};
  // A view that paints every pixel of its rectangle (the canvas) is drawn straight onto the window in every
  // frame, full or partial, so that its pixels and whatever blends over them round alike in both: the
  // texture gives only the rest, which also saves copying the view's pixels every frame. Not with a depth
  // target, which the window's draws could not share.
  const View* direct_view = !main_depth_ && IsOpenGL(engine) ? FindOpaqueView(owner_->GetMainLayout()) : nullptr;
  const Geometry direct = direct_view ? Intersection(direct_view->GetAbsoluteGeometry(), window) : Geometry{};
  if (IsEmptyRect(direct)) direct_view = nullptr;
  // Taken before drawing: what the walk reports (a view that asks again while it draws) is for the next
  // frame. Where the last frame drew straight onto the window and this one does not, the texture holds
  // nothing current: it is drawn there again.
  Geometry reported = TakePendingDamage();
  if (!IsEmptyRect(drawn_on_window_) && !(direct_view && direct == drawn_on_window_)) {
    reported = BoundingUnion(reported, drawn_on_window_);
  }
  drawn_on_window_ = direct_view ? direct : Geometry{};
  const Geometry damage = full ? window : Intersection(reported, window);
  last_repainted_ = damage;
  const bool opaque = !IsEmptyRect(damage) && DamageInsideOpaqueView(owner_->GetMainLayout(), damage);
  // Damage inside the view drawn onto the window leaves the texture as it is.
  const bool texture_pass = !direct_view || full || !(IsEmptyRect(damage) || Intersection(direct, damage) == damage);
  const bool build_on_window = CanBuildOnWindow(engine, full);
  if (texture_pass) {
    left_out_view_ = direct_view;
    DrawIntoMainTexture(engine, full, damage, opaque);
    left_out_view_ = nullptr;
  }
  SetUpWindow(engine);
  if (build_on_window) {
    RebuildWindowParts(engine, direct_view, direct, damage);
    return;
  }
  present_whole_ = true;
  to_present_.clear();
  if (!direct_view) {
    PresentTexture(engine, main_colour_, 0, 0);
  } else {
    // Every view pushes its own texture again in the walk onto the window.
    render_textures_.clear();
    PresentTexture(engine, main_colour_, 0, 0, &direct);
    reshowing_ = !full && !Overlaps(direct, damage);
    DrawStraightOntoWindow(engine, direct);
    reshowing_ = false;
  }
  // Only to know next frame what changed since this one.
  CollectChangedTextures(render_textures_);
  rebuilt_.clear();
  ComposeRenderTextures(engine);
}

bool WindowCompositor::CanBuildOnWindow(GraphicsEngine& engine, bool full) const {
  GraphicsDisplay* display = owner_->GetGraphicsDisplay();
  if (full || !display || !display->BackBufferKept() || !IsOpenGL(engine) || overlay_area_.Get() || overlay_drawn_) {
    return false;
  }
  const int32_t width = engine.GetWindowWidth();
  const int32_t height = engine.GetWindowHeight();
  if (width != last_window_width_ || height != last_window_height_) return false;
  // Where the texture ends, a full frame clears the window instead.
  if (width > main_colour_->GetWidth() || height > main_colour_->GetHeight()) return false;
  for (const auto* list : {&windows_, &modal_windows_}) {
    for (const ObjectWeakRef<Frame>& entry : *list) {
      if (const Frame* frame = entry.Get(); frame && frame->IsVisible()) return false;
    }
  }
  return true;
}

void WindowCompositor::RebuildWindowParts(GraphicsEngine& engine, const View* direct_view, const Geometry& direct,
                                          const Geometry& damage) {
  const Geometry window{0, 0, engine.GetWindowWidth(), engine.GetWindowHeight()};
  // The changed part of the view drawn onto the window is drawn first, with every view over it; the walk
  // (clipped to nothing when the change lies elsewhere) also brings the areas' own textures up to date.
  const Geometry changed_direct = Intersection(direct, damage);
  if (direct_view) {
    render_textures_.clear();
    DrawStraightOntoWindow(engine, changed_direct);
  }
  std::vector<RenderTextureRecord>& records = composing_;
  records.clear();
  records.swap(render_textures_);
  rebuilt_.clear();
  AddToPresent(damage);
  // Where a floating window was drawn in the last frame and is not now (it was hidden, closed or moved).
  for (const Geometry& rect : windows_drawn_before_) AddToPresent(rect);
  CollectChangedTextures(records);
  // The rest of the view is drawn again only where a rectangle to redraw reaches it.
  for (size_t i = 0; i < rebuilt_.size(); ++i) {
    const Geometry rect = rebuilt_[i];
    if (direct_view) {
      const Geometry part = Intersection(rect, direct);
      if (!IsEmptyRect(part) && Intersection(part, changed_direct) != part) {
        reshowing_ = !Overlaps(direct, damage);
        DrawStraightOntoWindow(engine, part);
        reshowing_ = false;
        render_textures_.clear();
      }
    }
    PresentTexture(engine, main_colour_, 0, 0, direct_view ? &direct : nullptr, &rect);
    ComposeRecords(engine, records, rect);
  }
  records.clear();
  for (const Geometry& rect : rebuilt_) {
    const Geometry shown = Intersection(rect, window);
    if (present_whole_ || IsEmptyRect(shown)) continue;
    // Frames drawn but not presented add up; past a few rectangles the whole window is as cheap.
    if (to_present_.size() == kMostRectanglesToPresent) {
      to_present_.clear();
      present_whole_ = true;
      continue;
    }
    to_present_.push_back({shown.x, shown.y, shown.width, shown.height});
  }
  rebuilt_.clear();
}

void WindowCompositor::AddToPresent(const Geometry& rect) {
  if (IsEmptyRect(rect)) return;
  // Kept apart from each other, so that each is drawn once: one that meets another takes both.
  Geometry joined = rect;
  for (size_t i = 0; i < rebuilt_.size();) {
    if (Overlaps(rebuilt_[i], joined)) {
      joined = BoundingUnion(joined, rebuilt_[i]);
      rebuilt_.erase(rebuilt_.begin() + static_cast<std::ptrdiff_t>(i));
      i = 0;
    } else {
      ++i;
    }
  }
  // Past the most rectangles, one around them all.
  if (rebuilt_.size() == kMostRectanglesToPresent) {
    for (const Geometry& other : rebuilt_) joined = BoundingUnion(joined, other);
    rebuilt_.clear();
  }
  rebuilt_.push_back(joined);
}

void WindowCompositor::AddBounded(std::vector<Geometry>& list, const Geometry& rect) {
  if (list.size() < kMostRectanglesToPresent) {
    list.push_back(rect);
  } else {
    list.back() = BoundingUnion(list.back(), rect);
  }
}

void WindowCompositor::CollectChangedTextures(const std::vector<RenderTextureRecord>& records) {
  shown_scratch_.clear();
  for (const RenderTextureRecord& record : records) {
    if (record.texture) shown_scratch_.push_back({record.area, record.destination});
  }
  for (const Geometry& rect : redrawn_textures_) AddToPresent(rect);
  redrawn_textures_.clear();
  const auto same = [](const ShownTexture& a, const ShownTexture& b) {
    return a.area == b.area && a.destination == b.destination;
  };
  const auto absent = [&same](const std::vector<ShownTexture>& list, const ShownTexture& s) {
    return std::none_of(list.begin(), list.end(), [&](const ShownTexture& t) { return same(t, s); });
  };
  for (const ShownTexture& now : shown_scratch_) {
    if (absent(shown_textures_, now)) AddToPresent(now.destination);
  }
  for (const ShownTexture& before : shown_textures_) {
    if (absent(shown_scratch_, before)) AddToPresent(before.destination);
  }
  shown_textures_.swap(shown_scratch_);
}

void WindowCompositor::PresentDrawnFrames() {
  GraphicsDisplay* display = owner_ ? owner_->GetGraphicsDisplay() : nullptr;
  if (!display) return;
  if (present_whole_) {
    const DisplayRect whole{0, 0, std::max(display->GetWindowWidth(), 0), std::max(display->GetWindowHeight(), 0)};
    display->PresentRectangles(&whole, 1);
  } else {
    display->PresentRectangles(to_present_.data(), to_present_.size());
  }
  to_present_.clear();
  present_whole_ = false;
}

void WindowCompositor::DrawIntoMainTexture(GraphicsEngine& engine, bool full, const Geometry& damage, bool opaque) {
  GpuDevice* device = engine.GetGpuDevice();
  const int32_t width = engine.GetWindowWidth();
  const int32_t height = engine.GetWindowHeight();
  frame_buffer_->SetSizeAndFormat(main_colour_->GetWidth(), main_colour_->GetHeight(), main_format_);
  frame_buffer_->SetViewport(0, 0, width, height);
  frame_buffer_->SetTextureAttachment(0, main_colour_, 0);
  frame_buffer_->SetDepthTextureAttachment(main_depth_, 0);
  frame_buffer_->Activate(true);

  engine.ClearClippingStack();
  engine.SetClippingRectangle(0, 0, width, height);
  engine.SetViewport(0, 0, width, height);
  engine.SetOrthographicProjection(width, height);
  // The colour keeps the previous frame's pixels; depth and stencil start afresh when there are any.
  if (main_depth_) device->Clear(Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, false, true, true);

  {
    // A partial frame is a full one clipped to the damage: the background and every view in it are drawn
    // in order there, the rest of the texture is kept. Without damage the walk still runs, clipped to
    // nothing, for the views that render to their own textures.
    DamageScope scope(this, full ? nullptr : &damage);
    if (!full) {
      engine.PushClippingRectangle({damage.x, damage.y, damage.width, damage.height});
      engine.EnableScissoring(true);
    }
    WalkMainLayout(engine, !IsEmptyRect(damage) && !opaque, full);
    if (!full) engine.PopClippingRectangle();
  }

  engine.SetOrthographicProjection(width, height);
  frame_buffer_->Deactivate();
}

void WindowCompositor::WalkMainLayout(GraphicsEngine& engine, bool draw_background, bool full) {
  const Geometry window{0, 0, std::max(engine.GetWindowWidth(), 0), std::max(engine.GetWindowHeight(), 0)};
  BasePainter* painter = owner_->GetPainter();
  if (painter) {
    if (draw_background) {
      painter->PushDrawLayer(engine, window, background_.get(), false);
    } else {
      painter->PushLayer(engine, window, background_.get(), false);
    }
  }
  owner_->DrawLayout(engine, full);
  if (painter) {
    painter->PopLayers(1);
    painter->EmptyPaintLayerStack();
  }
}

void WindowCompositor::DrawWholeLayoutOntoWindow(GraphicsEngine& engine) {
  const int32_t width = engine.GetWindowWidth();
  const int32_t height = engine.GetWindowHeight();
  const Geometry window{0, 0, std::max(width, 0), std::max(height, 0)};
  engine.GetGpuDevice()->DeactivateFrameBuffer();
  SetUpWindow(engine);
  drawn_on_window_ = Geometry{};
  last_repainted_ = window;
  TakePendingDamage();
  WalkMainLayout(engine, true, true);
  SetUpWindow(engine);
  present_whole_ = true;
  to_present_.clear();
  CollectChangedTextures(render_textures_);
  rebuilt_.clear();
  ComposeRenderTextures(engine);
}

void WindowCompositor::DrawStraightOntoWindow(GraphicsEngine& engine, const Geometry& rect) {
  const int32_t width = engine.GetWindowWidth();
  const int32_t height = engine.GetWindowHeight();
  SetUpWindow(engine);
  {
    DamageScope scope(this, &rect);
    engine.PushClippingRectangle({rect.x, rect.y, rect.width, rect.height});
    engine.EnableScissoring(true);
    // The opaque view covers the rectangle: the background is only pushed for the views inside it.
    WalkMainLayout(engine, false, false);
    engine.PopClippingRectangle();
  }
  engine.SetOrthographicProjection(width, height);
  SetUpWindow(engine);
}

void WindowCompositor::PresentTexture(GraphicsEngine& engine, ObjectRef<IOpenGLBaseTexture> texture, int32_t x,
                                      int32_t y, const Geometry* except, const Geometry* within) {
  if (!texture) return;
  GpuDevice* device = engine.GetGpuDevice();
  device->DeactivateFrameBuffer();
  SetUpWindow(engine);
  // Content beyond the texture is not shown: the quad ends where the texture does, and a larger window is
  // cleared around it rather than shown stale or repeated pixels.
  const int32_t texture_width = std::max(texture->GetWidth(), 1);
  const int32_t texture_height = std::max(texture->GetHeight(), 1);
  const int32_t width = std::min(engine.GetWindowWidth(), texture_width);
  const int32_t height = std::min(engine.GetWindowHeight(), texture_height);
  if (!within && (engine.GetWindowWidth() > width || engine.GetWindowHeight() > height)) {
    device->Clear(Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, true, false, false);
  }
  // Only the used corner of the texture; OpenGL keeps its bottom row first.
  TexCoordTransform coordinates;
  const float u_scale = static_cast<float>(width) / static_cast<float>(texture_width);
  const float v_scale = static_cast<float>(height) / static_cast<float>(texture_height);
  coordinates.SetScale(u_scale, v_scale);
  if (IsOpenGL(engine)) {
    coordinates.SetOffset(0.0f, 1.0f - v_scale);
    coordinates.FlipV();
  }
  GpuRS* states = device->GetRenderStates();
  if (states) states->SetBlendEnable(false, 0);
  const auto draw = [&] {
    engine.DrawTexturedQuad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                            static_cast<float>(height), texture, coordinates, Color(1.0f, 1.0f, 1.0f, 1.0f));
  };
  const Geometry shown = within ? Intersection(*within, Geometry{x, y, width, height}) : Geometry{x, y, width, height};
  const Geometry hole = except ? Intersection(*except, shown) : Geometry{};
  if (IsEmptyRect(shown)) {
    // Nothing of the texture in the rectangle asked for.
  } else if (IsEmptyRect(hole) && !within) {
    draw();
  } else if (IsEmptyRect(hole)) {
    engine.PushClippingRectangle({shown.x, shown.y, shown.width, shown.height});
    draw();
    engine.PopClippingRectangle();
    SetUpWindow(engine);
  } else {
    // The bands above, below, left and right of the rectangle left out.
    const int32_t right = hole.x + hole.width;
    const int32_t bottom = hole.y + hole.height;
    const Geometry bands[] = {{shown.x, shown.y, shown.width, hole.y - shown.y},
                              {shown.x, bottom, shown.width, shown.y + shown.height - bottom},
                              {shown.x, hole.y, hole.x - shown.x, hole.height},
                              {right, hole.y, shown.x + shown.width - right, hole.height}};
    for (const Geometry& band : bands) {
      if (band.width <= 0 || band.height <= 0) continue;
      engine.PushClippingRectangle({band.x, band.y, band.width, band.height});
      draw();
      engine.PopClippingRectangle();
    }
    SetUpWindow(engine);
  }
  if (states) states->SetBlendEnable(false, 0);
}

void WindowCompositor::ComposeRenderTextures(GraphicsEngine& engine) {
  GpuRS* states = engine.GetGpuDevice()->GetRenderStates();
  // Taken first: a composited texture's draw must not add to the list being walked. Swapped with the
  // scratch list, so that both keep their room from frame to frame.
  std::vector<RenderTextureRecord>& records = composing_;
  records.clear();
  records.swap(render_textures_);
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (it->texture) ComposeRecord(engine, states, *it, nullptr);
  }
  records.clear();
}

void WindowCompositor::ComposeRecord(GraphicsEngine& engine, GpuRS* states, const RenderTextureRecord& record,
                                     const Geometry* within) {
  texture_render_target_.SetTexture(nullptr);
  texture_render_target_.Begin();
  if (within) {
    engine.PushClippingRectangle({within->x, within->y, within->width, within->height});
    engine.EnableScissoring(true);
  }
  // The textures hold premultiplied colour.
  if (states) states->SetAlphaBlend(true, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA, 0, false);
  texture_render_target_.DrawTexture(record.texture, record.destination.x, record.destination.y,
                                     record.destination.width, record.destination.height, 1.0f, false);
  if (states) states->SetBlendEnable(false, 0);
  if (within) engine.PopClippingRectangle();
}

void WindowCompositor::ComposeRecords(GraphicsEngine& engine, const std::vector<RenderTextureRecord>& records,
                                      const Geometry& within) {
  GpuRS* states = engine.GetGpuDevice()->GetRenderStates();
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (it->texture && Overlaps(it->destination, within)) ComposeRecord(engine, states, *it, &within);
  }
  SetUpWindow(engine);
}

void WindowCompositor::DrawFloatingWindows(GraphicsEngine& engine, const std::vector<ObjectWeakRef<Frame>>& list,
                                           bool include_modal) {
  GpuDevice* device = engine.GetGpuDevice();
  const int32_t width = engine.GetWindowWidth();
  const int32_t height = engine.GetWindowHeight();
  device->DeactivateFrameBuffer();
  engine.SetViewport(0, 0, width, height);
  engine.ClearClippingStack();
  GpuRect scissor = engine.GetScissorRect();
  scissor.y = height - scissor.y - scissor.height;

  // A copy, back entry first: drawing may add or destroy windows, and the front entry ends on top. The
  // scratch list keeps its room for the next frame; a walk inside a walk takes a list of its own.
  std::vector<ObjectWeakRef<Frame>> own_walk;
  const bool outer = !walking_windows_;
  std::vector<ObjectWeakRef<Frame>>& walk = outer ? window_walk_ : own_walk;
  walking_windows_ = true;
  walk.assign(list.rbegin(), list.rend());
  for (const ObjectWeakRef<Frame>& entry : walk) {
    Frame* frame = entry.Get();
    if (!frame || (!include_modal && frame->IsModal())) continue;
    const Geometry g = frame->GetGeometry();
    const int64_t left = std::max<int64_t>(g.x, scissor.x);
    const int64_t top = std::max<int64_t>(g.y, scissor.y);
    const int64_t right = std::min<int64_t>(int64_t{g.x} + g.width, int64_t{scissor.x} + scissor.width);
    const int64_t bottom = std::min<int64_t>(int64_t{g.y} + g.height, int64_t{scissor.y} + scissor.height);
    if (frame->IsVisible() && right > left && bottom > top) {
      engine.ClearClippingStack();
      engine.SetClippingRectangle(0, 0, width, height);
      engine.SetViewport(0, 0, width, height);
      engine.SetOrthographicProjection(width, height);
      engine.PushClippingRectangle({g.x, g.y, std::max(g.width, 0), std::max(g.height, 0)});
      engine.PushModelViewTranslation(static_cast<float>(g.x), static_cast<float>(g.y), 0.0f);
      engine.DrawColorQuad(0, 0, g.width, g.height, Color(0.0f, 0.0f, 0.0f, 1.0f));
      AddBounded(windows_drawn_, {static_cast<int32_t>(left), static_cast<int32_t>(top),
                                  static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top)});
      ObjectWeakRef<Frame> alive(frame);
      DrawWindow(engine, frame);
      engine.PopClippingRectangle();
      engine.PopModelViewMatrix();
      if (Frame* still = alive.Get()) still->ClearFirstDrawPending();
    } else {
      frame->ClearFirstDrawPending();
      frame->ResetDrawQueued();
    }
  }
  walk.clear();
  if (outer) walking_windows_ = false;
  if (frame_buffer_) frame_buffer_->Deactivate();
}

void WindowCompositor::DrawWindow(GraphicsEngine& engine, Frame* frame) {
  BasePainter* painter = owner_->GetPainter();
  if (painter) painter->EmptyPaintLayerStack();
  SetDrawnView(frame);
  frame->DrawIfNeeded(engine, true);
  SetDrawnView(nullptr);
  if (painter) painter->EmptyPaintLayerStack();
}

void WindowCompositor::ResizeRenderTargets(int32_t, int32_t) {
  GraphicsDisplay* display = owner_ ? owner_->GetGraphicsDisplay() : nullptr;
  if (!display) return;
  display->MakeContextCurrent();
  CreateRenderTargets();
  GraphicsEngine* engine = display->GetGraphicsEngine();
  if (!frame_buffer_ || !engine || DrawsFirstFrameOntoWindow(*engine)) return;
  const int32_t width = engine->GetWindowWidth();
  const int32_t height = engine->GetWindowHeight();
  FitMainTargets(display->GetGpuDevice(), width, height);
  if (!main_colour_) return;
  frame_buffer_->SetSizeAndFormat(main_colour_->GetWidth(), main_colour_->GetHeight(), main_format_);
  frame_buffer_->SetViewport(0, 0, width, height);
  frame_buffer_->SetTextureAttachment(0, main_colour_, 0);
  frame_buffer_->SetDepthTextureAttachment(main_depth_, 0);
}

}  // namespace qel
