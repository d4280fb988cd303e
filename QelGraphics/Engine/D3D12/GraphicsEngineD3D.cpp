/*
 * Sets up the renderers of a Direct3D 12 display and copies part of the current render target into
 * a new texture. The constructor puts the engine on the window, then makes four renderers and
 * lends raw pointers to the front end only if all of them are ready; the destructor takes the
 * pointers back before freeing anything. The copy picks its source, clips the rectangle, checks
 * the format, and records the transfer between state transitions that leave the source as it was
 * found.
 */
#include "QelGraphics/Engine/D3D12/GraphicsEngineD3D.h"

#include <algorithm>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/D3D12/D3D12TextureBackend.h"
#include "QelGraphics/Device/D3D12/GpuDeviceD3D.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/D3D12/ShaderQuadColorDX.h"
#include "QelGraphics/Engine/D3D12/ShaderQuadGaussianBlurDX.h"
#include "QelGraphics/Engine/D3D12/ShaderQuadTexDX.h"
#include "QelGraphics/Engine/EngineRenderers.h"

namespace qel {

GraphicsEngineD3D::GraphicsEngineD3D(GraphicsDisplay* display, GpuDeviceD3D* device)
    : GraphicsEngine(display, device, kGraphicsApiD3D12), device_(device) {
  StartOnWindow();
  CreateRenderers();
}

GraphicsEngineD3D::~GraphicsEngineD3D() {
  // The front end holds raw pointers to the renderers, so it is given an empty set before they are
  // destroyed.
  SetRenderers(EngineRenderers());
  if (device_) {
    // A destructor is noexcept by default, so an exception leaving it would end the program. A
    // failed wait is logged and the teardown goes on.
    try {
      device_->WaitForGpuIdle();
    } catch (const D3D12CallFailed& failure) {
      LogPrintf(0, "[GraphicsEngineD3D] %s while closing the engine.", failure.what());
    }
  }
  // Each renderer waits for what it recorded before it goes, so they go before the device does.
  blur_vertical_.reset();
  blur_horizontal_.reset();
  colour_.reset();
  textured_.reset();
}

void GraphicsEngineD3D::CreateRenderers() {
  textured_ = std::make_unique<ShaderQuadTexDX>(this);
  colour_ = std::make_unique<ShaderQuadColorDX>(this);
  blur_horizontal_ = std::make_unique<ShaderQuadGaussianBlurHorizontalDX>(this);
  blur_vertical_ = std::make_unique<ShaderQuadGaussianBlurVerticalDX>(this);
  // The casts give the list one element type; without them the four different pointer types could
  // not form it.
  for (const ShaderQuadDX* renderer : {static_cast<const ShaderQuadDX*>(textured_.get()),
                                       static_cast<const ShaderQuadDX*>(colour_.get()),
                                       static_cast<const ShaderQuadDX*>(blur_horizontal_.get()),
                                       static_cast<const ShaderQuadDX*>(blur_vertical_.get())}) {
    if (!renderer->IsReady()) {
      // IsReady tests whether error_ is empty, so a renderer that failed without a message needs
      // this fallback text. The early return leaves the front end without any renderer, even if
      // others are ready.
      error_ = renderer->GetError().empty() ? "A Direct3D 12 renderer could not be made." : renderer->GetError();
      return;
    }
  }
  EngineRenderers renderers;
  renderers.colour = colour_.get();
  renderers.textured = textured_.get();
  renderers.blur_horizontal = blur_horizontal_.get();
  renderers.blur_vertical = blur_vertical_.get();
  SetRenderers(renderers);
}

DeviceTextureRef GraphicsEngineD3D::CreateTextureFromBackBuffer(int32_t x, int32_t y, int32_t width,
                                                                int32_t height) {
  if (!device_) return nullptr;
  ObjectRef<IOpenGLFrameBufferObject> frame_buffer = device_->GetCurrentFrameBufferObject();
  ObjectRef<IOpenGLBaseTexture> attachment;
  ID3D12Resource* source = nullptr;
  D3D12_RESOURCE_STATES source_state = D3D12_RESOURCE_STATE_COMMON;
  int64_t target_width = 0, target_height = 0;
  // A bound frame-buffer object takes precedence over the window. If it has no first attachment,
  // the target size stays 0 and the clipping below returns null; the back buffer is not used
  // instead.
  if (frame_buffer) {
    attachment = frame_buffer->GetTextureAttachment(0);
    if (attachment) {
      source = GetD3D12Resource(*attachment);
      source_state = static_cast<D3D12_RESOURCE_STATES>(attachment->GetResourceState());
      // The smaller of the two sizes bounds the copy, since the box must lie inside the
      // attachment's texture.
      target_width = std::min(frame_buffer->GetWidth(), attachment->GetWidth());
      target_height = std::min(frame_buffer->GetHeight(), attachment->GetHeight());
    }
  } else if (device_->HasSwapChain()) {
    source = device_->GetBackBuffer(static_cast<int>(device_->GetFrameIndex()));
    source_state = device_->GetBackBufferState(static_cast<int>(device_->GetFrameIndex()));
    target_width = device_->GetWidth();
    target_height = device_->GetHeight();
  }
  // Clipped on every side: a rectangle starting left of or above the target must not reach past it.
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  // With x = -10, width = 50 and a target 100 wide, left is 0 and right is 40, so 40 columns are
  // copied. The 64-bit sum keeps x + width from overflowing.
  const int64_t right = std::min<int64_t>(int64_t{x} + width, target_width);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + height, target_height);
  // Also catches a zero or negative width or height, and the case where no target was found.
  if (right - left < 1 || bottom - top < 1) return nullptr;
  const DXGI_FORMAT format = source ? source->GetDesc().Format : DXGI_FORMAT_UNKNOWN;
  if (format != DXGI_FORMAT_R8G8B8A8_UNORM && format != DXGI_FORMAT_R8G8B8A8_UNORM_SRGB) {
    // The copy moves texels as they are stored: only a target stored as the copy's RGBA8 can be read.
    LogPrintf(0, "[GraphicsEngineD3D::CreateTextureFromBackBuffer] The current target cannot be read.");
    return nullptr;
  }
  const auto copy_width = static_cast<int32_t>(right - left), copy_height = static_cast<int32_t>(bottom - top);
  ObjectRef<IOpenGLTexture2D> texture =
      device_->CreateTexture2D(copy_width, copy_height, 1, RGBA8_UNORM, 0, __FILE__, __LINE__);
  ID3D12Resource* destination = texture ? GetD3D12Resource(*texture) : nullptr;
  // Returning here is still free of side effects on the target: no transition has been recorded
  // yet.
  if (!destination) return nullptr;

