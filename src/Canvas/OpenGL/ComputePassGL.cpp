/*
 * Carries a compute pass through the steps around its dispatch. A pass builds its program once,
 * then for each measurement checks the input texture and the calling thread, binds the texture as
 * an image, dispatches, unbinds it and hands a poll for the results to the window thread. The
 * checks come first because the binding and polling functions use the texture and the thread
 * without testing them again.
 */
#include "Canvas/OpenGL/ComputePassGL.h"

#include <GL/glew.h>

#include "Qel/Threads/WindowThread.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"

namespace dravolith {

ComputeProgramGL BuildComputeProgramGL(qel::GraphicsDisplay* display, const std::string& name, const char* source,
                                       const char* caller) {
  ComputeProgramGL built;
  if (!display || !display->IsOpenGL() || !display->GetGpuDevice()) return built;
  qel::GpuDevice* device = display->GetGpuDevice();
  built.shader = device->CreateComputeShader(name);
  qel::ObjectRef<qel::IOpenGLShaderProgram> program = device->CreateShaderProgram("canvas " + name);
  // On this path and after a failed link the returned struct may still hold a shader, so callers
  // must judge success by program, which is set after linking.
  if (!built.shader || !program) {
    qel::LogPrintf(1, "[%s] The device made no compute program.", caller);
    return built;
  }
  built.shader->SetShaderCode(source, "");
  program->ClearShaderObjects();
  program->AddShaderObject(built.shader);
  if (!program->Link()) {
    // Both logs are printed, since an error may lie in compiling the shader or in linking the
    // program.
    qel::LogPrintf(1, "[%s] The compute program does not build: %s%s", caller, built.shader->GetCompileLog().c_str(),
                   program->GetLinkLog().c_str());
    return built;
  }
  built.program = program;
  return built;
}

bool CheckComputeInputGL(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture, int32_t width, int32_t height,
                         const char* caller) {
  if (width <= 0 || height <= 0) {
    qel::LogPrintf(1, "[%s] Nothing to read in a region of %d x %d texels.", caller, width, height);
    return false;
  }
  if (!texture || texture->GetOpenGLID() == 0) {
    qel::LogPrintf(1, "[%s] There is no texture to read.", caller);
    return false;
  }
  // The format has to agree with the rgba16f layout of the shaders and with the GL_RGBA16F that
  // BindInputImageGL passes.
  if (texture->GetBindTarget() != GL_TEXTURE_2D || texture->GetPixelFormat() != qel::RGBA16_FLOAT) {
    qel::LogPrintf(1, "[%s] Only a 2D RGBA16F texture can be read; this one has format %d.", caller,
                   static_cast<int>(texture->GetPixelFormat()));
    return false;
  }
  if (width > texture->GetWidth() || height > texture->GetHeight()) {
    qel::LogPrintf(1, "[%s] A region of %d x %d texels does not fit in a texture of %d x %d.", caller, width, height,
                   texture->GetWidth(), texture->GetHeight());
    return false;
  }
  return true;
}

// The cast to the OpenGL engine relies on the IsOpenGL test before it. The ring belongs to the
// engine, so callers must not delete it.
qel::UniformBufferRing* GetComputeUniformRingGL(qel::GraphicsDisplay* display) {
  if (!display || !display->IsOpenGL() || !display->GetGraphicsEngine()) return nullptr;
  return &static_cast<qel::GraphicsEngineOpenGL*>(display->GetGraphicsEngine())->GetVertexUniformRing();
}

// Must have answered true on the same thread before AddReadBackPollGL runs, which dereferences the
// current window thread directly.
bool CanPollReadBacksGL(const char* caller) {
  if (qel::GetCurrentWindowThread()) return true;
  qel::LogPrintf(1, "[%s] No window thread runs here to take the results.", caller);
  return false;
}

void AddReadBackPollGL(sigc::slot<int, void*> poll) {
  qel::SyncObject object;
  object.poll.connect(std::move(poll));
  qel::GetCurrentWindowThread()->AddSyncObject(object);
}

void AddReadBackPollGL(const sigc::signal<int, void*>& poll) {
  qel::SyncObject object;
  static_cast<sigc::signal<int, void*>&>(object.poll) = poll;
  qel::GetCurrentWindowThread()->AddSyncObject(object);
}

// Image unit 0 is the binding the shaders declare for texInput.
void BindInputImageGL(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture) {
  glBindImageTexture(0, texture->GetOpenGLID(), 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA16F);
}

void UnbindInputImageGL() { glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA16F); }

}  // namespace dravolith
