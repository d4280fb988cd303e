#pragma once
// A test-only draw of a 2D device texture onto the current target, texel for texel: level 0 with its
// first row at the top of the viewport, black where the texture does not reach. Stands in for the
// canvas until it exists. Uses only library headers and OpenGL, so benchmarks can include it too.
#include <GL/glew.h>

#include <string>

#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"

namespace qel::test {

class TextureBlit {
 public:
  explicit TextureBlit(GpuDeviceOpenGL* device) : device_(device) {
    program_ = device->CreateShaderProgram("texture blit");
    if (!program_->LoadShader(kShaderKindVertex, R"(#version 330 core
void main() {
  vec2 corner = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
})", "", &log_) ||
        !program_->LoadShader(kShaderKindPixel, R"(#version 330 core
uniform sampler2D image;
uniform int target_height;
out vec4 colour;
void main() {
  ivec2 size = textureSize(image, 0);
  ivec2 texel = ivec2(int(gl_FragCoord.x), target_height - 1 - int(gl_FragCoord.y));
  colour = all(lessThan(texel, size)) ? texelFetch(image, texel, 0) : vec4(0.0, 0.0, 0.0, 1.0);
})", "", &log_) ||
        !program_->Link()) {
      log_ += program_->GetLinkLog();
      program_.Release();
      return;
    }
    image_location_ = program_->GetUniformLocation("image");
    height_location_ = program_->GetUniformLocation("target_height");
  }

  bool ok() const { return program_.IsValid(); }
  const std::string& log() const { return log_; }

  // Into a viewport of width x height at the origin of the current target.
  void Draw(IOpenGLBaseTexture* texture, int32_t width, int32_t height) {
    GpuRS* states = device_->GetRenderStates();
    states->SetViewport(0, 0, width, height);
    states->SetScissorTestEnable(0);
    states->SetBlendEnable(false, 0);
    program_->Begin(true);
    program_->SetUniform1i(image_location_, 0);
    program_->SetUniform1i(height_location_, height);
    texture->BindToTextureUnit(GL_TEXTURE0);
    device_->BindDefaultVertexArray();
    glDrawArrays(GL_TRIANGLES, 0, 3);
    program_->End(true);
  }

 private:
  GpuDeviceOpenGL* device_;
  ObjectRef<IOpenGLShaderProgram> program_;
  std::string log_;
  int32_t image_location_ = -1;
  int32_t height_location_ = -1;
};

}  // namespace qel::test
