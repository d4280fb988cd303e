#pragma once
// The root of every widget and layout: a rectangle relative to its parent with size limits, the properties
// a parent layout reads, visibility, sensitivity and the enabled state, the parent link, the key-focus
// chain, a 2D transform and the render-to-texture state. After a size change it chooses the area of the
// tree that must be laid out again and queues it with its window thread.
//
// Geometry is 32-bit, but sums of positions and sizes and transformed points are computed in 64 bits (or
// doubles) and clamped into the 32-bit range, so that sizes up to INT_MAX never wrap around.
#include <cstdint>
#include <functional>
#include <utility>

#include <sigc++/signal.h>

#include "Qel/Areas/Geometry.h"
#include "QelCore/Matrix4.h"
#include "QelCore/Object.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"

namespace qel {

class GraphicsEngine;
class WindowCompositor;
class WindowThread;

// Answer of Area::ComputeContentSize: one bit per dimension.
enum SizeChange : int32_t {
  SIZE_WIDTH_UNCHANGED = 1,
  SIZE_HEIGHT_UNCHANGED = 2,
  SIZE_WIDTH_SMALLER = 4,
  SIZE_HEIGHT_SMALLER = 8,
  SIZE_WIDTH_LARGER = 16,
  SIZE_HEIGHT_LARGER = 32,
};

// Passed with key-focus changes and key navigation.
enum KeyNavDirection : int32_t {
  KEY_NAV_NONE = 0,
  KEY_NAV_UP = 1,
  KEY_NAV_DOWN = 2,
  KEY_NAV_RIGHT = 3,
  KEY_NAV_LEFT = 4,
  KEY_NAV_NEXT = 5,
  KEY_NAV_PREVIOUS = 6,
  KEY_NAV_ENTER = 7,
};

class Area : public InitiallyUnownedObject {
  QEL_OBJECT_TYPE(Area, InitiallyUnownedObject)

 public:
  static constexpr int32_t kMaximumSize = 2147483647;

  // Belongs to the calling thread's window thread (none on other threads). Born floating: the first owner
  // claims the reference.
  Area();
  // Leaves the key-focus chain and the owner thread's relayout queues.
  ~Area() override;

  // ---- Size and geometry ----
  virtual void SetSize(int32_t width, int32_t height);
  virtual void Resize(int32_t width, int32_t height) { SetSize(width, height); }
  // Each stores its bounds and then applies them through SetGeometry with the current geometry.
  virtual void SetMinimumSize(int32_t width, int32_t height);
  virtual void SetMaximumSize(int32_t width, int32_t height);
  virtual void SetFixedSize(int32_t width, int32_t height);
  // The opposite bound follows when it would cross.
  virtual void SetMinimumWidth(int32_t width);
  virtual void SetMaximumWidth(int32_t width);
  virtual void SetFixedWidth(int32_t width);
  virtual void SetMinimumHeight(int32_t height);
  virtual void SetMaximumHeight(int32_t height);
  virtual void SetFixedHeight(int32_t height);
  virtual int32_t GetMinimumWidth() const { return minimum_size_.width; }
  virtual int32_t GetMaximumWidth() const { return maximum_size_.width; }
  virtual int32_t GetMinimumHeight() const { return minimum_size_.height; }
  virtual int32_t GetMaximumHeight() const { return maximum_size_.height; }
  // Write the bound into the stored size before SetGeometry, so the size changes without signals and
  // without a relayout: the linear layouts use them while they distribute space.
  virtual void ApplyMinimumWidth();
  virtual void ApplyMinimumHeight();
  virtual void ApplyMaximumWidth();
  virtual void ApplyMaximumHeight();
  virtual Size GetMinimumSize() const { return minimum_size_; }
  virtual Size GetMaximumSize() const { return maximum_size_; }
  virtual void SetGeometryFromRect(const Geometry& geometry);
  // Clamps the size into the bounds (inverted bounds still give a range), stores it and tells: the relayout
  // queue after a resize, then geometry_changed, position_changed and size_changed with resized. An
  // unchanged geometry does nothing at all.
  virtual void SetGeometry(int32_t x, int32_t y, int32_t width, int32_t height);
  // Lays out the content; answers SizeChange bits (3: nothing to lay out).
  virtual int32_t ComputeContentSize() { return SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED; }
  virtual void PositionContent(float offset_x, float offset_y) {}

