#pragma once
// The least a textured draw can be, the baseline of the canvas passes' benchmarks: one quad over the
// whole viewport through a program that only samples, its vertices in a static buffer, nothing else bound.
#include <GL/glew.h>

#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"

namespace qel::bench {

class BareTexturedQuad {
 public:
  // Needs the context current; ok() is false when the program does not link.
  BareTexturedQuad() {
    program_ = glCreateProgram();
    const GLuint vertex = Compile(GL_VERTEX_SHADER, kVertex);
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER, kFragment);
    glAttachShader(program_, vertex);
    glAttachShader(program_, fragment);
    glLinkProgram(program_);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    ok_ = linked != 0;
    const float corners[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    glCreateBuffers(1, &buffer_);
    glNamedBufferStorage(buffer_, sizeof(corners), corners, 0);
    glCreateVertexArrays(1, &array_);
    glVertexArrayVertexBuffer(array_, 0, buffer_, 0, 2 * sizeof(float));
    glEnableVertexArrayAttrib(array_, 0);
    glVertexArrayAttribFormat(array_, 0, 2, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(array_, 0, 0);
  }
  BareTexturedQuad(const BareTexturedQuad&) = delete;
  BareTexturedQuad& operator=(const BareTexturedQuad&) = delete;

  bool ok() const { return ok_; }

  // Draws the texture over the current viewport, then unbinds what it bound.
  void Draw(GLuint texture) const {
    glUseProgram(program_);
    glBindTextureUnit(0, texture);
    glBindVertexArray(array_);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glBindVertexArray(0);
    glUseProgram(0);
    // The engine's programs believe theirs is still current.
    SetShaderProgramKeepBound(IsShaderProgramKeepBound());
  }

 private:
  static constexpr const char* kVertex = R"(#version 450
layout(location = 0) in vec2 corner;
layout(location = 0) out vec2 uv;
void main() {
  uv = corner;
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";
  static constexpr const char* kFragment = R"(#version 450
layout(location = 0) in vec2 uv;
layout(binding = 0) uniform sampler2D s_texture;
layout(location = 0) out vec4 frag_color;
void main() { frag_color = texture(s_texture, uv); }
)";

  static GLuint Compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
  }

  GLuint program_ = 0, buffer_ = 0, array_ = 0;
  bool ok_ = false;
};

}  // namespace qel::bench
