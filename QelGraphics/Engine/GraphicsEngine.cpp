/*
 * Keeps the state that drawing depends on: the model-view stack, the projection, the viewport and
 * scissor, and the clipping stack, with Gaussian blur weights computed at the end. Both stacks
 * store finished results, a combined matrix or an already intersected rectangle, so a pop only has
 * to apply the new top again. While a frame buffer object is bound, clipping calls go to it
 * instead of the engine's own stack, so a push and its pop must run under the same binding.
 */
#include "QelGraphics/Engine/GraphicsEngine.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace qel {
namespace {

constexpr uint32_t kTextureUnitCount = 32;

// Maps left and bottom to -1 and right and top to 1, with the offsets in column 3. For 0 to 800
// the scale is 0.0025 and the offset -1, so 800 lands on 1. Opposite bounds must differ, or the
// divisions are by zero.
Matrix4 MakeOrthographicMatrix(float left, float right, float bottom, float top, float near, float far) {
  Matrix4 m;
  m(0, 0) = 2.0f / (right - left);
  m(0, 3) = -(left + right) / (right - left);
  m(1, 1) = 2.0f / (top - bottom);
  m(1, 3) = -(top + bottom) / (top - bottom);
  m(2, 2) = -2.0f / (far - near);
  m(2, 3) = -(far + near) / (far - near);
  return m;
}

}  // namespace

GraphicsEngine::GraphicsEngine(GraphicsDisplay* display, GpuDevice* device, int graphics_api)
    : EngineServices(device), display_(display), device_(device), graphics_api_(graphics_api) {
  if (!IsD3DOrVulkan()) SetShaderProgramKeepBound(true);
  // Room for the nesting a window's frames reach, so that a clip pushed deeper than before allocates nothing.
  clipping_stack_.reserve(kReservedClippingDepth);
}

GraphicsEngine::~GraphicsEngine() = default;

void GraphicsEngine::SetTextureFromResource(uint32_t unit, BaseTexture* resource) {
  // The unit is the OpenGL constant, not an index: GL_TEXTURE0 up to GL_TEXTURE0 + 31 are
  // accepted, and a plain 0 is ignored.
  if (unit < GL_TEXTURE0 || unit >= GL_TEXTURE0 + kTextureUnitCount || !resource) return;
  auto cached = ObjectRef<CachedBaseTexture>::CastConstruct(GetCachedResource(resource));
  if (cached) SetTexture(unit, cached->GetDeviceTexture());
}

// ---- Matrices ----

void GraphicsEngine::PushModelViewMatrix(const Matrix4& matrix) {
  // The entry stored is the product with the one below it, so nothing has to be multiplied again
  // on a pop. Translations of 10 and then 5 along x leave a top entry that moves by 15.
  const Matrix4 current = model_view_stack_.empty() ? matrix : matrix.Multiply(model_view_stack_.back());
  SetModelViewMatrix(current);
  model_view_stack_.push_back(current);
}

void GraphicsEngine::PushModelViewTranslation(float x, float y, float z) {
  Matrix4 translation;
  translation(0, 3) = x;
  translation(1, 3) = y;
  translation(2, 3) = z;
  PushModelViewMatrix(translation);
}

// A pop on an empty stack is harmless and sets the default matrix.
void GraphicsEngine::PopModelViewMatrix() {
  if (!model_view_stack_.empty()) model_view_stack_.pop_back();
  ApplyModelViewMatrix();
}

void GraphicsEngine::ApplyModelViewMatrix() {
  SetModelViewMatrix(model_view_stack_.empty() ? Matrix4() : model_view_stack_.back());
}

void GraphicsEngine::ResetModelViewStack() {
  model_view_stack_.clear();
  SetModelViewMatrix(Matrix4());
}

// The y direction differs by interface: pixel row 0 goes to 1 for Direct3D 12 and OpenGL but to -1
// for Vulkan. At 800 by 600 on Direct3D 12, (400, 300) maps to (0, 0) and (800, 600) to (1, -1).
// Width and height must not be zero, as both are divisors.
void GraphicsEngine::SetOrthographicProjection(int32_t width, int32_t height) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  if (graphics_api_ == 0) {
    // Depth -1..1 maps to 1..0.
    Matrix4 m;
    m(0, 0) = 2.0f / w;
    m(0, 3) = -1.0f;
    m(1, 1) = -2.0f / h;
    m(1, 3) = 1.0f;
    m(2, 2) = -0.5f;
    m(2, 3) = 0.5f;
    projection_ = m;
  } else if (graphics_api_ == 2) {
    // Vulkan's clip space already has y pointing down.
    projection_ = MakeOrthographicMatrix(0.0f, w, 0.0f, h, -1.0f, 1.0f);
  } else {
    projection_ = MakeOrthographicMatrix(0.0f, w, h, 0.0f, -1.0f, 1.0f);
  }
}

