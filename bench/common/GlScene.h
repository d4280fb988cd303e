#pragma once
// One OpenGL display with its engine drawing into a square RGBA8 target, and a small RGBA8 texture of
// given texels, made once for a whole benchmark run. Run under xvfb-run.
#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include "QelCore/Platform.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"
#include "QelPlatform/Window.h"

namespace qel::bench {

struct GlScene {
  GraphicsDisplay* display = nullptr;
  GraphicsEngineOpenGL* engine = nullptr;
  GpuDeviceOpenGL* device = nullptr;
  ObjectRef<IOpenGLTexture2D> target;
  ObjectRef<IOpenGLFrameBufferObject> frame_buffer;
  ObjectRef<IOpenGLTexture2D> texture;
};

// Null when no OpenGL 4.5 display can be had. texels: texture_side² RGBA words, rows from the top.
inline GlScene* MakeGlScene(const char* title, int32_t side, int32_t texture_side, const std::vector<uint32_t>& texels) {
  InitializeCore();
  InitializeGraphics();
  if (!platform::InitializeWindowing()) return nullptr;
  auto* made = new GlScene;
  made->display = GetDisplayAccessController().CreateGraphicsDisplayOpenGL(title, side, side, 0, nullptr);
  if (!made->display) return nullptr;
  made->display->MakeContextCurrent();
  GraphicsEngine* engine = made->display->GetGraphicsEngine();
  if (!engine || engine->GetGraphicsAPI() != kGraphicsApiOpenGL) return nullptr;
  made->engine = static_cast<GraphicsEngineOpenGL*>(engine);
  made->device = made->engine->GetGpuDeviceOpenGL();
  made->target = made->device->CreateTexture2D(side, side, 1, RGBA8_UNORM, kTextureRenderTarget, "", 0);
  made->frame_buffer = made->device->CreateFrameBufferObject();
  made->frame_buffer->SetSizeAndFormat(side, side, RGBA8_UNORM);
  if (made->frame_buffer->SetTextureAttachment(0, made->target, 0) != 1) return nullptr;
  made->frame_buffer->Activate(false);
  made->engine->SetViewport(0, 0, side, side);
  made->engine->SetOrthographicProjection(side, side);
  made->engine->ResetModelViewStack();
  made->engine->EnableScissoring(false);
  made->texture = made->device->CreateTexture2D(texture_side, texture_side, 1, RGBA8_UNORM, 0, "", 0);
  glTextureSubImage2D(made->texture->GetOpenGLID(), 0, 0, 0, texture_side, texture_side, GL_RGBA, GL_UNSIGNED_BYTE,
                      texels.data());
  return made;
}

}  // namespace qel::bench
