/*
 * Switches rendering between the window and an off-screen target, and keeps the clipping
 * rectangles that go with the target. The setters record size, textures and viewport; Activate
 * turns that record into OpenGL attachments or a Vulkan render pass, and makes the object the
 * device's current frame buffer, which Deactivate reverses. The size has to be set before the
 * textures, since an attachment must match it and a change of size empties the colour slots.
 * Entries of the clip stack are already cut to the entry below and count y from the top, so the
 * scissor is flipped for OpenGL.
 */
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"

#include <GL/glew.h>

#include <algorithm>

#include "QelGraphics/Resources/EngineServices.h"
#include "QelGraphics/Device/DeviceTextureBackend.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"

namespace qel {
namespace {

// A new counted reference to an object that others hold already.
template <class T>
ObjectRef<T> NewReference(T* object) {
  object->AddReference();
  return ObjectRef<T>::Adopt(object);
}

bool IsTexture2D(const IOpenGLBaseTexture* texture) {
  return texture && texture->GetResourceType() == GPU_RESOURCE_TEXTURE_2D;
}

// The device whose current frame buffer this one becomes: the thread's display's, unless that display
// draws through another interface (a Vulkan engine in a process that also shows an OpenGL window); then
// the frame buffer's own.
GpuDevice* TargetDevice(int32_t api, GpuDevice* own) {
  GraphicsDisplay* display = GetThreadGraphicsDisplay();
  GpuDevice* shown = display ? display->GetGpuDevice() : nullptr;
  // With no device of its own the frame buffer takes the display's whatever its interface. That is
  // the Direct3D 12 case, where the constructor leaves device_ null.
  if (!shown || (own && display->GetGraphicsAPI() != api)) return own;
  return shown;
}

}  // namespace

// glGenFramebuffers merely reserves a name; the first bind creates the object. The earlier binding
// is put back so that construction does not redirect rendering in progress. Without loaded entry
// points the name stays 0 and the destructor has nothing to delete.
GLFramebufferObject::GLFramebufferObject() {
  if (!AreOpenGLEntryPointsLoaded()) return;
  glGenFramebuffers(1, &name_);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved_binding_);
  if (static_cast<uint32_t>(saved_binding_) != name_) {
    OpenGLDispatch& gl = GetOpenGLDispatch();
    gl.BindFramebuffer(GL_FRAMEBUFFER, name_);
    gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<uint32_t>(saved_binding_));
  }
}

GLFramebufferObject::~GLFramebufferObject() {
  if (name_ != 0) glDeleteFramebuffers(1, &name_);
}

void GLFramebufferObject::Bind() { GetOpenGLDispatch().BindFramebuffer(GL_FRAMEBUFFER, name_); }

// On OpenGL, depth needs a device that reports packed depth-stencil, otherwise
// SetDepthTextureAttachment refuses; elsewhere the default of true stands. A negative slot count
// becomes 0. The closing Deactivate finds active_ false and detaches nothing, but it still binds
// the window's frame buffer and clears the device's current one.
IOpenGLFrameBufferObject::IOpenGLFrameBufferObject(int32_t colour_slots, int32_t max_draw_buffers, int32_t api,
                                                   const char* file, int line)
    : IOpenGLResource(GPU_RESOURCE_FRAMEBUFFER_OBJECT, api, file, line),
      max_draw_buffers_(max_draw_buffers),
      colour_textures_(static_cast<size_t>(std::max(colour_slots, 0))),
      colour_surfaces_(static_cast<size_t>(std::max(colour_slots, 0))) {
  if (api == GRAPHICS_API_OPENGL) {
    GpuDeviceOpenGL* device = GetCurrentOpenGLDevice();
    device_ = device;
    depth_attachment_ = device && device->GetGpuInfo()->packed_depth_stencil;
    frame_buffer_ = std::make_unique<GLFramebufferObject>();
  } else if (api == GRAPHICS_API_VULKAN) {
    device_ = GetCurrentVulkanDevice();
  }
  Deactivate();
}

