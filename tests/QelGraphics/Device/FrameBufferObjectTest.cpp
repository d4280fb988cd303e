// Frame-buffer objects on OpenGL: attachments of matching size only, what activation and deactivation
// attach and detach, size changes, and the clipping-rectangle stack with the scissor it gives the engine.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "support/ResourceDisplay.h"
#include "support/ResourceGlDispatch.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

// These tests attach textures to a frame-buffer object, activate and deactivate it, and compare
// the OpenGL calls made and the rectangles the engine ends up with against values worked out by
// hand. The fixture supplies a display with its device and engine, and helpers that build textures
// and frame buffers of a given size. Attachments are stored on the object and reach OpenGL on
// activation, after which the device refers to the object until it is deactivated. Clipping
// rectangles count from the top, while the scissor handed to the engine counts from the bottom.
DRAV_USE_PRIVATE_X_SERVER();

using test::ResourceGlDispatch;
using Gl = ResourceGlDispatch;

// The engine pointer is borrowed from the display and is valid only while the display lives.
// Objects made by the helpers are locals of each test, so they are gone before TearDown destroys
// the display.
class FrameBufferObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = std::make_unique<test::ResourceDisplay>("FrameBufferObjectTest", 16, 16);
    // A failed assertion in SetUp keeps the test body from running, so the tests need not check
    // the display again.
    ASSERT_TRUE(display_->ok());
    engine_ = display_->engine();
  }
  void TearDown() override { display_.reset(); }

  GpuDeviceOpenGL* device() { return display_->device(); }
  ObjectRef<IOpenGLBaseTexture> Texture(int32_t size, int32_t levels = 1) {
    return device()->CreateTexture2D(size, size, levels, RGBA8_UNORM, kTextureRenderTarget, "", 0);
  }
  ObjectRef<IOpenGLFrameBufferObject> FrameBuffer(int32_t slots, int32_t width, int32_t height) {
    // Adopt takes over the reference that new created, so the returned handle is the only owner
    // until the object is activated.
    auto frame_buffer = ObjectRef<IOpenGLFrameBufferObject>::Adopt(
        new IOpenGLFrameBufferObject(slots, 8, GRAPHICS_API_OPENGL, "<test>", 0));
    frame_buffer->SetSizeAndFormat(width, height, RGBA8_UNORM);
    return frame_buffer;
  }

  std::unique_ptr<test::ResourceDisplay> display_;
  EngineServices* engine_ = nullptr;
};

TEST_F(FrameBufferObjectTest, AttachesOnlyLevelsOfItsOwnSize) {
  auto frame_buffer = device()->CreateFrameBufferObject();
  EXPECT_EQ(frame_buffer->GetWidth(), 1);
  EXPECT_EQ(frame_buffer->GetFormat(), RGBA8_UNORM);
  EXPECT_TRUE(frame_buffer->CanAttachDepth());
  frame_buffer->SetSizeAndFormat(512, 512, RGBA8_UNORM);
  EXPECT_EQ(frame_buffer->GetViewport(), (GpuRect{0, 0, 512, 512}));

  // A refused attachment returns 0 and leaves the slot count as it was.
  EXPECT_EQ(frame_buffer->SetTextureAttachment(0, Texture(256), 0), 0);
  EXPECT_EQ(frame_buffer->GetNumColorAttachments(), 0);
  auto big = Texture(1024, 2);
  // It is the size of the chosen level that must match: level 1 of the 1024 texture is 512 wide.
  EXPECT_EQ(frame_buffer->SetTextureAttachment(1, big, 1), 1);
  EXPECT_EQ(frame_buffer->GetNumColorAttachments(), 1);
  EXPECT_EQ(frame_buffer->GetTextureAttachment(1).Get(), big.Get());
  EXPECT_EQ(frame_buffer->SetTextureAttachment(1, big, 0), 0);  // level 0 is 1024 wide
  EXPECT_EQ(frame_buffer->SetTextureAttachment(-1, big, 1), 0);
  // Slots count from 0, so the slot count itself is the first index out of range.
  EXPECT_EQ(frame_buffer->SetTextureAttachment(frame_buffer->GetColorSlotCount(), big, 1), 0);
  EXPECT_EQ(frame_buffer->SetDepthTextureAttachment(Texture(64), 0), 0);
  EXPECT_FALSE(frame_buffer->GetDepthTextureAttachment());

  // The same size and format only deactivate; another size drops the colour attachments.
  frame_buffer->Activate(false);
  frame_buffer->SetSizeAndFormat(512, 512, RGBA8_UNORM);
  EXPECT_FALSE(frame_buffer->IsActive());
  EXPECT_EQ(frame_buffer->GetNumColorAttachments(), 1);
  // The size is the same here and only the format differs, which is enough to drop the colour
  // attachments.
  frame_buffer->SetSizeAndFormat(512, 512, BGRA8_UNORM);
  EXPECT_EQ(frame_buffer->GetNumColorAttachments(), 0);
  // A null texture empties a slot and counts as success, even if the slot was already empty.
  EXPECT_EQ(frame_buffer->SetTextureAttachment(0, nullptr, 0), 1);
}

