/*
 * Keeps a per-thread chain of engine services and the viewport, scissor and model-view transform
 * they serve. Construction puts an object at the head of the chain and destruction takes it out
 * again, wherever it stands. The setters store the corrected rectangle first and then pass it to
 * the render states, so it can be read back even where the thread has no device.
 */
#include "QelGraphics/Resources/EngineServices.h"

#include <algorithm>

#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"

namespace qel {
namespace {

thread_local EngineServices* t_engine_services = nullptr;

}  // namespace

EngineServices* GetThreadEngineServices() { return t_engine_services; }

EngineServices::EngineServices(GpuDevice* device) : device_(device), previous_(t_engine_services) {
  resource_cache_.InitializeResourceFactories();
  t_engine_services = this;
}

EngineServices::~EngineServices() {
  // Comes before the unlinking, so a head object still serves the thread while its device copies
  // are freed.
  resource_cache_.FlushAll();
  if (t_engine_services == this) {
    t_engine_services = previous_;
    return;
  }
  // Destroyed while a later one serves the thread: unlink, so that the later one never hands the thread
  // back to this one.
  for (EngineServices* later = t_engine_services; later; later = later->previous_) {
    if (later->previous_ == this) {
      later->previous_ = previous_;
      break;
    }
  }
}

GpuDevice* EngineServices::GetThreadDisplayDevice() {
  GraphicsDisplay* display = GetThreadGraphicsDisplay();
  return display ? display->GetGpuDevice() : nullptr;
}

void EngineServices::SetScissor(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (width < 0 || height < 0) return;
  if (x < 0) {
    // A scissor of (-10, 5, 30, 20) becomes (0, 5, 20, 20): the right edge stays at 20.
    width += x;
    x = 0;
  }
  if (y < 0) {
    height += y;
    y = 0;
  }
  // An empty result clips everything; a 1 x 1 scissor would still let the corner texel through.
  if (width <= 0 || height <= 0) {
    x = 0;
    y = 0;
    width = 0;
    height = 0;
  }
  scissor_ = {x, y, width, height};
  // Lets ClipsEverything tell an empty scissor that was given from none given yet.
  scissor_given_ = true;
  if (GpuRS* states = GetRenderStates()) states->SetScissor(x, y, width, height);
}

void EngineServices::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  viewport_ = {x, y, width < 0 ? 1 : width, height < 0 ? 1 : height};
  if (GpuRS* states = GetRenderStates()) {
    states->SetViewport(viewport_.x, viewport_.y, viewport_.width, viewport_.height);
  }
}

GpuRect EngineServices::ModelViewTransformRect(const GpuRect& rect) const {
  const float x = static_cast<float>(rect.x);
  const float y = static_cast<float>(rect.y);
  GpuRect result;
  // The cast truncates towards zero: 12.7 becomes 12 and -1.5 becomes -1.
  result.x = static_cast<int32_t>(model_view_(0, 0) * x + model_view_(0, 1) * y + model_view_(0, 3));
  result.y = static_cast<int32_t>(model_view_(1, 0) * x + model_view_(1, 1) * y + model_view_(1, 3));
  result.width = std::max(rect.width, 0);
  result.height = std::max(rect.height, 0);
  return result;
}

}  // namespace qel