IOpenGLFrameBufferObject::~IOpenGLFrameBufferObject() {
  frame_buffer_.reset();
  // Both handles are 0 until a pass has been stored, and then the back end has nothing to destroy.
  // It is called from the body because it receives this object, whose members must still exist.
  if (vk_render_pass_ != 0 || vk_framebuffer_ != 0) {
    DeviceTextureBackend* backend = GetDeviceTextureBackend(GRAPHICS_API_VULKAN);
    if (backend) backend->DestroyFrameBuffer(*this);
  }
}

bool IOpenGLFrameBufferObject::IsViewportFullSize() const {
  // The size is clamped just as the viewport's was when stored, so a negative width compares as 0
  // and still matches.
  return viewport_ == GpuRect{0, 0, std::max(width_, 0), std::max(height_, 0)};
}

int32_t IOpenGLFrameBufferObject::GetFlipHeight() const {
  return IsViewportFullSize() ? height_ : viewport_.height;
}

void IOpenGLFrameBufferObject::MarkAttachmentsChanged() {
  if (GetGraphicsAPI() == GRAPHICS_API_VULKAN) attachments_changed_ = true;
}

// Works on whichever frame buffer is bound, so this one must be bound before the call. Attaching
// texture 0 empties the attachment point.
void IOpenGLFrameBufferObject::AttachSurface(uint32_t attachment, const ObjectRef<IOpenGLSurface>& surface) {
  OpenGLDispatch& gl = GetOpenGLDispatch();
  if (surface) {
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, attachment, surface->GetSurfaceTarget(), surface->GetOpenGLID(),
                            surface->GetMipLevel());
  } else {
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
  }
}

// May be called again while active: the attachment setters do so to put a changed slot into effect
// at once.
int IOpenGLFrameBufferObject::Activate(bool apply_clipping) {
  const int32_t slots = GetColorSlotCount();
  if (GetGraphicsAPI() == GRAPHICS_API_OPENGL && frame_buffer_) {
    OpenGLDispatch& gl = GetOpenGLDispatch();
    frame_buffer_->Bind();
    // Slot i belongs to colour attachment i, and draw_buffers_[i] remembers whether something is
    // attached there. With three slots and textures in 0 and 2 the list reads attachment 0, none,
    // attachment 2, so shader output 2 still lands in slot 2. The list grows in slot order, which
    // is why push_back fills index i.
    for (int32_t i = 0; i < slots; ++i) {
      const uint32_t attachment = GL_COLOR_ATTACHMENT0 + static_cast<uint32_t>(i);
      const bool listed = static_cast<size_t>(i) < draw_buffers_.size();
      if (colour_surfaces_[i]) {
        AttachSurface(attachment, colour_surfaces_[i]);
        if (listed) {
          draw_buffers_[i] = attachment;
        } else {
          draw_buffers_.push_back(attachment);
        }
      } else if (!listed) {
        draw_buffers_.push_back(0);
      } else if (draw_buffers_[i] != 0) {
        AttachSurface(attachment, nullptr);
        draw_buffers_[i] = 0;
      }
    }
    // A null surface detaches, so depth from an earlier activation does not linger.
    AttachSurface(GL_DEPTH_ATTACHMENT, depth_attachment_ ? depth_surface_ : nullptr);
    // With depth alone nothing may be named as draw or read buffer, since older OpenGL treats a
    // buffer that names an empty attachment as incomplete. When there are colour slots,
    // DrawBuffers then sets the outputs, while the read buffer stays GL_NONE.
    gl.DrawBuffer(GL_NONE);
    gl.ReadBuffer(GL_NONE);
    // Eight slots with a limit of four pass the first four entries; the other slots are attached
    // but receive no output.
    if (slots >= 1) gl.DrawBuffers(std::min(max_draw_buffers_, slots), draw_buffers_.data());
  } else if (GetGraphicsAPI() == GRAPHICS_API_VULKAN && attachments_changed_) {
    DeviceTextureBackend* backend = GetDeviceTextureBackend(GRAPHICS_API_VULKAN);
    // Runs after a change of attachments or size, not at each activation, so an unchanged frame
    // buffer keeps its render pass.
    if (backend) backend->PrepareFrameBuffer(*this);
    attachments_changed_ = false;
  }
  GpuDevice* device = TargetDevice(GetGraphicsAPI(), device_);
  // The device gets a counted reference of its own, so the frame buffer stays alive while it is
  // current.
  if (device) device->SetCurrentFrameBufferObject(NewReference(this));
  if (EngineServices* engine = GetThreadEngineServices()) {
    if (IsViewportFullSize()) {
      engine->SetViewport(0, 0, width_, height_);
    } else {
      engine->SetViewport(viewport_.x, viewport_.y, viewport_.width, viewport_.height);
    }
  }
  if (apply_clipping) ApplyClippingRect();
  active_ = true;
  return 1;
}