TEST_F(FrameBufferObjectTest, ActivationAttachesFilledSlotsAndListsTheirDrawBuffers) {
  auto frame_buffer = FrameBuffer(2, 64, 64);
  auto texture = Texture(64);
  // The recorder starts after the objects exist, so their creation does not appear in its list.
  ResourceGlDispatch gl;
  ASSERT_EQ(frame_buffer->SetTextureAttachment(1, texture, 0), 1);
  EXPECT_TRUE(gl.Take().empty());  // inactive: nothing reaches OpenGL yet

  frame_buffer->Activate(false);
  const int64_t name = texture->GetOpenGLID();
  std::vector<std::string> calls = gl.Take();
  ASSERT_FALSE(calls.empty());
  // 36160 is GL_FRAMEBUFFER. The object's own name is not known to the test, so only the start of
  // the call is compared.
  EXPECT_EQ(calls.front().rfind("BindFramebuffer 36160 ", 0), 0u);
  // Only the filled slot is attached. The depth attachment is cleared explicitly, as none is set.
  // In DrawBuffers the position stands for the slot: slot 0 is empty and gets 0, which is GL_NONE,
  // and slot 1 gets its own attachment.
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()),
            (std::vector<std::string>{
                Gl::Call("FramebufferTexture2D", {GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, name, 0}),
                Gl::Call("FramebufferTexture2D", {GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0}),
                Gl::Call("DrawBuffer", {GL_NONE}), Gl::Call("ReadBuffer", {GL_NONE}),
                Gl::Call("DrawBuffers", {2, 0, GL_COLOR_ATTACHMENT1}), Gl::Call("Viewport", {0, 0, 64, 64})}));
  EXPECT_EQ(device()->GetCurrentFrameBufferObject().Get(), frame_buffer.Get());
  EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

  // Attaching the same level again changes nothing; moving it to slot 0 while active re-activates.
  EXPECT_EQ(frame_buffer->SetTextureAttachment(1, texture, 0), 1);
  EXPECT_TRUE(gl.Take().empty());
  // While the object is active, emptying a slot must detach its texture in OpenGL as well;
  // otherwise slot 1 would go on being drawn to. The detaching call is searched for because other
  // calls surround it.
  ASSERT_EQ(frame_buffer->SetTextureAttachment(1, nullptr, 0), 1);
  ASSERT_EQ(frame_buffer->SetTextureAttachment(0, texture, 0), 1);
  calls = gl.Take();
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      Gl::Call("FramebufferTexture2D", {GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, 0, 0})),
            calls.end());
  EXPECT_EQ(calls.back(), Gl::Call("DrawBuffers", {2, GL_COLOR_ATTACHMENT0, 0}));

  frame_buffer->Deactivate();
  calls = gl.Take();
  // Attachments are removed while the object is still bound, because FramebufferTexture2D acts on
  // the bound frame buffer. Only then is 0 bound and drawing and reading returned to the back
  // buffer.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       Gl::Call("FramebufferTexture2D", {GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0}),
                       Gl::Call("FramebufferTexture2D", {GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0}),
                       Gl::Call("BindFramebuffer", {GL_FRAMEBUFFER, 0}), Gl::Call("DrawBuffers", {2, 0, 0}),
                       Gl::Call("DrawBuffer", {GL_BACK}), Gl::Call("ReadBuffer", {GL_BACK})}));
  EXPECT_FALSE(device()->GetCurrentFrameBufferObject());
  EXPECT_FALSE(frame_buffer->IsActive());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FrameBufferObjectTest, DeviceMayHoldTheLastReferenceUntilDeactivation) {
  IOpenGLFrameBufferObject* raw = nullptr;
  {
    auto frame_buffer = FrameBuffer(1, 8, 8);
    // The plain pointer holds no reference. Once the handle leaves its scope, the device alone
    // keeps the object alive, and the pointer must not be used after Deactivate.
    raw = frame_buffer.Get();
    frame_buffer->Activate(false);
  }
  EXPECT_EQ(device()->GetCurrentFrameBufferObject().Get(), raw);
  raw->Deactivate();  // the device's reference goes during the call
  EXPECT_FALSE(device()->GetCurrentFrameBufferObject());
}