  const Geometry& GetGeometry() const { return geometry_; }
  int32_t GetX() const { return geometry_.x; }
  int32_t GetY() const { return geometry_.y; }
  int32_t GetWidth() const { return geometry_.width; }
  int32_t GetHeight() const { return geometry_.height; }
  void SetX(int32_t x) { SetGeometry(x, geometry_.y, geometry_.width, geometry_.height); }
  void SetY(int32_t y) { SetGeometry(geometry_.x, y, geometry_.width, geometry_.height); }
  void SetPosition(int32_t x, int32_t y) { SetGeometry(x, y, geometry_.width, geometry_.height); }
  void SetWidth(int32_t width) { SetGeometry(geometry_.x, geometry_.y, width, geometry_.height); }
  void SetHeight(int32_t height) { SetGeometry(geometry_.x, geometry_.y, geometry_.width, height); }
  // (0, 0, width, height).
  Geometry GetLocalGeometry() const;

  // Window coordinates: the offsets of the ancestors up to the first floating window or the main layout,
  // with every transform below that point applied.
  virtual Geometry GetAbsoluteGeometry() const;
  // Coordinates in the surface the area draws into: like the absolute geometry, but stopping at a texture-
  // rendering ancestor and without the enclosing floating window's offset.
  virtual Geometry GetRenderTargetGeometry() const;
  int32_t GetAbsoluteX() const { return GetAbsoluteGeometry().x; }
  int32_t GetAbsoluteY() const { return GetAbsoluteGeometry().y; }
  int32_t GetRenderTargetX() const { return GetRenderTargetGeometry().x; }
  int32_t GetRenderTargetY() const { return GetRenderTargetGeometry().y; }
  // The offsets of the ancestors below `ancestor` added, no transform; (0, 0, 0, 0) when it is not one.
  Geometry GetGeometryInAncestor(const Area* ancestor) const;

  // ---- Transform ----
  Matrix4 GetTransform() const { return transform_; }
  // The identity carrying (tx, ty, tz) in its fourth column: scroll views move their content with it.
  void SetTranslation(float tx, float ty, float tz);
  // The 2D part of the transform applied to a point, truncated toward zero and clamped into 32 bits.
  Point TransformPoint(int64_t x, int64_t y) const;

  // ---- Kinds (by the type records) ----
  virtual bool IsArea() const { return true; }
  virtual bool IsInputArea() const;
  virtual bool IsView() const;
  virtual bool IsLayout() const;
  virtual bool IsSpaceLayout() const;
  virtual bool IsFrame() const;

  // ---- Visibility, sensitivity, enabled state ----
  // Both queue the parent for a relayout and tell visibility_changed; nothing when already so.
  virtual void Show();
  virtual void Hide();
  bool IsVisible() const { return visible_; }
  // Layouts ignore it.
  void SetSensitive(bool sensitive);
  void SetInsensitive() { SetSensitive(false); }
  bool GetSensitivity() const { return sensitive_; }
  // Views and layouts implement them.
  virtual void Enable() {}
  virtual void Disable() {}
  bool IsEnabled() const { return enabled_; }

  // ---- Properties read by a parent layout ----
  virtual int32_t GetStretchFactor() const { return stretch_factor_; }
  virtual void SetStretchFactor(int32_t factor) { stretch_factor_ = factor; }
  virtual int32_t GetMinorPosition() const { return minor_position_; }
  virtual void SetMinorPosition(int32_t position) { minor_position_ = position; }
  virtual int32_t GetMinorSizePolicy() const { return minor_size_policy_; }
  virtual void SetMinorSizePolicy(int32_t policy) { minor_size_policy_ = policy; }
  virtual float GetMinorSizePercentage() const { return minor_size_percentage_; }
  virtual void SetMinorSizePercentage(float percentage) { minor_size_percentage_ = percentage; }
  virtual bool IsLayoutDone() const { return layout_done_; }
  virtual void SetLayoutDone(bool done) { layout_done_ = done; }
  // Passes the value to the parent when it is a layout (layouts end the pass-through).
  virtual void NotifyParentLayout(int32_t value);
  // When false, a size change relayouts this area itself instead of climbing to the parent.
  void SetPropagateSizeChange(bool propagate) { propagate_size_change_ = propagate; }