// Also runs on a frame buffer that is not active. It then skips the detaching, but still returns
// OpenGL to the window and clears the device's current frame buffer.
int IOpenGLFrameBufferObject::Deactivate() {
  const int32_t slots = GetColorSlotCount();
  if (GetGraphicsAPI() == GRAPHICS_API_OPENGL && frame_buffer_) {
    OpenGLDispatch& gl = GetOpenGLDispatch();
    // Detaching has to precede the bind of 0 below, because AttachSurface changes the bound frame
    // buffer. Zeroing the entries makes the list agree, so the next Activate attaches afresh.
    if (active_) {
      for (int32_t i = 0; i < slots; ++i) {
        if (static_cast<size_t>(i) >= draw_buffers_.size()) {
          draw_buffers_.push_back(0);
        } else if (draw_buffers_[i] != 0) {
          AttachSurface(GL_COLOR_ATTACHMENT0 + static_cast<uint32_t>(i), nullptr);
          draw_buffers_[i] = 0;
        }
      }
      AttachSurface(GL_DEPTH_ATTACHMENT, nullptr);
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    // The entries for the slots are 0 by now, which turns the outputs off; DrawBuffer then selects
    // the back buffer alone.
    if (active_ && slots >= 1) gl.DrawBuffers(std::min(max_draw_buffers_, slots), draw_buffers_.data());
    gl.DrawBuffer(GL_BACK);
    gl.ReadBuffer(GL_BACK);
  }
  GpuDevice* device = TargetDevice(GetGraphicsAPI(), device_);
  // The device may hold the last reference to this frame buffer; it lives to the end of this call.
  ObjectRef<IOpenGLFrameBufferObject> current;
  if (device) {
    current = device->GetCurrentFrameBufferObject();
    device->SetCurrentFrameBufferObject(nullptr);
  }
  active_ = false;
  // Opens the scissor to the viewport. The clip stack is left as it is, so Activate(true) can
  // apply its top again.
  if (EngineServices* engine = GetThreadEngineServices()) {
    if (IsViewportFullSize()) {
      engine->SetScissor(0, 0, width_, height_);
    } else {
      engine->SetScissor(viewport_.x, viewport_.y, viewport_.width, viewport_.height);
    }
  }
  return 1;
}

int IOpenGLFrameBufferObject::SetSizeAndFormat(int32_t width, int32_t height, PixelFormatId format) {
  // Comes first so that the old textures are detached before their references go. It happens even
  // when nothing changes, so the caller must activate again after this call.
  Deactivate();
  if (width == width_ && height == height_ && format == format_) return 1;
  MarkAttachmentsChanged();
  for (auto& texture : colour_textures_) texture.Release();
  for (auto& surface : colour_surfaces_) surface.Release();
  depth_surface_.Release();
  width_ = width;
  height_ = height;
  format_ = format;
  // The viewport must be reset before the clipping, which reads it: 800 by 600 gives a full-size
  // viewport and then a clipping rectangle of 0, 0, 800, 600.
  viewport_ = {0, 0, std::max(width, 0), std::max(height, 0)};
  ResetClippingRect();
  return 1;
}

int IOpenGLFrameBufferObject::SetTextureAttachment(int slot, ObjectRef<IOpenGLBaseTexture> texture, int level) {
  if (slot < 0 || slot >= GetColorSlotCount()) return 0;
  if (!texture) {
    colour_textures_[slot].Release();
    colour_surfaces_[slot].Release();
    MarkAttachmentsChanged();
    if (active_) Activate(false);
    return 1;
  }
  ObjectRef<IOpenGLSurface> surface = texture->GetSurfaceLevel(level);
  // Setting the same level of a 2D texture again changes nothing, which spares Vulkan a new render
  // pass. Other texture types go through the size check and are stored anew.
  if (IsTexture2D(texture.Get()) && colour_textures_[slot] == texture && surface &&
      colour_surfaces_[slot] == surface) {
    return 1;
  }
  // The level's size counts, not the texture's: level 1 of a 1024 by 1024 texture fits a 512 by
  // 512 frame buffer. A refusal leaves the slot as it was.
  if (!surface || surface->GetWidth() != width_ || surface->GetHeight() != height_) return 0;
  colour_textures_[slot] = std::move(texture);
  colour_surfaces_[slot] = std::move(surface);
  MarkAttachmentsChanged();
  if (active_) Activate(false);
  return 1;
}

int IOpenGLFrameBufferObject::SetDepthTextureAttachment(ObjectRef<IOpenGLBaseTexture> texture, int level) {
  // Refuses even a null texture when the frame buffer cannot take depth.
  if (!depth_attachment_) return 0;
  if (!texture) {
    if (depth_texture_) MarkAttachmentsChanged();
    depth_texture_.Release();
    depth_surface_.Release();
    return 1;
  }
  ObjectRef<IOpenGLSurface> surface = texture->GetSurfaceLevel(level);
  if (IsTexture2D(texture.Get()) && depth_texture_ == texture && surface && depth_surface_ == surface) return 1;
  if (!surface || surface->GetWidth() != width_ || surface->GetHeight() != height_) return 0;
  depth_texture_ = std::move(texture);
  depth_surface_ = std::move(surface);
  MarkAttachmentsChanged();
  if (active_) Activate(false);
  return 1;
}

ObjectRef<IOpenGLBaseTexture> IOpenGLFrameBufferObject::GetTextureAttachment(int slot) const {
  if (slot < 0 || slot >= GetColorSlotCount()) return nullptr;
  return colour_textures_[static_cast<size_t>(slot)];
}

int32_t IOpenGLFrameBufferObject::GetNumColorAttachments() const {
  return static_cast<int32_t>(
      std::count_if(colour_textures_.begin(), colour_textures_.end(), [](const auto& t) { return t.IsValid(); }));
}

void IOpenGLFrameBufferObject::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Clipping reads this at once, before the next activation: it bounds a push onto an empty stack
  // and, when not full-size, supplies the height for flipping.
  viewport_ = {x, y, std::max(width, 0), std::max(height, 0)};
}