TEST_F(FrameBufferObjectTest, ClippingStackGivesTheEngineItsScissor) {
  auto frame_buffer = FrameBuffer(1, 400, 300);
  frame_buffer->Activate(true);
  EXPECT_EQ(engine_->GetViewportRect(), (GpuRect{0, 0, 400, 300}));
  EXPECT_EQ(engine_->GetScissorRect(), (GpuRect{0, 0, 400, 300}));

  frame_buffer->PushClippingRect({10, 20, 100, 50});
  EXPECT_EQ(frame_buffer->GetClippingRect(), (GpuRect{10, 20, 100, 50}));
  // The y value is flipped against the height of 300: 300 - 20 - 50 = 230.
  EXPECT_EQ(engine_->GetScissorRect(), (GpuRect{10, 230, 100, 50}));

  // Nested rectangles intersect; one outside the bound pushes an empty one and a 0 x 0 scissor.
  frame_buffer->PushClippingRect({50, 0, 200, 40});
  // The first rectangle spans x 10 to 110 and y 20 to 70, the second x 50 to 250 and y 0 to 40.
  // They share x 50 to 110 and y 20 to 40, and 300 - 20 - 20 gives the scissor's y of 260.
  EXPECT_EQ(frame_buffer->GetClippingRect(), (GpuRect{50, 20, 60, 20}));
  EXPECT_EQ(engine_->GetScissorRect(), (GpuRect{50, 260, 60, 20}));
  frame_buffer->PushClippingRect({300, 200, 10, 10});
  EXPECT_EQ(frame_buffer->GetClippingRect(), (GpuRect{0, 0, 0, 0}));
  EXPECT_EQ(engine_->GetScissorRect(), (GpuRect{0, 0, 0, 0}));
  // The empty rectangle takes a place on the stack like any other, so pushes and pops stay in
  // balance.
  EXPECT_EQ(frame_buffer->GetClippingDepth(), 3u);

  frame_buffer->PopClippingRect();
  EXPECT_EQ(engine_->GetScissorRect(), (GpuRect{50, 260, 60, 20}));
  frame_buffer->PopClippingRect();
  frame_buffer->PopClippingRect();
  EXPECT_EQ(engine_->GetScissorRect(), (GpuRect{0, 0, 400, 300}));
  frame_buffer->PopClippingRect();  // an empty stack applies the full size
  EXPECT_EQ(engine_->GetScissorRect(), (GpuRect{0, 0, 400, 300}));
  EXPECT_EQ(frame_buffer->GetClippingDepth(), 0u);

  // The model-view translation moves the rectangle; a viewport origin is added twice over.
  Matrix4 translation;
  translation(0, 3) = 5.0f;
  translation(1, 3) = 6.0f;
  engine_->SetModelViewMatrix(translation);
  frame_buffer->PushClippingRect({10, 20, 100, 50});
  // The translation is applied before the flip: x is 10 + 5 = 15, y is 20 + 6 = 26, and 300 - 26 -
  // 50 = 224.
  EXPECT_EQ(engine_->GetScissorRect(), (GpuRect{15, 224, 100, 50}));
  frame_buffer->PopClippingRect();
  // The translation is removed first so that only the viewport's origin affects the next
  // rectangle.
  engine_->SetModelViewMatrix(Matrix4());
  engine_->SetViewport(5, 7, 400, 300);
  frame_buffer->PushClippingRect({10, 20, 100, 50});
  // The viewport's x is added here, 10 + 5 = 15, and again for the scissor, 15 + 5 = 20. Its y is
  // subtracted from the rectangle's top, 20 - 7 = 13.
  EXPECT_EQ(frame_buffer->GetClippingRect(), (GpuRect{15, 13, 100, 50}));
  EXPECT_EQ(engine_->GetScissorRect(), (GpuRect{20, 230, 100, 50}));
  frame_buffer->Deactivate();
}

TEST_F(FrameBufferObjectTest, ViewportSmallerThanTheTargetBoundsClipping) {
  auto frame_buffer = FrameBuffer(1, 200, 100);
  frame_buffer->SetViewport(20, 10, 100, 50);
  frame_buffer->Activate(true);
  EXPECT_EQ(engine_->GetViewportRect(), (GpuRect{20, 10, 100, 50}));
  // The viewport becomes the scissor as it stands, without the flip that pushed rectangles get;
  // that would give a y of 100 - 10 - 50 = 40.
  EXPECT_EQ(engine_->GetScissorRect(), (GpuRect{20, 10, 100, 50}));
  EXPECT_EQ(frame_buffer->GetClippingRect(), (GpuRect{20, 10, 100, 50}));
  frame_buffer->Deactivate();
  // Deactivation leaves the engine's scissor as it was, so whoever draws next has to set its own.
  EXPECT_EQ(engine_->GetScissorRect(), (GpuRect{20, 10, 100, 50}));
}

}  // namespace
}  // namespace qel
