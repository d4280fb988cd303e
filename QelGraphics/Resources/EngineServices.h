#pragma once
// What the device layer asks of a window thread's graphics engine: its embedded resource cache, and
// the viewport, scissor and model-view transform that frame-buffer objects follow. The graphics engine
// derives from this class; a test or tool may also create one on its own. The one created last on a
// thread serves that thread until it is destroyed.
#include <cstdint>

#include "QelCore/Matrix4.h"
#include "QelCore/Object.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Resources/NResourceCache.h"

namespace qel {

class EngineServices {
 public:
  // Builds the cache with its factories and becomes the calling thread's services. Viewport and scissor
  // reach the render states of the given device, or without one those of the thread's display.
  explicit EngineServices(GpuDevice* device = nullptr);
  // Frees every device copy of the cache (the device must still be there) and hands the thread back to
  // the services it replaced; services destroyed out of order leave the others' order intact.
  virtual ~EngineServices();
  EngineServices(const EngineServices&) = delete;
  EngineServices& operator=(const EngineServices&) = delete;

  ObjectRef<CachedResourceData> GetCachedResource(ResourceData* resource) {
    return resource_cache_.GetCachedResource(resource);
  }
  bool FlushCachedResource(ResourceData* resource) { return resource_cache_.FlushCachedResource(resource); }
  void UpdateResource(ResourceData* resource) { resource_cache_.UpdateResource(resource); }
  NResourceCache& GetResourceCache() { return resource_cache_; }

  // A negative width or height is ignored; a negative origin moves to 0 and is taken off the size; an
  // empty result clips everything (0, 0, 0, 0). Applied through the render states of the thread's device.
  virtual void SetScissor(int32_t x, int32_t y, int32_t width, int32_t height);
  // A negative width or height becomes 1.
  virtual void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
  GpuRect GetScissorRect() const { return scissor_; }
  // Whether the last scissor given was empty: the clipping rectangles do not meet, and nothing may be drawn
  // (a device that reads an empty scissor as "the whole viewport" asks this first).
  bool ClipsEverything() const { return scissor_given_ && (scissor_.width == 0 || scissor_.height == 0); }
  GpuRect GetViewportRect() const { return viewport_; }
  int32_t GetViewportX() const { return viewport_.x; }
  int32_t GetViewportY() const { return viewport_.y; }

  // The origin through the 2D part of the model-view matrix, truncated; the size untransformed and
  // clamped at 0.
  GpuRect ModelViewTransformRect(const GpuRect& rect) const;
  void SetModelViewMatrix(const Matrix4& matrix) { model_view_ = matrix; }
  const Matrix4& GetModelViewMatrix() const { return model_view_; }

  // The device given at construction, else the one of the thread's display; may be null. Inline: every
  // clipping push and pop asks for the render states.
  GpuDevice* GetServicesDevice() const { return device_ ? device_ : GetThreadDisplayDevice(); }
  GpuRS* GetRenderStates() const {
    GpuDevice* device = GetServicesDevice();
    return device ? device->GetRenderStates() : nullptr;
  }

 private:
  static GpuDevice* GetThreadDisplayDevice();

  GpuDevice* device_;
  NResourceCache resource_cache_;
  GpuRect viewport_;
  GpuRect scissor_;
  bool scissor_given_ = false;
  Matrix4 model_view_;
  EngineServices* previous_;
};

// The calling thread's services, or null.
EngineServices* GetThreadEngineServices();

}  // namespace qel