  // ---- Tree ----
  // False for null or another parent; true when `parent` is (now) the parent, which then holds a reference.
  virtual bool AttachToParent(Area* parent);
  // Leaves the key-focus chain, clears the parent and drops its reference, which may delete this area.
  virtual void DetachFromParent();
  Area* GetParent() const { return parent_; }
  // True when `area` is this area or an ancestor.
  bool IsChildOf(const Area* area) const;
  // From this area upward, the first that is a floating window, renders to a texture, or is its thread's
  // main layout; null when the chain ends first.
  Area* FindRenderRoot();
  // The render root when it is a floating window.
  Area* FindEnclosingFrame();
  Area* FindTextureRenderingAncestor();
  WindowThread* GetOwnerThread() const { return owner_thread_; }

  // ---- Input ----
  // Visible, sensitive and enabled, and the point inside the absolute geometry (left and top edges in,
  // right and bottom out). The event type is not looked at here.
  bool HitTest(const Point& point, uint32_t event_type) const;
  virtual Area* FindInputAreaAt(const Point& point, uint32_t event_type) { return nullptr; }
  // The compositor's last mouse position lies in the absolute geometry.
  bool IsUnderMousePointer() const;
  void SetMouseWheelEnabled(bool enabled) { mouse_wheel_enabled_ = enabled; }
  bool IsMouseWheelEnabled() const { return mouse_wheel_enabled_; }
  void SetKeyFocusOnMouseDown(bool focus) { key_focus_on_mouse_down_ = focus; }
  bool GetKeyFocusOnMouseDown() const { return key_focus_on_mouse_down_; }
  virtual bool WantsKeyEvent(uint32_t event_type, uint32_t key_symbol, const char* text) { return false; }
  virtual Area* FindKeyFocusTarget(KeyNavDirection direction) { return nullptr; }

  // ---- Key-focus chain: each ancestor of the focus area holds a reference on its child toward it ----
  bool IsKeyFocusArea() const { return is_key_focus_area_; }
  bool HasKeyFocusDescendant() const { return key_focus_chain_child_ != nullptr; }
  Area* GetKeyFocusChainChild() const { return key_focus_chain_child_; }
  // Marks this area as the focus area and links every ancestor down to it.
  void SetKeyFocusChain();
  // Unmark and unlink this area and everything below it on the chain.
  void ClearKeyFocusChainDown();
  // Unmark and unlink this area and every ancestor.
  void ClearKeyFocusChainUp();
  // Follows the chain from this area down to the focus area; null when it does not pass here.
  virtual Area* FindKeyFocusInChain(uint32_t event_type = 0, uint32_t key_symbol = 0, uint32_t modifiers = 0);

  // ---- Render to texture ----
  virtual void EnableRenderToTexture();
  // Releases the frame buffers and the colour and depth textures.
  virtual void DisableRenderToTexture();
  virtual bool RendersToTexture() const { return renders_to_texture_; }
  // Marks every texture-rendering ancestor for an update, up to one that is marked already.
  virtual void InvalidateAncestorTextures();
  // Views and layouts hand their texture to the compositor.
  virtual void PushRenderTexture(GraphicsEngine& engine) {}
  // The part of this area's texture, in window coordinates, that its next update repaints; the update
  // after a new texture, or with nothing recorded here, repaints all of it.
  void AddTextureDamage(const Geometry& rect);
  // The recorded part, which starts afresh.
  Geometry TakeTextureDamage() { return std::exchange(texture_damage_, Geometry{}); }
  // Whether the nearest ancestor view, or one of its own ancestor views, renders to a texture.
  virtual bool HasTextureBackedAncestor() const;
  virtual void SetTextureUpdateNeeded(bool needed) { texture_update_needed_ = needed; }
  virtual bool IsTextureUpdateNeeded() const { return texture_update_needed_; }
  const ObjectRef<IOpenGLTexture2D>& GetRenderColorTexture() const { return colour_texture_; }
  const ObjectRef<IOpenGLTexture2D>& GetRenderDepthTexture() const { return depth_texture_; }
  const ObjectRef<IOpenGLTexture2D>& GetBackgroundCopyTexture() const { return background_copy_texture_; }

  // Tells whatever keeps this area's pixels that its window rectangle (as far as the ancestors show it)
  // changes: the nearest ancestor that renders to a texture, else the window's main layout texture. Nothing
  // off the owner thread, for a hidden area, inside a floating window (those repaint in full every frame)
  // or for an area that renders to its own texture (that texture is composited afresh every frame).
  void NoteDamage();

  // Chooses the area whose layout depends on this one's size and queues it with the owner thread; nothing
  // while that thread computes a layout.
  void ScheduleRelayoutAfterResize(Area* child);