void IOpenGLFrameBufferObject::ApplyScissor(int32_t x, int32_t y, int32_t width, int32_t height) {
  EngineServices* engine = GetThreadEngineServices();
  if (!engine) return;
  clip_rect_ = {x, y, std::max(width, 0), std::max(height, 0)};
  engine->SetScissor(x, y, width, height);
}

void IOpenGLFrameBufferObject::ApplyScissorFlipped(int32_t x, int32_t y, int32_t width, int32_t height) {
  EngineServices* engine = GetThreadEngineServices();
  if (!engine) return;
  clip_rect_ = {x, y, std::max(width, 0), std::max(height, 0)};
  // With a flip height of 600, a rectangle at y 10 and 100 high goes to the engine at 600 - 10 -
  // 100 = 490. clip_rect_ keeps the unflipped 10.
  engine->SetScissor(x, GetFlipHeight() - y - height, width, height);
}

void IOpenGLFrameBufferObject::ResetClippingRect() {
  clip_stack_.clear();
  ApplyClippingRect();
}

void IOpenGLFrameBufferObject::ApplyClippingRect() {
  if (clip_stack_.empty()) {
    if (IsViewportFullSize()) {
      clip_rect_ = {0, 0, std::max(width_, 0), std::max(height_, 0)};
      if (EngineServices* engine = GetThreadEngineServices()) engine->SetScissor(0, 0, width_, height_);
    } else {
      ApplyScissor(viewport_.x, viewport_.y, viewport_.width, viewport_.height);
    }
    return;
  }
  // The top is enough, because PushClippingRect has already cut it to the entries below.
  const GpuRect& top = clip_stack_.back();
  if (GetGraphicsAPI() == GRAPHICS_API_OPENGL) {
    ApplyScissorFlipped(top.x, top.y, top.width, top.height);
  } else {
    ApplyScissor(top.x, top.y, top.width, top.height);
  }
}

