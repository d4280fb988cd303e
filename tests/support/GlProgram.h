#pragma once
// Bare OpenGL programs for tests and benchmarks that draw with GLSL of their own: a vertex stage that
// covers the viewport with one triangle (three vertices, no buffers; "texcoord" at location 0 runs 0..1
// across it from the bottom-left corner) and the linking of the caller's stages. A context must be
// current and a vertex array bound to draw.
#include <GL/glew.h>

#include <string>
#include <utility>

namespace qel::test {

inline constexpr const char* kFullViewportVertexShader = R"(#version 450
layout(location = 0) out vec2 texcoord;
void main() {
  vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1) * 2.0;
  texcoord = corner;
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
})";

// The linked program, or 0 when it does not link.
inline GLuint LinkGlProgram(const std::string& vertex, const std::string& pixel) {
  GLuint program = glCreateProgram();
  for (const auto& [type, source] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, pixel}}) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    glDeleteShader(shader);
  }
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked) return program;
  glDeleteProgram(program);
  return 0;
}

}  // namespace qel::test