  // ---- Signals ----
  sigc::signal<void, Area*> child_focus_changed;
  sigc::signal<void, Area*, bool, KeyNavDirection> key_focus_changed;
  sigc::signal<void, Area*> key_activated;
  sigc::signal<void, Area*, bool> visibility_changed;
  sigc::signal<void, Area*, bool> sensitivity_changed;
  sigc::signal<void, Area*, const Geometry&> geometry_changed;
  sigc::signal<void, Area*, int, int> size_changed;
  sigc::signal<void> resized;
  sigc::signal<void, Area*, int, int> position_changed;
  sigc::signal<void> enabled;
  sigc::signal<void> disabled;

 protected:
  // Called by SetGeometry around storing a changed geometry.
  virtual void GeometryChanging(bool moved, bool resized) {}
  virtual void GeometryChanged(bool moved, bool resized) {}

  // The owner thread while it is still registered: an area may outlive the thread it was made on.
  WindowThread* LiveOwnerThread() const;
  // The owner thread's compositor, only on that thread and while the thread still has one: an area torn
  // down elsewhere, or after the thread's clean-up, has nothing to unregister from.
  WindowCompositor* OwnCompositor() const;
  bool IsMainLayoutOfOwner() const;
  // Binds the area's own frame buffer at its size, first copying the window content behind the area into
  // the background copy when it redraws, and pushes the translation that puts the area's window position
  // at the texture's origin. False, with the previous frame buffer bound again, when the device cannot
  // make the textures (an area larger than the largest texture).
  bool BindRenderTexture(GraphicsEngine& engine, bool redraw);
  // After drawing into the texture: the frame buffer, matrices, projection and viewport of before.
  void UnbindRenderTexture(GraphicsEngine& engine);
  // Binds the texture, runs `draw` with the area's transform and position pushed, binds back what was
  // bound and hands the texture to the compositor; the painter's background stack is saved around it.
  // False, with nothing drawn, when the texture could not be bound.
  // How `draw` is to repaint: as its caller asked (the texture was cleared for a forced or queued draw),
  // everything (a new texture, or an update without a recorded rectangle), or only what lies in the
  // texture damage, which is then cleared and clipped to.
  enum class TextureDraw { kAsAsked, kEverything, kDamage };
  bool DrawIntoOwnTexture(GraphicsEngine& engine, bool redraw, const std::function<void(TextureDraw)>& draw);
  // Hands {colour texture, absolute geometry, the engine's clipping, this area} to the compositor;
  // `redrawn` when the texture was drawn in this frame.
  void AddOwnRenderTexture(GraphicsEngine& engine, bool redrawn = false);
  // Whether the class, or any class it derives from, has a type record of that name: for kinds defined in
  // higher-level files.
  bool HasTypeNamed(const char* name) const;

  bool propagate_size_change_ = true;
  bool is_key_focus_area_ = false;
  Area* key_focus_chain_child_ = nullptr;
  bool renders_to_texture_ = false;
  bool texture_update_needed_ = false;
  ObjectRef<IOpenGLTexture2D> colour_texture_;
  ObjectRef<IOpenGLTexture2D> depth_texture_;
  ObjectRef<IOpenGLTexture2D> background_copy_texture_;
  ObjectRef<IOpenGLFrameBufferObject> frame_buffer_;
  ObjectRef<IOpenGLFrameBufferObject> previous_frame_buffer_;
  Geometry texture_damage_;
  // The window position of the texture's origin while it is bound.
  Point texture_origin_;
  Geometry saved_viewport_;
  Geometry geometry_{0, 0, 32, 8};
  Area* parent_ = nullptr;
  bool visible_ = true;
  bool sensitive_ = true;
  bool enabled_ = true;
  Size minimum_size_{1, 1};
  Size maximum_size_{kMaximumSize, kMaximumSize};
  int32_t stretch_factor_ = 1;
  // Until a layout adds the area (which sets its own): centred, full size, 100 %.
  int32_t minor_position_ = 1;
  int32_t minor_size_policy_ = 0;
  float minor_size_percentage_ = 100.0f;
  bool layout_done_ = true;
  Matrix4 transform_;
  bool transform_is_identity_ = true;
  bool mouse_wheel_enabled_ = false;
  bool key_focus_on_mouse_down_ = false;
  WindowThread* owner_thread_ = nullptr;
};

// A 64-bit value clamped into the 32-bit range.
inline int32_t ClampToInt32(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace qel
