#pragma once
// The root of every widget and layout: a rectangle relative to its parent, the parent link and the window
// thread the area belongs to. This is the part the window thread relies on; sizes, signals, key focus and
// render-to-texture grow here.
#include <cstdint>

#include "Qel/Areas/Geometry.h"
#include "QelCore/Object.h"

namespace qel {

class WindowThread;

class Area : public InitiallyUnownedObject {
  QEL_OBJECT_TYPE(Area, InitiallyUnownedObject)

 public:
  // Belongs to the calling thread's window thread (none on other threads). Born floating: the first owner
  // claims the reference.
  Area();
  // Leaves the owner thread's relayout queues, so a queued area is never laid out after it is gone.
  ~Area() override;

  // Stores the rectangle, sizes below 0 as 0.
  virtual void SetGeometry(int32_t x, int32_t y, int32_t width, int32_t height);
  const Geometry& GetGeometry() const { return geometry_; }
  int32_t GetX() const { return geometry_.x; }
  int32_t GetY() const { return geometry_.y; }
  int32_t GetWidth() const { return geometry_.width; }
  int32_t GetHeight() const { return geometry_.height; }
  // Lays out the content after a size change; answers SizeChange bits (3: nothing to lay out).
  virtual int32_t ComputeContentSize() { return 3; }
  virtual void PositionContent(int32_t offset_x, int32_t offset_y) {}

  // False for null or another parent; true when `parent` is (now) the parent, which then holds a reference.
  bool AttachToParent(Area* parent);
  // Clears the parent and drops its reference, which may delete this area.
  void DetachFromParent();
  Area* GetParent() const { return parent_; }
  WindowThread* GetOwnerThread() const { return owner_thread_; }

  // Window coordinates: the offsets of the ancestors up to the first floating window or the main layout.
  Geometry GetAbsoluteGeometry() const;
  // From this area upward, the first that is a floating window, renders to a texture, or is its thread's
  // main layout; null when the chain ends first.
  Area* FindRenderRoot();

  int32_t GetStretchFactor() const { return stretch_factor_; }
  void SetStretchFactor(int32_t factor) { stretch_factor_ = factor; }
  bool RendersToTexture() const { return renders_to_texture_; }
  bool IsVisible() const { return visible_; }

  bool IsInputArea() const;
  bool IsView() const;
  bool IsLayout() const;
  bool IsFrame() const;

 protected:
  Geometry geometry_{0, 0, 32, 8};
  Area* parent_ = nullptr;
  WindowThread* owner_thread_ = nullptr;
  int32_t stretch_factor_ = 1;
  bool renders_to_texture_ = false;
  bool visible_ = true;

 private:
  bool IsMainLayoutOfOwner() const;
};

}  // namespace qel