Matrix4 GraphicsEngine::GetModelViewProjectionMatrix() const { return projection_.Multiply(GetModelViewMatrix()); }

Matrix4 GraphicsEngine::GetTransposedModelViewProjection() const {
  Matrix4 m = GetModelViewProjectionMatrix();
  TransposeMatrix4(m.Data());
  return m;
}

// ---- Viewport, scissor, window ----

void GraphicsEngine::EnableScissoring(bool enable) {
  if (GpuRS* states = GetRenderStates()) states->SetScissorTestEnable(enable ? 1 : 0);
}

void GraphicsEngine::StartOnWindow() {
  EnableScissoring(true);
  const int32_t width = GetWindowWidth(), height = GetWindowHeight();
  // Only a negative size is replaced by 1 here; zero is passed on. The scissor below falls back to
  // 1 by 1 when either side is zero, and is left as it was when either is negative.
  SetViewport(0, 0, width < 0 ? 1 : width, height < 0 ? 1 : height);
  if (width >= 0 && height >= 0) {
    if (width > 0 && height > 0) {
      SetScissor(0, 0, width, height);
    } else {
      SetScissor(0, 0, 1, 1);
    }
  }
}

void GraphicsEngine::SetWindowViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  const int32_t inset_x = display_ ? display_->GetClientOffsetX() : 0;
  const int32_t inset_y = display_ ? display_->GetClientOffsetY() : 0;
  SetViewport(x + inset_x, y + inset_y, width, height);
}

void GraphicsEngine::SetWindowScissor(int32_t x, int32_t y, int32_t width, int32_t height) {
  const int32_t inset_x = display_ ? display_->GetClientOffsetX() : 0;
  const int32_t inset_y = display_ ? display_->GetClientOffsetY() : 0;
  SetScissor(x + inset_x, y + inset_y, width, height);
}

int32_t GraphicsEngine::GetWindowWidth() const { return display_ ? display_->GetWindowWidth() : 0; }
int32_t GraphicsEngine::GetWindowHeight() const { return display_ ? display_->GetWindowHeight() : 0; }

// ---- Clipping ----

GpuRect GraphicsEngine::FullViewportRect() const {
  // Only the viewport's size is used: clipping rectangles count from 0, 0 whatever the viewport's
  // own position.
  const GpuRect viewport = GetViewportRect();
  return {0, 0, std::max(viewport.width, 0), std::max(viewport.height, 0)};
}

ObjectRef<IOpenGLFrameBufferObject> GraphicsEngine::BoundFrameBuffer() const {
  return device_ ? device_->GetCurrentFrameBufferObject() : nullptr;
}

void GraphicsEngine::SetClippingRectangle(int32_t x, int32_t y, int32_t width, int32_t height) {
  clipping_rect_ = {x, y, std::max(width, 0), std::max(height, 0)};
  SetScissor(x, y, width, height);
}

// Rectangles come in with y counted from the top, and only the scissor is flipped. With a viewport
// 600 high, y 100 and height 50 give a scissor y of 450, while clipping_rect_ keeps 100 for
// GetClippingRectangle.
void GraphicsEngine::SetOpenGLClippingRectangle(int32_t x, int32_t y, int32_t width, int32_t height) {
  clipping_rect_ = {x, y, std::max(width, 0), std::max(height, 0)};
  // Flipped against the viewport, not the window: inside a viewport that is all OpenGL sees.
  SetScissor(x, GetViewportRect().height - y - height, width, height);
}

void GraphicsEngine::ApplyClippingRectangle(const GpuRect& rect) {
  EnableScissoring(true);
  if (IsD3DOrVulkan()) {
    SetClippingRectangle(rect.x, rect.y, rect.width, rect.height);
  } else {
    SetOpenGLClippingRectangle(rect.x, rect.y, rect.width, rect.height);
  }
}

void GraphicsEngine::ClipToFullViewport() {
  const GpuRect full = FullViewportRect();
  EnableScissoring(true);
  // Needs no flip even for OpenGL, since a rectangle of full height starts at 0 counted from
  // either end.
  SetClippingRectangle(full.x, full.y, full.width, full.height);
}