  ID3D12GraphicsCommandList* list = device_->GetCommandList();
  // Without an attachment the source can only be the back buffer, because a null source has
  // already been turned away by the format check.
  if (attachment) {
    attachment->TransitionResourceState(D3D12_RESOURCE_STATE_COPY_SOURCE);
  } else {
    device_->TransitionBackBuffer(D3D12_RESOURCE_STATE_COPY_SOURCE);
  }
  texture->TransitionResourceState(D3D12_RESOURCE_STATE_COPY_DEST);
  // Zero initialisation selects subresource 0, the first mip level, on both sides of the copy.
  D3D12_TEXTURE_COPY_LOCATION to{};
  to.pResource = destination;
  to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  D3D12_TEXTURE_COPY_LOCATION from{};
  from.pResource = source;
  from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  // Right, bottom and back are exclusive, so a depth range of 0 to 1 covers the single slice of a
  // 2D texture.
  const D3D12_BOX box{static_cast<UINT>(left), static_cast<UINT>(top), 0, static_cast<UINT>(right),
                      static_cast<UINT>(bottom), 1};
  // This records the copy; the texels arrive when the GPU executes the list. The clipped rectangle
  // lands at (0, 0) of the texture, even when clipping moved its left or top edge.
  list->CopyTextureRegion(&to, 0, 0, 0, &from, &box);
  texture->TransitionResourceState(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  // The target goes back to where drawing left it.
  if (attachment) {
    attachment->TransitionResourceState(source_state);
  } else {
    device_->TransitionBackBuffer(source_state);
  }
  return texture;
}

}  // namespace qel