void IOpenGLFrameBufferObject::PopClippingRect() {
  // Popping an empty stack just applies the viewport again.
  if (!clip_stack_.empty()) clip_stack_.pop_back();
  ApplyClippingRect();
}

void IOpenGLFrameBufferObject::PushClippingRect(const GpuRect& rect_in) {
  EngineServices* engine = GetThreadEngineServices();
  GpuRect rect = engine ? engine->ModelViewTransformRect(rect_in) : rect_in;
  GpuRect bound;
  // The bound is the enclosing clip, or the viewport or whole frame buffer for the first push, so
  // nested clips can shrink but not grow.
  if (!clip_stack_.empty()) {
    bound = clip_stack_.back();
  } else if (!IsViewportFullSize()) {
    bound = viewport_;
  } else {
    bound = {0, 0, width_, height_};
  }
  const GpuRect engine_viewport = engine ? engine->GetViewportRect() : GpuRect{};
  const bool opengl = GetGraphicsAPI() == GRAPHICS_API_OPENGL;
  const int32_t flip_height = GetFlipHeight();
  rect.x += engine_viewport.x;
  // OpenGL counts the viewport's y from the bottom. With a flip height of 600, a viewport at y 100
  // and 200 high begins 600 - 200 - 100 = 300 below the top, and that is added.
  rect.y += opengl ? flip_height - engine_viewport.height - engine_viewport.y : engine_viewport.y;

  GpuRect result;
  // Touching an edge counts as outside. A bound of 0, 0, 100, 100 and a rectangle of 80, 90, 50,
  // 50 do overlap and give 80, 90, 20, 10.
  const bool outside = rect.x + rect.width <= bound.x || rect.x >= bound.x + bound.width ||
                       rect.y + rect.height <= bound.y || rect.y >= bound.y + bound.height;
  if (!outside) {
    result.x = std::max(rect.x, bound.x);
    result.y = std::max(rect.y, bound.y);
    result.width = std::max(0, std::min(rect.x + rect.width, bound.x + bound.width) - result.x);
    result.height = std::max(0, std::min(rect.y + rect.height, bound.y + bound.height) - result.y);
  }
  if (result.width != 0 && result.height != 0) {
    clip_rect_ = result;
    clip_stack_.push_back(result);
    if (engine) {
      const int32_t x = result.x + engine_viewport.x;
      const int32_t y = opengl ? flip_height - result.height - result.y - engine_viewport.y
                               : result.y + engine_viewport.y;
      engine->SetScissor(x, y, result.width, result.height);
    }
    return;
  }
  // An empty rectangle is pushed all the same, so that the matching pop balances.
  clip_rect_ = GpuRect{};
  // Later pushes are cut to this empty entry and so come out empty too, until it is popped.
  clip_stack_.push_back(GpuRect{});
  if (engine) engine->SetScissor(0, 0, 0, 0);
}

}  // namespace qel