void GraphicsEngine::PushClippingRectangle(const GpuRect& rect) {
  if (ObjectRef<IOpenGLFrameBufferObject> frame_buffer = BoundFrameBuffer()) {
    frame_buffer->PushClippingRect(rect);
    return;
  }
  // The rectangle is moved by the model-view matrix in force now, so later matrix changes don't
  // shift it. Comparing with the top entry alone is enough, because that entry already lies within
  // those below it.
  const GpuRect origin = ModelViewTransformRect(rect);
  const GpuRect reference = clipping_stack_.empty() ? FullViewportRect() : clipping_stack_.back();
  // In 64 bits: a far-off origin plus a size must not wrap around into the reference.
  const int64_t left = std::max<int64_t>(origin.x, reference.x);
  const int64_t top = std::max<int64_t>(origin.y, reference.y);
  const int64_t right = std::min(int64_t{reference.x} + reference.width, int64_t{origin.x} + origin.width);
  const int64_t bottom = std::min(int64_t{reference.y} + reference.height, int64_t{origin.y} + origin.height);
  // Against a reference of 0, 0, 100, 100, the rectangle 80, 50, 40, 20 leaves 80, 50, 20, 20.
  // Rectangles that merely touch have left equal to right and count as empty. The result is never
  // larger than the reference, so the sizes fit 32 bits.
  if (left < right && top < bottom) {
    const GpuRect clipped{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
                          static_cast<int32_t>(bottom - top)};
    clipping_stack_.push_back(clipped);
    ApplyClippingRectangle(clipped);
    return;
  }
  // Pushed all the same, so that the matching pop balances.
  clipping_stack_.push_back(GpuRect{});
  EnableScissoring(true);
  SetClippingRectangle(0, 0, 0, 0);
}

void GraphicsEngine::PopClippingRectangle() {
  if (ObjectRef<IOpenGLFrameBufferObject> frame_buffer = BoundFrameBuffer()) {
    frame_buffer->PopClippingRect();
    return;
  }
  if (!clipping_stack_.empty()) clipping_stack_.pop_back();
  // The full viewport is read at this moment, so a viewport changed since the push is taken into
  // account.
  if (clipping_stack_.empty()) {
    ClipToFullViewport();
  } else {
    ApplyClippingRectangle(clipping_stack_.back());
  }
}

void GraphicsEngine::ClearClippingStack() {
  if (ObjectRef<IOpenGLFrameBufferObject> frame_buffer = BoundFrameBuffer()) {
    frame_buffer->ResetClippingRect();
    return;
  }
  clipping_stack_.clear();
  ClipToFullViewport();
}

GpuRect GraphicsEngine::GetClippingRectangle() const {
  if (ObjectRef<IOpenGLFrameBufferObject> frame_buffer = BoundFrameBuffer()) return frame_buffer->GetClippingRect();
  return clipping_rect_;
}

// ---- Gaussian weights ----

GaussianKernel GraphicsEngine::ChooseGaussianKernel(float sigma) {
  constexpr float kMinSigma = 0.1f, kMaxSigma = 100.0f;
  constexpr int32_t kKernelSizeFactor = 6;
  // NaN is tested by name because it would pass the comparison as not smaller. A sigma of 0.5
  // gives 7 taps, 2.7 gives 13 and anything from 100 up gives 601; 6n + 1 is odd, as
  // ComputeGaussianWeights requires.
  const float clamped = std::isnan(sigma) || sigma < kMinSigma ? kMinSigma : std::min(sigma, kMaxSigma);
  const int32_t n = clamped < 1.0f ? 1 : static_cast<int32_t>(clamped);
  return {clamped, kKernelSizeFactor * n + 1};
}

// Returns the full symmetric list with the peak in the middle, or an empty one for an even or
// non-positive count, so check the size before use. Sigma must be above zero, since it is a
// divisor.
std::vector<float> GraphicsEngine::ComputeGaussianWeights(float sigma, int32_t count) {
  std::vector<float> weights;
  if (count < 1 || count % 2 == 0) {
    LogPrintf(1, "[GraphicsEngine::ComputeGaussianWeights] The tap count %d is not odd and positive.", count);
    return weights;
  }
  weights.resize(static_cast<size_t>(count));
  const int32_t centre = (count - 1) / 2;
  const float s = 2.0f * sigma * sigma;
  const float two_pi = static_cast<float>(2.0 * M_PI);
  const float norm = 1.0f / (std::sqrt(two_pi) * sigma);
  weights[centre] = std::exp(-0.0f / s) * norm;
  float sum = weights[centre];
  for (int32_t i = 1; i <= centre; ++i) {
    const float w = std::exp(-static_cast<float>(i * i) / s) * norm;
    weights[centre + i] = w;
    weights[centre - i] = w;
    // Counted twice, for the tap on each side of the centre.
    sum += 2.0f * w;
  }
  // The cut-off tails leave the sum a little short of 1, about 0.9997 for sigma 1 and 7 taps.
  // Dividing by it keeps the blur from darkening the picture.
  for (float& w : weights) w /= sum;
  return weights;
}

}  // namespace qel
