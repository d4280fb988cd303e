#pragma once
// Programs of the OpenGL engine that take plain uniforms instead of the quad renderers' blocks: the
// vertex-colour and layer-blend programs and the function graph. Each keeps the locations it needs,
// looked up once after linking.
#include <cstdint>
#include <string>
#include <string_view>

#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"

namespace qel {

class GpuDevice;

struct EngineProgram {
  static constexpr int kMaxInputs = 2;
  static constexpr int kMaxUniforms = 8;

  ObjectRef<IOpenGLShaderProgram> program;
  // -1 for a name the program lacks.
  int32_t inputs[kMaxInputs] = {-1, -1};
  int32_t uniforms[kMaxUniforms] = {-1, -1, -1, -1, -1, -1, -1, -1};

  bool IsDrawable() const { return program && program->IsLinked(); }
};

// Compiles the two sources (the definitions inserted after the pixel source's "#version"), links them
// and looks the inputs and uniforms up by name, in order. A program that does not link is kept and
// logged once; it is never drawn with.
EngineProgram LinkEngineProgram(GpuDevice* device, const std::string& name, std::string_view vertex_source,
                                std::string_view pixel_source, const std::string& pixel_definitions,
                                std::initializer_list<const char*> inputs, std::initializer_list<const char*> uniforms);

}  // namespace qel
